// A list of texts that costs about four bytes a text beside the text's own
// bytes.
//
// A file of a hundred megabytes holds tens of millions of names and values.
// The reader decodes them into one buffer that the document's lists share,
// and each list keeps only where its texts lie in it; a text set afterwards
// (an edit) is kept apart, in a string of its own that later edits of the
// same entry reuse. Reading gives views that stay valid until the entry is
// changed or the list is cleared.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/large_text.h"

namespace document {

// Where a text lies in a shared buffer.
struct SharedText {
    size_t offset = 0;
    size_t length = 0;
};

// The entries of a TextList: a growable array of 32-bit words, and for each
// chunk of kChunk consecutive places of the array a 64-bit base, which the
// words placed there are relative to. A large block is the kernel's own
// mapping, which realloc moves or extends page by page (mremap) rather than
// copying, so that appending to tens of millions of entries costs no copy
// and no second block beside the first. Removing an entry moves the
// shorter side of the array, so that removing the first or the last one
// moves nothing; the words that then cross into another chunk are the
// caller's to write again. Entries that resize adds are left for the
// caller to fill.
class TextEntries {
public:
    static constexpr size_t kChunk = 256;
    static constexpr uint64_t kNoBase = ~uint64_t{0};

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
    ~TextEntries() {
        std::free(block_);
        std::free(bases_);
    }
    void Swap(TextEntries& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(bases_, other.bases_);
        std::swap(first_, other.first_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t& operator[](size_t i) { return block_[first_ + i]; }
    uint32_t operator[](size_t i) const { return block_[first_ + i]; }
    // Entry i's place in the array: its chunk is Position(i) / kChunk.
    size_t Position(size_t i) const { return first_ + i; }
    // The base of entry i's chunk, kNoBase till one is set.
    uint64_t Base(size_t i) const { return bases_[(first_ + i) / kChunk]; }
    // The base of entry i's chunk, `base` unless it had one. Threads that
    // set entries of one chunk at once agree on the first one set.
    uint64_t SetBase(size_t i, uint64_t base) {
        std::atomic_ref<uint64_t> at(bases_[(first_ + i) / kChunk]);
        uint64_t set = at.load(std::memory_order_relaxed);
        if (set == kNoBase && at.compare_exchange_strong(set, base, std::memory_order_relaxed)) return base;
        return set;
    }
    void push_back(uint32_t e) {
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
    void resize(size_t n, uint32_t value) {
        const size_t old = size_;
        resize(n);
        for (size_t i = old; i < n; ++i) (*this)[i] = value;
    }
    // Whether erase(i) moves the entries before i one place on (rather than
    // those after it one place back).
    bool ErasesFront(size_t i) const { return i < size_ / 2; }
    void erase(size_t i) {
        uint32_t* const at = block_ + first_ + i;
        if (ErasesFront(i)) {
            std::memmove(block_ + first_ + 1, block_ + first_, i * sizeof(uint32_t));
            ++first_;
        } else {
            std::memmove(at, at + 1, (size_ - i - 1) * sizeof(uint32_t));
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
    // included, with a base for each of its chunks.
    void Reallocate(size_t n);

    uint32_t* block_ = nullptr;
    uint64_t* bases_ = nullptr;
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
        const uint32_t e = entries_[i];
        if (e == 0) return {};
        if ((e & kApart) == kApart) return apart_[e & kIndexMask];
        if (e & kAside) {
            const SharedText& text = side_[e & kIndexMask];
            return {base_ + text.offset, text.length};
        }
        return {base_ + NearOffset(i, e), e & kMaxNearLength};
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
    // longer than kMaxSharedLength is copied apart.
    void Append(SharedText text) {
        if (text.length > kMaxSharedLength) {
            Append(std::string_view(base_ + text.offset, text.length));
            return;
        }
        const size_t i = size();
        entries_.push_back(0);
        entries_[i] = Encode(i, text);
    }

    // For the reader, whose threads then place texts into distinct entries
    // at once: n entries that Place must each fill, left unwritten till then.
    void ResizeForPlacing(size_t n) { entries_.resize(n); }
    // Sets entry i to a shared text of at most kMaxSharedLength bytes.
    void Place(size_t i, SharedText text) { entries_[i] = Encode(i, text); }

    // For the reader, which appends texts as they lie in the file and then
    // decodes them where they lie: shrink(offset, length) decodes one shared
    // text of entries [begin, end) and returns its new length. Texts kept
    // apart are left alone. Threads may shrink distinct ranges at once.
    template <class Shrink>
    void ShrinkShared(size_t begin, size_t end, Shrink shrink) {
        for (size_t i = begin; i < end; ++i) {
            uint32_t& e = entries_[i];
            if (e == 0 || (e & kApart) == kApart) continue;
            if (e & kAside) {
                SharedText& text = side_[e & kIndexMask];
                text.length = shrink(text.offset, text.length);
                continue;
            }
            const size_t length = shrink(static_cast<size_t>(NearOffset(i, e)), size_t{e & kMaxNearLength});
            e = length == 0 ? 0 : (e & ~kMaxNearLength) | static_cast<uint32_t>(length);
        }
    }
    // The longest shared text the list points to; a longer one is copied
    // apart.
    static constexpr size_t kMaxSharedLength = (size_t{1} << 23) - 1;

    // Same texts in the same order, however they are stored.
    friend bool operator==(const TextList& a, const TextList& b);
    friend bool operator==(const TextList& a, const std::vector<std::string>& b);

private:
    // An entry is 0 for an empty text. Otherwise, with the top bit clear,
    // a shared text near its chunk's base: its length (11 bits) and its
    // offset from the base plus kNear (20 bits). With the top bit, the index
    // of a shared text kept aside, in side_ (one too long or too far from
    // the base); with the two top bits, the index of a text kept apart.
    static constexpr uint32_t kAside = uint32_t{1} << 31;
    static constexpr uint32_t kApart = kAside | uint32_t{1} << 30;
    static constexpr uint32_t kIndexMask = (uint32_t{1} << 30) - 1;
    static constexpr unsigned kLengthBits = 11;
    static constexpr uint32_t kMaxNearLength = (uint32_t{1} << kLengthBits) - 1;
    static constexpr uint64_t kNear = uint64_t{1} << 19;
    static constexpr uint64_t kNearSpan = 2 * kNear;

    uint64_t NearOffset(size_t i, uint32_t e) const { return entries_.Base(i) + (e >> kLengthBits) - kNear; }
    // The entry that places `text` as entry i.
    uint32_t Encode(size_t i, SharedText text) {
        if (text.length == 0) return 0;
        if (text.length <= kMaxNearLength) {
            const uint64_t near = text.offset + kNear - entries_.SetBase(i, text.offset);
            if (near < kNearSpan) return static_cast<uint32_t>(near << kLengthBits | text.length);
        }
        return kAside | KeepAside(text);
    }
    size_t KeepApart(std::string_view text);
    uint32_t KeepAside(SharedText text);
    // Gives back the string or the side entry entry e uses.
    void Release(uint32_t e);

    TextEntries entries_;
    std::vector<std::string> apart_;
    std::vector<uint32_t> freeApart_;  // apart strings no entry uses
    std::vector<SharedText> side_;
    std::vector<uint32_t> freeSide_;  // side entries no entry uses
    std::shared_ptr<const void> owner_;
    const char* base_ = nullptr;
};

}  // namespace document
