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

#include <cstddef>
#include <cstdint>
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
runtime::Result<std::string> BuildVariablesText(const VariableDocument& doc, TextEncoding encoding);
// The same text handed to `sink` as it is written, a buffer of a fixed size
// at a time, never whole in memory. Fails as BuildVariablesText does, before
// anything is handed on; a sink that returns false ends the writing early,
// which is no failure.
runtime::Status WriteVariablesText(const VariableDocument& doc, const runtime::TextSink& sink, TextEncoding encoding);
// WriteVariablesText for a document whose texts are in the other encoding,
// `texts`: each is recoded into `encoding` as it is written, as if the
// document held it recoded. A UTF-8 text that holds a character
// Windows-1252 lacks fails the writing, with "Un texte contient un caractère
// qui ne peut pas être écrit en Windows-1252".
runtime::Status WriteRecodedVariablesText(const VariableDocument& doc, const runtime::TextSink& sink,
                                          TextEncoding texts, TextEncoding encoding);
// Whether the writer can write the document: the failure it would give, or
// nothing.
runtime::Status CheckWritable(const VariableDocument& doc);

// Writes the document to the named file, replacing any existing file. The
// document is never changed; on failure the old file is intact.
runtime::Status SaveVariablesFile(const VariableDocument& doc, const std::string& fileName, TextEncoding encoding);

// SaveVariablesFile of the recoded text WriteRecodedVariablesText writes.
runtime::Status SaveRecodedVariablesFile(const VariableDocument& doc, const std::string& fileName, TextEncoding texts,
                                         TextEncoding encoding);

// Reads a line in the file's format into `doc`, which must be empty.
// On failure `doc` holds what was read up to the fault. In UTF-8, a name or
// value whose bytes are not UTF-8 fails with a message naming the variable.
runtime::Status ReadVariablesText(std::string_view line, VariableDocument& doc, TextEncoding encoding);
// ReadVariablesText for a line the caller gives up: the texts are decoded in
// the line itself, which the document keeps.
runtime::Status ReadVariablesLine(runtime::LineBytes line, VariableDocument& doc, TextEncoding encoding);
// ReadVariablesLine in UTF-8 for a line whose texts HoldsUtf8Text (see
// document/text_encoding.h) has found UTF-8: they are not checked again.
runtime::Status ReadUtf8VariablesLine(runtime::LineBytes line, VariableDocument& doc);
// The same reader as a plain scan, a character at a time, each text
// unescaped on its own: the reference for the fast path, and the path for a
// line whose escapes are not all whole or, in UTF-8, whose texts are not all
// UTF-8.
runtime::Status ReadVariablesTextPlain(std::string_view line, VariableDocument& doc, TextEncoding encoding);

// The reader's own walk over a line: every text in the order the reader
// takes it, as written in the line (still escaped, views into `line`), with
// the place it has in the document the reader makes of it. The walk reads
// nothing else and decodes nothing: a line the reader refuses for an escape
// or, in UTF-8, for a text that is not UTF-8 is walked whole; it fails, with
// the reader's message, where the reader fails for the collection rules (a
// count that is not an integer or out of limits, a 1001st collection),
// having visited what came before.
class LineVisitor {
public:
    virtual ~LineVisitor() = default;
    // Simple name or value number `index` (from 0) of its list.
    virtual void SimpleName(size_t index, std::string_view written) { (void)index, (void)written; }
    virtual void SimpleValue(size_t index, std::string_view written) { (void)index, (void)written; }
    // The header "NAMEmax=COUNT" of collection `position` of the order
    // (from 0; its slot in a document read from the line): the name before
    // "max" and the count as written, and the count as read (at most 1000;
    // LastIndex is count - 1).
    virtual void CollectionHeader(int position, std::string_view name, std::string_view countWritten, int32_t count) {
        (void)position, (void)name, (void)countWritten, (void)count;
    }
    // Value k (from 1) of collection `position`: the text after the "=" the
    // reader took for it. What the reader passed over to find that "=" is no
    // text and is not visited.
    virtual void CollectionValue(int position, int k, std::string_view written) {
        (void)position, (void)k, (void)written;
    }
};
runtime::Status WalkVariablesLine(std::string_view line, LineVisitor& visitor);

// Replaces the document with the content of the named file (its first line,
// up to CR or 0x1A). All or nothing: on any failure the document is exactly
// as it was.
runtime::Status OpenVariablesFile(VariableDocument& doc, const std::string& fileName, TextEncoding encoding);

}  // namespace document
