// UTF-16 files made for tests: what a program that saves "Unicode" writes.
#pragma once

#include <string>

namespace testing_utf16 {

// `text` as UTF-16 bytes of either byte order, without a mark.
inline std::string Bytes(const std::u16string& text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char16_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// `text` as a UTF-16 file: its byte-order mark, then its bytes.
inline std::string File(const std::u16string& text, bool bigEndian) {
    return (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + Bytes(text, bigEndian);
}

}  // namespace testing_utf16
