// The document as JSON, in the shape scripts read and write:
//   {"collections": [{"name": "fruits", "lastIndex": 1, "values": ["pomme", "poire"]}],
//    "simpleNames": ["titre"], "simpleValues": ["Bonjour à tous"]}
// Texts are UTF-8 in JSON and Windows-1252 in the document.
#pragma once

#include <string>
#include <string_view>

#include "document/variable_document.h"
#include "runtime/status.h"
#include "runtime/text_sink.h"

namespace cli {

// One JSON object on one line: the collections in collection order with
// values 1..LastIndex+1, and the two simple lists as they are, even when
// their lengths differ.
std::string DocumentToJson(const document::VariableDocument& doc);
// The same text handed to `sink` as it is written, through a buffer of a
// fixed size; false when the sink stopped it.
bool WriteDocumentJson(const document::VariableDocument& doc, const runtime::TextSink& sink);

// Builds a document from JSON text through the document's own operations.
// Refuses, in French and saying where: malformed JSON, a wrong shape, text
// Windows-1252 cannot hold, a collection name that would not read back, and
// the document's own limits (1000 collections, 1000 values).
runtime::Result<document::VariableDocument> DocumentFromJson(std::string_view json);

}  // namespace cli
