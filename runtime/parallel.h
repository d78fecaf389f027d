// Threads for the work on one long line (indexing it, decoding its texts,
// escaping a large document): the process's own, one per processor it may
// run on, started on first use and shared by every job; never for a short
// text.
#pragma once

#include <cstddef>
#include <functional>

namespace runtime {

// How many threads pay on `bytes` bytes of work: one below 4 MiB, then one
// more per 4 MiB, never more than the processors this process may run on
// (its affinity, as taskset sets it).
size_t WorkersFor(size_t bytes);

// Runs work(0) .. work(workers - 1), work(0) first on this thread, the
// others on the pool's threads as they are free or on this thread after
// work(0), and returns when all have; an exception of any is thrown here
// then. A share may wait for work(0) to progress, never for another share.
void RunInParallel(size_t workers, const std::function<void(size_t worker)>& work);
// Runs part(0) .. part(parts - 1) on at most `workers` threads
// (RunInParallel), each thread taking the next part not yet taken as it is
// free: parts of unequal cost, or more parts than threads, so that a thread
// that starts late takes fewer.
void RunPartsInTurn(size_t workers, size_t parts, const std::function<void(size_t part)>& part);

// Buffers a round's parts are made in: kRoundSets rounds of them, so that
// the making runs up to two rounds ahead of the handing on.
inline constexpr size_t kRoundSets = 3;
inline size_t RoundSlots(size_t parts, size_t round) { return parts < kRoundSets * round ? parts : kRoundSets * round; }

// Parts 0 .. parts - 1 made on the threads and handed on in order on this
// thread: make(part, slot) makes a part into buffer `slot`, below
// RoundSlots(parts, round), which hand(part, slot) then hands on; a false
// from hand stops the making. The parts are made `round` at a time by
// `workers` threads (RunInParallel), a thread of their own taking the
// rounds in turn at most kRoundSets - 1 ahead of the handing, so that a
// round slow to hand on does not hold the making back, and the handing
// taking each part as soon as it and those before it are made; a slot is
// made again only once its part is handed on. With one worker, or when no thread can be
// had, each round is made, then handed on, here. An exception of make or
// hand is thrown here once the making has stopped.
void MakeInRounds(size_t parts, size_t round, size_t workers, const std::function<void(size_t part, size_t slot)>& make,
                  const std::function<bool(size_t part, size_t slot)>& hand);

}  // namespace runtime
