// Text to signed 32-bit integer, as the variables file and the escapes need
// it: optional leading spaces, then either an optional "+" or "-" and decimal
// digits within -2147483648..2147483647, or "$" and hexadecimal digits of
// either case whose value fits in 32 bits (leading zeros allowed; values above
// 7FFFFFFF read as negative). Nothing may follow, not even a space.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/status.h"

namespace runtime {

// Fails with "'%s' n'est pas une valeur entière correcte", %s being `text`.
Result<int32_t> StrToInt(std::string_view text);

// The value of a hexadecimal digit of either case, or -1.
int HexDigit(char c);

}  // namespace runtime
