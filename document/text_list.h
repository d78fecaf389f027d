// A list of texts that costs eight bytes a text beside the text's own bytes.
//
// A file of a hundred megabytes holds tens of millions of names and values.
// The reader decodes them into one buffer that the document's lists share,
// and each list keeps only where its texts lie in it; a text set afterwards
// (an edit) is kept apart, in a string of its own that later edits of the
// same entry reuse. Reading gives views that stay valid until the entry is
// changed or the list is cleared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/large_text.h"

namespace document {

// Where a text lies in a shared buffer.
struct SharedText {
    size_t offset = 0;
    size_t length = 0;
};

// The entries of a TextList: a growable array of 64-bit words that grows
// without copying what it holds. A large block is the kernel's own mapping,
// which realloc moves or extends page by page (mremap) rather than copying,
// so that appending to tens of millions of entries costs no copy and no
// second block beside the first. Removing an entry moves the shorter side
// of the array, so that removing the first or the last one moves nothing.
// Entries that resize adds are left for the caller to fill.
class TextEntries {
public:
    TextEntries() = default;
    TextEntries(const TextEntries& other);
    TextEntries& operator=(const TextEntries& other);
    TextEntries(TextEntries&& other) noexcept { Swap(other); }
    TextEntries& operator=(TextEntries&& other) noexcept {
        TextEntries gone;
        gone.Swap(other);
        Swap(gone);
        return *this;
    }
    ~TextEntries() { std::free(block_); }
    void Swap(TextEntries& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(first_, other.first_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint64_t& operator[](size_t i) { return block_[first_ + i]; }
    uint64_t operator[](size_t i) const { return block_[first_ + i]; }
    void push_back(uint64_t e) {
        if (first_ + size_ == capacity_) Grow(size_ + 1);
        block_[first_ + size_++] = e;
    }
    void reserve(size_t n) {
        if (first_ + n > capacity_) Reallocate(first_ + n);
    }
    // Grows with entries left unwritten, or drops the last ones.
    void resize(size_t n) {
        reserve(n);
        size_ = n;
    }
    void resize(size_t n, uint64_t value) {
        const size_t old = size_;
        resize(n);
        for (size_t i = old; i < n; ++i) (*this)[i] = value;
    }
    void erase(size_t i) {
        uint64_t* const at = block_ + first_ + i;
        if (i < size_ / 2) {
            std::memmove(block_ + first_ + 1, block_ + first_, i * sizeof(uint64_t));
            ++first_;
        } else {
            std::memmove(at, at + 1, (size_ - i - 1) * sizeof(uint64_t));
        }
        --size_;
    }
    void clear() {
        TextEntries gone;
        Swap(gone);
    }

private:
    void Grow(size_t n) { Reallocate(first_ + std::max(n, size_ + size_ / 2 + 16)); }
    // Makes the block `n` entries long, the room before the first entry
    // included.
    void Reallocate(size_t n);

    uint64_t* block_ = nullptr;
    size_t first_ = 0;  // entries removed from the start leave room there
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class TextList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using reference = std::string_view;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const TextList* list, size_t index) : list_(list), index_(index) {}
        std::string_view operator*() const { return (*list_)[index_]; }
        std::string_view operator[](difference_type n) const { return (*list_)[index_ + static_cast<size_t>(n)]; }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return {list_, index_++}; }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator--(int) { return {list_, index_--}; }
        const_iterator& operator+=(difference_type n) { return index_ += static_cast<size_t>(n), *this; }
        const_iterator& operator-=(difference_type n) { return index_ -= static_cast<size_t>(n), *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.index_ == b.index_; }
        friend auto operator<=>(const_iterator a, const_iterator b) { return a.index_ <=> b.index_; }

    private:
        const TextList* list_ = nullptr;
        size_t index_ = 0;
    };
    using value_type = std::string_view;
    using size_type = size_t;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view operator[](size_t i) const {
        const uint64_t e = entries_[i];
        if (e & kApart) return apart_[e & ~kApart];
        return {base_ + (e & kOffsetMask), static_cast<size_t>(e >> kLengthShift)};
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The texts copied out, for code that wants strings of its own.
    std::vector<std::string> ToVector() const;

    // Copies the text in.
    void Append(std::string_view text);
    void Set(size_t i, std::string_view text);
    void Erase(size_t i);
    // Grows with empty texts or drops the last ones.
    void Resize(size_t n);
    void Reserve(size_t n) { entries_.reserve(n); }
    void Clear();

    // The buffer SharedText offsets point into, given before any text in
    // it is appended; `owner` keeps it alive for every copy of the list.
    void Share(std::shared_ptr<const void> owner, const char* base);
    // A text that lies in the shared buffer and will not change there. One
    // longer than an entry can place (8 MiB) is copied apart.
    void Append(SharedText text) {
        if (text.length <= kMaxSharedLength && text.offset <= kMaxSharedOffset) {
            entries_.push_back(text.length == 0 ? 0
                                                : static_cast<uint64_t>(text.offset) |
                                                      static_cast<uint64_t>(text.length) << kLengthShift);
        } else {
            entries_.push_back(kApart | KeepApart({base_ + text.offset, text.length}));
        }
    }

    // For the reader, whose threads then place texts into distinct entries
    // at once: n entries that Place must each fill, left unwritten till then.
    void ResizeForPlacing(size_t n) { entries_.resize(n); }
    // Sets entry i to a shared text of at most kMaxSharedLength bytes.
    void Place(size_t i, SharedText text) {
        entries_[i] = text.length == 0 ? 0
                                       : static_cast<uint64_t>(text.offset) |
                                             static_cast<uint64_t>(text.length) << kLengthShift;
    }

    // For the reader, which appends texts as they lie in the file and then
    // decodes them where they lie: shrink(offset, length) decodes one shared
    // text of entries [begin, end) and returns its new length. Texts kept
    // apart are left alone.
    template <class Shrink>
    void ShrinkShared(size_t begin, size_t end, Shrink shrink) {
        for (size_t i = begin; i < end; ++i) {
            uint64_t& e = entries_[i];
            if ((e & kApart) || e == 0) continue;
            const uint64_t offset = e & kOffsetMask;
            const size_t length = shrink(static_cast<size_t>(offset), static_cast<size_t>(e >> kLengthShift));
            e = length == 0 ? 0 : offset | static_cast<uint64_t>(length) << kLengthShift;
        }
    }
    // The longest shared text an entry places; a longer one is kept apart.
    static constexpr size_t kMaxSharedLength = (size_t{1} << 23) - 1;

    // Same texts in the same order, however they are stored.
    friend bool operator==(const TextList& a, const TextList& b);
    friend bool operator==(const TextList& a, const std::vector<std::string>& b);

private:
    // An entry is a text's offset (40 bits) and length (23 bits) in the
    // shared buffer, or, with the top bit, the index of a text kept apart.
    static constexpr uint64_t kApart = uint64_t{1} << 63;
    static constexpr unsigned kLengthShift = 40;
    static constexpr uint64_t kOffsetMask = (uint64_t{1} << kLengthShift) - 1;
    static constexpr size_t kMaxSharedOffset = kOffsetMask;

    size_t KeepApart(std::string_view text);

    TextEntries entries_;
    std::vector<std::string> apart_;
    std::vector<size_t> freeApart_;  // apart strings no entry uses
    std::shared_ptr<const void> owner_;
    const char* base_ = nullptr;
};

}  // namespace document
