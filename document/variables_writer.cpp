// The writer: the file's text made in one pass, escapes written straight
// into a buffer of a fixed size that is handed on whenever it fills.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "document/escaping.h"
#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"

namespace document {

using runtime::Status;

namespace {

constexpr size_t kBuffer = size_t{256} << 10;

// How the texts are escaped: as they are, or recoded from the other
// encoding as they are escaped.
struct Escaper {
    // Sets `replaced` when a character the encoding lacks went out as "?".
    char* (*into)(char* out, std::string_view text, bool& replaced);
    // The most an escaped byte takes.
    size_t perByte;
    // The texts are UTF-8: a slice of a text ends between characters.
    bool utf8Texts;
    // The longest slice of a text escaped at once: its escape and the
    // escaper's 32 of slack fit the buffer.
    size_t Slice() const { return (kBuffer - 64) / perByte - 32; }
};
Escaper EscaperFor(TextEncoding texts, TextEncoding encoding) {
    if (texts == encoding) {
        return {[](char* out, std::string_view text, bool&) { return EscapeTextInto(out, text); }, 3,
                texts == TextEncoding::Utf8};
    }
    if (texts == TextEncoding::Windows1252) {
        return {[](char* out, std::string_view text, bool&) { return EscapeWindows1252AsUtf8Into(out, text); }, 9,
                false};
    }
    return {EscapeUtf8AsWindows1252Into, 3, true};
}

// An item's number and its "=", as the writer puts them: "1=" .. "1000=".
struct ItemNumber {
    char text[8];
    size_t length;
};
const ItemNumber* ItemNumbers() {
    static const auto* const numbers = [] {
        auto* table = new ItemNumber[VariableDocument::MaxValues + 1];
        for (int k = 0; k <= VariableDocument::MaxValues; ++k) {
            char* end = std::to_chars(table[k].text, table[k].text + 7, k).ptr;
            *end++ = '=';
            table[k].length = static_cast<size_t>(end - table[k].text);
        }
        return table;
    }();
    return numbers;
}

// The text as it is made: written into a buffer that is handed to the sink
// whenever it fills, or, with no sink, that grows to hold a whole piece of
// the text made on its own (see Unit). Threads write neighbouring ones at
// once: each is a cache line of its own.
class alignas(64) Pieces {
public:
    explicit Pieces(Escaper escaper, const runtime::TextSink* sink = nullptr)
        : escaper_(escaper), sink_(sink), begin_(new char[kBuffer]), pos_(begin_.get()), end_(begin_.get() + kBuffer) {}

    bool stopped() const { return stopped_; }
    // A text held a character the encoding lacks, written as "?".
    bool replaced() const { return replaced_; }
    void MarkReplaced() { replaced_ = true; }
    // Without a sink: what was written since the last Clear.
    std::string_view Text() const { return {begin_.get(), static_cast<size_t>(pos_ - begin_.get())}; }
    void Clear() {
        pos_ = begin_.get();
        replaced_ = false;
    }

    void Put(char c) {
        Room(1);
        *pos_++ = c;
    }
    void Put(std::string_view text) {
        if (sink_ && text.size() > kBuffer / 2) {
            Flush();
            Hand(text);
            return;
        }
        Room(text.size());
        std::memcpy(pos_, text.data(), text.size());
        pos_ += text.size();
    }
    void Number(int64_t n) {
        char digits[24];
        Put(std::string_view(digits,
                             static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)));
    }
    void Escaped(std::string_view text) {
        do {
            std::string_view slice = text.substr(0, escaper_.Slice());
            if (escaper_.utf8Texts && slice.size() < text.size()) {
                // Back to the start of the character the slice would cut.
                size_t cut = slice.size();
                for (int back = 0; back < 3 && cut > 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
                     ++back) {
                    --cut;
                }
                slice = text.substr(0, cut);
            }
            Room(escaper_.perByte * slice.size() + 32);
            pos_ = escaper_.into(pos_, slice, replaced_);
            text.remove_prefix(slice.size());
        } while (!text.empty());
    }
    // "&NAMEk=VALUE" with its prefix "&NAME" given whole: one check of
    // room for the usual item, the escape straight after.
    void Item(std::string_view prefix, const ItemNumber& number, std::string_view value) {
        const size_t most = prefix.size() + sizeof number.text + escaper_.perByte * value.size() + 32;
        if (most > kBuffer / 2) {
            Put(prefix);
            Put(std::string_view(number.text, number.length));
            Escaped(value);
            return;
        }
        Room(most);
        std::memcpy(pos_, prefix.data(), prefix.size());
        pos_ += prefix.size();
        std::memcpy(pos_, number.text, sizeof number.text);
        pos_ += number.length;
        pos_ = escaper_.into(pos_, value, replaced_);
    }
    // A simple name, its final "x" escaped when it ends in "max".
    void EscapedName(std::string_view name) {
        if (!EndsInMax(name)) return Escaped(name);
        Escaped(name.substr(0, name.size() - 1));
        Put(kEscapedFinalX);
    }

