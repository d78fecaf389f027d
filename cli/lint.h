// lint: what a Flash movie would see differently from the document when it
// loads a variables file.
//
// The player is one of Flash 6 and later, or Ruffle, playing a movie made
// for Flash 6 or later. It splits the line into pairs at "&" and each pair
// into name and value at its first "="; in both, "+" is a space and "%XX"
// the byte of that code, and the bytes, escaped or raw, are read as UTF-8:
// each part that does not form UTF-8 becomes U+FFFD. When two pairs have one
// name it keeps the last. Movies made for Flash 5 read escapes as these do,
// but raw bytes as Windows-1252, unless the file starts with the UTF-8
// byte-order mark (then they drop the mark and read the file as UTF-8); they
// read a UTF-16 file with its mark, which later movies read as UTF-8. Every
// movie takes the names its clip already owns (_x, _name, __proto__…) as
// those properties, never as variables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/escaping.h"
#include "document/movie_reading.h"
#include "document/text_encoding.h"
#include "document/variable_document.h"
#include "runtime/status.h"

namespace cli {

struct Hazard {
    std::string name;    // the variable as the movie sees it, UTF-8
    std::string reason;  // French
};

// The text a player of Flash 6 or later makes of a name or a value as
// written in the file, UTF-8.
std::string PlayerText(std::string_view written);

// Writes the hazards of `line` (the file's first line without its mark),
// which reads as `doc` in `encoding`, in the order of the pairs they
// concern, each as AppendHazardLine puts it after `prefix`, to `write` in
// pieces of whole lines, never empty, one call at a time (from any thread).
// Without a document the line is its own: simple pairs of one "=" each,
// with no collection header, whole escapes and, in UTF-8, UTF-8 texts, which
// the reader reads as their texts decoded. `found` is what the file's own
// bytes said of it:
// - a UTF-16 file, and a byte-order mark before the first name;
// - two pairs or more that the movie sees under one name, or under names
//   that differ only in the case of letters (one name for movies made for
//   Flash 6 or before);
// - a name the movie's clip owns as one of its properties;
// - raw bytes above 0x7F, which movies made for Flash 5 and those made for
//   Flash 6 or later read otherwise; in Windows-1252, escapes above 0x7F,
//   which the movie reads as UTF-8;
// - a name or a value the movie reads otherwise than the document holds it
//   ("+" or "%" in a raw collection name, a hand-written pair).
void FindHazards(std::string_view line, const document::VariableDocument* doc, document::TextEncoding encoding,
                 const document::DetectedEncoding& found, std::string_view prefix,
                 const std::function<void(std::string_view)>& write);

// Reads the named file ("-": standard input, read as a pipe) as "Ouvrir"
// does, in `encoding` (a UTF-16 file, decoded, in UTF-8), and writes its
// hazards as FindHazards does, without a document for a line that is its
// own; fails, before writing any, when the file does not read.
runtime::Status LintFile(const std::string& fileName, document::TextEncoding encoding, std::string_view prefix,
                         const std::function<void(std::string_view)>& write);

// One hazard as lint prints it, appended to `lines`: `prefix`, then
// "<name> : <reason>" and a line feed, the name quoted as messages quote
// texts (control characters as their escapes).
void AppendHazardLine(std::string& lines, std::string_view prefix, std::string_view name, std::string_view reason);

// The variables a movie lists, as `dump --movie` prints them: one line of
// JSON, {"variables": [["name", "value"], ...]}, in the movie's order, and a
// line feed.
std::string MovieReadingJson(const std::vector<document::MovieVariable>& variables);

}  // namespace cli
