/*
 * Closes, locks and waits for POSIX descriptors, and maps errno values to Windows error codes. A
 * lock or a wait broken off by a signal is started again; a close is not.
 */
#include "runtime/file_access.h"

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace runtime {
namespace file_access {

// The descriptor is given up even when close fails, so a second call does nothing and returns 0.
int Fd::reset() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
}

Status Lock(int fd, int operation) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return IoFailure(kSharingViolation);
        // Where the system cannot provide the lock, the call still succeeds, so a good Status does
        // not prove that a lock is held.
        if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP) return {};
        return ErrnoFailure(errno);
    }
    return {};
}

}  // namespace file_access

using namespace file_access;

// Must be called straight after the failed read or write, while errno is still that call's. True
// means the caller should try again; the wait before it has no time limit.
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
        case EDQUOT: return 112;  // ERROR_DISK_FULL
        case ENOMEM: return 8;    // ERROR_NOT_ENOUGH_MEMORY
        case EBADF: return 6;     // ERROR_INVALID_HANDLE
        case EEXIST: return 80;   // ERROR_FILE_EXISTS
        case EINVAL: return 87;   // ERROR_INVALID_PARAMETER
        case EBUSY: return 170;   // ERROR_BUSY
        case EFBIG: return 223;   // ERROR_FILE_TOO_LARGE
        case EIO: return 1117;    // ERROR_IO_DEVICE
        case ELOOP: return 1921;  // ERROR_CANT_RESOLVE_FILENAME
        case ENXIO:
        case ENODEV: return 21;  // ERROR_NOT_READY
        case EPIPE: return 109;  // ERROR_BROKEN_PIPE
        default: return err;
    }
}

}  // namespace runtime
