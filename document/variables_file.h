// The variables file: one line of Windows-1252 text, NAME=VALUE pairs joined
// by "&", no line terminator. Collections come first, each as the header
// "NAMEmax=COUNT" and the items "NAME1=..", "NAME2=..", collection names
// raw and values escaped; then the simple variables, names and values escaped.
#pragma once

#include <string>
#include <string_view>

#include "document/variable_document.h"
#include "runtime/status.h"

namespace document {

// The file's text for a document. Fails with "Index de liste hors limites (i)"
// when simple name i has no value. Here and below, a text or a document
// larger than the memory the program may have fails with "Mémoire
// insuffisante". A simple name whose escaped form ends in
// "max" has its final "x" written as "%78", so it does not read back as a
// collection header.
runtime::Result<std::string> BuildVariablesText(const VariableDocument& doc);

// Writes the document to the named file, replacing any existing file. The
// document is never changed; on failure the old file is intact.
runtime::Status SaveVariablesFile(const VariableDocument& doc, const std::string& fileName);

// Reads a line in the file's format into `doc`, which must be empty.
// On failure `doc` holds what was read up to the fault.
runtime::Status ReadVariablesText(std::string_view line, VariableDocument& doc);

// Replaces the document with the content of the named file (its first line,
// up to CR or 0x1A). All or nothing: on any failure the document is exactly
// as it was.
runtime::Status OpenVariablesFile(VariableDocument& doc, const std::string& fileName);

}  // namespace document
