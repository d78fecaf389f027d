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
#include "runtime/text_file.h"
#include "runtime/text_sink.h"

namespace document {

// The file's text for a document. Fails with "Index de liste hors limites (i)"
// when simple name i has no value. Here and below, a text or a document
// larger than the memory the program may have fails with "Mémoire
// insuffisante". A simple name whose escaped form ends in
// "max" has its final "x" written as "%78", so it does not read back as a
// collection header.
runtime::Result<std::string> BuildVariablesText(const VariableDocument& doc,
                                                TextEncoding encoding = TextEncoding::Windows1252);
// The same text handed to `sink` as it is written, a buffer of a fixed size
// at a time, never whole in memory. Fails as BuildVariablesText does, before
// anything is handed on; a sink that returns false ends the writing early,
// which is no failure.
runtime::Status WriteVariablesText(const VariableDocument& doc, const runtime::TextSink& sink,
                                   TextEncoding encoding = TextEncoding::Windows1252);
// Whether the writer can write the document: the failure it would give, or
// nothing.
runtime::Status CheckWritable(const VariableDocument& doc);

// Writes the document to the named file, replacing any existing file. The
// document is never changed; on failure the old file is intact.
runtime::Status SaveVariablesFile(const VariableDocument& doc, const std::string& fileName,
                                  TextEncoding encoding = TextEncoding::Windows1252);

// Reads a line in the file's format into `doc`, which must be empty.
// On failure `doc` holds what was read up to the fault. In UTF-8, a name or
// value whose bytes are not UTF-8 fails with a message naming the variable.
runtime::Status ReadVariablesText(std::string_view line, VariableDocument& doc,
                                  TextEncoding encoding = TextEncoding::Windows1252);
// ReadVariablesText for a line the caller gives up: the texts are decoded in
// the line itself, which the document keeps.
runtime::Status ReadVariablesLine(runtime::LineBytes line, VariableDocument& doc,
                                  TextEncoding encoding = TextEncoding::Windows1252);
// The same reader as a plain scan, a character at a time, each text
// unescaped on its own: the reference for the fast path, and the path for a
// line whose escapes are not all whole and for the UTF-8 form.
runtime::Status ReadVariablesTextPlain(std::string_view line, VariableDocument& doc,
                                       TextEncoding encoding = TextEncoding::Windows1252);

// Replaces the document with the content of the named file (its first line,
// up to CR or 0x1A). All or nothing: on any failure the document is exactly
// as it was.
runtime::Status OpenVariablesFile(VariableDocument& doc, const std::string& fileName,
                                  TextEncoding encoding = TextEncoding::Windows1252);

}  // namespace document
