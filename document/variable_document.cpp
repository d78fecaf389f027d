/*
 * Holds the variables being edited: a list of names, a list of values, a table of collection slots
 * and an order list of slot numbers. Operations that return a failure check their index or limit
 * first, so a refused call leaves the document unchanged. A chooser position goes through the
 * order list to reach a slot, while collection values are addressed by slot number directly.
 */
#include "document/variable_document.h"

#include <algorithm>
#include <cstdint>

#include "runtime/messages.h"

namespace document {

namespace {

template <class List>
bool HasIndex(const List& list, int index) {
    // A negative index is ruled out before the cast, which would turn it into a huge number.
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

Status ListIndexFailure(int index) { return Status::Fail(runtime::ListIndexMessage(index)); }

}  // namespace

std::string_view col::ValueText(int k) const {
    // With two values stored, k = 2 reads Values[1], while k = 0 or 3 gives an empty text, not a
    // failure.
    if (k < 1 || static_cast<size_t>(k) > Values.size()) return {};
    return Values[static_cast<size_t>(k - 1)];
}

bool col::operator==(const col& other) const {
    if (Name != other.Name || LastIndex != other.LastIndex) return false;
    // Runs to the longer list so that a stored empty text equals a value never set: "a", ""
    // matches "a" alone.
    const size_t n = std::max(Values.size(), other.Values.size());
    for (size_t k = 1; k <= n; ++k) {
        if (ValueText(static_cast<int>(k)) != other.ValueText(static_cast<int>(k))) return false;
    }
    return true;
}

// Names and values pair by position, so these two share an index only if both lists had the same
// length before.
void VariableDocument::AddSimpleVariable(std::string_view name, std::string_view value) {
    simpleNames_.Append(name);
    simpleValues_.Append(value);
}

Result<VariableDocument::SimpleEntry> VariableDocument::SimpleEntryAt(int index) const {
    const SimpleEntry entry{HasIndex(simpleNames_, index), HasIndex(simpleValues_, index)};
    // With three names and two values, index 2 gives a name only and index 3 fails.
    if (!entry.name && !entry.value) return ListIndexFailure(index);
    return entry;
}

Status VariableDocument::RemoveSimpleVariable(int index) {
    const Result<SimpleEntry> entry = SimpleEntryAt(index);
    RUNTIME_TRY(entry.status());
    if (entry.value().name) simpleNames_.Erase(static_cast<size_t>(index));
    if (entry.value().value) simpleValues_.Erase(static_cast<size_t>(index));
    return {};
}

Status VariableDocument::SetSimpleName(int index, std::string_view text) {
    if (!HasIndex(simpleNames_, index)) return ListIndexFailure(index);
    simpleNames_.Set(static_cast<size_t>(index), text);
    return {};
}

Status VariableDocument::SetSimpleValue(int index, std::string_view text) {
    if (!HasIndex(simpleValues_, index)) return ListIndexFailure(index);
    simpleValues_.Set(static_cast<size_t>(index), text);
    return {};
}

Result<std::string> VariableDocument::SimpleName(int index) const {
    if (!HasIndex(simpleNames_, index)) return ListIndexFailure(index);
    return std::string(simpleNames_[static_cast<size_t>(index)]);
}

Result<std::string> VariableDocument::SimpleValue(int index) const {
    if (!HasIndex(simpleValues_, index)) return ListIndexFailure(index);
    return std::string(simpleValues_[static_cast<size_t>(index)]);
}

Status VariableDocument::CanCreateCollection() const {
    // Counts slots ever taken, not collections listed, so removing a collection makes no room for
    // another.
    if (NextSlot() >= MaxSlots) return Status::Fail(runtime::TooManyCollectionsMessage());
    return {};
}

Result<int> VariableDocument::CreateCollection(std::string name) {
    RUNTIME_TRY(CanCreateCollection());
    // Read before the push, which raises NextSlot; the number is the new slot's index.
    const int slot = NextSlot();
    slots_.push_back(col{std::move(name), {}, NewCollectionLastIndex});
    if (sharedOwner_) slots_.back().Values.Share(sharedOwner_, sharedBase_);
    order_.push_back(slot);
    return slot;
}

Status VariableDocument::CanRemoveCollection(int position) const {
    if (!HasIndex(order_, position)) return ListIndexFailure(position);
    return {};
}

Status VariableDocument::RemoveCollection(int position) {
    RUNTIME_TRY(CanRemoveCollection(position));
    // Later positions move down by one, but slot numbers stay valid because the slot table is
    // untouched.
    order_.erase(order_.begin() + position);
    return {};
}

Result<int> VariableDocument::SlotOf(int position) const {
    if (!HasIndex(order_, position)) return ListIndexFailure(position);
    return order_[static_cast<size_t>(position)];
}

// The position must be within the order list. With order 0, 2, position 1 gives the name of slot
// 2.
const std::string& VariableDocument::ChooserName(int position) const {
    return slots_[static_cast<size_t>(order_[static_cast<size_t>(position)])].Name;
}

Result<std::string> VariableDocument::Value(int slot, int k) const {
    if (!HasIndex(slots_, slot)) return ListIndexFailure(slot);
    if (k < 1 || k > MaxValues) return ListIndexFailure(k);
    return slots_[static_cast<size_t>(slot)].Value(k);
}

Status VariableDocument::SetValue(int slot, int k, std::string_view text) {
    if (!HasIndex(slots_, slot)) return ListIndexFailure(slot);
    if (k < 1 || k > MaxValues) return ListIndexFailure(k);
    auto& values = slots_[static_cast<size_t>(slot)].Values;
    const auto index = static_cast<size_t>(k - 1);
    if (index >= values.size()) {
        if (text.empty()) return {};  // an unset value already reads as empty
        // Setting value 5 where two are stored gives index 4, so the list grows to 5 first.
        values.Resize(index + 1);
    }
    values.Set(index, text);
    return {};
}

Status VariableDocument::SetLastIndex(int slot, int32_t n) {
    if (!HasIndex(slots_, slot)) return ListIndexFailure(slot);
    // A slot has room for 1000 values; a count at or below 0 leaves none, and
    // every LastIndex has a count, down to -2147483647 for -2147483648.
    if (n >= MaxValues) {
        // Widened before adding, so that n = 2147483647 reports 2147483648 instead of overflowing.
        return Status::Fail(runtime::ValueCountMessage(static_cast<int64_t>(n) + 1));
    }
    slots_[static_cast<size_t>(slot)].LastIndex = n;
    return {};
}

void VariableDocument::ReserveValues(int slot, int count) {
    // A count of 0 or less must stop here, as the cast below would make -1 enormous.
    if (!HasIndex(slots_, slot) || count <= 0) return;
    slots_[static_cast<size_t>(slot)].Values.Reserve(static_cast<size_t>(std::min(count, MaxValues)));
}

void VariableDocument::ShareText(std::shared_ptr<const void> owner, const char* base) {
    // Kept for CreateCollection, which shares the same buffer with slots added later; the loop
    // below covers those already present.
    sharedOwner_ = std::move(owner);
    sharedBase_ = base;
    simpleNames_.Share(sharedOwner_, base);
    simpleValues_.Share(sharedOwner_, base);
    for (col& c : slots_) c.Values.Share(sharedOwner_, base);
}

void VariableDocument::Clear() {
    simpleNames_.Clear();
    simpleValues_.Clear();
    slots_.clear();
    order_.clear();
    // Without this, collections created after a Clear would still be tied to the old buffer.
    sharedOwner_.reset();
    sharedBase_ = nullptr;
}

void VariableDocument::Swap(VariableDocument& other) noexcept { std::swap(*this, other); }

bool VariableDocument::operator==(const VariableDocument& other) const {
    // Whole slot tables are compared, so a removed collection's slot still counts even though the
    // order no longer lists it.
    return simpleNames_ == other.simpleNames_ && simpleValues_ == other.simpleValues_ && slots_ == other.slots_ &&
           order_ == other.order_;
}

}  // namespace document
