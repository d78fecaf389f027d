// A list of texts that costs about three bytes a text beside the text's own
// bytes (four once widened, see TextEntries).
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
#include <bit>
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

// The entries of a TextList: a growable array of words of three bytes (the
// narrow form) or four (the wide form), and for each chunk of kChunk
// consecutive places of the array a 64-bit base, which the words placed
// there are relative to. A list starts narrow and is widened, once and in
// place, when a word it needs does not fit in three bytes. A large block is
// the kernel's own mapping, which realloc moves or extends page by page
// (mremap) rather than copying, so that appending to tens of millions of
// entries costs no copy and no second block beside the first.
//
// The places of a list longer than a segment (kSegment places, whole
// chunks) are whole segments, each a ring with its own head: entry i is
// at slot (head + i) % kSegment of its segment. Removing an entry moves the
// entries of its own segment that lie towards the nearer end of the list,
// then hands one entry on from each segment between it and that end to
// its neighbour and turns those segments' rings by one, so that it moves
// at most a segment and one entry a segment, and removing the first or the
// last one moves nothing. The words that then land in another chunk are
// the caller's to write again. Till a ring is turned the list has no
// heads, and entry i is at place first + i, as reading a file leaves it.
// Entries that resize adds are left for the caller to fill.
class TextEntries {
public:
    static constexpr size_t kChunk = 256;
    static constexpr size_t kSegmentShift = 12;
    static constexpr size_t kSegment = size_t{1} << kSegmentShift;
    static_assert(kSegment % kChunk == 0 && kSegment <= 65536);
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
        std::free(heads_);
    }
    void Swap(TextEntries& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(bases_, other.bases_);
        std::swap(heads_, other.heads_);
        std::swap(first_, other.first_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(width_, other.width_);
        std::swap(mask_, other.mask_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the words are three bytes.
    bool Narrow() const { return width_ == 3; }
    // Entry i's word. The block has room after its last place for a whole
    // four-byte read.
    uint32_t operator[](size_t i) const { return WordAt(Position(i)); }
    // The word at place p.
    uint32_t WordAt(size_t p) const {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t word;
            std::memcpy(&word, block_ + p * width_, sizeof word);
            return word & mask_;
        } else {
            return ExactAt(p);
        }
    }
    // Entry i's word, read from its own bytes alone: for threads that write
    // neighbouring entries at once.
    uint32_t Exact(size_t i) const { return ExactAt(Position(i)); }
    // Writes entry i's own bytes alone.
    void Set(size_t i, uint32_t word) { SetAt(Position(i), word); }
    // Entry i's place in the array: its chunk is Position(i) / kChunk.
    // Till a segment is turned, entry i is at place first_ + i.
    size_t Position(size_t i) const {
        const size_t g = first_ + i;
        if (!heads_) return g;
        return (g & ~kSlotMask) | ((g + heads_[g >> kSegmentShift]) & kSlotMask);
    }
    // The base of place p's chunk, kNoBase till one is set.
    uint64_t BaseAt(size_t p) const { return bases_[p / kChunk]; }
    // Gives place p's chunk another base, for one thread alone.
    void Rebase(size_t p, uint64_t base) { bases_[p / kChunk] = base; }
    // The index of the entry at place p, or kNoEntry if none is there.
    static constexpr size_t kNoEntry = ~size_t{0};
    size_t IndexAt(size_t p) const {
        const size_t s = p >> kSegmentShift;
        const size_t g = (s << kSegmentShift) | ((p - (heads_ ? heads_[s] : 0)) & kSlotMask);
        return g < first_ || g - first_ >= size_ ? kNoEntry : g - first_;
    }
    // The places of the chunk of place p: [begin, end).
    std::pair<size_t, size_t> ChunkAround(size_t p) const {
        const size_t begin = p / kChunk * kChunk;
        return {begin, std::min(begin + kChunk, capacity_)};
    }
    // The base of entry i's chunk, `base` unless it had one. Threads that
    // set entries of one chunk at once agree on the first one set.
    uint64_t SetBase(size_t i, uint64_t base) {
        std::atomic_ref<uint64_t> at(bases_[Position(i) / kChunk]);
        uint64_t set = at.load(std::memory_order_relaxed);
        if (set == kNoBase && at.compare_exchange_strong(set, base, std::memory_order_relaxed)) return base;
        return set;
    }
    // Room for one more entry, its chunk's base included.
    void ReserveOneMore() {
        if (first_ + size_ == capacity_) Grow(size_ + 1);
    }
    void push_back(uint32_t word) {
        ReserveOneMore();
        const size_t g = first_ + size_++;
        if constexpr (std::endian::native == std::endian::little) {
            if (!heads_ || heads_[g >> kSegmentShift] == 0) {
                // The last word of an unturned segment: a fourth byte
                // lands in a place no entry holds yet, or in the room
                // after the block.
                std::memcpy(block_ + g * width_, &word, sizeof word);
                return;
            }
        }
        Set(size_ - 1, word);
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
        for (size_t i = old; i < n; ++i) Set(i, value);
    }
    // Removes entry i. crossing(j, word, base) is told of each entry that
    // lands in another chunk, j its index once i is gone, `word` as it was
    // in its former chunk and `base` that chunk's base; the caller writes it
    // again once erase returns.
    template <class Crossing>
    void erase(size_t i, Crossing crossing) {
        if (!heads_ && capacity_ > kSegment) MakeTurnable();
        const size_t g = first_ + i;
        const size_t s = g >> kSegmentShift;
        const size_t slot = g & kSlotMask;
        const auto move = [&](size_t from, size_t to, size_t index) {
            const uint32_t word = ExactAt(from);
            SetAt(to, word);
            if (from / kChunk != to / kChunk) crossing(index, word, bases_[from / kChunk]);
        };
        if (i < size_ / 2) {
            // The entries before i move one place on: those of its
            // segment, then the last of each earlier segment into the
            // first slot of the next, that segment's ring turned back.
            const size_t f = first_ >> kSegmentShift;
            const size_t low = s == f ? first_ & kSlotMask : 0;
            for (size_t j = slot; j-- > low;) move(At(s, j), At(s, j + 1), (s << kSegmentShift) + j - first_);
            for (size_t t = s; t > f; --t) {
                move(At(t - 1, kSlotMask), At(t, 0), (t << kSegmentShift) - 1 - first_);
                heads_[t - 1] = static_cast<uint16_t>((heads_[t - 1] - 1) & kSlotMask);
            }
            ++first_;
        } else {
            // The entries after i move one place back: those of its
            // segment, then the first of each later segment into the last
            // slot of the one before, that segment's ring turned on.
            const size_t end = first_ + size_;
            const size_t last = (end - 1) >> kSegmentShift;
            const size_t top = s == last ? ((end - 1) & kSlotMask) + 1 : kSegment;
            for (size_t j = slot + 1; j < top; ++j) move(At(s, j), At(s, j - 1), (s << kSegmentShift) + j - 1 - first_);
            for (size_t t = s + 1; t <= last; ++t) {
                move(At(t, 0), At(t - 1, kSlotMask), (t << kSegmentShift) - 1 - first_);
                heads_[t] = static_cast<uint16_t>((heads_[t] + 1) & kSlotMask);
            }
        }
        --size_;
    }
    void clear() {
        TextEntries gone;
        Swap(gone);
    }
    // Makes the words four bytes, in place: widen(i, word) gives entry i's
    // wide word for its narrow one, reading no other entry.
    template <class Widen>
    void MakeWide(Widen widen) {
        if (!Narrow()) return;
        Allocate(capacity_, 4);
        // From the last place back, each wide word lies at or after the
        // narrow words not yet read.
        for (size_t p = capacity_; p-- > 0;) {
            const size_t i = IndexAt(p);
            if (i == kNoEntry) continue;
            const unsigned char* at = block_ + p * 3;
            const uint32_t narrow = at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
            const uint32_t wide = widen(i, narrow);
            unsigned char* to = block_ + p * 4;
            for (int b = 0; b < 4; ++b) to[b] = static_cast<unsigned char>(wide >> 8 * b);
        }
        width_ = 4;
        mask_ = ~uint32_t{0};
    }

    // The word at place p, read from its own bytes alone.
    uint32_t ExactAt(size_t p) const {
        const unsigned char* at = block_ + p * width_;
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t word = 0;
            if (width_ == 3) {
                std::memcpy(&word, at, 2);
                return word | uint32_t{at[2]} << 16;
            }
            std::memcpy(&word, at, sizeof word);
            return word;
        } else {
            const uint32_t low = at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
            return width_ == 3 ? low : low | uint32_t{at[3]} << 24;
        }
    }
    void SetAt(size_t p, uint32_t word) {
        unsigned char* at = block_ + p * width_;
        if constexpr (std::endian::native == std::endian::little) {
            if (width_ == 3) {
                std::memcpy(at, &word, 2);
                at[2] = static_cast<unsigned char>(word >> 16);
            } else {
                std::memcpy(at, &word, sizeof word);
            }
        } else {
            for (size_t b = 0; b < width_; ++b) at[b] = static_cast<unsigned char>(word >> 8 * b);
        }
    }

private:
    static constexpr size_t kSlotMask = kSegment - 1;

    // The place of slot `slot` of segment `s`.
    size_t At(size_t s, size_t slot) const {
        return (s << kSegmentShift) | (((heads_ ? heads_[s] : 0) + slot) & kSlotMask);
    }
    // Gives each segment a head, of 0.
    void MakeTurnable();
    void Grow(size_t n) { Reallocate(first_ + std::max(n, size_ + size_ / 2 + 16)); }
    // Makes the block at least `n` entries long, the room before the first
    // entry included, with a base for each of its chunks and a head for
    // each of its segments. Past one segment it holds whole segments.
    void Reallocate(size_t n);
    // Makes the block `n` words of `width` bytes long.
    void Allocate(size_t n, size_t width);

    unsigned char* block_ = nullptr;
    uint64_t* bases_ = nullptr;
    // Each segment's ring turned by so many slots; none till one is.
    uint16_t* heads_ = nullptr;
    size_t first_ = 0;  // entries removed from the start leave room there
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t width_ = 3;
    uint32_t mask_ = (uint32_t{1} << 24) - 1;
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
        const size_t p = entries_.Position(i);
        return entries_.Narrow() ? Read<NarrowWord>(p, entries_.WordAt(p)) : Read<WideWord>(p, entries_.WordAt(p));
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
        entries_.ReserveOneMore();
        const uint32_t word = Encode(size(), text);
        entries_.push_back(word);
    }

    // For the reader, whose threads then place texts into distinct entries
    // at once: n entries that Place must each fill, left unwritten till then,
    // and EndPlacing called once they are, before any other use of the list.
    void ResizeForPlacing(size_t n) { entries_.resize(n); }
    // Sets entry i to a shared text of at most kMaxSharedLength bytes.
    void Place(size_t i, SharedText text) {
        entries_.Set(i, entries_.Narrow() ? Placed<NarrowWord>(i, text) : Placed<WideWord>(i, text));
    }
    // Widens the list if a text placed needs it, or if texts kept aside
    // cost more than the narrow form saves.
    void EndPlacing();

    // For the reader, which appends texts as they lie in the file and then
    // decodes them where they lie: shrink(offset, length) decodes one shared
    // text of entries [begin, end) and returns its new length. Texts kept
    // apart are left alone. Threads may shrink distinct ranges at once.
    template <class Shrink>
    void ShrinkShared(size_t begin, size_t end, Shrink shrink) {
        entries_.Narrow() ? ShrinkIn<NarrowWord>(begin, end, shrink) : ShrinkIn<WideWord>(begin, end, shrink);
    }
    // The longest shared text the list points to; a longer one is copied
    // apart.
    static constexpr size_t kMaxSharedLength = (size_t{1} << 23) - 1;

    // Whether the entries are three bytes (see TextEntries).
    bool Narrow() const { return entries_.Narrow(); }

    // Same texts in the same order, however they are stored.
    friend bool operator==(const TextList& a, const TextList& b);
    friend bool operator==(const TextList& a, const std::vector<std::string>& b);

