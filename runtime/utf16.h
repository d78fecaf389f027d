// Files in UTF-16, read as the UTF-8 text they hold. Such a file starts with
// its byte-order mark: FF FE (little-endian) or FE FF (big-endian). Its first
// line ends at the character U+000D or U+001A, as a variables file's line
// ends at CR or 0x1A; the bytes 0x0D and 0x1A are parts of other characters.
#pragma once

#include <string>
#include <string_view>

#include "runtime/status.h"
#include "runtime/text_file.h"

namespace runtime {

// The text of a UTF-16 file after its mark, as UTF-8, up to its first line's
// end. Fails, naming the byte (counted from the start of the file, mark
// included), on an odd last byte and on half of a surrogate pair.
Result<std::string> Utf16LineToUtf8(std::string_view afterMark, bool bigEndian);

// The first line of the named UTF-16 file as UTF-8, the file read whole
// (its first line does not end at a byte), opened and shared as
// ReadFirstLine opens it; fails as ReadFirstLine and as Utf16LineToUtf8.
Result<LineBytes> ReadUtf16FirstLine(const std::string& path, bool bigEndian);
// The same from a descriptor already open (standard input) whose mark has
// been read: what is left to read of it, to its end.
Result<LineBytes> ReadUtf16FirstLineFrom(int fd, bool bigEndian);

}  // namespace runtime
