#include "document/text_list.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace document {

TextEntries::TextEntries(const TextEntries& other) : width_(other.width_), mask_(other.mask_) {
    if (other.size_ == 0) return;
    // The copy keeps each entry's place in its segment, and so its chunk
    // and its base; the segments before the first entry's are left out.
    const size_t from = other.first_ & ~kSlotMask;
    first_ = other.first_ - from;
    // A list of whole segments stays one: its rings may be turned.
    Reallocate(std::max(first_ + other.size_, other.capacity_ >= kSegment ? kSegment : 0));
    const size_t places =
        std::min({capacity_, other.capacity_ - from, (first_ + other.size_ + kSlotMask) & ~kSlotMask});
    std::memcpy(block_, other.block_ + from * width_, places * width_);
    std::memcpy(bases_, other.bases_ + from / kChunk, ((places + kChunk - 1) / kChunk) * sizeof(uint64_t));
    if (other.heads_) {
        MakeTurnable();
        std::memcpy(heads_, other.heads_ + (from >> kSegmentShift),
                    ((places + kSlotMask) >> kSegmentShift) * sizeof(uint16_t));
    }
    size_ = other.size_;
}

TextEntries& TextEntries::operator=(const TextEntries& other) {
    if (this != &other) {
        TextEntries copy(other);
        Swap(copy);
    }
    return *this;
}

void TextEntries::Reallocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(uint64_t)) throw std::bad_alloc();
    if (n > kSegment) n = (n + kSlotMask) & ~kSlotMask;
    const size_t chunks = (n + kChunk - 1) / kChunk;
    const size_t hadChunks = (capacity_ + kChunk - 1) / kChunk;
    if (chunks > hadChunks) {
        void* bases = std::realloc(bases_, chunks * sizeof(uint64_t));
        if (!bases) throw std::bad_alloc();
        bases_ = static_cast<uint64_t*>(bases);
        std::fill(bases_ + hadChunks, bases_ + chunks, kNoBase);
    }
    const size_t segments = (n + kSlotMask) >> kSegmentShift;
    const size_t hadSegments = (capacity_ + kSlotMask) >> kSegmentShift;
    if (heads_ && segments > hadSegments) {
        void* heads = std::realloc(heads_, segments * sizeof(uint16_t));
        if (!heads) throw std::bad_alloc();
        heads_ = static_cast<uint16_t*>(heads);
        std::fill(heads_ + hadSegments, heads_ + segments, uint16_t{0});
    }
    Allocate(n, width_);
}

void TextEntries::MakeTurnable() {
    heads_ = static_cast<uint16_t*>(std::calloc((capacity_ + kSlotMask) >> kSegmentShift, sizeof(uint16_t)));
    if (!heads_) throw std::bad_alloc();
}

void TextEntries::Allocate(size_t n, size_t width) {
    if (n > static_cast<size_t>(-1) / sizeof(uint64_t)) throw std::bad_alloc();
    // Room after the last word for a four-byte read of it.
    const size_t bytes = n * width + sizeof(uint32_t);
    // The first block is offered huge pages; realloc then keeps a large
    // block's pages where they are.
    void* moved = block_ ? std::realloc(block_, bytes) : runtime::AllocateLarge(bytes);
    if (!moved) throw std::bad_alloc();
    block_ = static_cast<unsigned char*>(moved);
    capacity_ = n;
}

std::vector<std::string> TextList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const std::string_view text : *this) out.emplace_back(text);
    return out;
}

size_t TextList::KeepApart(std::string_view text) {
    if (!freeApart_.empty()) {
        const size_t index = freeApart_.back();
        freeApart_.pop_back();
        apart_[index].assign(text);
        return index;
    }
    if (apart_.size() > WideWord::kIndexMask) throw std::bad_alloc();
    apart_.emplace_back(text);
    return apart_.size() - 1;
}

uint32_t TextList::ApartWord(size_t index) {
    if (Narrow() && index > NarrowWord::kIndexMask) Widen();
    return static_cast<uint32_t>(index) | (Narrow() ? NarrowWord::kApart : WideWord::kApart);
}

uint32_t TextList::KeepAside(SharedText text, size_t placing) {
    // The reader's threads place texts at once; few are kept aside.
    static std::mutex keeping;
    const std::lock_guard lock(keeping);
    uint32_t index;
    if (!freeSide_.empty()) {
        index = freeSide_.back();
        freeSide_.pop_back();
        side_[index] = text;
    } else {
        if (side_.size() > WideWord::kIndexMask) throw std::bad_alloc();
        side_.push_back(text);
        index = static_cast<uint32_t>(side_.size() - 1);
    }
    if (placing != kNotPlacing && Narrow() && index > NarrowWord::kIndexMask) unplaced_.push_back({placing, index});
    return index;
}

bool TextList::AsideCostly() const {
    // A text kept aside costs 16 bytes more than one in its entry; a wide
    // entry one byte more than a narrow one.
    return side_.size() - freeSide_.size() > size() / 16 + 4096;
}

uint32_t TextList::EncodeAside(size_t i, SharedText text) {
    if (Narrow()) {
        const size_t next = freeSide_.empty() ? side_.size() : freeSide_.back();
        if (next <= NarrowWord::kIndexMask && !AsideCostly()) return NarrowWord::kAside | KeepAside(text);
        Widen();
    }
    return Placed<WideWord>(i, text);
}

void TextList::EndPlacing() {
    if (Narrow() && (!unplaced_.empty() || AsideCostly())) Widen();
}

