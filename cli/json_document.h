// The document as JSON, in the shape scripts read and write:
//   {"collections": [{"name": "fruits", "lastIndex": 1, "values": ["pomme", "poire"]}],
//    "simpleNames": ["titre"], "simpleValues": ["Bonjour à tous"]}
// Texts are UTF-8 in JSON; in the document they are Windows-1252, or UTF-8
// for a document of the UTF-8 form.
#pragma once

#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/status.h"
#include "runtime/text_file.h"
#include "runtime/text_sink.h"

namespace cli {

// One JSON object on one line: the collections in collection order with
// values 1..LastIndex+1, and the two simple lists as they are, even when
// their lengths differ.
std::string DocumentToJson(const document::VariableDocument& doc,
                           document::TextEncoding encoding = document::TextEncoding::Windows1252);
// The same text handed to `sink` as it is written, through a buffer of a
// fixed size; false when the sink stopped it.
bool WriteDocumentJson(const document::VariableDocument& doc, const runtime::TextSink& sink,
                       document::TextEncoding encoding = document::TextEncoding::Windows1252);
// WriteDocumentJson of the document read in `encoding` from a line that
// document::PairsInTurn holds, written straight from the line's pairs.
bool WritePairsJson(std::string_view line, const runtime::TextSink& sink, document::TextEncoding encoding);

// Builds a document from JSON text, whose texts are decoded where they lie
// in it, several threads at once for a large text; the document then keeps
// the JSON's memory, and 8 bytes a text. Refuses, in French and saying where:
// malformed JSON (see JsonReader), a wrong shape, a key given twice in one
// object, text Windows-1252 cannot hold (in a Windows-1252 document), a
// collection name that would not read back from the editor's format, and the
// document's own limits (1000 collections, a count of 1000 values). Values
// beyond a collection's count are not kept, however many.
runtime::Result<document::VariableDocument> DocumentFromJson(
    runtime::LineBytes json, document::TextEncoding encoding = document::TextEncoding::Windows1252);
// The same on a copy of `json`.
runtime::Result<document::VariableDocument> DocumentFromJson(
    std::string_view json, document::TextEncoding encoding = document::TextEncoding::Windows1252);

}  // namespace cli
