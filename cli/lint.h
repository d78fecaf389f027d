// lint: what a Flash movie would see differently from the document when it
// loads a variables file.
//
// A player splits the line into pairs at "&" and each pair into name and
// value at its first "="; in both it reads "+" as a space, runs of "%XX"
// escapes as UTF-8 bytes (Flash 6 and later, Ruffle: bytes that are not UTF-8
// become U+FFFD) and any other byte above 0x7F as the character of the same
// number. When two pairs have one name it keeps the last.
#pragma once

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

// The hazards of `line`, which reads as `doc` in `encoding`, in the order of
// the pairs they concern:
// - two pairs or more that the movie sees under one name;
// - in Windows-1252, escapes of bytes above 0x7F, which the movie reads as
//   UTF-8;
// - a name or a value the movie reads otherwise than the document holds it
//   ("+", "%" and bytes above 0x7F in a raw collection name, a hand-written
//   pair).
std::vector<Hazard> FindHazards(std::string_view line, const document::VariableDocument& doc,
                                document::TextEncoding encoding);

// Reads the named file as "Ouvrir" does, in `encoding`, and finds its hazards.
runtime::Result<std::vector<Hazard>> LintFile(const std::string& fileName, document::TextEncoding encoding);

// One hazard as lint prints it: "<name> : <reason>", control characters of
// the name (which would break the line) written as their escapes.
std::string HazardLine(const Hazard& hazard);

}  // namespace cli
