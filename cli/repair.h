// repair: a variables file rewritten so that the editor reads from it the
// variables a movie receives from the original, and every movie version
// reads them alike.
//
// The variables are those a movie lists from IN (document/movie_reading.h),
// its raw bytes read in IN's own encoding as the editor finds it (a file in
// Windows-1252 as movies of SWF 5 read it, a UTF-8 one as later movies do,
// UTF-16 and a marked file decoded): the whole file, "+" a space, each
// "%XX" its byte, a malformed escape as its characters, a pair without "="
// a variable of empty value, an empty name no variable, a name given twice
// one variable at its first place with its last value. They are written in
// the UTF-8 form, every text escaped: a header followed by its items as the
// editor writes them stays a collection, any other pairs are simple
// variables. A name the clip owns, or names that differ only in case, which
// no file can give every version alike, are kept as they are (lint names
// them).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace cli {

// Writes `out` from the file of `bytes` (all its content) as above, with
// the editor's safe save (`out` as it was on failure); `say` is given each
// change made, grouped, in French.
runtime::Status RepairBytes(std::string_view bytes, const std::string& out,
                            const std::function<void(const std::string&)>& say);

}  // namespace cli
