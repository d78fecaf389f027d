// Letter case as Flash movies compare names: a capital of the Basic
// Multilingual Plane to its one lowercase letter, by the case mappings of
// Unicode's first versions, which the players keep.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The lowercase a movie folds a code point to: "É" → "é", "Ω" → "ω",
// "Ж" → "ж", "Ÿ" → "ÿ"; a character without one, or past U+FFFF, is its own.
// Never several characters ("ß" stays "ß", "ı" is not "i"), whatever the
// user's locale.
char32_t SimpleLowercase(char32_t code_point);

// UTF-8 text with each character folded as above; bytes that are not UTF-8
// are kept as they are.
std::string SimpleLowercase(std::string_view utf8);

}  // namespace runtime
