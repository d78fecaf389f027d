// The process's threads: RunInParallel's shares, parts taken in turn, and
// parts made in rounds and handed on in order.
#include "runtime/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// The parameter is the number of shares asked for. None in the list below is zero, which workers -
// 1 relies on.
class Shares : public ::testing::TestWithParam<size_t> {};

TEST_P(Shares, EachRunsOnce) {
    const size_t workers = GetParam();
    std::vector<std::atomic<int>> runs(workers);
    runtime::RunInParallel(workers, [&](size_t share) { runs.at(share).fetch_add(1); });
    for (size_t share = 0; share < workers; ++share) EXPECT_EQ(runs[share].load(), 1) << "share " << share;
}

TEST_P(Shares, AnExceptionReachesTheCallerOnceEveryShareHasRun) {
    const size_t workers = GetParam();
    // The first, a middle and the last share throw in turn: 0, 4 and 7 of 8. With one share all
    // three are share 0.
    for (const size_t thrower : {size_t{0}, workers / 2, workers - 1}) {
        std::vector<std::atomic<int>> runs(workers);
        EXPECT_THROW(runtime::RunInParallel(workers,
                                            [&](size_t share) {
                                                // Counted before the throw, so the share that throws
                                                // must show one run like the others.
                                                runs.at(share).fetch_add(1);
                                                if (share == thrower) throw std::runtime_error("share");
                                            }),
                     std::runtime_error);
        for (size_t share = 0; share < workers; ++share) EXPECT_EQ(runs[share].load(), 1) << "share " << share;
    }
}

// A failure here shows as a hang: the other shares block until share zero has started, so a call
// that kept share zero waiting for one of them to end would never return.
TEST_P(Shares, ThatWaitForShareZeroFinish) {
    const size_t workers = GetParam();
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    std::atomic<size_t> done{0};
    runtime::RunInParallel(workers, [&](size_t share) {
        std::unique_lock<std::mutex> held(lock);
        if (share == 0) {
            started = true;
            changed.notify_all();
        } else {
            // The wait lets go of the lock so that share zero can take it, and the predicate lets
            // a share that comes after notify_all pass at once.
            changed.wait(held, [&] { return started; });
        }
        done.fetch_add(1);
    });
    EXPECT_EQ(done.load(), workers);
}

TEST_P(Shares, NestedCallsRunEachInnerShareOnce) {
    const size_t workers = GetParam();
    constexpr size_t kInner = 5;
    std::vector<std::atomic<int>> runs(workers * kInner);
    runtime::RunInParallel(workers, [&](size_t outer) {
        runtime::RunInParallel(kInner, [&](size_t inner) { runs.at(outer * kInner + inner).fetch_add(1); });
    });
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "share " << i;
}

TEST_P(Shares, PartsTakenInTurnEachRunOnceOnThatManyThreads) {
    const size_t workers = GetParam();
    // No part, one, as many as workers, and more: 8 workers get 35 parts, which do not divide
    // evenly. With no parts the callback must not run at all, since at() would throw on the empty
    // vector.
    for (const size_t parts : {size_t{0}, size_t{1}, workers, 4 * workers + 3}) {
        std::vector<std::atomic<int>> runs(parts);
        runtime::RunPartsInTurn(workers, parts, [&](size_t part) { runs.at(part).fetch_add(1); });
        for (size_t part = 0; part < parts; ++part) EXPECT_EQ(runs[part].load(), 1) << "part " << part;
    }
}

INSTANTIATE_TEST_SUITE_P(OneToMany, Shares, ::testing::Values(1, 2, 3, 8, 33, 500),
                         [](const auto& info) { return "Shares" + std::to_string(info.param); });

struct Rounds {
    size_t parts, round, workers;
};

class MadeInRounds : public ::testing::TestWithParam<Rounds> {};

// Each part made once into a slot no part still waiting to be handed on
// holds, and handed on in order from the slot it was made in.
TEST_P(MadeInRounds, AreHandedOnInOrderFromTheirOwnSlots) {
    const auto [parts, round, workers] = GetParam();
    const size_t slots = runtime::RoundSlots(parts, round);
    std::vector<std::atomic<int>> made(parts);
    std::vector<std::atomic<size_t>> inSlot(slots);
    // One past the last part handed on. If there were 4 slots, part 6 would follow part 2 in its
    // slot and could be made only once this is 3 or more. Checking part >= slots first keeps the
    // subtraction from wrapping.
    std::atomic<size_t> handedOn{0};
    std::atomic<bool> overwritten{false};
    std::vector<size_t> order;
    runtime::MakeInRounds(
        parts, round, workers,
        [&](size_t part, size_t slot) {
            // On failure this leaves only the callback, before the slot number is used as an
            // index.
            ASSERT_LT(slot, slots);
            made.at(part).fetch_add(1);
            // The part the slot held before has been handed on.
            if (part >= slots && handedOn.load() <= part - slots) overwritten = true;
            inSlot[slot].store(part);
        },
        [&](size_t part, size_t slot) {
            EXPECT_EQ(inSlot[slot].load(), part);
            // No lock guards this vector: the test counts on parts being handed on one at a time.
            order.push_back(part);
            // Stored after the slot has been read, since from here on a later part may be made in
            // it.
            handedOn.store(part + 1);
            return true;
        });
    EXPECT_FALSE(overwritten.load());
    ASSERT_EQ(order.size(), parts);
    for (size_t part = 0; part < parts; ++part) {
        EXPECT_EQ(order[part], part);
        EXPECT_EQ(made[part].load(), 1) << "part " << part;
    }
}

TEST_P(MadeInRounds, StopWhenTheHandingStopsAndPassOnAFailure) {
    const auto [parts, round, workers] = GetParam();
    std::vector<size_t> handed;
    runtime::MakeInRounds(
        parts, round, workers, [](size_t, size_t) {},
        [&](size_t part, size_t) {
            handed.push_back(part);
            // False from part parts / 2 on, and that part still counts as handed: of 7 parts, 0 to
            // 2 return true, 3 returns false, and 4 have been handed on.
            return part + 1 < parts / 2 + 1;
        });
    EXPECT_EQ(handed.size(), parts / 2 + 1);
    for (const size_t failing : {size_t{0}, parts - 1}) {
        EXPECT_THROW(runtime::MakeInRounds(
                         parts, round, workers,
                         [&](size_t part, size_t) {
                             if (part == failing) throw std::runtime_error("make");
                         },
                         [](size_t, size_t) { return true; }),
                     std::runtime_error);
        EXPECT_THROW(runtime::MakeInRounds(
                         parts, round, workers, [](size_t, size_t) {},
                         [&](size_t part, size_t) {
                             if (part == failing) throw std::runtime_error("hand");
                             return true;
                         }),
                     std::runtime_error);
    }
}

// Some part counts are multiples of the round (100 and 4), some are not (7 and 3), and one round
// is larger than all its parts (10 and 100).
INSTANTIATE_TEST_SUITE_P(Sizes, MadeInRounds,
                         ::testing::Values(Rounds{1, 1, 1}, Rounds{5, 2, 1}, Rounds{7, 3, 4}, Rounds{100, 4, 4},
                                           Rounds{1000, 16, 8}, Rounds{10, 100, 8}),
                         [](const auto& info) {
                             return "Parts" + std::to_string(info.param.parts) + "Round" +
                                    std::to_string(info.param.round) + "Workers" + std::to_string(info.param.workers);
                         });

}  // namespace
