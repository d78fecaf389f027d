#include "document/parallel.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace document {

namespace {

constexpr size_t kBytesPerWorker = size_t{4} << 20;
constexpr size_t kMaxWorkers = 8;

size_t Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

size_t WorkersFor(size_t bytes) {
    static const size_t processors = Processors();
    return std::clamp(bytes / kBytesPerWorker, size_t{1}, std::min(kMaxWorkers, processors));
}

void RunInParallel(size_t workers, const std::function<void(size_t worker)>& work) {
    // A failure of a thread (memory that cannot be had) is raised again
    // here, on the calling thread, once all have ended.
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto guarded = [&](size_t worker) {
        try {
            work(worker);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers > 0 ? workers - 1 : 0);
    for (size_t i = 1; i < workers; ++i) {
        // A thread that cannot be had leaves its share to this one.
        try {
            threads.emplace_back(guarded, i);
        } catch (const std::system_error&) {
            guarded(i);
        }
    }
    if (workers > 0) guarded(0);
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace document
