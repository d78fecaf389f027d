// Runs of text recoded between Windows-1252 and UTF-8, the ASCII that is
// most of them passed over eight bytes at a time.
#include <array>
#include <cstring>

#include "runtime/codepage.h"

namespace runtime {

namespace {

inline unsigned char At(const char* p) { return static_cast<unsigned char>(*p); }

// The UTF-8 bytes of each Windows-1252 byte's character; the fourth byte is
// their count. The four bytes are stored at once.
const std::array<std::array<char, 4>, 256>& Utf8Bytes() {
    static const auto table = [] {
        std::array<std::array<char, 4>, 256> bytes{};
        for (int b = 0; b < 256; ++b) {
            const char* end = PutUtf8(bytes[b].data(), Windows1252ToUnicode(static_cast<unsigned char>(b)));
            bytes[b][3] = static_cast<char>(end - bytes[b].data());
        }
        return bytes;
    }();
    return table;
}

// The code page's own characters U+00A0..U+00FF, most accented letters, as
// UTF-8 at p: C2 A0..BF or C3 80..BF. Gives the byte, or -1.
inline int Latin1At(const char* p, const char* end) {
    const unsigned char lead = At(p);
    if (end - p < 2 || (lead != 0xC2 && lead != 0xC3)) return -1;
    const unsigned char next = At(p + 1);
    if (next > 0xBF || next < (lead == 0xC3 ? 0x80 : 0xA0)) return -1;
    return (lead & 0x03) << 6 | (next & 0x3F);
}

// Copies the ASCII at the start of [p, end) to o, eight bytes at a time (o
// has 8 bytes of room past it); both move past it.
inline void CopyAscii(char*& o, const char*& p, const char* end) {
    for (;;) {
        if (end - p < 8) {
            const size_t ascii = SkipAscii(std::string_view(p, static_cast<size_t>(end - p)), 0);
            std::memcpy(o, p, ascii);
            o += ascii;
            p += ascii;
            return;
        }
        std::memcpy(o, p, 8);
        const size_t ascii = SkipAscii(std::string_view(p, 8), 0);
        o += ascii;
        p += ascii;
        if (ascii < 8) return;
    }
}

}  // namespace

char* Windows1252ToUtf8Into(char* o, std::string_view text) {
    const auto& utf8 = Utf8Bytes();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        CopyAscii(o, p, end);
        if (p == end) break;
        const auto& bytes = utf8[At(p++)];
        std::memcpy(o, bytes.data(), 4);
        o += bytes[3];
    }
    return o;
}

char* Utf8ToWindows1252Into(char* o, std::string_view utf8, bool& replaced) {
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        CopyAscii(o, p, end);
        if (p == end) break;
        if (const int byte = Latin1At(p, end); byte >= 0) {
            *o++ = static_cast<char>(byte);
            p += 2;
            continue;
        }
        const Utf8Character c = DecodeUtf8(std::string_view(p, static_cast<size_t>(end - p)), 0);
        const auto converted = c.length == 0 ? std::nullopt : UnicodeToWindows1252(c.code_point);
        if (!converted) replaced = true;
        *o++ = static_cast<char>(converted ? *converted : '?');
        p += c.length == 0 ? 1 : c.length;
    }
    return o;
}

size_t FindNotWindows1252(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (size_t i = SkipAscii(text, 0); i < text.size(); i = SkipAscii(text, i)) {
        if (Latin1At(begin + i, end) >= 0) {
            i += 2;
            continue;
        }
        const Utf8Character c = DecodeUtf8(text, i);
        if (c.length == 0 || !UnicodeToWindows1252(c.code_point)) return i;
        i += c.length;
    }
    return std::string_view::npos;
}

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out(3 * text.size() + 8, '\0');
    out.resize(static_cast<size_t>(Windows1252ToUtf8Into(out.data(), text) - out.data()));
    return out;
}

Utf8Conversion Utf8ToWindows1252(std::string_view utf8) {
    Utf8Conversion result;
    const size_t at = FindNotWindows1252(utf8);
    if (at != std::string_view::npos) {
        const Utf8Character c = DecodeUtf8(utf8, at);
        result.malformed = c.length == 0;
        if (!result.malformed) result.refused = c.code_point;
        result.offset = at;
        return result;
    }
    result.text.resize(utf8.size() + 8);
    bool replaced = false;
    result.text.resize(static_cast<size_t>(Utf8ToWindows1252Into(result.text.data(), utf8, replaced) - result.text.data()));
    result.ok = true;
    return result;
}

}  // namespace runtime
