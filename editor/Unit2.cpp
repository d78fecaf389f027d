// The new-collection dialog's buttons.
#include "editor/Unit2.h"

#include <string>

#include "document/collection_name.h"
#include "editor/Unit1.h"

using runtime::Status;

Status TForm2::Button1Click() {
    // Empty and duplicate names are accepted. A refused name leaves the
    // dialog open with its text, to be corrected.
    const std::string name = Edit1->Text();
    // Only what a movie reads back as the same one line and the same name.
    RUNTIME_TRY(document::CheckCollectionName(name, document::CollectionNameRule::Typed, Form1->Document.Encoding()));
    // At the end of the chooser, not chosen.
    RUNTIME_TRY(Form1->Document.CreateCollection(name).status());
    Hide();
    return {};
}

void TForm2::ShowEmpty() {
    Edit1->SetText("");
    Show();
}

Status TForm2::Button2Click() {
    Hide();
    return {};
}