void TextList::Widen() {
    entries_.MakeWide([](size_t, uint32_t e) -> uint32_t {
        if (e == 0) return 0;
        const uint32_t index = e & NarrowWord::kIndexMask;
        if ((e & NarrowWord::kApart) == NarrowWord::kApart) return WideWord::kApart | index;
        if (e & NarrowWord::kAside) return WideWord::kAside | index;
        // The same offset from the same base, and the same length.
        const uint64_t near = (e >> NarrowWord::kLengthBits) - NarrowWord::kNear + WideWord::kNear;
        return static_cast<uint32_t>(near << WideWord::kLengthBits) | (e & NarrowWord::kMaxNearLength);
    });
    for (const auto& [i, index] : unplaced_) entries_.Set(i, WideWord::kAside | index);
    unplaced_.clear();
    if (side_.empty()) return;
    // Texts kept aside that a wide entry holds move into it; the others
    // are kept in a side_ of their own, in the order of their entries.
    constexpr uint32_t kGone = ~uint32_t{0};
    std::vector<uint32_t> moved(side_.size(), kGone);
    std::vector<SharedText> kept;
    for (size_t i = 0; i < size(); ++i) {
        const uint32_t e = entries_[i];
        if ((e & WideWord::kApart) != WideWord::kAside) continue;
        const uint32_t index = e & WideWord::kIndexMask;
        const SharedText text = side_[index];
        if (text.length <= WideWord::kMaxNearLength) {
            if (const uint32_t near = WideWord::Near(text, entries_.SetBase(i, text.offset))) {
                entries_.Set(i, near);
                continue;
            }
        }
        if (moved[index] == kGone) {
            moved[index] = static_cast<uint32_t>(kept.size());
            kept.push_back(text);
        }
        entries_.Set(i, WideWord::kAside | moved[index]);
    }
    side_ = std::move(kept);
    freeSide_ = {};
}

void TextList::Release(uint32_t e) {
    const bool narrow = Narrow();
    const uint32_t apart = narrow ? NarrowWord::kApart : WideWord::kApart;
    const uint32_t aside = narrow ? NarrowWord::kAside : WideWord::kAside;
    const uint32_t index = e & (narrow ? NarrowWord::kIndexMask : WideWord::kIndexMask);
    if ((e & apart) == apart) {
        std::string().swap(apart_[index]);
        freeApart_.push_back(index);
    } else if (e & aside) {
        freeSide_.push_back(index);
    }
}

void TextList::Append(std::string_view text) {
    // An empty text needs no storage.
    const uint32_t word = text.empty() ? 0 : ApartWord(KeepApart(text));
    entries_.push_back(word);
}

void TextList::Set(size_t i, std::string_view text) {
    const uint32_t e = entries_[i];
    const uint32_t apart = Narrow() ? NarrowWord::kApart : WideWord::kApart;
    if ((e & apart) == apart) {
        // An edit reuses the string the entry already has: typing into a
        // value costs no allocation once it has room.
        apart_[e & (Narrow() ? NarrowWord::kIndexMask : WideWord::kIndexMask)].assign(text);
        return;
    }
    Release(e);
    // Empty while the string is kept: widening reads every entry.
    entries_.Set(i, 0);
    if (!text.empty()) {
        const uint32_t word = ApartWord(KeepApart(text));
        entries_.Set(i, word);
    }
}

void TextList::Erase(size_t i) {
    Release(entries_[i]);
    // The texts near their chunk's base that land in another chunk are
    // placed again there; those kept aside that land there and are near
    // its base move into their entries.
    std::vector<std::pair<size_t, SharedText>> crossing;
    std::vector<size_t> aside;
    const bool narrow = Narrow();
    entries_.erase(i, [&](size_t at, uint32_t e, uint64_t base) {
        if (e == 0) return;
        if (narrow) {
            if (!(e & NarrowWord::kAside)) {
                crossing.push_back({at, NearText<NarrowWord>(base, e)});
            } else if ((e & NarrowWord::kApart) == NarrowWord::kAside) {
                aside.push_back(at);
            }
        } else if (!(e & WideWord::kAside)) {
            crossing.push_back({at, NearText<WideWord>(base, e)});
        } else if ((e & WideWord::kApart) == WideWord::kAside) {
            aside.push_back(at);
        }
    });
    // Empty till placed again: widening, which placing may do, reads every
    // entry.
    for (const auto& [at, text] : crossing) entries_.Set(at, 0);
    size_t failures = kFailedRebases;
    for (const auto& [at, text] : crossing) {
        const uint32_t word =
            Narrow() ? PlaceAgain<NarrowWord>(at, text, failures) : PlaceAgain<WideWord>(at, text, failures);
        entries_.Set(at, word);
    }
    for (const size_t at : aside) Narrow() ? NearAgain<NarrowWord>(at) : NearAgain<WideWord>(at);
}

void TextList::Resize(size_t n) {
    for (size_t i = n; i < entries_.size(); ++i) Release(entries_[i]);
    entries_.resize(n, 0);
}

void TextList::Clear() {
    entries_.clear();
    apart_.clear();
    freeApart_.clear();
    side_.clear();
    freeSide_.clear();
    unplaced_.clear();
    owner_.reset();
    base_ = nullptr;
}

// Entries already pointing into a shared buffer keep their offsets and would be read against the
// new base.
void TextList::Share(std::shared_ptr<const void> owner, const char* base) {
    owner_ = std::move(owner);
    base_ = base;
}

bool operator==(const TextList& a, const TextList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool operator==(const TextList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace document
