// convert: the editor's Windows-1252 file and the UTF-8 form, each into the
// other, losing nothing; refusals leave the output as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "runtime/codepage.h"
#include "tests/utf16_testing.h"

namespace {

using cli::testing::ReadFile;
using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;
using Json = nlohmann::ordered_json;

// Tests spell their texts in Windows-1252 bytes, while the JSON given to build and printed by dump
// is UTF-8. The byte 0xE9, for example, becomes the two bytes 0xC3 0xA9.
std::string Utf8(const std::string& windows1252) { return runtime::Windows1252ToUtf8(windows1252); }

// Every character of the code page in every kind of text: bytes 0x00..0xFF
// in simple names and values and in collection values, and in a collection
// name all but the four the editor's form cannot hold there.
Json EveryCharacter() {
    std::string all;
    // The counter is an int so that it can pass 255 and end the loop. The first byte is NUL, which
    // std::string holds like any other, so `all` is 256 bytes long.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string name = all;
    // The Windows-1252 form writes a collection name raw, so a '&' or '=' in it would read as a
    // separator and a CR as the end of the line. 252 characters remain.
    std::erase_if(name, [](char c) { return c == '&' || c == '=' || c == '\r' || c == '\x1A'; });
    Json values = Json::array();
    for (int b = 0; b < 256; ++b) values.push_back(Utf8(std::string(1, static_cast<char>(b))));
    // lastIndex is the number of values less one: 255 for the 256 values, -1 for the empty
    // collection. "volumemax" is a simple name that would read as a collection header if its
    // ending were written plainly. Each text holding every byte is a simple name or value in its
    // own right, next to ordinary ones.
    return Json{{"collections",
                 {Json{{"name", Utf8(name)}, {"lastIndex", 255}, {"values", values}},
                  Json{{"name", "ma liste+%"}, {"lastIndex", -1}, {"values", Json::array()}}}},
                {"simpleNames", {Utf8(all), "volumemax", "titre"}},
                {"simpleValues", {Utf8(all), "2", "Bonjour à tous\r\n€"}}};
}

// The chain is build, convert to UTF-8, dump, convert back. The dump shows that the UTF-8 file
// still holds the starting document; the last step shows that the way back gives the editor's file
// again.
TEST(Convert, BothWaysLoseNothingOnWindows1252Text) {
    TempFolder folder;
    const Json document = EveryCharacter();
    // The "-" makes build take the JSON from standard input. Nothing below means anything without
    // this file, hence ASSERT.
    ASSERT_EQ(RunCli({"build", "-", (folder / "editor.flv").string()}, document.dump()).exitCode, 0);
    const std::string editorFile = ReadFile(folder / "editor.flv");

    const auto toUtf8 = RunCli({"convert", "--utf8", (folder / "editor.flv").string(), (folder / "utf8.flv").string()});
    ASSERT_EQ(toUtf8.exitCode, 0) << toUtf8;
    EXPECT_EQ(toUtf8.out, "");
    const auto dumped = RunCli({"dump", "--utf8", (folder / "utf8.flv").string()});
    ASSERT_EQ(dumped.exitCode, 0) << dumped;
    // Parsing first leaves JSON spelling out of the comparison. ordered_json keeps its keys in
    // order and compares them in order, so the keys in EveryCharacter must stand as dump prints
    // them.
    EXPECT_EQ(Json::parse(dumped.out), document);

    const auto back = RunCli({"convert", "--cp1252", (folder / "utf8.flv").string(), (folder / "back.flv").string()});
    ASSERT_EQ(back.exitCode, 0) << back;
    // Equality byte for byte can be asked because build and convert write the same canonical form.
    EXPECT_EQ(ReadFile(folder / "back.flv"), editorFile);
}

// With one path for both, the input has to be read whole before the output is truncated; otherwise
// the text would be lost.
TEST(Convert, TheInputMayBeTheOutput) {
    TempFolder folder;
    const std::string file = (folder / "f.flv").string();
    // A \x escape takes every hex digit that follows: "\xE9g" works because g is not one, but a
    // letter from a to f there would need the literal split. The collection name goes from the raw
    // byte 0xE9 to %C3%A9, since only the UTF-8 form escapes it.
    WriteFile(file, "l\xE9gumesmax=1&l\xE9gumes1=chou&titre=Bonjour%20%E0%20tous");
    ASSERT_EQ(RunCli({"convert", "--utf8", file, file}).exitCode, 0);
    EXPECT_EQ(ReadFile(file), "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou&titre=Bonjour%20%C3%A0%20tous");
    // The option comes last here, after both paths, and must still be taken as an option.
    ASSERT_EQ(RunCli({"convert", file, file, "--cp1252"}).exitCode, 0);
    EXPECT_EQ(ReadFile(file), "l\xE9gumesmax=1&l\xE9gumes1=chou&titre=Bonjour%20%E0%20tous");
}

TEST(Convert, ReadsStandardInputAsDash) {
    TempFolder folder;
    const std::string out = (folder / "out.flv").string();
    // The CR ends the variables, so "z=1" on the second line does not reach the output.
    const auto run = RunCli({"convert", "--utf8", "-", out}, "l\xE9gumesmax=1&l\xE9gumes1=chou\r\nz=1");
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(ReadFile(out), "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou");
    // This run writes over the output of the first, so a leftover of the longer text would show in
    // the comparison.
    const auto back = RunCli({"convert", "--cp1252", "-", out}, "titre=Bonjour%20%C3%A0%20tous");
    ASSERT_EQ(back.exitCode, 0) << back;
    EXPECT_EQ(ReadFile(out), "titre=Bonjour%20%E0%20tous");
}

// A line of simple variables in pairs goes into UTF-8 straight, without a
// document: as the document read from it writes, which a "&" at the end
// (one more value, without a name) makes convert read and write instead.
TEST(Convert, PairsIntoUtf8AreWrittenAsTheirDocumentIs) {
    std::string every;  // every byte, escaped and raw where a text holds it
    for (int b = 0; b < 256; ++b) {
        // Room for '%', two hex digits and the closing NUL.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", b);
        every += escape;
        // A raw '%' would start an escape, so it appears only as %25. The other four would split
        // the pairs or end the text.
        if (b != '&' && b != '=' && b != '%' && b != '\r' && b != 0x1A) every += static_cast<char>(b);
    }
    std::string many;  // parts enough for the threads
    // Grows past 10 MiB. Each piece ends in '&', so the row adds "fin=1" to finish on a whole
    // pair.
    for (int i = 0; many.size() < (size_t{10} << 20); ++i) many += "n" + std::to_string(i) + "=v%E9+%6Dax&";
    // In the first row "ma%78" and "%6Dax" both decode to "max" and come out as "ma%78", since a
    // plain "max" would open a collection; the value "max" and the name "aMAX" need no such
    // escape. In the second, %80 and the raw byte 0x80 both give the euro sign, %E2%82%AC; '+' is
    // a plain plus and becomes %2B; 0x9D, which has no character of its own, becomes U+009D,
    // %C2%9D.
    const struct {
        std::string name;
        std::string line;
        std::string utf8;  // what it is in the UTF-8 form; empty: not written here
    } rows[] = {
        {"names_whose_text_ends_in_max", "ma%78=max&%6Dax=1&aMAX=%00&=", "ma%78=max&ma%78=1&aMAX=%00&="},
        {"characters_of_one_two_and_three_bytes", "t=a b%E9\xE9%80\x80+&%9D=%2b",
         "t=a%20b%C3%A9%C3%A9%E2%82%AC%E2%82%AC%2B&%C2%9D=%2B"},
        {"every_byte", every + "=" + every, ""},
        {"many_pairs", many + "fin=1", ""},
    };
    for (const auto& row : rows) {
        TempFolder folder;
        std::string out[2];
        for (const bool viaDocument : {false, true}) {
            WriteFile(folder / "in.flv", row.line + (viaDocument ? "&" : ""));
            const auto run = RunCli({"convert", "--utf8", (folder / "in.flv").string(), (folder / "out.flv").string()});
            ASSERT_EQ(run.exitCode, 0) << row.name << run;
            EXPECT_EQ(run.err, "") << row.name;
            // The bool serves as index: out[0] is the straight way, out[1] the way through a
            // document.
            out[viaDocument] = ReadFile(folder / "out.flv");
        }
        // EXPECT_TRUE rather than EXPECT_EQ, so that a failure prints the row's name and not two
        // texts of over 10 MiB.
        EXPECT_TRUE(out[0] == out[1]) << row.name;
        if (!row.utf8.empty()) {
            EXPECT_EQ(out[0], row.utf8) << row.name;
        }
    }
}

struct RefusalRow {
    std::string name;
    std::string option;
    std::string input;  // the input file's bytes; empty: no input file
    // Without its last newline, which the test adds. Where the input is recognised as UTF-8, the
    // line saying so comes first and the refusal second.
    std::string message;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the row type.
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class ConvertRefusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ConvertRefusals, SayWhyAndLeaveTheOutputAsItWas) {
    const RefusalRow& row = GetParam();
    // Each round has a fresh folder, so the second cannot find the first one's output.
    for (const bool outputExists : {true, false}) {
        TempFolder folder;
        if (!row.input.empty()) WriteFile(folder / "in.flv", row.input);
        const std::string before = "ancien=contenu&garde=%E0";
        if (outputExists) WriteFile(folder / "out.flv", before);
        const auto run = RunCli({"convert", row.option, (folder / "in.flv").string(), (folder / "out.flv").string()});
        EXPECT_EQ(run.exitCode, 1) << run;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.message + "\n");
        if (outputExists) {
            EXPECT_EQ(ReadFile(folder / "out.flv"), before);
        } else {
            // A refused conversion must not leave even an empty file behind.
            EXPECT_FALSE(std::filesystem::exists(folder / "out.flv"));
        }
    }
}

