/*
 * Keeps four list models in step with one document. Each model reads its rows through a source,
 * which asks the document afresh on each call. A change that adds or removes rows is checked
 * first, then made between the begin and end calls of the lists it touches, so that no view finds
 * rows and document at odds. A replaced text is announced after it is stored. Opening a file swaps
 * in a whole new document under a reset of the four lists.
 */
#include "editor/document_model.h"

#include <utility>

#include "document/text_encoding.h"
#include "document/variables_file.h"

using document::VariableDocument;
using runtime::Status;

// Adapts plain functions to the interface the list models read. The functions capture nothing and
// are handed the document at each call, so a source stays good after Open has swapped the contents
// of document_.
class DocumentModel::Source final : public toolkit::TextSource {
public:
    using CountFn = int (*)(const VariableDocument&);
    using TextFn = std::string (*)(const VariableDocument&, int);
    using SetFn = Status (*)(DocumentModel&, int, std::string_view);

    Source(DocumentModel& owner, CountFn count, TextFn text, SetFn set)
        : owner_(owner), count_(count), text_(text), set_(set) {}
    int Count() const override { return count_(owner_.document_); }
    std::string Text(int row) const override { return text_(owner_.document_, row); }
    Status SetText(int row, std::string_view text) override {
        // A list made without a set function, as the two collection lists are, leaves the answer
        // to the base class.
        return set_ ? set_(owner_, row, text) : toolkit::TextSource::SetText(row, text);
    }

private:
    // A reference is enough: the owner holds this source and can't be copied.
    DocumentModel& owner_;
    CountFn count_;
    TextFn text_;
    SetFn set_;
};

// The model refers to the source, which therefore lives on the heap: its address stays the same
// when the List is moved into its member.
DocumentModel::List DocumentModel::MakeList(Source::CountFn count, Source::TextFn text, Source::SetFn set) {
    List list;
    list.source = std::make_unique<Source>(*this, count, text, set);
    list.model = std::make_unique<toolkit::TextListModel>(*list.source, conversion_);
    return list;
}

DocumentModel::DocumentModel() {
    simpleNames_ = MakeList(
        [](const VariableDocument& d) { return static_cast<int>(d.SimpleNames().size()); },
        [](const VariableDocument& d, int row) { return std::string(d.SimpleNames()[static_cast<size_t>(row)]); },
        [](DocumentModel& m, int row, std::string_view text) { return m.SetSimpleName(row, text); });
    simpleValues_ = MakeList(
        [](const VariableDocument& d) { return static_cast<int>(d.SimpleValues().size()); },
        [](const VariableDocument& d, int row) { return std::string(d.SimpleValues()[static_cast<size_t>(row)]); },
        [](DocumentModel& m, int row, std::string_view text) { return m.SetSimpleValue(row, text); });
    collectionNames_ = MakeList([](const VariableDocument& d) { return d.CollectionCount(); },
                                [](const VariableDocument& d, int row) { return d.ChooserName(row); });
    slotNumbers_ = MakeList([](const VariableDocument& d) { return d.CollectionCount(); },
                            [](const VariableDocument& d, int row) {
                                // The slot number is not the row: with a collection order of 0, 2,
                                // row 1 shows "2".
                                return std::to_string(d.CollectionOrder()[static_cast<size_t>(row)]);
                            });
}

// Defined here, where Source is complete, because the unique_ptr members must be able to delete
// it.
DocumentModel::~DocumentModel() = default;

void DocumentModel::AddSimpleVariable(std::string_view name, std::string_view value) {
    // The two lists may differ in length after a read: each grows at its own
    // end.
    const int names = static_cast<int>(document_.SimpleNames().size());
    const int values = static_cast<int>(document_.SimpleValues().size());
    // With three names and two values, the new name is announced at row 3 and the new value at row
    // 2.
    simpleNames_.model->BeginInsert(names, names);
    simpleValues_.model->BeginInsert(values, values);
    document_.AddSimpleVariable(name, value);
    simpleValues_.model->EndInsert();
    simpleNames_.model->EndInsert();
}

