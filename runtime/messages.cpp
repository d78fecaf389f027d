/*
 * Builds the French error texts as UTF-8 strings, each from its arguments alone, with no shared
 * state or order of calls. The folder refusals start from the text for code 5, so a change to that
 * wording reaches them too. Document text comes in two ways: one message converts it from
 * Windows-1252, while the quoting function at the end takes raw bytes and escapes what cannot be
 * shown.
 */
#include "runtime/messages.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/codepage.h"

namespace runtime {

std::string ListIndexMessage(int64_t index) { return "Index de liste hors limites (" + std::to_string(index) + ")"; }

std::string InvalidIntegerMessage(std::string_view text) {
    // Appended in turn rather than as "'" + text + "...": GCC 12's -Wrestrict
    // sees an overlapping memcpy in the inlined operator+ at -O2 and above,
    // which cannot happen (a false positive, fixed in later versions).
    std::string message = "'";
    message += Windows1252ToUtf8(text);
    message += "' n'est pas une valeur entière correcte";
    return message;
}

// Codes without a case keep their number: a sharing violation, 32, gives "Erreur E/S 32".
std::string IoMessage(int code) {
    switch (code) {
        case 2: return "Fichier introuvable";
        case 3: return "Nom de fichier incorrect";
        case 4: return "Trop de fichiers ouverts";
        case 5: return "Accès au fichier refusé";
        default: return "Erreur E/S " + std::to_string(code);
    }
}

std::string SharedFolderMessage() {
    return IoMessage(5) + " : dans ce dossier partagé, seul le propriétaire du fichier peut le remplacer";
}

std::string SharedFolderWriteMessage() {
    return IoMessage(5) + " : dans ce dossier partagé, seul le propriétaire du fichier peut y écrire";
}

std::string FolderClosedMessage() {
    return IoMessage(5) + " : le dossier ne permet pas d'y créer le fichier qui remplace l'ancien";
}

std::string ValueCountMessage(int64_t count) {
    return "Nombre de valeurs hors limites (" + std::to_string(count) + ")";
}

std::string TooManyCollectionsMessage() { return "Trop de collections (1000 au plus)"; }

std::string NotUtf8Message(std::string_view what, unsigned char byte) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", byte);
    return std::string(what) + " n'est pas du texte UTF-8 (octet " + code + ")";
}
std::string OutOfMemoryMessage() { return "Mémoire insuffisante"; }

// The shortcut may compare bytes with `limit` because each ASCII character is one byte.
std::string QuotedText(std::string_view bytes, size_t limit) {
    // Printable ASCII, most names, is quoted as it is.
    if (bytes.size() <= limit &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return std::string(bytes);
    }
    std::string out;
    const auto escape = [&out](std::string_view raw) {
        // Unsigned, so that byte 0xFF prints as "%FF", which with its terminator fills `code`
        // exactly; a negative char would widen to more digits.
        for (const unsigned char c : raw) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        }
    };
    size_t characters = 0;
    for (size_t i = 0; i < bytes.size();) {
        // Tested only while bytes remain, so a text of exactly `limit` characters gets no "…".
        if (characters++ == limit) return out + "…";
        const Utf8Character c = DecodeUtf8(bytes, i);
        // An undecodable byte counts as one character and moves the loop on by one.
        const size_t length = c.length == 0 ? 1 : c.length;
        const char32_t cp = c.code_point;
        if (c.length == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFEFF) {
            escape(bytes.substr(i, length));
        } else {
            out.append(bytes.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace runtime