// "a=b=c" has two names but one value, so index 1 is out of range. The cut UTF-16 text needs its
// explicit length 7 because it holds NULs: the mark takes bytes 0 and 1, "t" 2 and 3, "=" 4 and 5,
// and "x" stands alone at 6. U+0080 is refused because the byte 0x80 means the euro sign in
// Windows-1252. In the collection value row c1 is a euro sign and passes, so the message must name
// c2. Row names become test names: letters, digits and underscores, no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Files, ConvertRefusals,
    ::testing::Values(
        RefusalRow{"character_outside_the_code_page_in_a_simple_value", "--cp1252", "a=1&titre=%E6%97%A5%E6%9C%AC",
                   "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n"
                   "Le caractère « 日 » (U+65E5) de la valeur de « titre » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"character_outside_the_code_page_in_a_simple_name", "--cp1252", "%F0%9F%98%80=1",
                   "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n"
                   "Le caractère « 😀 » (U+1F600) du nom « 😀 » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"character_outside_the_code_page_in_a_collection_name", "--cp1252", "%C4%80max=0",
                   "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n"
                   "Le caractère « Ā » (U+0100) du nom de collection « Ā » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"character_outside_the_code_page_in_a_collection_value", "--cp1252",
                   "cmax=2&c1=%E2%82%AC&c2=%E2%82%AD",
                   "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n"
                   "Le caractère « ₭ » (U+20AD) de la valeur de « c2 » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"a_control_is_named_by_its_code", "--cp1252", "a=%C2%80",
                   "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n"
                   "Le caractère U+0080 de la valeur de « a » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"collection_name_the_editors_form_cannot_hold", "--cp1252", "a%26bmax=0&t=%C3%A9",
                   "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n"
                   "Un nom de collection ne peut pas contenir '&' (« a&b »)"},
        RefusalRow{"a_utf8_file_with_a_windows1252_escape", "--cp1252", "\xEF\xBB\xBFtitre=Bonjour%20%E0%20tous",
                   "Entrée lue en UTF-8 : elle commence par sa marque d'ordre des octets\n"
                   "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)"},
        RefusalRow{"utf16_cut_in_the_middle_of_a_unit", "--utf8", std::string("\xFF\xFEt\0=\0x", 7),
                   "Le fichier UTF-16 n'est pas du texte UTF-16 : un octet seul à l'octet 6"},
        RefusalRow{"malformed_escape", "--utf8", "a=%zz", "'$zz' n'est pas une valeur entière correcte"},
        RefusalRow{"name_without_a_value", "--utf8", "a=b=c", "Index de liste hors limites (1)"},
        RefusalRow{"missing_input", "--utf8", "", "Fichier introuvable"}),
    RowName<RefusalRow>);

