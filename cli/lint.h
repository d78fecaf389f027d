// lint: where the editor's reading of a variables file and a movie's differ.
//
// The editor reads the file as "Ouvrir" does (its first line, in the
// encoding its bytes say, or in UTF-8 with --utf8); a movie reads it as
// document/movie_reading.h says, differently by SWF version. Every variable
// that a movie of some version does not list as the document holds it is
// named with each reason, and the versions it concerns: a name the clip
// owns, several variables of the document under one name, a variable the
// movie lacks, has in excess, spells or reads otherwise; and why (the
// editor's line ends at a CR or 0x1A where the movie reads on, a pair
// without "=" or with several, a "+", escapes above %7F in Windows-1252, raw
// bytes above 0x7F, a byte-order mark, UTF-16, an empty name, a "%" in a
// collection name, a collection's values taken by position). A file the
// editor refuses is one hazard: the editor's reason beside what the movie
// reads there.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/movie_reading.h"

namespace cli {

struct LintOptions {
    bool utf8 = false;   // the editor reads the file in UTF-8 (--utf8)
    bool every = false;  // every variable on its own line (--every)
};

// Writes the hazards of the file of `bytes` (its whole content), each line
// starting with `prefix`, to `write`, in pieces of whole lines. A reason that
// more than a few variables share, in the same versions, is one line with
// their number and the first names, unless `every`. True when there is none.
bool LintBytes(std::string_view bytes, const LintOptions& options, std::string_view prefix,
               const std::function<void(std::string_view)>& write);

// One hazard as lint prints it, appended to `lines`: `prefix`, then
// "<name> : <reason>" and a line feed, the name quoted as messages quote
// texts (control characters as their escapes).
// LintBytes as the reference it is compared with: the line read as a
// document, every reading a table of its own, on this thread. And LintBytes with an ASCII file's document
// walked in `parts` parts, however short the file.
bool LintBytesPlain(std::string_view bytes, const LintOptions& options, std::string_view prefix,
                    const std::function<void(std::string_view)>& write);
bool LintBytesInParts(std::string_view bytes, const LintOptions& options, std::string_view prefix,
                      const std::function<void(std::string_view)>& write, size_t parts);

void AppendHazardLine(std::string& lines, std::string_view prefix, std::string_view name, std::string_view reason);

// The variables a movie lists, as `dump --movie` prints them: one line of
// JSON, {"variables": [["name", "value"], ...]}, in the movie's order, and a
// line feed.
std::string MovieReadingJson(const std::vector<document::MovieVariable>& variables);

}  // namespace cli
