#include "runtime/large_text.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace runtime {

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Below this a few huge pages would waste more than they save.
constexpr size_t kLarge = size_t{8} << 20;

}  // namespace

void ReserveLargeText(std::string& text, size_t size) {
    if (size <= text.capacity()) return;
    text.reserve(size);
#if defined(MADV_HUGEPAGE)
    if (size < kLarge) return;
    // Only the whole huge pages inside the buffer; the advice is a hint and
    // its failure changes nothing.
    const auto start = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + text.capacity()) & ~(kHugePage - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void* AllocateLarge(size_t bytes) {
    void* p = nullptr;
#if defined(MADV_HUGEPAGE)
    if (bytes >= kLarge) {
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        p = std::aligned_alloc(kHugePage, rounded);
        if (p) (void)::madvise(p, rounded, MADV_HUGEPAGE);
    }
#endif
    if (!p) p = std::malloc(bytes > 0 ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace runtime