std::string Utf16(const std::u16string& text, bool bigEndian) { return testing_utf16::File(text, bigEndian); }

// These are compared with the whole of standard error, so each carries its newline, unlike
// RefusalRow's message.
const std::string kByBytes = "Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8\n";
const std::string kByMark = "Entrée lue en UTF-8 : elle commence par sa marque d'ordre des octets\n";
const std::string kUtf16Le = "Entrée lue en UTF-16 petit-boutiste : elle commence par sa marque d'ordre des octets\n";
const std::string kUtf16Be = "Entrée lue en UTF-16 gros-boutiste : elle commence par sa marque d'ordre des octets\n";

struct RecognitionRow {
    std::string name;
    std::string option;
    std::string input;
    std::string output;
    std::string said;  // standard error
};
void PrintTo(const RecognitionRow& row, std::ostream* os) { *os << row.name; }

class ConvertRecognises : public ::testing::TestWithParam<RecognitionRow> {};

// Whatever the input's encoding, the output holds the text the input holds,
// once: never a second encoding over the first.
TEST_P(ConvertRecognises, TheInputsEncodingAndWritesItsTextOnce) {
    const RecognitionRow& row = GetParam();
    // The same bytes go in by path and then through "-"; output and notice must not differ between
    // the two.
    for (const bool standardInput : {false, true}) {
        TempFolder folder;
        WriteFile(folder / "in.flv", row.input);
        const std::string in = standardInput ? "-" : (folder / "in.flv").string();
        const auto run =
            RunCli({"convert", row.option, in, (folder / "out.flv").string()}, standardInput ? row.input : "");
        EXPECT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(run.err, row.said) << (standardInput ? "standard input" : "file");
        EXPECT_EQ(ReadFile(folder / "out.flv"), row.output) << (standardInput ? "standard input" : "file");
    }
}