private:
    // An entry of `Bits` bits is 0 for an empty text. Otherwise, with the
    // top bit clear, a shared text near its chunk's base: its length
    // (kLengthBits) and its offset from the base plus kNear (the bits left).
    // With the top bit, the index of a shared text kept aside, in side_ (one
    // too long or too far from the base); with the two top bits, the index
    // of a text kept apart.
    template <unsigned Bits, unsigned LengthBits>
    struct Form {
        static constexpr uint32_t kAside = uint32_t{1} << (Bits - 1);
        static constexpr uint32_t kApart = kAside | uint32_t{1} << (Bits - 2);
        static constexpr uint32_t kIndexMask = (uint32_t{1} << (Bits - 2)) - 1;
        static constexpr unsigned kLengthBits = LengthBits;
        static constexpr uint32_t kMaxNearLength = (uint32_t{1} << kLengthBits) - 1;
        static constexpr uint64_t kNear = uint64_t{1} << (Bits - 2 - kLengthBits);
        static constexpr uint64_t kNearSpan = 2 * kNear;
        // The word for a text near `base`, or 0 if it is not.
        static uint32_t Near(SharedText text, uint64_t base) {
            if (text.length > kMaxNearLength) return 0;
            const uint64_t near = text.offset + kNear - base;
            return near < kNearSpan ? static_cast<uint32_t>(near << kLengthBits | text.length) : 0;
        }
    };
    // Three bytes: texts of up to 127 bytes within 32 KiB of the base, 4Mi
    // texts aside and 4Mi apart. Four: up to 2047 bytes within 512 KiB,
    // 1Gi aside and 1Gi apart.
    using NarrowWord = Form<24, 7>;
    using WideWord = Form<32, 11>;

    // The text of word e at place p.
    template <class F>
    std::string_view Read(size_t p, uint32_t e) const {
        if (e == 0) return {};
        if ((e & F::kApart) == F::kApart) return apart_[e & F::kIndexMask];
        if (e & F::kAside) {
            const SharedText& text = side_[e & F::kIndexMask];
            return {base_ + text.offset, text.length};
        }
        return {base_ + NearOffset<F>(p, e), e & F::kMaxNearLength};
    }
    template <class F>
    uint64_t NearOffset(size_t p, uint32_t e) const {
        return entries_.BaseAt(p) + (e >> F::kLengthBits) - F::kNear;
    }
    // The text of near word e in a chunk whose base is `base`.
    template <class F>
    static SharedText NearText(uint64_t base, uint32_t e) {
        return {base + (e >> F::kLengthBits) - F::kNear, e & F::kMaxNearLength};
    }
    template <class F, class Shrink>
    void ShrinkIn(size_t begin, size_t end, Shrink& shrink) {
        for (size_t i = begin; i < end; ++i) {
            const size_t p = entries_.Position(i);
            const uint32_t e = entries_.ExactAt(p);
            if (e == 0 || (e & F::kApart) == F::kApart) continue;
            if (e & F::kAside) {
                SharedText& text = side_[e & F::kIndexMask];
                text.length = shrink(text.offset, text.length);
                continue;
            }
            const size_t length = shrink(static_cast<size_t>(NearOffset<F>(p, e)), size_t{e & F::kMaxNearLength});
            entries_.SetAt(p, length == 0 ? 0 : (e & ~F::kMaxNearLength) | static_cast<uint32_t>(length));
        }
    }
    // The word that places `text` as entry i, for one thread alone: the
    // list is widened first if it needs to be.
    uint32_t Encode(size_t i, SharedText text) {
        return entries_.Narrow() ? EncodeIn<NarrowWord>(i, text) : EncodeIn<WideWord>(i, text);
    }
    template <class F>
    uint32_t EncodeIn(size_t i, SharedText text) {
        if (text.length == 0) return 0;
        if (text.length <= F::kMaxNearLength) {
            if (const uint32_t near = F::Near(text, entries_.SetBase(i, text.offset))) return near;
        }
        return EncodeAside(i, text);
    }
    uint32_t EncodeAside(size_t i, SharedText text);
    // The word that places near text `text` again as entry i, which it
    // moved to: near the base of its chunk, or of the chunk given another
    // base that its near texts are all near, or else kept aside. Each try
    // reads a chunk; one that fails, or leaves the chunk's texts spread
    // over most of what its base reaches, counts as failed: past
    // `failures` of them a narrow list is widened, whose chunks reach
    // sixteen times as far, and a wide one tries no more.
    template <class F>
    uint32_t PlaceAgain(size_t i, SharedText text, size_t& failures) {
        if (const uint32_t near = F::Near(text, entries_.SetBase(i, text.offset))) return near;
        if (failures > 0) {
            bool strained = false;
            const uint32_t near = Rebased<F>(i, text, strained);
            if (near && !strained) return near;
            if (--failures == 0 && Narrow()) {
                if (near) entries_.Set(i, near);
                Widen();
                failures = kFailedRebases;
                return near ? entries_[i] : PlaceAgain<WideWord>(i, text, failures);
            }
            if (near) return near;
        }
        return EncodeAside(i, text);
    }
    // How many chunks a removal may read in vain to give them another base:
    // as many entries as a segment.
    static constexpr size_t kFailedRebases = TextEntries::kSegment / TextEntries::kChunk;
    // Entry i, if a text kept aside that is near its chunk's base, holds it
    // and gives its side entry back.
    template <class F>
    void NearAgain(size_t i) {
        const uint32_t e = entries_[i];
        // Widening, which placing again may do, may have moved it.
        if ((e & F::kApart) != F::kAside) return;
        const uint32_t index = e & F::kIndexMask;
        const SharedText text = side_[index];
        if (text.length == 0 || text.length > F::kMaxNearLength) return;
        if (const uint32_t near = F::Near(text, entries_.SetBase(i, text.offset))) {
            entries_.Set(i, near);
            freeSide_.push_back(index);
        }
    }
    // How many chunks a removal may read to give them another base: as
    // many entries as a segment.
    static constexpr size_t kRebasesPerErase = TextEntries::kSegment / TextEntries::kChunk;
    // With the base of entry i's chunk moved so that `text` and the near
    // texts already there are all near it, the word for `text`; 0 if no
    // base is near them all. `strained` if they then spread over more than
    // three quarters of what the base reaches.
    template <class F>
    uint32_t Rebased(size_t i, SharedText text, bool& strained);
    // The word that places `text` as entry i, for threads placing at once:
    // a text kept aside that a narrow word cannot name is left for
    // EndPlacing, empty till then.
    template <class F>
    uint32_t Placed(size_t i, SharedText text) {
        if (text.length == 0) return 0;
        if (text.length <= F::kMaxNearLength) {
            if (const uint32_t near = F::Near(text, entries_.SetBase(i, text.offset))) return near;
        }
        const uint32_t index = KeepAside(text, i);
        return index > F::kIndexMask ? 0 : F::kAside | index;
    }
    // The word for the text kept apart at `index` (widening the list if a
    // narrow one cannot name it).
    uint32_t ApartWord(size_t index);
    size_t KeepApart(std::string_view text);
    // The index of a side entry for `text`. Placing entry i, one a narrow
    // word cannot name is left for EndPlacing to place.
    uint32_t KeepAside(SharedText text, size_t placing = kNotPlacing);
    static constexpr size_t kNotPlacing = ~size_t{0};
    // Whether the texts kept aside cost more than the narrow form saves.
    bool AsideCostly() const;
    // Makes the entries wide, texts kept aside that are near enough then
    // placed in their entries, and side_ holding only the others.
    void Widen();
    // Gives back the string or the side entry entry e uses.
    void Release(uint32_t e);

    TextEntries entries_;
    std::vector<std::string> apart_;
    std::vector<uint32_t> freeApart_;  // apart strings no entry uses
    std::vector<SharedText> side_;
    std::vector<uint32_t> freeSide_;  // side entries no entry uses
    // Entries placed with texts kept aside, with their side entries, that a
    // narrow word cannot name.
    std::vector<std::pair<size_t, uint32_t>> unplaced_;
    std::shared_ptr<const void> owner_;
    const char* base_ = nullptr;
};

