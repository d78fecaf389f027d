// What a variables file's own bytes say of their encoding, before it is read.
//
// A file that starts with a byte-order mark is in the encoding of that mark:
// UTF-8 (EF BB BF), UTF-16 little-endian (FF FE) or big-endian (FE FF). A
// file without one is UTF-8 when its names and values, escapes decoded and
// raw bytes as they are, hold at least one byte above 0x7F and every text's
// bytes form UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF):
// text in another encoding almost never does. Every other file is the
// editor's Windows-1252.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/status.h"

namespace document {

enum class FileEncoding { Windows1252, Utf8, Utf16LittleEndian, Utf16BigEndian };

struct DetectedEncoding {
    FileEncoding encoding = FileEncoding::Windows1252;
    // The bytes of the byte-order mark at the start: 0, 2 or 3. The mark is
    // no part of the first name.
    size_t mark = 0;
};

// The encoding of a file whose first bytes (its first line, as read) are
// `bytes`.
DetectedEncoding DetectEncoding(std::string_view bytes);

// The rule for a file without a mark: true when the texts of `line` hold a
// byte above 0x7F, escaped or raw, and each text's bytes are UTF-8.
bool HoldsUtf8Text(std::string_view line);
// The same with vectors of sixteen bytes only, as on a processor without
// AVX2, and of 32 bytes at most, as on one without AVX-512: the tests
// compare each with the rule read plainly.
bool HoldsUtf8TextSixteen(std::string_view line);
bool HoldsUtf8TextThirtyTwo(std::string_view line);

// The encoding a document read from such a file holds its texts in: UTF-8
// for UTF-8 and UTF-16 files (whose text is read as UTF-8), Windows-1252
// otherwise.
TextEncoding DocumentEncoding(FileEncoding encoding);

// The French name of an encoding, as messages give it: "UTF-8", "UTF-16
// petit-boutiste", "UTF-16 gros-boutiste", "Windows-1252".
const char* EncodingName(FileEncoding encoding);

// Replaces the document with the content of the named file as "Ouvrir" reads
// it in the encoding the file's bytes say: a UTF-8 file (by its mark, which
// is dropped, or by its bytes) in UTF-8, a UTF-16 file (by its mark) as the
// UTF-8 text it holds (see runtime/utf16.h), every other file in
// Windows-1252.
// All or nothing, as OpenVariablesFile. Gives the encoding the document's
// texts are in, which its saves keep.
runtime::Result<TextEncoding> OpenVariablesFileInItsEncoding(VariableDocument& doc, const std::string& fileName);

}  // namespace document
