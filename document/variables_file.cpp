#include "document/variables_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "document/escaping.h"
#include "document/indexed_reader.h"
#include "document/text_walk.h"
#include "runtime/codepage.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"
#include "runtime/text_file.h"

namespace document {

using runtime::Result;
using runtime::Status;

namespace {

size_t FindFrom(std::string_view line, char c, size_t from) {
    const size_t at = line.find(c, from);
    return at == std::string_view::npos ? line.size() : at;
}

// The first "=" or "&" at or after `from`, or the end of the line; sixteen
// bytes at a time, as memchr would look for one of them.
size_t FindSeparator(std::string_view line, size_t from) {
    const char* p = line.data() + from;
    const char* const end = line.data() + line.size();
#if defined(__x86_64__)
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        if (const int mask = _mm_movemask_epi8(hit)) return static_cast<size_t>(p - line.data() + __builtin_ctz(mask));
    }
#endif
    while (p < end && *p != '=' && *p != '&') ++p;
    return static_cast<size_t>(p - line.data());
}

// UnescapeText, and in UTF-8 the check that the bytes it gives are UTF-8
// text. `what` names the text for the message of that check; it is called
// only when the check fails, with the unescaped bytes.
template <class What>
Result<std::string> ReadText(std::string_view token, TextEncoding encoding, What what) {
    auto text = UnescapeText(token);
    if (!text || encoding != TextEncoding::Utf8) return text;
    const size_t bad = runtime::FindNonUtf8(text.value());
    if (bad == std::string_view::npos) return text;
    return Status::Fail(runtime::NotUtf8Message(what(text.value()), static_cast<unsigned char>(text.value()[bad])));
}

// The reader's messages quote a count or an escape that is not an integer
// through Windows-1252, the editor's code page. A UTF-8 document's text is
// quoted as the UTF-8 it is; bytes of it that are not UTF-8 (an escape's
// digits may cut a character in two) as the fields show them.
Status QuotedIn(TextEncoding encoding, Status read) {
    if (read || encoding != TextEncoding::Utf8) return read;
    const std::string& message = read.message();
    const std::string empty = runtime::InvalidIntegerMessage("");  // the quote marks and the words
    const std::string_view open = std::string_view(empty).substr(0, 1);
    const std::string_view rest = std::string_view(empty).substr(1);
    if (message.size() < empty.size() || !message.starts_with(open) || !message.ends_with(rest)) return read;
    const runtime::Utf8Conversion bytes =
        runtime::Utf8ToWindows1252(std::string_view(message).substr(1, message.size() - empty.size()));
    if (!bytes.ok) return read;
    std::string quoted(open);
    runtime::AppendUtf8Lossy(quoted, bytes.text);
    return Status::Fail(quoted.append(rest));
}

// The plain scan's separators: found in the line itself, from `from` on.
struct PlainFinder {
    std::string_view line;
    size_t Next(size_t from) const { return FindSeparator(line, from); }
    size_t NextAmpersand(size_t from) const { return FindFrom(line, '&', from); }
    size_t NextEquals(size_t from) const { return FindFrom(line, '=', from); }
    bool IsEquals(size_t i) const { return line[i] == '='; }
};

// The plain reader's texts: each unescaped on its own as it comes, checked
// in UTF-8, and put in the document through its own operations.
class PlainTexts {
public:
    PlainTexts(std::string_view line, VariableDocument& doc, TextEncoding encoding)
        : line_(line), doc_(doc), encoding_(encoding) {}

    Status Name(size_t offset, size_t length) {
        auto text = ReadText(line_.substr(offset, length), encoding_,
                             [](std::string_view bytes) { return "Le nom « " + runtime::QuotedText(bytes) + " »"; });
        if (!text) return text.status();
        doc_.AppendSimpleName(std::move(text).value());
        return {};
    }
    // A value is named by the name it belongs to (values are paired by
    // position).
    Status Value(size_t offset, size_t length) {
        auto text = ReadText(line_.substr(offset, length), encoding_, [&](std::string_view) -> std::string {
            const size_t index = doc_.SimpleValues().size();
            if (index >= doc_.SimpleNames().size()) return "Une valeur sans nom";
            return "La valeur de « " + std::string(doc_.SimpleNames()[index]) + " »";
        });
        if (!text) return text.status();
        doc_.AppendSimpleValue(std::move(text).value());
        return {};
    }
    Result<int> Header(size_t offset, size_t length) {
        std::string stored(line_.substr(offset, length));
        if (encoding_ == TextEncoding::Utf8) {
            auto unescaped = ReadText(stored, encoding_, [](std::string_view bytes) {
                return "Le nom de collection « " + runtime::QuotedText(bytes) + " »";
            });
            if (!unescaped) return unescaped.status();
            stored = std::move(unescaped).value();
        }
        auto created = doc_.CreateCollection(std::move(stored));
        if (!created) return created.status();
        RUNTIME_TRY(doc_.SetLastIndex(created.value(), 0));
        return created;
    }
    Status Count(int slot, int32_t n, size_t, size_t) {
        RUNTIME_TRY(doc_.SetLastIndex(slot, n - 1));
        doc_.ReserveValues(slot, n);
        return {};
    }
    Status Item(int slot, int k, size_t offset, size_t length) {
        auto value = ReadText(line_.substr(offset, length), encoding_, [&](std::string_view) {
            return "La valeur de « " + doc_.Slot(slot).Name + std::to_string(k) + " »";
        });
        if (!value) return value.status();
        return doc_.SetValue(slot, k, std::move(value).value());
    }
    void Ended(int) {}

private:
    std::string_view line_;
    VariableDocument& doc_;
    TextEncoding encoding_;
};

// The public walk's texts: handed on as written, with the places a fresh
// document would give them.
class VisitedTexts {
public:
    VisitedTexts(std::string_view line, LineVisitor& visitor) : line_(line), visitor_(visitor) {}

