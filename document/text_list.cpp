#include "document/text_list.h"

#include <algorithm>
#include <new>

namespace document {

TextEntries::TextEntries(const TextEntries& other) {
    if (other.size_ == 0) return;
    Reallocate(other.size_);
    std::memcpy(block_, other.block_ + other.first_, other.size_ * sizeof(uint64_t));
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
    const size_t bytes = n * sizeof(uint64_t);
    // The first block is offered huge pages; realloc then keeps a large
    // block's pages where they are.
    void* moved = block_ ? std::realloc(block_, bytes) : runtime::AllocateLarge(bytes);
    if (!moved) throw std::bad_alloc();
    block_ = static_cast<uint64_t*>(moved);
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
    apart_.emplace_back(text);
    return apart_.size() - 1;
}

void TextList::Append(std::string_view text) {
    // An empty text needs no storage: offset 0, length 0.
    entries_.push_back(text.empty() ? 0 : kApart | KeepApart(text));
}

void TextList::Set(size_t i, std::string_view text) {
    uint64_t& e = entries_[i];
    if (e & kApart) {
        // An edit reuses the string the entry already has: typing into a
        // value costs no allocation once it has room.
        apart_[e & ~kApart].assign(text);
    } else {
        e = text.empty() ? 0 : kApart | KeepApart(text);
    }
}

void TextList::Erase(size_t i) {
    const uint64_t e = entries_[i];
    if (e & kApart) {
        std::string().swap(apart_[e & ~kApart]);
        freeApart_.push_back(e & ~kApart);
    }
    entries_.erase(i);
}

void TextList::Resize(size_t n) {
    for (size_t i = n; i < entries_.size(); ++i) {
        if (entries_[i] & kApart) {
            std::string().swap(apart_[entries_[i] & ~kApart]);
            freeApart_.push_back(entries_[i] & ~kApart);
        }
    }
    entries_.resize(n, 0);
}

void TextList::Clear() {
    entries_.clear();
    apart_.clear();
    freeApart_.clear();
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