    void Finish() { Flush(); }

private:
    void Room(size_t n) {
        if (static_cast<size_t>(end_ - pos_) >= n) return;
        if (sink_) return Flush();
        // No sink: the buffer grows, twice as large at least.
        const size_t used = static_cast<size_t>(pos_ - begin_.get());
        const size_t capacity = std::max(2 * static_cast<size_t>(end_ - begin_.get()), used + n);
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), begin_.get(), used);
        begin_ = std::move(grown);
        pos_ = begin_.get() + used;
        end_ = begin_.get() + capacity;
    }
    void Flush() {
        if (pos_ > begin_.get()) Hand(Text());
        pos_ = begin_.get();
    }
    void Hand(std::string_view piece) {
        if (!stopped_) stopped_ = !(*sink_)(piece);
    }

    Escaper escaper_;
    const runtime::TextSink* sink_;
    std::unique_ptr<char[]> begin_;
    char* pos_;
    char* end_;
    bool stopped_ = false;
    bool replaced_ = false;
};

// A piece of the text that can be made on its own: one collection, or a
// run of simple variables. Every piece but the text's first starts with
// "&": none is empty (a header has "max=", a pair its "=").
struct Unit {
    int slot = -1;  // a collection's, or -1 for simple variables [first, last)
    size_t first = 0;
    size_t last = 0;
};
// A run of simple variables is about this many bytes of text, so that a
// round's pieces take about the same memory whatever the variables' size:
// its count of pairs is found from a sample of the pairs' lengths.
constexpr size_t kSimpleUnitBytes = size_t{64} << 10;

size_t SimplePerUnit(const TextList& names, const TextList& values) {
    constexpr size_t kSample = 1024;
    const size_t step = std::max<size_t>(1, names.size() / kSample);
    size_t bytes = 0, pairs = 0;
    for (size_t i = 0; i < names.size(); i += step, ++pairs) {
        bytes += names[i].size() + (i < values.size() ? values[i].size() : 0) + 2;
    }
    const size_t average = pairs == 0 ? 1 : std::max<size_t>(1, bytes / pairs);
    return std::clamp<size_t>(kSimpleUnitBytes / average, 256, 65536);
}
// Units a round: four for each thread, so that every thread has several,
// and at most kRoundUnits, so that the rounds' buffers do not grow with the
// processors. Each buffer is fresh memory the first time it is written:
// fewer processors touch fewer of them.
constexpr size_t kRoundUnits = 128;
constexpr size_t kUnitsPerThread = 4;

// A collection's name as the file holds it: raw in Windows-1252, escaped in
// UTF-8; recoded first when the texts are in the other encoding.
std::string WrittenName(const std::string& name, TextEncoding texts, TextEncoding encoding, bool& replaced) {
    if (encoding == TextEncoding::Utf8) {
        return EscapeText(texts == TextEncoding::Utf8 ? name : runtime::Windows1252ToUtf8(name));
    }
    if (texts == TextEncoding::Windows1252) return name;
    std::string recoded(name.size() + 8, '\0');
    recoded.resize(
        static_cast<size_t>(runtime::Utf8ToWindows1252Into(recoded.data(), name, replaced) - recoded.data()));
    return recoded;
}

// The failure of a recoded text that holds a character its encoding lacks.
std::string NotRecodableMessage() {
    return "Un texte contient un caractère qui ne peut pas être écrit en Windows-1252";
}

void WriteUnit(Pieces& out, const VariableDocument& doc, const Unit& unit, bool firstOfText, TextEncoding texts,
               TextEncoding encoding) {
    if (unit.slot >= 0) {
        const col& c = doc.Slot(unit.slot);
        bool replaced = false;
        const std::string name = WrittenName(c.Name, texts, encoding, replaced);
        if (replaced) out.MarkReplaced();
        if (!firstOfText) out.Put('&');
        out.Put(name);
        out.Put("max=");
        const int64_t count = static_cast<int64_t>(c.LastIndex) + 1;
        out.Number(count);
        const std::string prefix = "&" + name;
        const ItemNumber* const numbers = ItemNumbers();
        for (int k = 1; k <= count; ++k) out.Item(prefix, numbers[k], c.ValueText(k));
        return;
    }
    const TextList& names = doc.SimpleNames();
    const TextList& values = doc.SimpleValues();
    for (size_t i = unit.first; i < unit.last && !out.stopped(); ++i) {
        if (i > unit.first || !firstOfText) out.Put('&');
        out.EscapedName(names[i]);
        out.Put('=');
        out.Escaped(values[i]);
    }
}

}  // namespace

