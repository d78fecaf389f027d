// What the line readers and the save share: a descriptor closed with its
// scope, advisory locks, and failures named by the Windows-style error code a
// POSIX errno value maps to. Internal to the runtime.
#pragma once

#include <string>
#include <utility>

#include "runtime/messages.h"
#include "runtime/status.h"
#include "runtime/text_file.h"

namespace runtime::file_access {

// Windows error codes the messages are chosen by.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kWriteProtect = 19;
constexpr int kSharingViolation = 32;

inline Status IoFailure(int code) { return Status::Fail(IoMessage(code)); }
inline Status ErrnoFailure(int err) { return IoFailure(WindowsErrorCode(err)); }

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
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; returns the errno of a failed close, or 0.
    int reset();

private:
    int fd_;
};

// Takes an flock lock without waiting: a lock another instance holds is a
// sharing violation; a file system without locks is no failure.
Status Lock(int fd, int operation);

}  // namespace runtime::file_access
