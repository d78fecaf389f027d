// The main window's document, and the one way to change it. Every change of
// the document is made here and announced to the lists that show it (the
// simple names and values, the collection names and their slot numbers),
// row by row, as Qt's models announce theirs; the lists are views of it and
// hold no copy of their own. The handlers read the document freely and
// change it only through here.
//
// This is also where the document's text encoding lives: the file's
// encoding for the reader and the writer, and the conversion between the
// document's bytes and Qt's text that every control showing a document text
// is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "toolkit/ansi_text.h"
#include "toolkit/text_list_model.h"

class DocumentModel {
public:
    using Status = runtime::Status;
    template <class T>
    using Result = runtime::Result<T>;

    DocumentModel();
    ~DocumentModel();
    DocumentModel(const DocumentModel&) = delete;
    DocumentModel& operator=(const DocumentModel&) = delete;

    // The document as it stands, to read, compare or write; no copy.
    const document::VariableDocument& Content() const { return document_; }
    operator const document::VariableDocument&() const { return document_; }

    // --- reading (as VariableDocument reads) --------------------------------
    const document::TextList& SimpleNames() const { return document_.SimpleNames(); }
    const document::TextList& SimpleValues() const { return document_.SimpleValues(); }
    Result<std::string> SimpleName(int index) const { return document_.SimpleName(index); }
    Result<std::string> SimpleValue(int index) const { return document_.SimpleValue(index); }
    Result<int> SlotOf(int position) const { return document_.SlotOf(position); }
    const std::vector<int>& CollectionOrder() const { return document_.CollectionOrder(); }
    int CollectionCount() const { return document_.CollectionCount(); }
    int NextSlot() const { return document_.NextSlot(); }
    const std::string& ChooserName(int position) const { return document_.ChooserName(position); }
    const document::col& Slot(int slot) const { return document_.Slot(slot); }
    Result<std::string> Value(int slot, int k) const { return document_.Value(slot, k); }

    // --- changing, each change announced -------------------------------------
    // As VariableDocument's operations of the same names, which say how each
    // fails; a failed change changes nothing and announces nothing.
    void AddSimpleVariable(std::string_view name, std::string_view value);
    Status RemoveSimpleVariable(int index);
    Status SetSimpleName(int index, std::string_view text);
    Status SetSimpleValue(int index, std::string_view text);
    Result<int> CreateCollection(std::string name);
    Status RemoveCollection(int position);
    Status SetValue(int slot, int k, std::string_view text);
    Status SetLastIndex(int slot, int32_t n);

    // Replaces the document with the named file's, all or nothing: on a
    // failure the document, its encoding and its lists are as they were. A
    // UTF-8 file (by its byte-order mark, or by texts that hold bytes above
    // 0x7F and are all UTF-8) and a UTF-16 file (by its mark) give a
    // document in UTF-8, every other file one in Windows-1252; the lists then read in that encoding, and the
    // owner hands the new Conversion to its fields.
    Status Open(const std::string& fileName);
    // Writes the document to the named file in its encoding: the
    // Windows-1252 form, or the UTF-8 form with every name escaped and no
    // byte-order mark.
    Status Save(const std::string& fileName) const;

    // --- what the controls are given ------------------------------------------
    // The encoding of the document's texts: Windows-1252 for a new
    // document, the file's after an open.
    document::TextEncoding Encoding() const { return encoding_; }
    // How the document's texts read as Qt text, in that encoding.
    const toolkit::TextConversion& Conversion() const { return conversion_; }
    // The document's lists as list models: the simple names and values (a
    // row of either may be replaced through its model), the collection
    // names in collection order and their slot numbers in decimal.
    toolkit::TextListModel* SimpleNamesList() const { return simpleNames_.model.get(); }
    toolkit::TextListModel* SimpleValuesList() const { return simpleValues_.model.get(); }
    toolkit::TextListModel* CollectionNamesList() const { return collectionNames_.model.get(); }
    toolkit::TextListModel* SlotNumbersList() const { return slotNumbers_.model.get(); }

private:
    // One list of the document as a source of texts for its model.
    class Source;
    struct List {
        std::unique_ptr<Source> source;
        std::unique_ptr<toolkit::TextListModel> model;
    };
    List MakeList(int (*count)(const document::VariableDocument&),
                  std::string (*text)(const document::VariableDocument&, int),
                  Status (*set)(DocumentModel&, int, std::string_view) = nullptr);

    document::VariableDocument document_;
    document::TextEncoding encoding_ = document::TextEncoding::Windows1252;
    toolkit::TextConversion conversion_{toolkit::TextConversion::Encoding::Windows1252};
    List simpleNames_;
    List simpleValues_;
    List collectionNames_;
    List slotNumbers_;
};

bool operator==(const DocumentModel& a, const document::VariableDocument& b);
