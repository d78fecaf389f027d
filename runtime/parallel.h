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

}  // namespace runtime
