// The document the user edits: simple variables (two parallel lists of texts)
// and collections (named, numbered series of values kept in slots).
//
// Texts are Windows-1252 bytes. A slot number is an index 0..999 into the slot
// table; the collection order lists the slot numbers of the listed
// collections, position p of the chooser being position p of the order.
// Slots are used at most once per document: removing a collection keeps its
// slot, and only Clear gives the slots back.
//
// Storage grows with use: an empty document holds no slot and no value, and a
// slot holds only the values that were ever set. A document read from a file
// keeps its texts in the one buffer they were decoded into (see TextList), so
// its memory is about the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/text_list.h"
#include "runtime/status.h"

namespace document {

using runtime::Result;
using runtime::Status;

// One collection slot.
struct col {
    std::string Name;
    // Values[k - 1] is value k; values never set are not stored and read as
    // empty.
    TextList Values;
    // Position of the last value in use, counting from 0: the collection holds
    // values 1..LastIndex+1. Values above stay in the slot but are not part
    // of the collection.
    int32_t LastIndex = 0;

    // Value k (1-based); empty when never set.
    std::string_view ValueText(int k) const;
    std::string Value(int k) const { return std::string(ValueText(k)); }

    // Equal when name, LastIndex and every value read the same.
    bool operator==(const col& other) const;
};

class VariableDocument {
public:
    static constexpr int MaxSlots = 1000;
    static constexpr int MaxValues = 1000;
    // LastIndex of a new collection: it holds 101 values.
    static constexpr int32_t NewCollectionLastIndex = 100;

    // --- simple variables --------------------------------------------------
    const TextList& SimpleNames() const { return simpleNames_; }
    const TextList& SimpleValues() const { return simpleValues_; }

    // Appends the name to the simple names and the value to the simple values.
    void AddSimpleVariable(std::string_view name, std::string_view value);
    // Which of the two lists hold entry `index`: after a read a name may
    // have no value ("a=b=c": "b"), and a value no name.
    struct SimpleEntry {
        bool name = false;
        bool value = false;
    };
    // What RemoveSimpleVariable(index) removes, without changing anything;
    // the list-index failure when neither list has such an entry.
    Result<SimpleEntry> SimpleEntryAt(int index) const;
    // Removes entry `index` from each list that holds it (see SimpleEntryAt),
    // so that a name without a value can be removed like any other. Fails
    // with the list-index message when neither list has such an entry, and
    // then changes nothing.
    Status RemoveSimpleVariable(int index);
    // Replace one entry; fail with the list-index message on a bad index.
    Status SetSimpleName(int index, std::string_view text);
    Status SetSimpleValue(int index, std::string_view text);
    // Read one entry; fail with the list-index message on a bad index.
    Result<std::string> SimpleName(int index) const;
    Result<std::string> SimpleValue(int index) const;

    // Appends to one list only, as the reader finds them.
    void AppendSimpleName(std::string_view name) { simpleNames_.Append(name); }
    void AppendSimpleValue(std::string_view value) { simpleValues_.Append(value); }

    // --- collections -------------------------------------------------------
    // Takes slot NextSlot with the given name (any text) and LastIndex 100,
    // appends it to the collection order and returns its slot number. Fails
    // with "Trop de collections (1000 au plus)" when every slot is used, and
    // then changes nothing.
    Result<int> CreateCollection(std::string name);
    // The failure CreateCollection would give now, or nothing.
    Status CanCreateCollection() const;
    // Removes entry `position` of the collection order; its slot stays used.
    Status RemoveCollection(int position);
    // The failure RemoveCollection(position) would give, or nothing.
    Status CanRemoveCollection(int position) const;
    // The slot number at `position` of the collection order.
    Result<int> SlotOf(int position) const;

    const std::vector<int>& CollectionOrder() const { return order_; }
    int CollectionCount() const { return static_cast<int>(order_.size()); }
    int NextSlot() const { return static_cast<int>(slots_.size()); }
    // The chooser's name at `position`: the Name of its slot.
    const std::string& ChooserName(int position) const;

    // Slot `slot` (0..NextSlot-1).
    const col& Slot(int slot) const { return slots_[static_cast<size_t>(slot)]; }
    // Value k (1..1000) of a slot; fails with the list-index message when the
    // slot is not in use or k is out of 1..1000.
    Result<std::string> Value(int slot, int k) const;
    Status SetValue(int slot, int k, std::string_view text);
    // Fails with "Nombre de valeurs hors limites (n+1)" when the count n+1 is
    // above 1000. Any lower LastIndex is held, -2147483648 (the count
    // -2147483647) included.
    Status SetLastIndex(int slot, int32_t n);
    // Makes room for `count` values (at most 1000) in a slot in use, so that
    // setting values 1..count one by one allocates once: a hint, nothing is
    // stored.
    void ReserveValues(int slot, int count);

    // Empties every list, gives back every slot, NextSlot and CollectionCount
    // become 0.
    void Clear();
    void Swap(VariableDocument& other) noexcept;

    // Same texts, slots and order, however they are stored.
    bool operator==(const VariableDocument& other) const;

private:
    // The readers fill a document through DocumentBuilder
    // (document/document_builder.h), which reaches the lists directly.
    friend class DocumentBuilder;
    void ShareText(std::shared_ptr<const void> owner, const char* base);

    TextList simpleNames_;
    TextList simpleValues_;
    std::vector<col> slots_;  // slots 0..NextSlot-1, all used
    std::vector<int> order_;
    std::shared_ptr<const void> sharedOwner_;
    const char* sharedBase_ = nullptr;
};

}  // namespace document
