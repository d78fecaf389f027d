// Windows-1252, the code page of every name and value. Each of the 256 bytes
// has exactly one character and back: the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same number, and 0x00 for U+0000.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The Unicode code point of a Windows-1252 byte.
char32_t Windows1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a code point, or nothing when the code page cannot
// hold it.
std::optional<unsigned char> UnicodeToWindows1252(char32_t code_point);

// How messages name a character: "U+00E9", at least four hexadecimal digits.
std::string CodePointName(char32_t code_point);

// Writes the UTF-8 bytes of a code point (at most U+10FFFF, no surrogate)
// at `out`, which has room for 4; returns the end of what was written.
char* PutUtf8(char* out, char32_t code_point);
// Appends them to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

// What a byte says as the first of a UTF-8 character: how many bytes the
// character takes (0: the byte starts none), and the range its second byte
// must fall in, which keeps out overlong forms, surrogates and values past
// U+10FFFF at once (C0, C1 and F5..F7 have an empty range). Every later
// byte is 0x80..0xBF.
struct Utf8Lead {
    uint8_t length = 0;
    uint8_t lower = 0x80;
    uint8_t upper = 0xBF;
};
inline constexpr Utf8Lead Utf8LeadOf(unsigned char lead) {
    Utf8Lead l;
    l.length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) l.upper = 0;
    if (lead == 0xE0) l.lower = 0xA0;
    if (lead == 0xED) l.upper = 0x9F;
    if (lead == 0xF0) l.lower = 0x90;
    if (lead == 0xF4) l.upper = 0x8F;
    return l;
}
// The same for every byte, looked up.
inline constexpr std::array<Utf8Lead, 256> kUtf8Leads = [] {
    std::array<Utf8Lead, 256> leads{};
    for (int b = 0; b < 256; ++b) leads[b] = Utf8LeadOf(static_cast<unsigned char>(b));
    return leads;
}();

// Windows-1252 bytes to UTF-8 text.
std::string Windows1252ToUtf8(std::string_view text);

struct Utf8Conversion {
    std::string text;  // Windows-1252; valid when ok
    bool ok = false;
    char32_t refused = 0;    // the first character the code page cannot hold
    bool malformed = false;  // the input is not UTF-8 at all
    size_t offset = 0;       // byte offset of the problem in the input
};
// UTF-8 text to Windows-1252 bytes; refuses, never replaces.
Utf8Conversion Utf8ToWindows1252(std::string_view utf8);

// What keeps the bytes at a place from being a UTF-8 character.
enum class Utf8Fault {
    None,
    Invalid,     // a stray continuation byte, or 0xF8..0xFF
    Incomplete,  // a sequence cut short
    Overlong,    // a character written with more bytes than it needs
    Surrogate,   // U+D800..U+DFFF written as a character
    TooLarge,    // past U+10FFFF
};

// The UTF-8 character that starts at byte `at` of `text`: its code point and
// its length in bytes, or length 0 and the fault when the bytes there are not
// UTF-8 (the code point is then what the bytes spell, where they spell one).
// On a fault, `replaced` is how many bytes a browser's decoder (and with it
// Ruffle) takes for one U+FFFD: the longest start of a sequence that could
// still have become a character, at least one byte.
struct Utf8Character {
    char32_t code_point = 0;
    size_t length = 0;
    Utf8Fault fault = Utf8Fault::None;
    size_t replaced = 0;
};
Utf8Character DecodeUtf8(std::string_view text, size_t at);

// Bytes read as UTF-8 the way browsers and Ruffle do, appended to `out`: each
// character as it is, each fault as one U+FFFD for its `replaced` bytes.
void AppendUtf8Lossy(std::string& out, std::string_view bytes);

// The byte offset of the first byte of `text` that is not part of a UTF-8
// character, or std::string_view::npos when the whole text is UTF-8.
size_t FindNonUtf8(std::string_view text);

// Windows-1252 bytes as UTF-8 at `out`, which has room for 3 bytes a byte
// and 8 more; returns the end of what was written.
char* Windows1252ToUtf8Into(char* out, std::string_view text);
// UTF-8 text, cut between characters, as Windows-1252 bytes at `out`, which
// has room for a byte a byte and 8 more; a character the code page lacks,
// or bytes that are no UTF-8, become "?" and set `replaced`. Returns the end
// of what was written.
char* Utf8ToWindows1252Into(char* out, std::string_view utf8, bool& replaced);
// The Windows-1252 byte of the character that starts at `p`, a byte above
// 0x7F of UTF-8 text that ends at `end`, as Utf8ToWindows1252Into recodes
// it ("?" setting `replaced` for one the code page lacks or bytes that are
// no UTF-8); `p` moves past it. The accented letters U+00A0..U+00FF, most of
// such characters, are found here; the others out of line.
unsigned char Utf8ToWindows1252Slow(const char*& p, const char* end, bool& replaced);
inline unsigned char Utf8ToWindows1252At(const char*& p, const char* end, bool& replaced) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if (end - p >= 2 && (lead == 0xC2 || lead == 0xC3)) {
        const auto next = static_cast<unsigned char>(p[1]);
        if (next <= 0xBF && next >= (lead == 0xC3 ? 0x80 : 0xA0)) {
            p += 2;
            return static_cast<unsigned char>((lead & 0x03) << 6 | (next & 0x3F));
        }
    }
    return Utf8ToWindows1252Slow(p, end, replaced);
}
// The offset of the first byte of UTF-8 text where a character starts that
// Windows-1252 does not hold, or bytes that are no UTF-8; npos when the
// whole text recodes.
size_t FindNotWindows1252(std::string_view utf8);

// FindNonUtf8 a byte at a time: the reference the tests compare with; and
// with the sixteen-byte vector code that processors without AVX2 run, for
// the tests to compare too.
size_t FindNonUtf8Plain(std::string_view text);
size_t FindNonUtf8Sixteen(std::string_view text);

// The offset of the first byte above 0x7F at or after `from`, or the text's
// size: the ASCII before it, the bulk of most texts, is passed over eight
// bytes at a time.
inline size_t SkipAscii(std::string_view text, size_t from) {
    size_t i = from;
    for (; text.size() - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const uint64_t high = word & 0x8080808080808080u;
        if (high == 0) continue;
        if constexpr (std::endian::native == std::endian::little) {
            return i + static_cast<size_t>(std::countr_zero(high)) / 8;
        }
        break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

}  // namespace runtime
