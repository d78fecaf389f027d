// The first line of a file, as the variables file is read: one thread for a
// small file or a pipe, several at once for a large regular file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "runtime/file_access.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"
#include "runtime/text_file.h"

namespace runtime {

using namespace file_access;

namespace {

bool FolderIsMissing(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Reads from the current position of `fd` up to the first CR or 0x1A, or to
// its end. A pipe, a FIFO or a device is waited on until its writer ends it.
Result<std::string> ReadLine(int fd, const struct stat& st) {
    std::string line;
    // The file is read through a buffer that stays in the processor's cache,
    // so its bytes are written to memory once, into a line with room for a
    // regular file's size and one byte more, which sees the end of the file.
    // A file that grows meanwhile, or that has no size, simply goes on.
    size_t chunk = 256u << 10;
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<size_t>(st.st_size) + 1;
        ReserveLargeText(line, size);
        chunk = std::min(chunk, size);
    }
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        ssize_t n;
        do n = ::read(fd, buffer.get(), chunk);
        while (n < 0 && (errno == EINTR || WaitedForDescriptor(fd, false)));
        if (n < 0) return ErrnoFailure(errno);
        if (n == 0) break;
        // The line ends at the first CR or 0x1A.
        const auto length = static_cast<size_t>(n);
        const void* cr = std::memchr(buffer.get(), '\r', length);
        const size_t beforeCr = cr ? static_cast<size_t>(static_cast<const char*>(cr) - buffer.get()) : length;
        const void* eof = std::memchr(buffer.get(), 0x1A, beforeCr);
        const size_t kept = eof ? static_cast<size_t>(static_cast<const char*>(eof) - buffer.get()) : beforeCr;
        line.append(buffer.get(), kept);
        if (kept < length) break;
    }
    return line;
}

Result<std::string> ReadOpenFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ErrnoFailure(errno);
    if (S_ISDIR(st.st_mode)) return IoFailure(kAccessDenied);
    RUNTIME_TRY(Lock(fd, LOCK_SH));
    // A line longer than the memory the program may have.
    try {
        return ReadLine(fd, st);
    } catch (const std::bad_alloc&) {
        return Status::Fail(OutOfMemoryMessage());
    }
}

// Opens a file for reading as ReadFirstLine does.
Result<int> OpenForReading(const std::string& path) {
    if (path.empty()) return IoFailure(kPathNotFound);
    // Blocking: a FIFO opens once its writer is there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && FolderIsMissing(path)) return IoFailure(kPathNotFound);
        return ErrnoFailure(err);
    }
    return fd;
}

// Below this a file is read on one thread.
constexpr size_t kReadInParts = size_t{16} << 20;
constexpr size_t kPart = size_t{8} << 20;
constexpr size_t kMaxReaders = 8;

// Reads a regular file of `size` bytes by parts at once into `into`, each
// part looking for its first CR or 0x1A while its bytes are still in the
// processor's cache. Returns the line's length, or nothing when a part could
// not be read whole (the file changed meanwhile) or a read failed, with its
// errno in `err`.
std::optional<size_t> ReadLineInParts(int fd, size_t size, char* into, int& err) {
    std::atomic<size_t> lineEnd{size};
    const bool whole = ReadInParts(fd, size, into, err, [&](size_t begin, size_t end) {
        const void* cr = std::memchr(into + begin, '\r', end - begin);
        const size_t beforeCr = cr ? static_cast<size_t>(static_cast<const char*>(cr) - into) : end;
        const void* eof = std::memchr(into + begin, 0x1A, beforeCr - begin);
        if (!eof && !cr) return;
        const size_t at = eof ? static_cast<size_t>(static_cast<const char*>(eof) - into) : beforeCr;
        for (size_t seen = lineEnd.load(); at < seen && !lineEnd.compare_exchange_weak(seen, at);) {
        }
    });
    if (!whole) return std::nullopt;
    return lineEnd.load();
}

}  // namespace

bool ReadInParts(int fd, size_t size, char* into, int& err, const std::function<void(size_t, size_t)>& done) {
    const size_t parts = std::min(kMaxReaders, WorkersFor(size));
    const size_t share = (size / parts + 4095) / 4096 * 4096;
    std::vector<int> errors(parts, 0);
    std::vector<char> whole(parts, 0);
    RunInParallel(parts, [&](size_t part) {
        const size_t begin = std::min(size, part * share);
        const size_t end = part + 1 == parts ? size : std::min(size, begin + share);
        for (size_t at = begin; at < end;) {
            const ssize_t n = ::pread(fd, into + at, std::min(end - at, kPart), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                errors[part] = n < 0 ? errno : 0;
                return;
            }
            at += static_cast<size_t>(n);
        }
        whole[part] = 1;
        if (done) done(begin, end);
    });
    err = 0;
    for (size_t part = 0; part < parts; ++part) {
        if (errors[part] != 0) {
            err = errors[part];
            return false;
        }
        if (!whole[part]) return false;
    }
    // A file that grew meanwhile goes on past its size.
    char probe;
    return ::pread(fd, &probe, 1, static_cast<off_t>(size)) == 0;
}

Result<std::string> ReadFirstLine(const std::string& path) {
    auto opened = OpenForReading(path);
    if (!opened) return opened.status();
    Fd fd(opened.value());
    auto line = ReadOpenFile(fd.get());
    if (const int err = fd.reset(); err != 0 && line) return ErrnoFailure(err);
    return line;
}

Result<LineBytes> ReadFirstLineBytes(const std::string& path) {
    auto opened = OpenForReading(path);
    if (!opened) return opened.status();
    Fd fd(opened.value());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ErrnoFailure(errno);
    if (S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) >= kReadInParts) {
        RUNTIME_TRY(Lock(fd.get(), LOCK_SH));
        const auto size = static_cast<size_t>(st.st_size);
        try {
            LineBytes line;
            line.data = static_cast<char*>(AllocateLarge(size + 1));
            line.owner = std::shared_ptr<void>(line.data, [](void* p) { std::free(p); });
            int err = 0;
            if (const auto length = ReadLineInParts(fd.get(), size, line.data, err)) {
                line.size = *length;
                if (const int closed = fd.reset()) return ErrnoFailure(closed);
                return line;
            }
            if (err != 0) return ErrnoFailure(err);
        } catch (const std::bad_alloc&) {
            return Status::Fail(OutOfMemoryMessage());
        }
        // The file changed while it was read: once more, from its start.
        if (::lseek(fd.get(), 0, SEEK_SET) < 0) return ErrnoFailure(errno);
    }
    auto text = ReadOpenFile(fd.get());
    if (!text) return text.status();
    if (const int err = fd.reset()) return ErrnoFailure(err);
    try {
        auto owned = std::make_shared<std::string>(std::move(text).value());
        return LineBytes{owned, owned->data(), owned->size()};
    } catch (const std::bad_alloc&) {
        return Status::Fail(OutOfMemoryMessage());
    }
}

Result<std::string> ReadFirstLineFrom(int fd) { return ReadOpenFile(fd); }

}  // namespace runtime