Status DocumentModel::RemoveSimpleVariable(int index) {
    // After a read either list may lack the entry: each list that holds it
    // loses it, and only that list's removal is announced.
    const runtime::Result<VariableDocument::SimpleEntry> entry = document_.SimpleEntryAt(index);
    // A bad index returns here, before any list has begun a removal.
    RUNTIME_TRY(entry.status());
    if (entry.value().name) simpleNames_.model->BeginRemove(index, index);
    if (entry.value().value) simpleValues_.model->BeginRemove(index, index);
    // The status is kept, not returned at once, so that each removal begun above is also ended.
    // The entry was looked up beforehand, since afterwards the index no longer stands for it.
    const Status removed = document_.RemoveSimpleVariable(index);
    if (entry.value().value) simpleValues_.model->EndRemove();
    if (entry.value().name) simpleNames_.model->EndRemove();
    return removed;
}

Status DocumentModel::SetSimpleName(int index, std::string_view text) {
    RUNTIME_TRY(document_.SetSimpleName(index, text));
    // Reached only once the text is stored; the number of rows is unchanged, so no begin and end
    // pair is needed.
    simpleNames_.model->Changed(index);
    return {};
}

Status DocumentModel::SetSimpleValue(int index, std::string_view text) {
    RUNTIME_TRY(document_.SetSimpleValue(index, text));
    simpleValues_.model->Changed(index);
    return {};
}

runtime::Result<int> DocumentModel::CreateCollection(std::string name) {
    // Asked before any announcement, because a begun insertion must be followed by a real new row.
    RUNTIME_TRY(document_.CanCreateCollection());
    // A new collection goes last: with two present, it takes row 2. The slot returned is a
    // separate number.
    const int position = document_.CollectionCount();
    collectionNames_.model->BeginInsert(position, position);
    slotNumbers_.model->BeginInsert(position, position);
    runtime::Result<int> slot = document_.CreateCollection(std::move(name));
    slotNumbers_.model->EndInsert();
    collectionNames_.model->EndInsert();
    return slot;
}

Status DocumentModel::RemoveCollection(int position) {
    RUNTIME_TRY(document_.CanRemoveCollection(position));
    collectionNames_.model->BeginRemove(position, position);
    slotNumbers_.model->BeginRemove(position, position);
    const Status removed = document_.RemoveCollection(position);
    slotNumbers_.model->EndRemove();
    collectionNames_.model->EndRemove();
    return removed;
}

// No list shows a collection's values or count.
Status DocumentModel::SetValue(int slot, int k, std::string_view text) { return document_.SetValue(slot, k, text); }

Status DocumentModel::SetLastIndex(int slot, int32_t n) { return document_.SetLastIndex(slot, n); }

namespace {

toolkit::TextConversion ConversionOf(document::TextEncoding encoding) {
    using Encoding = toolkit::TextConversion::Encoding;
    return toolkit::TextConversion(encoding == document::TextEncoding::Utf8 ? Encoding::Utf8 : Encoding::Windows1252);
}

}  // namespace

Status DocumentModel::Open(const std::string& fileName) {
    VariableDocument fresh;
    // Reading goes into a separate document, so a failure returns with the current one untouched.
    const runtime::Result<document::TextEncoding> encoding = document::OpenVariablesFileInItsEncoding(fresh, fileName);
    RUNTIME_TRY(encoding.status());
    const List* lists[] = {&simpleNames_, &simpleValues_, &collectionNames_, &slotNumbers_};
    for (const List* list : lists) list->model->BeginReset();
    document_.Swap(fresh);
    for (const List* list : lists) list->model->EndReset();
    // `fresh`, now the document that was, goes once the lists no longer
    // show it. Its saves keep the encoding the file's texts were read in.
    encoding_ = encoding.value();
    // Changed together with encoding_, so that what the controls show and what Save writes follow
    // the same encoding.
    conversion_ = ConversionOf(encoding_);
    for (const List* list : lists) list->model->SetConversion(conversion_);
    return {};
}

Status DocumentModel::Save(const std::string& fileName) const {
    return document::SaveVariablesFile(document_, fileName, encoding_);
}

// Compares contents alone; encoding_ takes no part.
bool operator==(const DocumentModel& a, const VariableDocument& b) { return a.Content() == b; }
