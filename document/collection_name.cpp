#include "document/collection_name.h"

#include <string>

namespace document {

using runtime::Status;

namespace {

Status CheckReadable(std::string_view name) {
    for (const char c : name) {
        switch (c) {
            case '&': return Status::Fail("Un nom de collection ne peut pas contenir '&'");
            case '=': return Status::Fail("Un nom de collection ne peut pas contenir '='");
            case '\r': return Status::Fail("Un nom de collection ne peut pas contenir de retour chariot (CR)");
            case '\x1A': return Status::Fail("Un nom de collection ne peut pas contenir le caractère 0x1A");
            default: break;
        }
    }
    return {};
}

Status CheckTyped(std::string_view name) {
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
            default: break;
        }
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

Status CheckCollectionName(std::string_view name, CollectionNameRule rule) {
    return rule == CollectionNameRule::Typed ? CheckTyped(name) : CheckReadable(name);
}

}  // namespace document
