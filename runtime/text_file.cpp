#include "runtime/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include "runtime/large_text.h"
#include "runtime/messages.h"

namespace runtime {

namespace {

// Windows error codes the messages are chosen by.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kWriteProtect = 19;
constexpr int kSharingViolation = 32;

Status IoFailure(int code) { return Status::Fail(IoMessage(code)); }
Status ErrnoFailure(int err) { return IoFailure(WindowsErrorCode(err)); }

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; returns the errno of a failed close, or 0.
    int reset() {
        int err = 0;
        if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
        fd_ = -1;
        return err;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A lock another instance holds is a sharing violation.
Status Lock(int fd, int operation) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return IoFailure(kSharingViolation);
        if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP) return {};  // no locks here
        return ErrnoFailure(errno);
    }
    return {};
}

Status WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoFailure(errno);
        }
        if (n == 0) return ErrnoFailure(ENOSPC);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Writes what `write` hands on, piece by piece as it makes them: the first
// failed write stops it and is the result.
Status WriteFrom(int fd, const TextWriter& write) {
    Status failed;
    const Status made = write([&](std::string_view piece) {
        failed = WriteAll(fd, piece);
        return failed.ok();
    });
    return failed.ok() ? made : failed;
}

// A pipe whose reader has gone raises SIGPIPE, which would end the whole
// program: while `write` runs the signal is held back, and one it raised is
// taken off again, so that the write fails with EPIPE like any other error.
template <class Write>
Status WithoutSigpipe(Write write) {
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipe, &previous) != 0) return write();
    sigset_t pending;
    sigemptyset(&pending);
    const bool wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    Status written = write();
    if (!wasPending) {
        const timespec now{0, 0};
        (void)::sigtimedwait(&pipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// fsync, where the file supports it.
Status Flush(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        return ErrnoFailure(errno);
    }
    return {};
}

// The file a path finally names, following symbolic links; the result may not
// exist yet.
Result<std::string> ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;  // a new file
            return ErrnoFailure(errno);
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return ErrnoFailure(errno);
        link.resize(static_cast<size_t>(n));
        path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return ErrnoFailure(ELOOP);
}

Status WriteInPlace(const std::string& path, const TextWriter& write) {
    // Not blocking on a pipe nobody reads.
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return ErrnoFailure(errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    RUNTIME_TRY(Lock(fd.get(), LOCK_EX));
    RUNTIME_TRY(WithoutSigpipe([&] { return WriteFrom(fd.get(), write); }));
    RUNTIME_TRY(Flush(fd.get()));
    if (const int err = fd.reset()) return ErrnoFailure(err);
    return {};
}

std::string TemporaryName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const unsigned long long mix = static_cast<unsigned long long>(now) ^
                                   (static_cast<unsigned long long>(::getpid()) << 20) ^ (counter++ * 0x9E3779B9ull);
    char name[32];
    std::snprintf(name, sizeof name, ".~flv%08llx.tmp", mix & 0xFFFFFFFFull);
    return folder + "/" + name;
}

// The hidden name an unnamed file takes on its way to replacing `path`: the
// same for every save of `path`, so that what a save killed between its link
// and its rename leaves is found and removed by the next save of the file.
std::string HiddenNameOf(const std::string& path, const std::string& folder) {
    std::uint32_t hash = 2166136261u;  // FNV-1a of the file's own name
    for (size_t i = path.rfind('/') + 1; i < path.size(); ++i) {
        hash = (hash ^ static_cast<unsigned char>(path[i])) * 16777619u;
    }
    char name[32];
    std::snprintf(name, sizeof name, ".~flv%08x.tmp", static_cast<unsigned>(hash));
    return folder + "/" + name;
}

// A failure to create a file in `folder`: a folder that does not exist is an
// incorrect name, not a missing file.
Status CreateFailure(int err) { return IoFailure(err == ENOENT ? kPathNotFound : WindowsErrorCode(err)); }

// The new file's content and attributes, before it takes the target's name:
// the old file's permission bits and, where the user may give it, its owner.
Status FillTemporary(int fd, const struct stat* old, const TextWriter& write) {
    if (old) {
        if (::fchmod(fd, old->st_mode & 07777) != 0) return ErrnoFailure(errno);
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            // Only a privileged user can give the file back to its owner;
            // anyone else writes it as their own, as a plain save would.
            (void)::fchown(fd, old->st_uid, old->st_gid);
        }
    }
    RUNTIME_TRY(WriteFrom(fd, write));
    return Flush(fd);
}

// The rename, and a link made in the folder, must reach the disk too.
void FlushFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)Flush(dir.get());
}

// Where a kernel cannot link an unnamed file: no /proc, and no privilege for
// AT_EMPTY_PATH.
constexpr int kCannotLink = -1;

