#include "document/text_list.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace document {

TextEntries::TextEntries(const TextEntries& other) {
    if (other.size_ == 0) return;
    // The copy keeps each entry's place in its chunk, and so its base.
    const size_t skipped = other.first_ / kChunk;
    Reallocate(other.first_ % kChunk + other.size_);
    first_ = other.first_ % kChunk;
    std::memcpy(block_ + first_, other.block_ + other.first_, other.size_ * sizeof(uint32_t));
    std::memcpy(bases_, other.bases_ + skipped, ((first_ + other.size_ + kChunk - 1) / kChunk) * sizeof(uint64_t));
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
    const size_t chunks = (n + kChunk - 1) / kChunk;
    const size_t hadChunks = (capacity_ + kChunk - 1) / kChunk;
    if (chunks > hadChunks) {
        void* bases = std::realloc(bases_, chunks * sizeof(uint64_t));
        if (!bases) throw std::bad_alloc();
        bases_ = static_cast<uint64_t*>(bases);
        std::fill(bases_ + hadChunks, bases_ + chunks, kNoBase);
    }
    // The first block is offered huge pages; realloc then keeps a large
    // block's pages where they are.
    void* moved = block_ ? std::realloc(block_, n * sizeof(uint32_t)) : runtime::AllocateLarge(n * sizeof(uint32_t));
    if (!moved) throw std::bad_alloc();
    block_ = static_cast<uint32_t*>(moved);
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
    if (apart_.size() > kIndexMask) throw std::bad_alloc();
    apart_.emplace_back(text);
    return apart_.size() - 1;
}

uint32_t TextList::KeepAside(SharedText text) {
    // The reader's threads place texts at once; few are kept aside.
    static std::mutex placing;
    const std::lock_guard lock(placing);
    if (!freeSide_.empty()) {
        const uint32_t index = freeSide_.back();
        freeSide_.pop_back();
        side_[index] = text;
        return index;
    }
    if (side_.size() > kIndexMask) throw std::bad_alloc();
    side_.push_back(text);
    return static_cast<uint32_t>(side_.size() - 1);
}

void TextList::Release(uint32_t e) {
    if ((e & kApart) == kApart) {
        std::string().swap(apart_[e & kIndexMask]);
        freeApart_.push_back(e & kIndexMask);
    } else if (e & kAside) {
        freeSide_.push_back(e & kIndexMask);
    }
}

void TextList::Append(std::string_view text) {
    // An empty text needs no storage.
    entries_.push_back(text.empty() ? 0 : kApart | static_cast<uint32_t>(KeepApart(text)));
}

void TextList::Set(size_t i, std::string_view text) {
    uint32_t& e = entries_[i];
    if ((e & kApart) == kApart) {
        // An edit reuses the string the entry already has: typing into a
        // value costs no allocation once it has room.
        apart_[e & kIndexMask].assign(text);
    } else {
        Release(e);
        e = text.empty() ? 0 : kApart | static_cast<uint32_t>(KeepApart(text));
    }
}

void TextList::Erase(size_t i) {
    Release(entries_[i]);
    // The texts near their chunk's base that move into the next or the
    // previous chunk are placed again there.
    constexpr size_t kChunk = TextEntries::kChunk;
    std::vector<std::pair<size_t, SharedText>> crossing;
    const auto keep = [&](size_t from, size_t to) {
        const uint32_t e = entries_[from];
        if (e != 0 && !(e & kAside)) crossing.push_back({to, {NearOffset(from, e), e & kMaxNearLength}});
    };
    crossing.reserve((entries_.ErasesFront(i) ? i : size() - i) / kChunk + 1);
    if (entries_.ErasesFront(i)) {
        // Entries [0, i) move one place on: the last of a chunk crosses.
        for (size_t j = kChunk - 1 - entries_.Position(0) % kChunk; j < i; j += kChunk) keep(j, j);
    } else if (i + 1 < size()) {
        // Entries after i move one place back: the first of a chunk crosses.
        for (size_t j = i + 1 + (kChunk - entries_.Position(i + 1) % kChunk) % kChunk; j < size(); j += kChunk) {
            keep(j, j - 1);
        }
    }
    entries_.erase(i);
    for (const auto& [at, text] : crossing) entries_[at] = Encode(at, text);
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
    owner_.reset();
    base_ = nullptr;
}

void TextList::Share(std::shared_ptr<const void> owner, const char* base) {
    owner_ = std::move(owner);
    base_ = base;
}

bool operator==(const TextList& a, const TextList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool operator==(const TextList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace document
