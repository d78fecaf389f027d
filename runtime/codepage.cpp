/*
 * Moves text between Windows-1252 bytes and UTF-8, one character at a time by way of its code
 * point. DecodeUtf8 judges whether the bytes at an offset form a character, and the callers that
 * walk UTF-8 text go forward by the length it returns, length 0 being a fault. They differ in what
 * a fault does: FindNonUtf8 returns its offset, AppendUtf8Lossy writes a replacement and goes on,
 * Utf8ToWindows1252 stops. No state outlives a call.
 */
#include "runtime/codepage.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <bit>
#include <cstring>

namespace runtime {

namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t Windows1252ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char32_t{byte};
}

std::optional<unsigned char> UnicodeToWindows1252(char32_t cp) {
    // U+0080 to U+009F are left to the table: U+0081 is found there, U+0080 is not and is refused.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) AppendUtf8(out, Windows1252ToUnicode(c));
    return out;
}

std::string CodePointName(char32_t code_point) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    return name;
}

Utf8Character DecodeUtf8(std::string_view in, size_t at) {
    // `at` must be below the size: the index is not checked.
    const auto lead = static_cast<unsigned char>(in[at]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0) return {0, 0, Utf8Fault::Invalid, 1};
    // The bytes that may follow the lead and still give a character: the
    // second byte's range keeps out overlong forms, surrogates and values
    // past U+10FFFF at once (C0, C1 and F5..F7 have none).
    unsigned char lower = 0x80, upper = 0xBF;
    // An upper bound of 0 leaves no byte in range, so `replaced` stays 1 for these leads.
    if (lead < 0xC2 || lead > 0xF4) upper = 0;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    size_t replaced = 1;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < length; ++k) {
        // A byte past the end reads as 0, which is no continuation byte, so a sequence cut off by
        // the end of the text is Incomplete.
        const auto next = at + k < in.size() ? static_cast<unsigned char>(in[at + k]) : 0;
        if ((next & 0xC0) != 0x80) return {0, 0, Utf8Fault::Incomplete, replaced};
        // Counts only while the run from the lead is unbroken. E2 82 at the end of the text gives
        // 2, one U+FFFD for both; ED A0 80 stays at 1 because A0 is above 9F, so its three bytes
        // become three U+FFFD.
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
            // At least 1, so the loop moves on after every fault.
            i += c.replaced;
        } else {
            out.append(bytes.substr(i, c.length));
            i += c.length;
        }
    }
}

size_t FindNonUtf8(std::string_view text) {
    for (size_t i = SkipAscii(text, 0); i < text.size(); i = SkipAscii(text, i)) {
        // The characters of two bytes, most accented letters, at once: C2..DF
        // and a continuation byte are always a character.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        const size_t length = DecodeUtf8(text, i).length;
        // The start of the faulty sequence, not the byte that breaks it.
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

Utf8Conversion Utf8ToWindows1252(std::string_view in) {
    Utf8Conversion result;
    // Each character takes at least one byte of UTF-8 and gives one of Windows-1252, so this room
    // is enough.
    result.text.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const Utf8Character c = DecodeUtf8(in, i);
        if (c.length == 0) {
            result.malformed = true;
            result.offset = i;
            return result;
        }
        const auto byte = UnicodeToWindows1252(c.code_point);
        if (!byte) {
            // U+0000 has a byte and never gets here, so a nonzero `refused` tells this case from
            // malformed input.
            result.refused = c.code_point;
            result.offset = i;
            return result;
        }
        result.text += static_cast<char>(*byte);
        i += c.length;
    }
    result.ok = true;
    return result;
}

}  // namespace runtime
