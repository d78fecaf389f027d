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

unsigned char Utf8ToWindows1252Slow(const char*& p, const char* end, bool& replaced) {
    const Utf8Character c = DecodeUtf8(std::string_view(p, static_cast<size_t>(end - p)), 0);
    const auto converted = c.length == 0 ? std::nullopt : UnicodeToWindows1252(c.code_point);
    if (!converted) replaced = true;
    p += c.length == 0 ? 1 : c.length;
    return converted ? *converted : static_cast<unsigned char>('?');
}

char* Utf8ToWindows1252Into(char* o, std::string_view utf8, bool& replaced) {
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        CopyAscii(o, p, end);
        if (p == end) break;
        *o++ = static_cast<char>(Utf8ToWindows1252At(p, end, replaced));
    }
    return o;
}

size_t FindNotWindows1252(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (size_t i = SkipAscii(text, 0); i < text.size(); i = SkipAscii(text, i)) {
        const char* p = begin + i;
        bool refused = false;
        (void)Utf8ToWindows1252At(p, end, refused);
        if (refused) return i;
        i = static_cast<size_t>(p - begin);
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
    result.text.resize(
        static_cast<size_t>(Utf8ToWindows1252Into(result.text.data(), utf8, replaced) - result.text.data()));
    result.ok = true;
    return result;
}

}  // namespace runtime
