// Whether a variables file reads back to its own bytes: read it as the
// editor opens it, write the document again in memory, compare with the
// file's first line.
#pragma once

#include <string>
#include <string_view>

#include "document/variable_document.h"
#include "runtime/status.h"

namespace cli {

struct ReadBack {
    bool identical = false;
    size_t length = 0;       // bytes of the first line
    size_t offset = 0;       // the first byte that differs
    std::string description; // French: where, what the document holds there, both sides
};

// Compares `line` (the file's first line) with `written` (the document's
// text, as BuildVariablesText gives it).
ReadBack CompareReadBack(const document::VariableDocument& doc, std::string_view line, std::string_view written);

// The first line of the named file, as the editor reads it; "-" is standard
// input, read as a pipe.
runtime::Result<std::string> ReadFirstLineOf(const std::string& fileName);

// Reads the named file ("-": standard input) once and compares; fails with the editor's own message
// when the file does not open or the document cannot be written.
runtime::Result<ReadBack> CheckReadBack(const std::string& fileName);

}  // namespace cli
