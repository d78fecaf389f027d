// lint: what a Flash movie would see differently from the document when it
// loads a variables file.
//
// The player is one of Flash 6 and later, or Ruffle, playing a movie made
// for Flash 6 or later. It splits the line into pairs at "&" and each pair
// into name and value at its first "="; in both, "+" is a space and "%XX"
// the byte of that code, and the bytes, escaped or raw, are read as UTF-8:
// each part that does not form UTF-8 becomes U+FFFD. When two pairs have one
// name it keeps the last. (Movies made for Flash 5 read raw bytes as
// Windows-1252; escapes as these do.)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/status.h"

namespace cli {

struct Hazard {
    std::string name;    // the variable as the movie sees it, UTF-8
    std::string reason;  // French
};

// The text a player makes of a name or a value as written in the file, UTF-8.
std::string PlayerText(std::string_view written);

// Reports the hazards of `line`, which reads as `doc` in `encoding`, one by
// one in the order of the pairs they concern:
// - two pairs or more that the movie sees under one name, or under names
//   that differ only in the case of ASCII letters (one name for movies made
//   for Flash 6 or before);
// - in Windows-1252, characters above 0x7F (escaped, or raw in a collection
//   name), which the movie reads as UTF-8;
// - a name or a value the movie reads otherwise than the document holds it
//   ("+" or "%" in a raw collection name, a hand-written pair).
void FindHazards(std::string_view line, const document::VariableDocument& doc, document::TextEncoding encoding,
                 const std::function<void(const Hazard&)>& report);

// Reads the named file ("-": standard input, read as a pipe) as "Ouvrir"
// does, in `encoding`, and reports its hazards; fails, before reporting any,
// when the file does not read.
runtime::Status LintFile(const std::string& fileName, document::TextEncoding encoding,
                         const std::function<void(const Hazard&)>& report);

// One hazard as lint prints it: "<name> : <reason>", control characters of
// the name (which would break the line) written as their escapes.
std::string HazardLine(const Hazard& hazard);

}  // namespace cli
