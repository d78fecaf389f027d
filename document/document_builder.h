// How the readers fill a document: texts decoded where they lie in a shared
// buffer, lists sized at once and filled in place by several threads. None
// of this is an operation of the document the editor or a script edits; it
// is here, beside the document, for the readers alone.
#pragma once

#include <cstddef>
#include <memory>

#include "document/text_list.h"
#include "document/variable_document.h"

namespace document {

class DocumentBuilder {
public:
    explicit DocumentBuilder(VariableDocument& doc) : doc_(doc) {}

    VariableDocument& document() { return doc_; }

    // Gives an empty document the buffer the reader decodes texts into;
    // `owner` keeps it alive for the document and its copies.
    void ShareText(std::shared_ptr<const void> owner, const char* base) { doc_.ShareText(std::move(owner), base); }
    // Texts already decoded into that buffer, which stay as they are there.
    void AppendSimpleName(SharedText name) { doc_.simpleNames_.Append(name); }
    void AppendSimpleValue(SharedText value) { doc_.simpleValues_.Append(value); }
    // Appends the slot's next value (value Values.size() + 1); the slot
    // holds at most 1000.
    void AppendValue(int slot, SharedText value) { doc_.slots_[static_cast<size_t>(slot)].Values.Append(value); }

    // A line of simple variables only, read in parts at once: the two empty
    // lists made this long, then each text put in its place.
    void ResizeSimpleForPlacing(size_t names, size_t values) {
        doc_.simpleNames_.ResizeForPlacing(names);
        doc_.simpleValues_.ResizeForPlacing(values);
    }
    void PlaceSimpleName(size_t i, SharedText name) { doc_.simpleNames_.Place(i, name); }
    void PlaceSimpleValue(size_t i, SharedText value) { doc_.simpleValues_.Place(i, value); }
    // Once every name and value is placed, before the lists are used.
    void EndSimplePlacing() {
        doc_.simpleNames_.EndPlacing();
        doc_.simpleValues_.EndPlacing();
    }
    // A slot's values read in parts at once, as the simple lists above: its
    // empty list made this long, each value put in its place (value k at
    // k - 1), then ended before the list is used.
    void ResizeValuesForPlacing(int slot, size_t n) {
        doc_.slots_[static_cast<size_t>(slot)].Values.ResizeForPlacing(n);
    }
    void PlaceValue(int slot, size_t i, SharedText value) {
        doc_.slots_[static_cast<size_t>(slot)].Values.Place(i, value);
    }
    void EndValuesPlacing(int slot) { doc_.slots_[static_cast<size_t>(slot)].Values.EndPlacing(); }
    // Room for this many simple names and values, reserved at once.
    void ReserveSimple(size_t names, size_t values) {
        doc_.simpleNames_.Reserve(names);
        doc_.simpleValues_.Reserve(values);
    }
    // The lists of texts, for the reader's decoding where the texts lie: the
    // simple names and values, and one slot's values. A slot's list may be
    // used while the reader appends to a later slot's, once the slot table
    // has its room (ReserveSlots): it then never moves.
    template <class Fn>
    void ForSimpleLists(Fn fn) {
        fn(doc_.simpleNames_);
        fn(doc_.simpleValues_);
    }
    template <class Fn>
    void ForSlotValues(int slot, Fn fn) {
        fn(doc_.slots_[static_cast<size_t>(slot)].Values);
    }
    void ReserveSlots() { doc_.slots_.reserve(VariableDocument::MaxSlots); }

private:
    VariableDocument& doc_;
};

}  // namespace document
