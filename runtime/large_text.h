// Whole files and their escaped forms are texts of tens of megabytes, written
// once from start to end. On Linux, faulting such a buffer in 4 KiB at a time
// costs more than writing it; huge pages, asked for where the kernel leaves
// the choice to the program, bring the faults down to one per 2 MiB.
#pragma once

#include <cstddef>
#include <string>

namespace runtime {

// Reserves room for `size` bytes in `text`, as std::string::reserve; a large
// buffer is also offered huge pages. Memory is still touched only as it is
// written.
void ReserveLargeText(std::string& text, size_t size);

}  // namespace runtime