    Status Name(size_t offset, size_t length) {
        visitor_.SimpleName(names_++, line_.substr(offset, length));
        return {};
    }
    Status Value(size_t offset, size_t length) {
        visitor_.SimpleValue(values_++, line_.substr(offset, length));
        return {};
    }
    Result<int> Header(size_t offset, size_t length) {
        if (collections_ >= VariableDocument::MaxSlots) return Status::Fail(runtime::TooManyCollectionsMessage());
        header_ = line_.substr(offset, length);
        return collections_++;
    }
    Status Count(int slot, int32_t n, size_t offset, size_t length) {
        visitor_.CollectionHeader(slot, header_, line_.substr(offset, length), n);
        return {};
    }
    Status Item(int slot, int k, size_t offset, size_t length) {
        visitor_.CollectionValue(slot, k, line_.substr(offset, length));
        return {};
    }
    void Ended(int) {}

private:
    std::string_view line_;
    LineVisitor& visitor_;
    std::string_view header_;
    size_t names_ = 0;
    size_t values_ = 0;
    int collections_ = 0;
};

}  // namespace

Status SaveVariablesFile(const VariableDocument& doc, const std::string& fileName, TextEncoding encoding) {
    // A document that cannot be written fails before the file is touched;
    // then the text goes to the file as it is made, a piece at a time.
    RUNTIME_TRY(CheckWritable(doc));
    return runtime::WriteTextFileFrom(
        fileName, [&](const runtime::TextSink& sink) { return WriteVariablesText(doc, sink, encoding); });
}

Status SaveRecodedVariablesFile(const VariableDocument& doc, const std::string& fileName, TextEncoding texts,
                                TextEncoding encoding) {
    RUNTIME_TRY(CheckWritable(doc));
    return runtime::WriteTextFileFrom(
        fileName, [&](const runtime::TextSink& sink) { return WriteRecodedVariablesText(doc, sink, texts, encoding); });
}

// A document or a text larger than the memory the program may have is a
// failure like any other: the public routines catch it for all the rest.
Status ReadVariablesText(std::string_view line, VariableDocument& doc, TextEncoding encoding) try {
    LineIndex index = IndexLine(line);
    // A line whose escapes are not all whole, or in UTF-8 with a text that
    // is not, goes to the plain reader, which says where it fails.
    if (!index.regular || (encoding == TextEncoding::Utf8 && !TextsAreUtf8(line, index))) {
        return ReadVariablesTextPlain(line, doc, encoding);
    }
    // The texts are decoded into a buffer of their own, the line's size,
    // touched only where they are written, in large pages.
    const std::shared_ptr<char> decoded(static_cast<char*>(runtime::AllocateLarge(line.size() + 1)), std::free);
    return QuotedIn(encoding, ReadIndexedLine(line, std::move(index), decoded.get(), decoded, doc, encoding));
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

namespace {

// The texts are decoded in the line itself, which the document then shares:
// its memory is the line's size and the index of its texts. `checked`: the
// texts are known to be UTF-8.
Status ReadLine(runtime::LineBytes bytes, VariableDocument& doc, TextEncoding encoding, bool checked) try {
    const std::string_view line(bytes.data, bytes.size);
    LineIndex index = IndexLine(line);
    if (!index.regular || (encoding == TextEncoding::Utf8 && !checked && !TextsAreUtf8(line, index))) {
        return ReadVariablesTextPlain(line, doc, encoding);
    }
    return QuotedIn(encoding,
                    ReadIndexedLine(line, std::move(index), bytes.data, std::move(bytes.owner), doc, encoding));
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

}  // namespace

Status ReadVariablesLine(runtime::LineBytes bytes, VariableDocument& doc, TextEncoding encoding) {
    return ReadLine(std::move(bytes), doc, encoding, false);
}

// HoldsUtf8Text has read each text between two separators as UTF-8; on a
// regular line it unescapes them as the reader does.
Status ReadUtf8VariablesLine(runtime::LineBytes bytes, VariableDocument& doc) {
    return ReadLine(std::move(bytes), doc, TextEncoding::Utf8, true);
}

Status ReadVariablesTextPlain(std::string_view line, VariableDocument& doc, TextEncoding encoding) {
    PlainTexts texts(line, doc, encoding);
    return QuotedIn(encoding, WalkTexts(line, PlainFinder{line}, texts));
}

Status WalkVariablesLine(std::string_view line, LineVisitor& visitor) {
    VisitedTexts texts(line, visitor);
    return WalkTexts(line, PlainFinder{line}, texts);
}

Status OpenVariablesFile(VariableDocument& doc, const std::string& fileName, TextEncoding encoding) {
    auto line = runtime::ReadFirstLineBytes(fileName);
    if (!line) return line.status();
    // Read into a fresh document; the current one is replaced only when the
    // whole line has been read.
    VariableDocument fresh;
    RUNTIME_TRY(ReadVariablesLine(std::move(line).value(), fresh, encoding));
    doc.Swap(fresh);
    return {};
}

}  // namespace document
