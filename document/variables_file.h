// The variables file: one line of text, NAME=VALUE pairs joined by "&", no
// line terminator. Collections come first, each as the header
// "NAMEmax=COUNT" and the items "NAME1=..", "NAME2=..", values escaped; then
// the simple variables, names and values escaped.
//
// In Windows-1252 (the editor's format) collection names are written raw. In
// UTF-8 the document's texts are UTF-8 bytes and collection names are
// escaped like every other name; reading unescapes them and refuses any name
// or value that is not UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/status.h"

namespace document {

// The file's text for a document. Fails with "Index de liste hors limites (i)"
// when simple name i has no value. Here and below, a text or a document
// larger than the memory the program may have fails with "Mémoire
// insuffisante". A simple name whose escaped form ends in
// "max" has its final "x" written as "%78", so it does not read back as a
// collection header.
runtime::Result<std::string> BuildVariablesText(const VariableDocument& doc,
                                                TextEncoding encoding = TextEncoding::Windows1252);

// Writes the document to the named file, replacing any existing file. The
// document is never changed; on failure the old file is intact.
runtime::Status SaveVariablesFile(const VariableDocument& doc, const std::string& fileName,
                                  TextEncoding encoding = TextEncoding::Windows1252);

// Reads a line in the file's format into `doc`, which must be empty.
// On failure `doc` holds what was read up to the fault. In UTF-8, a name or
// value whose bytes are not UTF-8 fails with a message naming the variable.
runtime::Status ReadVariablesText(std::string_view line, VariableDocument& doc,
                                  TextEncoding encoding = TextEncoding::Windows1252);

// Replaces the document with the content of the named file (its first line,
// up to CR or 0x1A). All or nothing: on any failure the document is exactly
// as it was.
runtime::Status OpenVariablesFile(VariableDocument& doc, const std::string& fileName,
                                  TextEncoding encoding = TextEncoding::Windows1252);

}  // namespace document
