/*
 * Defines fsync itself, so that calls from any thread reach the system call through here and add
 * their elapsed time to one atomic total.
 */
#include "bench/flush_clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

std::atomic<int64_t> flushNanoseconds{0};

}  // namespace

extern "C" int fsync(int fd) {
    const auto start = std::chrono::steady_clock::now();
    const int result = static_cast<int>(::syscall(SYS_fsync, fd));
    // Saved because the timing below may change errno.
    const int err = errno;
    flushNanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    errno = err;
    return result;
}

namespace bench {

int64_t FlushNanoseconds() { return flushNanoseconds.load(); }

}  // namespace bench
