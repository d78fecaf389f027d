// The time this program spends in fsync, the flush to disk: every fsync of
// the program, the saves' own among them, goes through the clock here.
#pragma once

#include <cstdint>

namespace bench {

// Nanoseconds spent in fsync since the program started.
int64_t FlushNanoseconds();

}  // namespace bench
