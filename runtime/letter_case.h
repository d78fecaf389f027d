// Letter case as Flash movies compare names: each character of the Basic
// Multilingual Plane to its simple lowercase, one character to one.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The simple lowercase of a code point: "É" → "é", "Ω" → "ω", "Ж" → "ж",
// "Ÿ" → "ÿ"; a character without one, or past U+FFFF, is its own. Never
// several characters ("ß" stays "ß"), whatever the user.s locale.
char32_t SimpleLowercase(char32_t code_point);

// UTF-8 text with each character folded to its simple lowercase; bytes that
// are not UTF-8 are kept as they are.
std::string SimpleLowercase(std::string_view utf8);

}  // namespace runtime
