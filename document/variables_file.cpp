#include "document/variables_file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "document/escaping.h"
#include "document/indexed_reader.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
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

// Reads the collection whose header name (without "max") is `name` and whose
// count text starts at `at`. Returns the position the collection ends on: the
// "&" after its last value or count, or the end of the line.
Result<size_t> ReadCollection(std::string_view line, std::string_view name, size_t at, VariableDocument& doc,
                              TextEncoding encoding) {
    std::string stored(name);
    if (encoding == TextEncoding::Utf8) {
        auto unescaped = ReadText(name, encoding, [](std::string_view bytes) {
            return "Le nom de collection « " + runtime::QuotedText(bytes) + " »";
        });
        if (!unescaped) return unescaped.status();
        stored = std::move(unescaped).value();
    }
    auto created = doc.CreateCollection(std::move(stored));
    if (!created) return created.status();
    const int slot = created.value();
    RUNTIME_TRY(doc.SetLastIndex(slot, 0));

    size_t pos = FindFrom(line, '&', at);
    auto count = runtime::StrToInt(line.substr(at, pos - at));
    if (!count) return count.status();
    const int32_t n = count.value();
    // Refused rather than overrun: a slot holds 1000 values, and the count
    // -2147483648 has no LastIndex.
    if (n > VariableDocument::MaxValues || n == INT32_MIN) return Status::Fail(runtime::ValueCountMessage(n));
    RUNTIME_TRY(doc.SetLastIndex(slot, n - 1));
    doc.ReserveValues(slot, n);
    for (int k = 1; k <= n; ++k) {
        const size_t eq = FindFrom(line, '=', pos);
        if (eq == line.size()) {
            // The search ran off the end: the values from k on stay empty and
            // what it passed over is skipped.
            pos = eq;
            break;
        }
        pos = FindFrom(line, '&', eq + 1);
        auto value = ReadText(line.substr(eq + 1, pos - eq - 1), encoding, [&](std::string_view) {
            return "La valeur de « " + doc.Slot(slot).Name + std::to_string(k) + " »";
        });
        if (!value) return value.status();
        RUNTIME_TRY(doc.SetValue(slot, k, std::move(value).value()));
    }
    return pos;
}

}  // namespace

Status SaveVariablesFile(const VariableDocument& doc, const std::string& fileName, TextEncoding encoding) {
    // A document that cannot be written fails before the file is touched;
    // then the text goes to the file as it is made, a piece at a time.
    RUNTIME_TRY(CheckWritable(doc));
    return runtime::WriteTextFileFrom(fileName, [&](const runtime::TextSink& sink) {
        return WriteVariablesText(doc, sink, encoding);
    });
}

// A document or a text larger than the memory the program may have is a
// failure like any other: the public routines catch it for all the rest.
Status ReadVariablesText(std::string_view line, VariableDocument& doc, TextEncoding encoding) try {
    if (encoding != TextEncoding::Windows1252) return ReadVariablesTextPlain(line, doc, encoding);
    const LineIndex index = IndexLine(line);
    if (!index.regular) return ReadVariablesTextPlain(line, doc, encoding);
    // The texts are decoded into a buffer of their own, the line's size,
    // touched only where they are written.
    const std::shared_ptr<char[]> decoded(new char[line.size() + 1]);
    return ReadIndexedLine(line, index, decoded.get(), decoded, doc);
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

// The texts are decoded in the line itself, which the document then shares:
// its memory is the line's size and the index of its texts.
Status ReadVariablesLine(runtime::LineBytes bytes, VariableDocument& doc, TextEncoding encoding) try {
    const std::string_view line(bytes.data, bytes.size);
    if (encoding != TextEncoding::Windows1252) return ReadVariablesTextPlain(line, doc, encoding);
    const LineIndex index = IndexLine(line);
    if (!index.regular) return ReadVariablesTextPlain(line, doc, encoding);
    return ReadIndexedLine(line, index, bytes.data, std::move(bytes.owner), doc);
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

Status ReadVariablesTextPlain(std::string_view line, VariableDocument& doc, TextEncoding encoding) {
    // Names the simple text that fails the UTF-8 check: a name by its bytes,
    // a value by the name it belongs to (values are paired by position).
    const auto simpleName = [](std::string_view bytes) { return "Le nom « " + runtime::QuotedText(bytes) + " »"; };
    const auto simpleValue = [&doc](std::string_view) -> std::string {
        const size_t index = doc.SimpleValues().size();
        if (index >= doc.SimpleNames().size()) return "Une valeur sans nom";
        return "La valeur de « " + std::string(doc.SimpleNames()[index]) + " »";
    };
    size_t tokenStart = 0;
    size_t i = FindSeparator(line, 0);
    while (i < line.size()) {
        const std::string_view token = line.substr(tokenStart, i - tokenStart);
        if (line[i] == '=' && token.size() >= 3 && token.substr(token.size() - 3) == "max") {
            auto end = ReadCollection(line, token.substr(0, token.size() - 3), i + 1, doc, encoding);
            if (!end) return end.status();
            // The "&" the collection ended on is its own, not a value's end.
            i = std::min(end.value() + 1, line.size());
            tokenStart = i;
            i = FindSeparator(line, i);
            continue;
        }
        auto text = line[i] == '=' ? ReadText(token, encoding, simpleName) : ReadText(token, encoding, simpleValue);
        if (!text) return text.status();
        if (line[i] == '=') {
            doc.AppendSimpleName(std::move(text).value());
        } else {
            doc.AppendSimpleValue(std::move(text).value());
        }
        tokenStart = i + 1;
        i = FindSeparator(line, tokenStart);
    }
    // The end of a non-empty line ends a last value (empty after a "&" or a
    // collection).
    if (!line.empty()) {
        auto text = ReadText(line.substr(tokenStart), encoding, simpleValue);
        if (!text) return text.status();
        doc.AppendSimpleValue(std::move(text).value());
    }
    return {};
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
