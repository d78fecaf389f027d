/*
 * Recodes single characters between code points, Windows-1252 bytes and UTF-8, and copies bytes of
 * doubtful encoding out as UTF-8. One table, kHigh, serves both directions of the code page:
 * indexed by the byte one way, searched for the code point the other. AppendUtf8Lossy finds the
 * first fault with FindNonUtf8, then steps on through DecodeUtf8, whose length or replaced count
 * says how far to move. Nothing is kept between calls.
 */
#include "runtime/codepage.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace runtime {

namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char* PutUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(PutUtf8(bytes, cp) - bytes));
}

char32_t Windows1252ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char32_t{byte};
}

// The search covers the bytes 0x80..0x9F: U+20AC sits at index 0 and gives 0x80, while U+0080 is
// in neither the direct ranges nor the table and gives nothing.
std::optional<unsigned char> UnicodeToWindows1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string CodePointName(char32_t code_point) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    return name;
}

// `at` must be below in.size(), since the lead byte is read without a check.
Utf8Character DecodeUtf8(std::string_view in, size_t at) {
    const auto lead = static_cast<unsigned char>(in[at]);
    const Utf8Lead rule = kUtf8Leads[lead];
    const size_t length = rule.length;
    if (length == 0) return {0, 0, Utf8Fault::Invalid, 1};
    // The bytes that may follow the lead and still give a character.
    unsigned char lower = rule.lower, upper = rule.upper;
    // Grows only while the bytes so far could still begin a character. For ED A0 80, A0 is above
    // the upper bound 9F, so this stays 1 while the loop goes on to spell U+D800 for the Surrogate
    // fault; for E2 82 at the end of the text it reaches 2.
    size_t replaced = 1;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < length; ++k) {
        // Past the end a 0 stands in, which fails the continuation test below and so ends as
        // Incomplete.
        const auto next = at + k < in.size() ? static_cast<unsigned char>(in[at + k]) : 0;
        if ((next & 0xC0) != 0x80) return {0, 0, Utf8Fault::Incomplete, replaced};
        if (replaced == k && next >= lower && next <= upper) ++replaced;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length]) return {cp, 0, Utf8Fault::Overlong, replaced};
    if (cp >= 0xD800 && cp <= 0xDFFF) return {cp, 0, Utf8Fault::Surrogate, replaced};
    if (cp > 0x10FFFF) return {cp, 0, Utf8Fault::TooLarge, replaced};
    return {cp, length, Utf8Fault::None, 0};
}

void AppendUtf8Lossy(std::string& out, std::string_view bytes) {
    // Text that is UTF-8 already, most of it, goes in at once.
    const size_t bad = FindNonUtf8(bytes);
    if (bad == std::string_view::npos) {
        out.append(bytes);
        return;
    }
    out.append(bytes.substr(0, bad));
    for (size_t i = bad; i < bytes.size();) {
        const Utf8Character c = DecodeUtf8(bytes, i);
        if (c.length == 0) {
            out += "\xEF\xBF\xBD";
            // At least 1 on every fault, so the loop always moves on.
            i += c.replaced;
        } else {
            out.append(bytes.substr(i, c.length));
            i += c.length;
        }
    }
}

}  // namespace runtime
