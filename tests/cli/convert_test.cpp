// convert: the editor's Windows-1252 file and the UTF-8 form, each into the
// other, losing nothing; refusals leave the output as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "runtime/codepage.h"

namespace {

using cli::testing::ReadFile;
using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;
using Json = nlohmann::ordered_json;

std::string Utf8(const std::string& windows1252) { return runtime::Windows1252ToUtf8(windows1252); }

// Every character of the code page in every kind of text: bytes 0x00..0xFF
// in simple names and values and in collection values, and in a collection
// name all but the four the editor's form cannot hold there.
Json EveryCharacter() {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string name = all;
    std::erase_if(name, [](char c) { return c == '&' || c == '=' || c == '\r' || c == '\x1A'; });
    Json values = Json::array();
    for (int b = 0; b < 256; ++b) values.push_back(Utf8(std::string(1, static_cast<char>(b))));
    return Json{{"collections",
                 {Json{{"name", Utf8(name)}, {"lastIndex", 255}, {"values", values}},
                  Json{{"name", "ma liste+%"}, {"lastIndex", -1}, {"values", Json::array()}}}},
                {"simpleNames", {Utf8(all), "volumemax", "titre"}},
                {"simpleValues", {Utf8(all), "2", "Bonjour à tous\r\n€"}}};
}

TEST(Convert, BothWaysLoseNothingOnWindows1252Text) {
    TempFolder folder;
    const Json document = EveryCharacter();
    ASSERT_EQ(RunCli({"build", "-", (folder / "editor.flv").string()}, document.dump()).exitCode, 0);
    const std::string editorFile = ReadFile(folder / "editor.flv");

    const auto toUtf8 = RunCli({"convert", "--utf8", (folder / "editor.flv").string(), (folder / "utf8.flv").string()});
    ASSERT_EQ(toUtf8.exitCode, 0) << toUtf8;
    EXPECT_EQ(toUtf8.out, "");
    const auto dumped = RunCli({"dump", "--utf8", (folder / "utf8.flv").string()});
    ASSERT_EQ(dumped.exitCode, 0) << dumped;
    EXPECT_EQ(Json::parse(dumped.out), document);

    const auto back = RunCli({"convert", "--cp1252", (folder / "utf8.flv").string(), (folder / "back.flv").string()});
    ASSERT_EQ(back.exitCode, 0) << back;
    EXPECT_EQ(ReadFile(folder / "back.flv"), editorFile);
}

TEST(Convert, TheInputMayBeTheOutput) {
    TempFolder folder;
    const std::string file = (folder / "f.flv").string();
    WriteFile(file, "l\xE9gumesmax=1&l\xE9gumes1=chou&titre=Bonjour%20%E0%20tous");
    ASSERT_EQ(RunCli({"convert", "--utf8", file, file}).exitCode, 0);
    EXPECT_EQ(ReadFile(file), "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou&titre=Bonjour%20%C3%A0%20tous");
    ASSERT_EQ(RunCli({"convert", file, file, "--cp1252"}).exitCode, 0);
    EXPECT_EQ(ReadFile(file), "l\xE9gumesmax=1&l\xE9gumes1=chou&titre=Bonjour%20%E0%20tous");
}

TEST(Convert, ReadsStandardInputAsDash) {
    TempFolder folder;
    const std::string out = (folder / "out.flv").string();
    const auto run = RunCli({"convert", "--utf8", "-", out}, "l\xE9gumesmax=1&l\xE9gumes1=chou\r\nz=1");
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(ReadFile(out), "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou");
    const auto back = RunCli({"convert", "--cp1252", "-", out}, "titre=Bonjour%20%C3%A0%20tous");
    ASSERT_EQ(back.exitCode, 0) << back;
    EXPECT_EQ(ReadFile(out), "titre=Bonjour%20%E0%20tous");
}

struct RefusalRow {
    std::string name;
    std::string option;
    std::string input;  // the input file's bytes; empty: no input file
    std::string message;
};
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class ConvertRefusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ConvertRefusals, SayWhyAndLeaveTheOutputAsItWas) {
    const RefusalRow& row = GetParam();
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
            EXPECT_FALSE(std::filesystem::exists(folder / "out.flv"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConvertRefusals,
    ::testing::Values(
        RefusalRow{"character_outside_the_code_page_in_a_simple_value", "--cp1252", "a=1&titre=%E6%97%A5%E6%9C%AC",
                   "Le caractère « 日 » (U+65E5) de la valeur de « titre » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"character_outside_the_code_page_in_a_simple_name", "--cp1252", "%F0%9F%98%80=1",
                   "Le caractère « 😀 » (U+1F600) du nom « 😀 » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"character_outside_the_code_page_in_a_collection_name", "--cp1252", "%C4%80max=0",
                   "Le caractère « Ā » (U+0100) du nom de collection « Ā » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"character_outside_the_code_page_in_a_collection_value", "--cp1252",
                   "cmax=2&c1=%E2%82%AC&c2=%E2%82%AD",
                   "Le caractère « ₭ » (U+20AD) de la valeur de « c2 » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"a_control_is_named_by_its_code", "--cp1252", "a=%C2%80",
                   "Le caractère U+0080 de la valeur de « a » ne peut pas être écrit en Windows-1252"},
        RefusalRow{"collection_name_the_editors_form_cannot_hold", "--cp1252", "a%26bmax=0",
                   "Un nom de collection ne peut pas contenir '&' (« a&b »)"},
        RefusalRow{"windows1252_input_to_the_windows1252_form", "--cp1252", "titre=Bonjour%20%E0%20tous",
                   "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)"},
        RefusalRow{"malformed_escape", "--utf8", "a=%zz", "'$zz' n'est pas une valeur entière correcte"},
        RefusalRow{"name_without_a_value", "--utf8", "a=b=c", "Index de liste hors limites (1)"},
        RefusalRow{"missing_input", "--utf8", "", "Fichier introuvable"}),
    RowName<RefusalRow>);

}  // namespace
