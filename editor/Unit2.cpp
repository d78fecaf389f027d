// The new-collection dialog's buttons.
#include "editor/Unit2.h"

#include <string>

#include "editor/Unit1.h"

using runtime::Status;

namespace {

// Collection names go into the file unescaped, so a name may not hold what
// would change how the file reads.
Status CheckCollectionName(const std::string& name) {
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
        case '=':
            return Status::Fail(std::string("Le caractère \"") + c +
                                "\" n'est pas permis dans un nom de collection : le nom est écrit tel quel "
                                "dans le fichier, où \"&\" et \"=\" séparent les variables, et le fichier "
                                "se relirait comme un autre document.");
        case '%':
        case '+':
            return Status::Fail(std::string("Le caractère \"") + c +
                                "\" n'est pas permis dans un nom de collection : le nom est écrit tel quel "
                                "dans le fichier, et l'animation Flash qui le charge y décode \"%\" et "
                                "\"+\", elle verrait un autre nom.");
        default:
            break;
        }
        // The C0 controls, DEL, and the five bytes Windows-1252 leaves to the
        // C1 controls.
        const bool control = code < 0x20 || code == 0x7F || code == 0x81 || code == 0x8D || code == 0x8F ||
                             code == 0x90 || code == 0x9D;
        if (control) {
            return Status::Fail("Le caractère de contrôle de code " + std::to_string(code) +
                                " n'est pas permis dans un nom de collection : le nom est écrit tel quel "
                                "dans le fichier, qui tient sur une seule ligne de texte.");
        }
    }
    return {};
}

}  // namespace

Status TForm2::Button1Click() {
    // Empty and duplicate names are accepted. A refused name leaves the
    // dialog open with its text, to be corrected.
    const std::string name = Edit1->Text();
    RUNTIME_TRY(CheckCollectionName(name));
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
