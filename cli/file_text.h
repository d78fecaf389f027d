// The text a variables file holds, whatever its encoding: its first line as
// the editor reads it, the byte-order mark set apart, and a UTF-16 file
// decoded into UTF-8.
#pragma once

#include <string>

#include "document/text_encoding.h"
#include "runtime/status.h"
#include "runtime/text_file.h"

namespace cli {

struct FileText {
    // The first line without its mark; for a UTF-16 file its text in UTF-8,
    // up to U+000D or U+001A.
    runtime::LineBytes line;
    // What the file's own bytes say (see DetectEncoding).
    document::DetectedEncoding found;
};

// Reads the named file ("-": standard input, read as a pipe); fails with the
// editor's message when it does not read, and on UTF-16 that is not.
runtime::Result<FileText> ReadFileText(const std::string& fileName);

}  // namespace cli