// Gives the unnamed file `fd` the name `name`: 0, an errno value, or
// kCannotLink.
int Link(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return err;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EPERM || errno == ENOENT ? kCannotLink : errno;
}

// The text goes into a file with no name (O_TMPFILE), which is named only once
// it is complete and flushed: a save killed before that leaves nothing in the
// folder. Returns false, having changed nothing, where the folder's file
// system has no unnamed files.
Result<bool> ReplaceThroughUnnamedFile(const std::string& path, const std::string& folder, const struct stat* old,
                                       const TextWriter& write) {
#if defined(O_TMPFILE)
    Fd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd) {
        // EISDIR: a kernel that does not know the flag; EOPNOTSUPP: a file
        // system that does not offer it.
        if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) return false;
        return CreateFailure(errno);
    }
    RUNTIME_TRY(FillTemporary(fd.get(), old, write));
    // A new file is linked under its own name at once. No system call links
    // over an existing name, so an old file is replaced by a rename from a
    // hidden name, which lives only between the two calls.
    int err = old ? EEXIST : Link(fd.get(), path);
    if (err == EEXIST) {
        const std::string hidden = HiddenNameOf(path, folder);
        // Left by a save of this file killed between the two calls; the
        // file's lock keeps any other save of it away from the name.
        (void)::unlink(hidden.c_str());
        err = Link(fd.get(), hidden);
        if (err == 0 && ::rename(hidden.c_str(), path.c_str()) != 0) {
            err = errno;
            ::unlink(hidden.c_str());
            return ErrnoFailure(err);
        }
    }
    if (err == kCannotLink) return false;
    if (err != 0) return CreateFailure(err);
    if (const int closed = fd.reset()) return ErrnoFailure(closed);
    FlushFolder(folder);
    return true;
#else
    (void)path, (void)folder, (void)old, (void)write;
    return false;
#endif
}

// Where unnamed files are not available: a named hidden file, removed when the
// save fails. Only a save killed while writing leaves it behind.
Status ReplaceThroughNamedFile(const std::string& path, const std::string& folder, const struct stat* old,
                               const TextWriter& write) {
    std::string temporary;
    Fd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = TemporaryName(folder);
        fd = Fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd && errno != EEXIST) return CreateFailure(errno);
    }
    if (!fd) return ErrnoFailure(EEXIST);

    auto finish = [&]() -> Status {
        RUNTIME_TRY(FillTemporary(fd.get(), old, write));
        if (const int err = fd.reset()) return ErrnoFailure(err);
        if (::rename(temporary.c_str(), path.c_str()) != 0) return ErrnoFailure(errno);
        return {};
    };
    Status written = finish();
    if (!written.ok()) {
        fd.reset();
        ::unlink(temporary.c_str());
        return written;
    }
    FlushFolder(folder);
    return {};
}

// Closes the last descriptor of a file that has lost its name. The kernel
// frees the file's pages and blocks in that close, tens of milliseconds for
// a large file: it is done on a thread of its own, which nobody waits for.
// Nothing is written through the descriptor, so its close has no failure to
// report; a program that ends first has the kernel close it at its exit.
void ReleaseReplaced(Fd replaced) {
    if (!replaced) return;
    const int fd = replaced.get();
    try {
        std::thread([fd] { ::close(fd); }).detach();
        (void)replaced.release();
    } catch (const std::system_error&) {
        // No thread to be had: closed here, when `replaced` goes.
    }
}

Status ReplaceAtomically(const std::string& path, const struct stat* old, const TextWriter& write) {
    // The old file stays untouched until the new one is complete on disk.
    // Opening it for writing checks that we may replace it, and holds the
    // lock other instances look for, up to the rename, after which the name
    // leads to the new file.
    Fd guard;
    if (old) {
        guard = Fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!guard) return ErrnoFailure(errno);
        RUNTIME_TRY(Lock(guard.get(), LOCK_EX));
    }
    const std::string folder = FolderOf(path);
    auto unnamed = ReplaceThroughUnnamedFile(path, folder, old, write);
    if (!unnamed) return unnamed.status();
    Status replaced = unnamed.value() ? Status{} : ReplaceThroughNamedFile(path, folder, old, write);
    // The guard is the old file's last descriptor once it is replaced.
    if (replaced.ok()) ReleaseReplaced(std::move(guard));
    return replaced;
}

}  // namespace

bool WaitedForDescriptor(int fd, bool output) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{fd, static_cast<short>(output ? POLLOUT : POLLIN), 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    return true;
}