template <class F>
uint32_t TextList::Rebased(size_t i, SharedText text, bool& strained) {
    if (text.length > F::kMaxNearLength) return 0;
    const auto [begin, end] = entries_.ChunkAround(entries_.Position(i));
    SharedText near[TextEntries::kChunk];
    size_t count = 0;
    uint64_t low = text.offset;
    uint64_t high = text.offset;
    for (size_t p = begin; p < end; ++p) {
        if (entries_.IndexAt(p) == TextEntries::kNoEntry) continue;
        const uint32_t e = entries_.ExactAt(p);
        if (e == 0 || (e & F::kAside)) continue;
        near[count] = {NearOffset<F>(p, e), e & F::kMaxNearLength};
        low = std::min<uint64_t>(low, near[count].offset);
        high = std::max<uint64_t>(high, near[count].offset);
        ++count;
    }
    // A base near [low, high] lies within kNear of both ends; the most
    // room is left on the side of `text`, where the next texts come from.
    if (high - low >= F::kNearSpan) return 0;
    strained = high - low > F::kNearSpan / 4 * 3;
    const uint64_t base = text.offset == high  ? low + F::kNear
                          : text.offset == low ? high - F::kNear + 1
                                               : low + (high - low + 1) / 2;
    entries_.Rebase(begin, base);
    size_t k = 0;
    for (size_t p = begin; p < end; ++p) {
        if (entries_.IndexAt(p) == TextEntries::kNoEntry) continue;
        const uint32_t e = entries_.ExactAt(p);
        if (e == 0 || (e & F::kAside)) continue;
        entries_.SetAt(p, F::Near(near[k++], base));
    }
    return F::Near(text, base);
}

}  // namespace document
