// Threads for the work on one long line (indexing it, decoding its texts,
// escaping a large document): a few, started for the job and joined at its
// end, never for a short text.
#pragma once

#include <cstddef>
#include <functional>

namespace document {

// How many threads pay on `bytes` bytes of work: one below 4 MiB, then one
// more per 4 MiB, at most 8 and never more than the processors this process
// may run on.
size_t WorkersFor(size_t bytes);

// Runs work(0) .. work(workers - 1) at once, work(0) on this thread, and
// returns when all have; an exception of any is thrown here then.
void RunInParallel(size_t workers, const std::function<void(size_t worker)>& work);

}  // namespace document
