// Whole files and their escaped forms are texts of tens of megabytes, written
// once from start to end. On Linux, faulting such a buffer in 4 KiB at a time
// costs more than writing it; huge pages, asked for where the kernel leaves
// the choice to the program, bring the faults down to one per 2 MiB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace runtime {

// Reserves room for `size` bytes in `text`, as std::string::reserve; a large
// buffer is also offered huge pages. Memory is still touched only as it is
// written.
void ReserveLargeText(std::string& text, size_t size);

// Memory for a vector that may hold tens of millions of entries: a large
// block is offered huge pages as above. Entries that resize() makes without
// a value are left for the caller to fill, not zeroed first, so that threads
// filling distinct entries each touch their own memory; resize(n, value)
// still fills.
void* AllocateLarge(size_t bytes);
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

}  // namespace runtime
