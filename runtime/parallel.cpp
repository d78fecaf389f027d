#include "runtime/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace runtime {

namespace {

constexpr size_t kBytesPerWorker = size_t{4} << 20;

size_t CountProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// One job of RunInParallel: its shares are taken in turn by whoever comes,
// the calling thread included, so that a job always ends even when every
// thread of the pool is busy with another.
struct Job {
    const std::function<void(size_t)>* work;
    size_t workers;
    std::atomic<size_t> next{1};  // share 0 is the caller's
    // Threads of the pool that took the job and may still touch it.
    std::atomic<size_t> visitors{0};
    std::mutex lock;
    std::condition_variable ended;
    std::exception_ptr failure;

    Job(const std::function<void(size_t)>& w, size_t n) : work(&w), workers(n) {}

    // Runs one share; false when none is left to take.
    bool RunOne() {
        const size_t share = next.fetch_add(1, std::memory_order_relaxed);
        if (share >= workers) return false;
        Run(share);
        return true;
    }
    void Run(size_t share) {
        try {
            (*work)(share);
        } catch (...) {
            const std::lock_guard<std::mutex> held(lock);
            if (!failure) failure = std::current_exception();
        }
    }
    // A thread of the pool is done with the job, which it must not touch
    // afterwards: its caller may end it at once.
    void Leave() {
        const std::lock_guard<std::mutex> held(lock);
        if (visitors.fetch_sub(1, std::memory_order_acq_rel) == 1) ended.notify_all();
    }
};

// The process's threads, as many as the processors it may run on less the
// caller's, started on first use and kept to its end: a job hands them its
// shares instead of starting threads of its own.
class Pool {
public:
    static Pool& Get() {
        // Never destroyed: its threads may still wait when the process ends.
        static Pool* const pool = new Pool(CountProcessors() - 1);
        return *pool;
    }

