#include "document/escaping.h"

#include <array>
#include <cstring>

#include "runtime/messages.h"

namespace document {

namespace {

constexpr std::array<bool, 256> MakeKeptTable() {
    std::array<bool, 256> kept{};
    for (int c = 0x61; c <= 0x7A; ++c) kept[c] = true;  // a..z
    for (int c = 0x40; c <= 0x5A; ++c) kept[c] = true;  // @, A..Z
    for (int c = 0x2D; c <= 0x3A; ++c) kept[c] = true;  // - . / 0..9 :
    kept[0x2A] = true;                                  // *
    kept[0x5F] = true;                                  // _
    return kept;
}
constexpr std::array<bool, 256> kKept = MakeKeptTable();

// Value of a hexadecimal digit of either case, or -1.
constexpr std::array<signed char, 256> MakeHexTable() {
    std::array<signed char, 256> hex{};
    for (auto& h : hex) h = -1;
    for (int c = 0; c < 10; ++c) hex['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        hex['A' + c] = static_cast<signed char>(10 + c);
        hex['a' + c] = static_cast<signed char>(10 + c);
    }
    return hex;
}
constexpr std::array<signed char, 256> kHex = MakeHexTable();

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

bool IsKeptByte(unsigned char byte) { return kKept[byte]; }

std::string EscapeText(std::string_view text) {
    std::string out;
    AppendEscapedText(out, text);
    return out;
}

void AppendEscapedText(std::string& out, std::string_view text) {
    // One pass to size the output, one to fill it; runs of kept bytes are
    // copied in bulk.
    size_t escaped = 0;
    for (unsigned char c : text) escaped += !kKept[c];
    const size_t start = out.size();
    out.resize(start + text.size() + 2 * escaped);
    char* o = out.data() + start;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && kKept[static_cast<unsigned char>(*p)]) ++p;
        std::memcpy(o, run, static_cast<size_t>(p - run));
        o += p - run;
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        o[0] = '%';
        o[1] = kDigits[c >> 4];
        o[2] = kDigits[c & 0x0F];
        o += 3;
    }
}

runtime::Result<std::string> UnescapeText(std::string_view text) {
    std::string out(text.size(), '\0');
    char* o = out.data();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const void* hit = std::memchr(text.data() + i, '%', n - i);
        const size_t pct = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : n;
        std::memcpy(o, text.data() + i, pct - i);
        o += pct - i;
        if (pct == n) break;
        // The escape is read as the hexadecimal number "$" + the (up to two)
        // characters after the "%".
        const std::string_view digits = text.substr(pct + 1, 2);
        const int high = digits.empty() ? -1 : kHex[static_cast<unsigned char>(digits[0])];
        const int low = digits.size() < 2 ? 0 : kHex[static_cast<unsigned char>(digits[1])];
        if (high < 0 || low < 0) {
            std::string shown = "$";
            shown += digits;
            return runtime::Status::Fail(runtime::InvalidIntegerMessage(shown));
        }
        *o++ = static_cast<char>(digits.size() < 2 ? high : high * 16 + low);
        i = pct + 1 + digits.size();
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

}  // namespace document
