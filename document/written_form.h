// The rules of a variables line as it is written, once, for every path that
// reads or writes one: the escape "%XY", a collection header's "max=", the
// final "x" of a simple name that ends in "max", and the texts of a line
// that is pairs "name=value" one after the other (see PairsInTurn), as they
// lie in it.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/integer.h"

namespace document {

// The byte of the escape "%XY" at p (p[0] is the "%"), X and Y hexadecimal
// digits of either case, or -1 when X or Y is none. Reads p[1] and p[2].
inline int DecodeEscape(const char* p) {
    const int high = runtime::HexDigit(p[1]);
    const int low = runtime::HexDigit(p[2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Whether the "=" at `equals` of `line` ends a collection header's name: the
// text before it ends in "max".
inline bool EndsHeaderName(std::string_view line, size_t equals) {
    return equals >= 3 && line.compare(equals - 3, 3, "max") == 0;
}

// Whether a name's text ends in "max". A simple name that does would read
// back as a collection header: the writer writes its final "x" as
// kEscapedFinalX, which every decoder turns back into "x". "m", "a" and "x"
// are kept bytes and no escape ends in them, so a name's escaped form ends
// in "max" exactly when the name does.
inline bool EndsInMax(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == "max"; }
inline constexpr std::string_view kEscapedFinalX = "%78";

// Whether the escaped text of a simple name, as written, ends in "ma%78": its
// name ends in "max", whose final "x" the writer escapes.
inline bool EndsInEscapedMax(std::string_view written) {
    return written.size() >= 5 && written.substr(written.size() - 5) == "ma%78";
}

// The texts of `part` of a line that PairsInTurn holds, from the start of a
// pair to the end of the line (`lineEnds`) or to just after an "&", each as
// written, in order: take(text, name) for each, `name` true for the text
// before a pair's "=", false for its value. The separators take turns, so
// each text is a name or a value by the one before it. A part that does not
// reach the line's end ends with its last "&", after which no text is
// taken. Stops early, and returns false, when take returns false.
template <class Take>
bool WalkPairTexts(std::string_view part, bool lineEnds, Take take) {
    const char* const begin = part.data();
    const char* const end = begin + part.size();
    bool name = true;
    const char* text = begin;
    for (const char* p = begin; p < end; ++p) {
        if (*p != '=' && *p != '&') continue;
        if (!take(std::string_view(text, static_cast<size_t>(p - text)), name)) return false;
        name = !name;
        text = p + 1;
    }
    if (lineEnds) return take(std::string_view(text, static_cast<size_t>(end - text)), name);
    return true;
}

}  // namespace document