    void Offer(Job& job, size_t helpers) {
        {
            const std::lock_guard<std::mutex> held(lock_);
            for (size_t i = 0; i < helpers; ++i) jobs_.push_back(&job);
            offered_.store(jobs_.size(), std::memory_order_relaxed);
        }
        if (helpers == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }
    // Takes back the offers of a job that has no share left, so that no
    // thread finds it once it is gone.
    void Withdraw(Job& job) {
        const std::lock_guard<std::mutex> held(lock_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
        offered_.store(jobs_.size(), std::memory_order_relaxed);
    }
    size_t threads() const { return threads_; }

private:
    explicit Pool(size_t threads) {
        for (size_t i = 0; i < threads; ++i) {
            // A thread that cannot be had leaves its shares to the others.
            try {
                std::thread(&Pool::Serve, this).detach();
                ++threads_;
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    void Serve() {
        for (;;) {
            Job* job;
            // A job often follows another at once (the stages of one read):
            // a thread looks for it a little while before it sleeps. Each
            // look is a system call that costs processor time, not the
            // caller's: a few are enough to catch the next stage.
            for (int i = 0; i < 16 && offered_.load(std::memory_order_relaxed) == 0; ++i) std::this_thread::yield();
            {
                std::unique_lock<std::mutex> held(lock_);
                wake_.wait(held, [&] { return !jobs_.empty(); });
                job = jobs_.front();
                jobs_.pop_front();
                offered_.store(jobs_.size(), std::memory_order_relaxed);
                // Counted while the offer is still there: the caller, once
                // it has withdrawn its offers, waits for every visitor.
                job->visitors.fetch_add(1, std::memory_order_relaxed);
            }
            while (job->RunOne()) {
            }
            job->Leave();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job*> jobs_;
    std::atomic<size_t> offered_{0};  // jobs_.size(), read without the lock
    size_t threads_ = 0;
};

}  // namespace

size_t WorkersFor(size_t bytes) {
    static const size_t processors = CountProcessors();
    return std::clamp(bytes / kBytesPerWorker, size_t{1}, processors);
}

void RunInParallel(size_t workers, const std::function<void(size_t worker)>& work) {
    if (workers == 0) return;
    if (workers == 1) {
        work(0);
        return;
    }
    Job job(work, workers);
    Pool& pool = Pool::Get();
    pool.Offer(job, std::min(workers - 1, pool.threads()));
    job.Run(0);
    while (job.RunOne()) {
    }
    pool.Withdraw(job);
    {
        std::unique_lock<std::mutex> held(job.lock);
        job.ended.wait(held, [&] { return job.visitors.load(std::memory_order_acquire) == 0; });
    }
    if (job.failure) std::rethrow_exception(job.failure);
}

void RunPartsInTurn(size_t workers, size_t parts, const std::function<void(size_t part)>& part) {
    std::atomic<size_t> next{0};
    RunInParallel(std::min(workers, parts), [&](size_t) {
        for (size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < parts;) part(p);
    });
}

void MakeInRounds(size_t parts, size_t round, size_t workers, const std::function<void(size_t part, size_t slot)>& make,
                  const std::function<bool(size_t part, size_t slot)>& hand) {
    if (parts == 0) return;
    round = std::max<size_t>(1, round);
    const size_t slots = RoundSlots(parts, round);
    const size_t rounds = (parts + round - 1) / round;
    // With a thread of their own for the making: each slot's part once made
    // (its number and one), so that the handing takes each part as soon as
    // it and those before it are made, not a round only once it is whole;
    // kFailed in every slot once the making failed.
    constexpr size_t kFailed = ~size_t{0};
    std::unique_ptr<std::atomic<size_t>[]> madePart;
    const auto makeRound = [&](size_t r) {
        const size_t start = r * round;
        const size_t count = std::min(round, parts - start);
        std::atomic<size_t> next{0};
        RunInParallel(std::min(workers, count), [&](size_t) {
            for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
                const size_t part = start + i;
                make(part, part % slots);
                if (madePart) {
                    madePart[part % slots].store(part + 1, std::memory_order_release);
                    madePart[part % slots].notify_one();
                }
            }
        });
    };
    const auto handRound = [&](size_t r) {
        const size_t start = r * round;
        const size_t end = std::min(parts, start + round);
        for (size_t part = start; part < end; ++part) {
            if (!hand(part, part % slots)) return false;
        }
        return true;
    };
    const auto here = [&] {
        for (size_t r = 0; r < rounds; ++r) {
            makeRound(r);
            if (!handRound(r)) return;
        }
    };
    if (workers <= 1 || rounds == 1) return here();

    madePart.reset(new std::atomic<size_t>[slots]);
    for (size_t slot = 0; slot < slots; ++slot) madePart[slot].store(0, std::memory_order_relaxed);
    std::mutex lock;
    std::condition_variable changed;
    size_t handedRounds = 0;
    bool stopped = false;  // the handing wants no more rounds
    std::exception_ptr makerFailure;
    const auto makeAll = [&] {
        try {
            for (size_t r = 0; r < rounds; ++r) {
                {
                    std::unique_lock<std::mutex> held(lock);
                    changed.wait(held, [&] { return stopped || r < handedRounds + kRoundSets; });
                    if (stopped) return;
                }
                makeRound(r);
            }
        } catch (...) {
            {
                const std::lock_guard<std::mutex> held(lock);
                makerFailure = std::current_exception();
            }
            for (size_t slot = 0; slot < slots; ++slot) {
                madePart[slot].store(kFailed, std::memory_order_release);
                madePart[slot].notify_all();
            }
        }
    };
    std::thread maker;
    try {
        maker = std::thread(makeAll);
    } catch (const std::system_error&) {
        madePart.reset();
        return here();
    }
    // The maker is stopped and waited for however this thread leaves, a
    // failure of hand included.
    const auto stopMaker = [&] {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopped = true;
            changed.notify_all();
        }
        maker.join();
    };
    try {
        for (size_t part = 0; part < parts; ++part) {
            std::atomic<size_t>& made = madePart[part % slots];
            size_t seen = made.load(std::memory_order_acquire);
            for (; seen != part + 1 && seen != kFailed; seen = made.load(std::memory_order_acquire)) {
                made.wait(seen, std::memory_order_acquire);
            }
            if (seen == kFailed || !hand(part, part % slots)) break;
            if ((part + 1) % round == 0 || part + 1 == parts) {
                const std::lock_guard<std::mutex> held(lock);
                handedRounds = part / round + 1;
                changed.notify_all();
            }
        }
    } catch (...) {
        stopMaker();
        throw;
    }
    stopMaker();
    if (makerFailure) std::rethrow_exception(makerFailure);
}

}  // namespace runtime
