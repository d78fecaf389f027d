// What each rule refuses in a collection name: a file keeps every name it can
// read back; the dialog refuses also what a movie would read otherwise.
#include <gtest/gtest.h>

#include <string>

#include "document/collection_name.h"

namespace {

using document::CheckCollectionName;
using document::CollectionNameRule;

TEST(CollectionName, EachRuleRefusesItsCharactersWithItsMessage) {
    const std::string separator =
        "\" n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, où \"&\" et "
        "\"=\" séparent les variables, et le fichier se relirait comme un autre document.";
    const std::string decoded =
        "\" n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, et "
        "l'animation Flash qui le charge y décode \"%\" et \"+\", elle verrait un autre nom.";
    const auto control = [](int code) {
        return "Le caractère de contrôle de code " + std::to_string(code) +
               " n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, qui tient "
               "sur une seule ligne de texte.";
    };
    const struct {
        std::string name;
        std::string readable;  // the message, empty when accepted
        std::string typed;
    } rows[] = {
        {"ma liste \xE9t\xE9 \x80", "", ""},
        {"", "", ""},
        {"a&b", "Un nom de collection ne peut pas contenir '&'", "Le caractère \"&" + separator},
        {"a=b", "Un nom de collection ne peut pas contenir '='", "Le caractère \"=" + separator},
        {"a\rb", "Un nom de collection ne peut pas contenir de retour chariot (CR)", control(13)},
        {"a\x1A", "Un nom de collection ne peut pas contenir le caractère 0x1A", control(26)},
        {"50%", "", "Le caractère \"%" + decoded},
        {"a+b", "", "Le caractère \"+" + decoded},
        {"a\nb", "", control(10)},
        {std::string("a\0b", 3), "", control(0)},
        {"a\x7F", "", control(127)},
        {"a\x81", "", control(129)},
        {"a\x9D", "", control(157)},
        // The first refused character is the one named.
        {"a+b&c", "Un nom de collection ne peut pas contenir '&'", "Le caractère \"+" + decoded},
    };
    for (const auto& row : rows) {
        const auto readable = CheckCollectionName(row.name, CollectionNameRule::Readable);
        EXPECT_EQ(readable.ok() ? "" : readable.message(), row.readable) << row.name;
        const auto typed = CheckCollectionName(row.name, CollectionNameRule::Typed);
        EXPECT_EQ(typed.ok() ? "" : typed.message(), row.typed) << row.name;
    }
}

// A UTF-8 name is checked character by character: the bytes after the
// first of a character, 0x81 in "丁" (E4 B8 81), are no controls, while
// every C1 control is, named by its code point.
TEST(CollectionName, TheTypedRuleReadsAUtf8NameByCharacter) {
    const std::string control =
        " n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, qui tient sur "
        "une seule ligne de texte.";
    const struct {
        std::string name;
        std::string typed;  // the message, empty when accepted
    } rows[] = {
        {"\xE4\xB8\x81 \xC5\x81\xC3\xB3"
         "d\xC5\xBA \xF0\x9F\x98\x80",
         ""},
        {"a\xC2\x80", "Le caractère de contrôle de code 128" + control},
        {"a\xC2\x85", "Le caractère de contrôle de code 133" + control},
        {"\xC3\xA9\tb", "Le caractère de contrôle de code 9" + control},
        {"\xC3\xA9+b", CheckCollectionName("+", CollectionNameRule::Typed).message()},
    };
    for (const auto& row : rows) {
        const auto typed = CheckCollectionName(row.name, CollectionNameRule::Typed, document::TextEncoding::Utf8);
        EXPECT_EQ(typed.ok() ? "" : typed.message(), row.typed) << row.name;
    }
}

}  // namespace
