// The document written as JSON, in the shape json_document.h describes.
#pragma once

#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/variable_document.h"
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

}  // namespace cli