int WindowsErrorCode(int err) {
    switch (err) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR: return kAccessDenied;
        case EROFS: return kWriteProtect;
        case EWOULDBLOCK:
        case ETXTBSY: return kSharingViolation;
        case ENOSPC:
        case EDQUOT: return 112;   // ERROR_DISK_FULL
        case ENOMEM: return 8;     // ERROR_NOT_ENOUGH_MEMORY
        case EBADF: return 6;      // ERROR_INVALID_HANDLE
        case EEXIST: return 80;    // ERROR_FILE_EXISTS
        case EINVAL: return 87;    // ERROR_INVALID_PARAMETER
        case EBUSY: return 170;    // ERROR_BUSY
        case EFBIG: return 223;    // ERROR_FILE_TOO_LARGE
        case EIO: return 1117;     // ERROR_IO_DEVICE
        case ELOOP: return 1921;   // ERROR_CANT_RESOLVE_FILENAME
        case ENXIO:
        case ENODEV: return 21;    // ERROR_NOT_READY
        case EPIPE: return 109;    // ERROR_BROKEN_PIPE
        default: return err;
    }
}

namespace {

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

}  // namespace

namespace {

// Opens a file for reading as ReadFirstLine does.
Result<int> OpenForReading(const std::string& path) {
    if (path.empty()) return IoFailure(kPathNotFound);
    // Blocking: a FIFO opens once its writer is there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && !IsFolder(FolderOf(path))) return IoFailure(kPathNotFound);
        return ErrnoFailure(err);
    }
    return fd;
}

// Below this a file is read on one thread.
constexpr size_t kReadInParts = size_t{16} << 20;
constexpr size_t kPart = size_t{8} << 20;
constexpr size_t kMaxReaders = 8;

// Reads a regular file of `size` bytes by parts at once into `into`; each
// part keeps where its first CR or 0x1A is. Returns the line's length, or
// nothing when a part could not be read whole (the file changed meanwhile)
// or a read failed, with its errno in `err`.
std::optional<size_t> ReadInParts(int fd, size_t size, char* into, int& err) {
    const size_t parts = std::min(kMaxReaders, std::max<size_t>(1, std::thread::hardware_concurrency()));
    const size_t share = (size / parts + 4095) / 4096 * 4096;
    std::vector<size_t> ends(parts, SIZE_MAX);
    std::vector<int> errors(parts, 0);
    std::vector<char> whole(parts, 0);
    const auto read = [&](size_t part) {
        const size_t begin = std::min(size, part * share);
        const size_t end = part + 1 == parts ? size : std::min(size, begin + share);
        size_t done = begin;
        while (done < end) {
            const ssize_t n = ::pread(fd, into + done, std::min(end - done, kPart), static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                errors[part] = n < 0 ? errno : 0;
                return;
            }
            done += static_cast<size_t>(n);
        }
        whole[part] = 1;
        const void* cr = std::memchr(into + begin, '\r', end - begin);
        const size_t beforeCr = cr ? static_cast<size_t>(static_cast<const char*>(cr) - into) : end;
        const void* eof = std::memchr(into + begin, 0x1A, beforeCr - begin);
        if (eof || cr) ends[part] = eof ? static_cast<size_t>(static_cast<const char*>(eof) - into) : beforeCr;
    };
    std::vector<std::thread> readers;
    for (size_t part = 1; part < parts; ++part) {
        try {
            readers.emplace_back(read, part);
        } catch (const std::system_error&) {
            read(part);
        }
    }
    read(0);
    for (std::thread& t : readers) t.join();
    for (size_t part = 0; part < parts; ++part) {
        if (errors[part] != 0) {
            err = errors[part];
            return std::nullopt;
        }
        if (!whole[part]) return std::nullopt;
    }
    // A file that grew meanwhile goes on past its size: read on one thread.
    char probe;
    if (::pread(fd, &probe, 1, static_cast<off_t>(size)) != 0) return std::nullopt;
    return std::min(size, *std::min_element(ends.begin(), ends.end()));
}

}  // namespace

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
            if (const auto length = ReadInParts(fd.get(), size, line.data, err)) {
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

Status WriteTextFile(const std::string& path, std::string_view text) {
    return WriteTextFileFrom(path, [text](const TextSink& sink) {
        sink(text);
        return Status{};
    });
}

Status WriteTextFileFrom(const std::string& path, const TextWriter& write) {
    if (path.empty()) return IoFailure(kPathNotFound);
    // A device or a pipe is written in place however it is named: through
    // /proc, /dev/stdout links to "pipe:[…]", which is no path to resolve.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return WriteInPlace(path, write);
    auto resolved = ResolveLinks(path);
    if (!resolved) return resolved.status();
    const std::string& target = resolved.value();
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return ErrnoFailure(errno);
        return ReplaceAtomically(target, nullptr, write);
    }
    if (!S_ISREG(st.st_mode)) return WriteInPlace(target, write);
    return ReplaceAtomically(target, &st, write);
}

}  // namespace runtime
