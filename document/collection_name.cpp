/*
 * Checks a collection name against one of two rules and fails with a French message on the first
 * character refused. CheckCollectionName picks the check: the readable one scans bytes and ignores
 * the encoding, while the typed one decodes characters, since its control codes differ between
 * encodings. The typed rule refuses all that the readable one does, CR and 0x1A falling among its
 * controls. An empty name passes both.
 */
#include "document/collection_name.h"

#include <string>

#include "runtime/codepage.h"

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

Status CheckTyped(std::string_view name, TextEncoding encoding) {
    for (size_t i = 0; i < name.size();) {
        // The cast keeps a byte such as 0xE9 at 233; where char is signed it would otherwise
        // become a huge code.
        char32_t code = static_cast<unsigned char>(name[i]);
        size_t length = 1;
        if (encoding == TextEncoding::Utf8 && code >= 0x80) {
            const runtime::Utf8Character character = runtime::DecodeUtf8(name, i);
            // When no character is decoded, the byte stands as its own code with length 1, so the
            // loop still advances. A lone 0x85 is then refused as a control.
            if (character.length > 0) {
                code = character.code_point;
                length = character.length;
            }
        }
        i += length;
        // Codes from 0x80 up become '\0', which matches no case. Plain narrowing would turn U+0126
        // into 0x26, "&", and refuse a valid letter.
        const char c = code < 0x80 ? static_cast<char>(code) : '\0';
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
        // The same number differs by encoding: 0x85 is an ellipsis in Windows-1252 and passes,
        // while U+0085 in UTF-8 is a control and fails.
        const bool c1 = encoding == TextEncoding::Utf8
                            ? code >= 0x80 && code <= 0x9F
                            : code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
        const bool control = code < 0x20 || code == 0x7F || c1;
        if (control) {
            // The code is shown in decimal, so a tab is reported as 9.
            return Status::Fail("Le caractère de contrôle de code " + std::to_string(static_cast<unsigned>(code)) +
                                " n'est pas permis dans un nom de collection : le nom est écrit tel quel "
                                "dans le fichier, qui tient sur une seule ligne de texte.");
        }
    }
    return {};
}

}  // namespace

Status CheckCollectionName(std::string_view name, CollectionNameRule rule, TextEncoding encoding) {
    // What the readable rule refuses is ASCII, the same bytes in either
    // encoding.
    return rule == CollectionNameRule::Typed ? CheckTyped(name, encoding) : CheckReadable(name);
}

}  // namespace document
