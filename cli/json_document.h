// The document as JSON, in the shape scripts read and write:
//   {"collections": [{"name": "fruits", "lastIndex": 1, "values": ["pomme", "poire"]}],
//    "simpleNames": ["titre"], "simpleValues": ["Bonjour à tous"]}
// Texts are UTF-8 in JSON; in the document they are Windows-1252, or UTF-8
// for a document of the UTF-8 form.
// This header reads it into a document; json_writer.h writes a document as
// it.
#pragma once

#include <string>
#include <string_view>

#include "cli/json_writer.h"
#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/status.h"
#include "runtime/text_file.h"

namespace cli {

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
// The same with the quotes of the JSON found on the threads as it is read,
// in parts of `partBytes` (JsonReader::ReadFindingQuotes), whatever its
// size and the processors, as DocumentFromJson does for a large text on
// several: the very same document or refusal. For the tests.
runtime::Result<document::VariableDocument> DocumentFromJsonFindingQuotes(std::string_view json,
                                                                          document::TextEncoding encoding,
                                                                          size_t partBytes);

}  // namespace cli
