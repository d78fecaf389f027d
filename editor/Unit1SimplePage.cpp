// The "Variables simples" page: a list of names, the selected name in Edit1
// and its value in Memo1; every keystroke goes straight into the document.
#include "editor/Unit1.h"

using runtime::Status;

Status TForm1::BitBtn1Click() {
    // The selection does not move: the new entry is edited once clicked.
    Document.AddSimpleVariable("Nouvelle_Variable", "");
    return {};
}

Status TForm1::BitBtn2Click() {
    // With nothing selected, each field that was not empty fails on its way
    // to empty: Edit1's failure is shown and this goes on, Memo1's ends it.
    Edit1->SetText("");
    const Status emptied = Memo1->SetText("");
    const int index = ListBox1->ItemIndex();
    if (index < 0) return emptied;
    // A name read without a value fails on Memo1's way to empty; it is
    // removed all the same, so that the document can be saved again.
    RUNTIME_TRY(Document.RemoveSimpleVariable(index));  // leaves nothing selected
    return emptied;
}

Status TForm1::ListBox1Click() {
    const int index = ListBox1->ItemIndex();
    runtime::Result<std::string> name = Document.SimpleName(index);
    if (!name.ok()) return name.status();
    Edit1->SetText(name.value());
    runtime::Result<std::string> value = Document.SimpleValue(index);
    if (!value.ok()) return value.status();
    return Memo1->SetText(value.value());
}

Status TForm1::ListBox1DblClick() { return ListBox1Click(); }

Status TForm1::Edit1Change() {
    const int index = ListBox1->ItemIndex();
    return Document.SetSimpleName(index, Edit1->Text());
}

Status TForm1::Memo1Change() {
    const int index = ListBox1->ItemIndex();
    return Document.SetSimpleValue(index, Memo1->Text());
}
