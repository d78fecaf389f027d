#include "cli/file_text.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "cli/read_back.h"
#include "runtime/messages.h"
#include "runtime/utf16.h"

namespace cli {

using document::FileEncoding;
using runtime::Result;
using runtime::Status;

namespace {

Status ErrnoFailure(int err) { return Status::Fail(runtime::IoMessage(runtime::WindowsErrorCode(err))); }

bool BigEndian(const document::DetectedEncoding& found) { return found.encoding == FileEncoding::Utf16BigEndian; }

Result<FileText> Utf16Text(Result<runtime::LineBytes> line, document::DetectedEncoding found) {
    if (!line) return line.status();
    return FileText{std::move(line).value(), found};
}

// Standard input, which is read once: its first two bytes say whether it is
// UTF-16, read to its end as its lines do not end at a byte, or a line that
// ends at the first CR or 0x1A.
Result<FileText> ReadStandardInput() {
    std::string start;
    char byte;
    while (start.size() < 2) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR || runtime::WaitedForDescriptor(STDIN_FILENO, false)) continue;
            return ErrnoFailure(errno);
        }
        start += byte;
        if (byte == '\r' || byte == '\x1A') {
            start.pop_back();
            auto owned = std::make_shared<std::string>(std::move(start));
            return FileText{{owned, owned->data(), owned->size()}, document::DetectEncoding(*owned)};
        }
    }
    const document::DetectedEncoding found = document::DetectEncoding(start);
    if (found.mark == 2) {
        return Utf16Text(runtime::ReadUtf16FirstLineFrom(STDIN_FILENO, BigEndian(found)), found);
    }
    auto line = runtime::ReadFirstLineFrom(STDIN_FILENO);
    if (!line) return line.status();
    auto owned = std::make_shared<std::string>(start + line.value());
    const document::DetectedEncoding whole = document::DetectEncoding(*owned);
    return FileText{{owned, owned->data() + whole.mark, owned->size() - whole.mark}, whole};
}

}  // namespace

Result<FileText> ReadFileText(const std::string& fileName) {
    if (fileName == "-") return ReadStandardInput();
    auto line = ReadFirstLineOf(fileName);
    if (!line) return line.status();
    runtime::LineBytes bytes = std::move(line).value();
    const document::DetectedEncoding found = document::DetectEncoding({bytes.data, bytes.size});
    if (found.mark == 2) {
        // The line was cut at a byte 0x0D or 0x1A, which UTF-16 holds within
        // other characters: the file once more, whole.
        return Utf16Text(runtime::ReadUtf16FirstLine(fileName, BigEndian(found)), found);
    }
    bytes.data += found.mark;
    bytes.size -= found.mark;
    return FileText{std::move(bytes), found};
}

}  // namespace cli
