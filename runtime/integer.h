// Text to signed 32-bit integer, as the variables file and the escapes need
// it: optional leading spaces, then either an optional "+" or "-" and decimal
// digits within -2147483648..2147483647, or "$" and hexadecimal digits of
// either case whose value fits in 32 bits (leading zeros allowed; values above
// 7FFFFFFF read as negative). Nothing may follow, not even a space.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/status.h"

namespace runtime {

// Fails with "'%s' n'est pas une valeur entière correcte", %s being `text`.
Result<int32_t> StrToInt(std::string_view text);

// The value of each byte as a hexadecimal digit of either case, or -1: a
// table, for the loops that decode escapes by the million.
inline constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                              : -1);
    }
    return table;
}();
inline int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

}  // namespace runtime
