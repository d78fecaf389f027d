// Windows-1252, the code page of every name and value. Each of the 256 bytes
// has exactly one character and back: the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same number, and 0x00 for U+0000.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The Unicode code point of a Windows-1252 byte.
char32_t Windows1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a code point, or nothing when the code page cannot
// hold it.
std::optional<unsigned char> UnicodeToWindows1252(char32_t code_point);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t code_point);

// Windows-1252 bytes to UTF-8 text.
std::string Windows1252ToUtf8(std::string_view text);

struct Utf8Conversion {
    std::string text;            // Windows-1252; valid when ok
    bool ok = false;
    char32_t refused = 0;        // the first character the code page cannot hold
    bool malformed = false;      // the input is not UTF-8 at all
    size_t offset = 0;           // byte offset of the problem in the input
};
// UTF-8 text to Windows-1252 bytes; refuses, never replaces.
Utf8Conversion Utf8ToWindows1252(std::string_view utf8);

// The UTF-8 character that starts at byte `at` of `text`: its code point and
// its length in bytes, or length 0 when the bytes there are not UTF-8 (a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a value past U+10FFFF).
struct Utf8Character {
    char32_t code_point = 0;
    size_t length = 0;
};
Utf8Character DecodeUtf8(std::string_view text, size_t at);

// The byte offset of the first byte of `text` that is not part of a UTF-8
// character, or std::string_view::npos when the whole text is UTF-8.
size_t FindNonUtf8(std::string_view text);

}  // namespace runtime
