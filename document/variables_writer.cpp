// The writer: the file's text made in one pass, escapes written straight
// into a buffer of a fixed size that is handed on whenever it fills.
#include <charconv>
#include <cstring>
#include <memory>

#include "document/escaping.h"
#include "document/variables_file.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"

namespace document {

using runtime::Status;

namespace {

constexpr size_t kBuffer = size_t{256} << 10;
// The longest slice of a text escaped at once: its escape, 3 bytes a byte
// and the escaper's 32 of slack, fits the buffer.
constexpr size_t kSlice = (kBuffer - 64) / 3 - 32;

// "m", "a" and "x" are kept bytes and no escape ends in them, so a name's
// escaped form ends in "max" exactly when the name does.
bool EndsInMax(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == "max"; }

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

class Pieces {
public:
    explicit Pieces(const runtime::TextSink& sink)
        : sink_(sink), begin_(new char[kBuffer]), pos_(begin_.get()), end_(begin_.get() + kBuffer) {}

    bool stopped() const { return stopped_; }

    void Put(char c) {
        Room(1);
        *pos_++ = c;
    }
    void Put(std::string_view text) {
        if (text.size() > kBuffer / 2) {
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
        Put(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)));
    }
    void Escaped(std::string_view text) {
        do {
            const std::string_view slice = text.substr(0, kSlice);
            Room(3 * slice.size() + 32);
            pos_ = EscapeTextInto(pos_, slice);
            text.remove_prefix(slice.size());
        } while (!text.empty());
    }
    // "&NAMEk=VALUE" with its prefix "&NAME" given whole: one check of
    // room for the usual item, the escape straight after.
    void Item(std::string_view prefix, const ItemNumber& number, std::string_view value) {
        const size_t most = prefix.size() + sizeof number.text + 3 * value.size() + 32;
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
        pos_ = EscapeTextInto(pos_, value);
    }
    // A simple name whose escaped form ends in "max" would read back as a
    // collection header: its final "x" goes out as "%78", which every
    // decoder turns back into "x".
    void EscapedName(std::string_view name) {
        if (!EndsInMax(name)) return Escaped(name);
        Escaped(name.substr(0, name.size() - 1));
        Put("%78");
    }

    void Finish() { Flush(); }

private:
    void Room(size_t n) {
        if (static_cast<size_t>(end_ - pos_) < n) Flush();
    }
    void Flush() {
        if (pos_ > begin_.get()) Hand(std::string_view(begin_.get(), static_cast<size_t>(pos_ - begin_.get())));
        pos_ = begin_.get();
    }
    void Hand(std::string_view piece) {
        if (!stopped_) stopped_ = !sink_(piece);
    }

    const runtime::TextSink& sink_;
    const std::unique_ptr<char[]> begin_;
    char* pos_;
    char* const end_;
    bool stopped_ = false;
};

}  // namespace

Status WriteVariablesText(const VariableDocument& doc, const runtime::TextSink& sink, TextEncoding encoding) {
    const auto& names = doc.SimpleNames();
    const auto& values = doc.SimpleValues();
    if (names.size() > values.size()) {
        return Status::Fail(runtime::ListIndexMessage(static_cast<int64_t>(values.size())));
    }
    const ItemNumber* const numbers = ItemNumbers();
    Pieces out(sink);
    bool first = true;
    std::string prefix;
    for (const int slot : doc.CollectionOrder()) {
        const col& c = doc.Slot(slot);
        // Collection names as the file holds them: raw in Windows-1252,
        // escaped in UTF-8.
        const std::string name = encoding == TextEncoding::Utf8 ? EscapeText(c.Name) : c.Name;
        if (!first) out.Put('&');
        first = false;
        out.Put(name);
        out.Put("max=");
        const int64_t count = static_cast<int64_t>(c.LastIndex) + 1;
        out.Number(count);
        prefix = "&" + name;
        for (int k = 1; k <= count; ++k) out.Item(prefix, numbers[k], c.ValueText(k));
        if (out.stopped()) return {};
    }
    for (size_t i = 0; i < names.size() && !out.stopped(); ++i) {
        if (!first) out.Put('&');
        first = false;
        out.EscapedName(names[i]);
        out.Put('=');
        out.Escaped(values[i]);
    }
    out.Finish();
    return {};
}

runtime::Result<std::string> BuildVariablesText(const VariableDocument& doc, TextEncoding encoding) {
    // Room for the longest text the document can give, 3 bytes a byte of
    // text: reserved, not touched, so only the text's own size is used.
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
}

}  // namespace document