// Encoding twice would show in the first row: the bytes 0xC3 0xA9 taken as two Windows-1252
// characters would give %C3%83%C2%A9 instead of %C3%A9. In the big-endian row the escapes %C3%A0
// inside UTF-16 text are read as UTF-8, one "à", which is written %E0.
INSTANTIATE_TEST_SUITE_P(
    Files, ConvertRecognises,
    ::testing::Values(RecognitionRow{"raw_utf8_to_utf8_is_escaped_not_encoded_again", "--utf8",
                                     "l\xC3\xA9gumesmax=1&l\xC3\xA9gumes1=chou&titre=Bonjour \xC3\xA0 tous",
                                     "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou&titre=Bonjour%20%C3%A0%20tous", kByBytes},
                      RecognitionRow{"raw_utf8_to_windows1252", "--cp1252", "titre=Bonjour \xC3\xA0 tous",
                                     "titre=Bonjour%20%E0%20tous", kByBytes},
                      RecognitionRow{"utf8_to_utf8_is_rewritten_in_its_canonical_form", "--utf8",
                                     "titre=Bonjour+%c3%a0&x=a b", "titre=Bonjour%2B%C3%A0&x=a%20b", kByBytes},
                      RecognitionRow{"windows1252_to_windows1252_is_rewritten_in_its_canonical_form", "--cp1252",
                                     "l\xE9gumesmax=1&l\xE9gumes1=a b&titre=Bonjour \xE0",
                                     "l\xE9gumesmax=1&l\xE9gumes1=a%20b&titre=Bonjour%20%E0", ""},
                      RecognitionRow{"windows1252_to_utf8_says_nothing", "--utf8", "titre=Bonjour%20%E0%20tous",
                                     "titre=Bonjour%20%C3%A0%20tous", ""},
                      RecognitionRow{"utf8_mark_is_no_part_of_the_first_name", "--utf8", "\xEF\xBB\xBFtitre=%C3%A0&n=1",
                                     "titre=%C3%A0&n=1", kByMark},
                      RecognitionRow{"utf8_mark_before_ascii_to_windows1252", "--cp1252", "\xEF\xBB\xBFtitre=1",
                                     "titre=1", kByMark},
                      // U+010D holds the byte 0x0D, which ends no line of a UTF-16 file.
                      RecognitionRow{"utf16_little_endian_to_utf8", "--utf8",
                                     Utf16(u"cmax=1&c1=\u010D&titre=Bonjour \u00E0 tous \U0001F600\r\nz=1", false),
                                     "cmax=1&c1=%C4%8D&titre=Bonjour%20%C3%A0%20tous%20%F0%9F%98%80", kUtf16Le},
                      RecognitionRow{"utf16_big_endian_to_windows1252", "--cp1252",
                                     Utf16(u"l\u00E9gumesmax=1&l\u00E9gumes1=\u20AC&titre=%C3%A0", true),
                                     "l\xE9gumesmax=1&l\xE9gumes1=%80&titre=%E0", kUtf16Be}),
    RowName<RecognitionRow>);

}  // namespace
