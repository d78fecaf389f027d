// convert: a variables file rewritten in the editor's Windows-1252 or in the
// UTF-8 form that Flash 6 and later players and Ruffle read, from whatever
// encoding it is in.
#pragma once

#include <functional>
#include <string>

#include "document/escaping.h"
#include "document/text_encoding.h"
#include "document/variable_document.h"
#include "runtime/status.h"

namespace cli {

// Whether every text of the document, in the other encoding, can be
// recoded into `to`, in the order of the file: collections (name, then
// values 1..LastIndex+1), then simple variables (name, then value). Into
// Windows-1252, refuses the first character the code page cannot hold and a
// collection name the editor's format would not read back, naming the
// variable; into UTF-8, nothing.
runtime::Status CheckRecodable(const document::VariableDocument& doc, document::TextEncoding to);

// Reads `in` ("-": standard input, read as a pipe) in the encoding its own
// bytes say (see DetectEncoding: UTF-16 by its mark, UTF-8 by its mark or by
// its bytes, else Windows-1252) and writes `out` in the form `to`, without a
// mark; a file already in that form is written in its canonical form. `say`
// is given RecognisedMessage when the input is not Windows-1252. `in` and
// `out` may be one file: it is read whole first. On any failure `out` is as
// it was.
runtime::Status ConvertFile(const std::string& in, const std::string& out, document::TextEncoding to,
                            const std::function<void(const std::string&)>& say);

// What convert says it recognised, in French: "Entrée lue en UTF-8 : …".
std::string RecognisedMessage(const document::DetectedEncoding& found);

}  // namespace cli
