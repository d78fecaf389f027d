#include "cli/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "cli/read_back.h"
#include "runtime/messages.h"

namespace cli {

using document::FileEncoding;
using runtime::Result;
using runtime::Status;

namespace {

Status ErrnoFailure(int err) { return Status::Fail(runtime::IoMessage(runtime::WindowsErrorCode(err))); }

// Appends what is left to read of `fd`, to its end.
Status AppendToEnd(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR || runtime::WaitedForDescriptor(fd, false)) continue;
            return ErrnoFailure(errno);
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

// A UTF-16 line read whole, from the bytes after its mark.
Result<FileText> Utf16Text(std::string_view afterMark, document::DetectedEncoding found) {
    auto text = document::Utf16LineToUtf8(afterMark, found.encoding == FileEncoding::Utf16BigEndian);
    if (!text) return text.status();
    auto owned = std::make_shared<std::string>(std::move(text).value());
    return FileText{{owned, owned->data(), owned->size()}, found};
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
        std::string rest;
        RUNTIME_TRY(AppendToEnd(STDIN_FILENO, rest));
        return Utf16Text(rest, found);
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
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return ErrnoFailure(errno);
        std::string whole;
        const Status read = AppendToEnd(fd, whole);
        ::close(fd);
        if (!read) return read;
        return Utf16Text(std::string_view(whole).substr(std::min<size_t>(2, whole.size())), found);
    }
    bytes.data += found.mark;
    bytes.size -= found.mark;
    return FileText{std::move(bytes), found};
}

}  // namespace cli
