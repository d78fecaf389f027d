// convert: a variables file rewritten in the other form, the editor's
// Windows-1252 or the UTF-8 that Flash 6 and later players and Ruffle read.
#pragma once

#include <string>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/status.h"

namespace cli {

// The document with every text recoded into `to` from the other encoding,
// variable by variable in the order of the file: collections (name, then
// values 1..LastIndex+1), then simple variables (name, then value). Values
// beyond the last simple name, which no file holds, are left out. Into
// Windows-1252, refuses the first character the code page cannot hold and a
// collection name the editor's format would not read back, naming the
// variable.
runtime::Result<document::VariableDocument> RecodeDocument(const document::VariableDocument& doc,
                                                           document::TextEncoding to);

// Reads `in` ("-": standard input, read as a pipe) in the other form and
// writes `out` in the form `to`. `in` and `out` may be one file: it is read
// whole first. On any failure `out` is as it was.
runtime::Status ConvertFile(const std::string& in, const std::string& out, document::TextEncoding to);

}  // namespace cli