Status CheckWritable(const VariableDocument& doc) {
    if (doc.SimpleNames().size() > doc.SimpleValues().size()) {
        return Status::Fail(runtime::ListIndexMessage(static_cast<int64_t>(doc.SimpleValues().size())));
    }
    return {};
}

namespace {

// A document or a text larger than the memory the program may have is a
// failure like any other.
Status WriteText(const VariableDocument& doc, const runtime::TextSink& sink, TextEncoding textsIn,
                 TextEncoding encoding) try {
    const Escaper escaper = EscaperFor(textsIn, encoding);
    RUNTIME_TRY(CheckWritable(doc));
    const auto& names = doc.SimpleNames();
    std::vector<Unit> units;
    size_t texts = 0;
    for (const int slot : doc.CollectionOrder()) {
        units.push_back({slot});
        texts += doc.Slot(slot).Values.size() + 1;
    }
    const size_t perUnit = SimplePerUnit(names, doc.SimpleValues());
    for (size_t i = 0; i < names.size(); i += perUnit) {
        units.push_back({-1, i, std::min(names.size(), i + perUnit)});
    }
    texts += 2 * names.size();

    // About 50 bytes a text: a small document is written on this thread.
    const size_t workers = runtime::WorkersFor(50 * texts);
    if (workers == 1) {
        Pieces out(escaper, &sink);
        for (size_t u = 0; u < units.size() && !out.stopped(); ++u) {
            WriteUnit(out, doc, units[u], u == 0, textsIn, encoding);
            if (out.replaced()) return Status::Fail(NotRecodableMessage());
        }
        out.Finish();
        return {};
    }
    // A large one in rounds on the threads, each unit into buffers of its
    // own, handed on in order: memory is three rounds' pieces, never the
    // text, and the same on any number of processors.
    const size_t round = std::min(kRoundUnits, kUnitsPerThread * workers);
    std::vector<Pieces> made;
    bool replaced = false;
    made.reserve(runtime::RoundSlots(units.size(), round));
    while (made.size() < runtime::RoundSlots(units.size(), round)) made.emplace_back(escaper);
    runtime::MakeInRounds(
        units.size(), round, workers,
        [&](size_t u, size_t slot) {
            made[slot].Clear();
            WriteUnit(made[slot], doc, units[u], u == 0, textsIn, encoding);
        },
        [&](size_t, size_t slot) {
            replaced = replaced || made[slot].replaced();
            return !replaced && sink(made[slot].Text());
        });
    if (replaced) return Status::Fail(NotRecodableMessage());
    return {};
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

}  // namespace

Status WriteVariablesText(const VariableDocument& doc, const runtime::TextSink& sink, TextEncoding encoding) {
    return WriteText(doc, sink, encoding, encoding);
}

Status WriteRecodedVariablesText(const VariableDocument& doc, const runtime::TextSink& sink, TextEncoding texts,
                                 TextEncoding encoding) {
    return WriteText(doc, sink, texts, encoding);
}

runtime::Result<std::string> BuildVariablesText(const VariableDocument& doc, TextEncoding encoding) try {
    // Room for the longest text the document can give, 3 bytes a byte of
    // text: reserved, not touched, so that only the text's own size is used
    // and nothing is copied as it grows.
    size_t most = 0;
    for (const int slot : doc.CollectionOrder()) {
        const col& c = doc.Slot(slot);
        const size_t count = c.LastIndex < 0 ? 0 : static_cast<size_t>(c.LastIndex) + 1;
        most += (count + 1) * (3 * c.Name.size() + 16);
        for (size_t k = 0; k < count && k < c.Values.size(); ++k) most += 3 * c.Values[k].size();
    }
    for (const std::string_view name : doc.SimpleNames()) most += 3 * name.size() + 4;
    for (const std::string_view value : doc.SimpleValues()) most += 3 * value.size() + 1;
    std::string text;
    runtime::ReserveLargeText(text, most);
    RUNTIME_TRY(WriteVariablesText(
        doc,
        [&](std::string_view piece) {
            text.append(piece);
            return true;
        },
        encoding));
    return text;
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

}  // namespace document
