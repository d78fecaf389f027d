// dump: a file read as the editor opens it, printed as one JSON object.
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "document/escaping.h"
#include "document/variables_file.h"
#include "runtime/codepage.h"

namespace {

using cli::testing::DataFile;
using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;
using Json = nlohmann::ordered_json;

TEST(Dump, TypicalFileIsOneLineOfJsonInCollectionOrder) {
    const auto run = RunCli({"dump", DataFile("typical.flv").string()});
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.out, R"({"collections":[{"name":"fruits","lastIndex":1,"values":["pomme","poire"]}],)"
                       R"("simpleNames":["titre","n"],"simpleValues":["Bonjour à tous","3"]})"
                       "\n");
    EXPECT_EQ(run.err, "");
}

TEST(Dump, RawBytesBecomeTheirOwnCharactersAndTheLineEndsAtCr) {
    // A raw NUL and LF in a collection name, the unassigned bytes 0x81 and
    // 0x9D, an escaped NUL, DEL; then CR LF and a second line that is never read.
    const auto run = RunCli({"dump", DataFile("raw-bytes.flv").string()});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_NE(run.out.find(R"("n\u0000l\n")"), std::string::npos) << run.out;
    EXPECT_EQ(Json::parse(run.out), Json::parse(R"({
        "collections": [{"name": "n\u0000l\n", "lastIndex": 1, "values": ["\u0081\u009d", "\u0000"]}],
        "simpleNames": ["t"], "simpleValues": ["\u007f"]})"));
}

struct DumpRow {
    std::string name;
    std::string file;
    // Compared after parsing, so its spacing and line breaks are free.
    std::string json;
};
void PrintTo(const DumpRow& row, std::ostream* os) { *os << row.name; }

class DumpCases : public ::testing::TestWithParam<DumpRow> {};

TEST_P(DumpCases, PrintsTheDocumentAsRead) {
    TempFolder folder;
    WriteFile(folder / "in.flv", GetParam().file);
    const auto run = RunCli({"dump", (folder / "in.flv").string()});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.err, "");
    // Calling back() on an empty string is undefined, so the test stops here if nothing was
    // printed.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(Json::parse(run.out), Json::parse(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DumpCases,
    ::testing::Values(
        DumpRow{"empty_file", "", R"({"collections": [], "simpleNames": [], "simpleValues": []})"},
        DumpRow{"trailing_ampersand_leaves_a_value_of_no_variable", "a=1&",
                R"({"collections": [], "simpleNames": ["a"], "simpleValues": ["1", ""]})"},
        DumpRow{"more_names_than_values", "a=b=c",
                R"({"collections": [], "simpleNames": ["a", "b"], "simpleValues": ["c"]})"},
        DumpRow{"negative_count_has_no_values", "cmax=-2",
                R"({"collections": [{"name": "c", "lastIndex": -3, "values": []}],
                    "simpleNames": [], "simpleValues": [""]})"},
        DumpRow{"lowest_count_is_the_lowest_last_index", "cmax=-2147483647",
                R"({"collections": [{"name": "c", "lastIndex": -2147483648, "values": []}],
                    "simpleNames": [], "simpleValues": [""]})"},
        DumpRow{"header_takes_the_following_pair", "cmax=3&c1=a&b=2",
                R"({"collections": [{"name": "c", "lastIndex": 2, "values": ["a", "2", ""]}],
                    "simpleNames": [], "simpleValues": [""]})"},
        DumpRow{"empty_collection_name_and_lf_kept", "max=1&1=z\n&a=b",
                R"({"collections": [{"name": "", "lastIndex": 0, "values": ["z\n"]}],
                    "simpleNames": ["a"], "simpleValues": ["b"]})"},
        DumpRow{
            "escapes_of_the_upper_half", "v=%80%81%8D%8F%90%9D%9F%E0%FF",
            R"({"collections": [], "simpleNames": ["v"], "simpleValues": ["€\u0081\u008d\u008f\u0090\u009dŸàÿ"]})"}),
    RowName<DumpRow>);

struct DumpFailureRow {
    std::string name;
    std::string file;  // "" for a file that does not exist
    std::string message;
};
void PrintTo(const DumpFailureRow& row, std::ostream* os) { *os << row.name; }

class DumpFailures : public ::testing::TestWithParam<DumpFailureRow> {};

TEST_P(DumpFailures, GiveTheEditorsMessageAndPrintNothing) {
    TempFolder folder;
    auto path = folder / "in.flv";
    // An empty `file` cannot stand for an empty file in this suite; it selects a path that was
    // never written.
    if (GetParam().file.empty()) {
        path = folder / "absent.flv";
    } else {
        WriteFile(path, GetParam().file);
    }
    const auto run = RunCli({"dump", path.string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().message + "\n");
}

// -2147483648 is refused where -2147483647 is read, because one less would not fit an int. The
// message for "%zz" quotes the digits after a dollar sign, not a percent.
INSTANTIATE_TEST_SUITE_P(
    Files, DumpFailures,
    ::testing::Values(DumpFailureRow{"missing_file", "", "Fichier introuvable"},
                      DumpFailureRow{"count_not_an_integer", "cmax=abc&c1=x",
                                     "'abc' n'est pas une valeur entière correcte"},
                      DumpFailureRow{"malformed_escape", "a=%zz", "'$zz' n'est pas une valeur entière correcte"},
                      DumpFailureRow{"count_beyond_a_slot", "cmax=1001", "Nombre de valeurs hors limites (1001)"},
                      DumpFailureRow{"count_without_a_last_index", "cmax=-2147483648",
                                     "Nombre de valeurs hors limites (-2147483648)"}),
    RowName<DumpFailureRow>);

// The JSON library's own text for a document, the reference the streamed
// output must equal byte for byte.
std::string ReferenceJson(const document::VariableDocument& doc) {
    auto list = [](const auto& texts) {
        Json out = Json::array();
        for (const std::string_view t : texts) out.push_back(runtime::Windows1252ToUtf8(t));
        return out;
    };
    Json collections = Json::array();
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        Json values = Json::array();
        for (int k = 1; k <= c.LastIndex + 1; ++k) values.push_back(runtime::Windows1252ToUtf8(c.Value(k)));
        collections.push_back(Json{
            {"name", runtime::Windows1252ToUtf8(c.Name)}, {"lastIndex", c.LastIndex}, {"values", std::move(values)}});
    }
    return Json{{"collections", std::move(collections)},
                {"simpleNames", list(doc.SimpleNames())},
                {"simpleValues", list(doc.SimpleValues())}}
        .dump();
}

// Dumps `file` (Windows-1252) and expects the JSON library's text for the
// document the editor reads from it.
void ExpectDumpIsReferenceJson(const std::string& file, const std::string& label = "") {
    TempFolder folder;
    WriteFile(folder / "in.flv", file);
    document::VariableDocument doc;
    ASSERT_TRUE(document::ReadVariablesText(file, doc, document::TextEncoding::Windows1252).ok()) << label;
    const auto run = RunCli({"dump", (folder / "in.flv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err << label;
    EXPECT_TRUE(run.out == ReferenceJson(doc) + "\n") << label;
}

TEST(Dump, StreamedJsonIsTheJsonLibrarysTextForEveryByteAndLongTexts) {
    // Every byte value in names and values, in runs that straddle the
    // writer's buffer and its sixteen-byte steps.
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    std::string file = "c\x01\"\\\x7F\x80\xFFmax=3&x=" + document::EscapeText(every) +
                       "&x=&x=" + document::EscapeText(std::string(70000, 'a') + every + std::string(33, '"'));
    for (int i = 0; i < 3000; ++i) {
        file +=
            "&" + document::EscapeText(every.substr(static_cast<size_t>(i % 200), 17)) + "=" +
            document::EscapeText(std::string(static_cast<size_t>(i % 40), '\xE9') + "plain text " + std::to_string(i));
    }
    ExpectDumpIsReferenceJson(file);
    // French-like texts: ASCII, accented letters, the bytes either side of
    // them and JSON's own two-byte escapes, mixed at every place of a block,
    // now and then a byte written otherwise (a control as \u00XX, 0x80..0x9F).
    std::mt19937 random(31);
    const std::string common = "a z~\xE9\xE0\xA0\xFF\xC0\xBF\\\"\r\n\t\b\f\x7F";
    const std::string rare = "\x80\x9F\x1F\x01";
    std::string mixed = "n=v";
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (size_t k = random() % 70; k > 0; --k) {
            text += random() % 50 == 0 ? rare[random() % rare.size()] : common[random() % common.size()];
        }
        mixed += "&n" + std::to_string(i) + "=" + document::EscapeText(text);
    }
    ExpectDumpIsReferenceJson(mixed);
}

TEST(Dump, LargeDocumentsMadeInPartsOnTheThreadsAreTheJsonLibrarysText) {
    // Large enough to be written on the threads where there are several: a
    // part for each collection and for each run of 4096 simple names or
    // values, handed on in order; the lists between them written once each,
    // empty ones too. Every byte value turns up in the texts, at every place
    // around the sixteen-byte steps.
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    struct Shape {
        int collections;
        int simple;
    };
    for (const Shape shape : {Shape{170, 9000}, Shape{170, 0}, Shape{170, 4096}, Shape{1, 200000}}) {
        std::string file;
        int text = 0;
        auto next = [&] {
            ++text;
            return document::EscapeText(every.substr(static_cast<size_t>(text % 240), static_cast<size_t>(text % 16)) +
                                        "t" + std::to_string(text));
        };
        for (int c = 0; c < shape.collections; ++c) {
            const std::string name = "c" + std::to_string(c);
            file += (c ? "&" : "") + name + "max=1000";
            for (int k = 1; k <= 1000; ++k) file += "&" + name + std::to_string(k) + "=" + next();
        }
        for (int i = 0; i < shape.simple; ++i) file += "&s" + std::to_string(i) + "=" + next();
        ExpectDumpIsReferenceJson(file, std::to_string(shape.collections) + " " + std::to_string(shape.simple));
    }
}

// A missing folder has its own message, unlike a missing file in a folder that exists.
TEST(Dump, FileInAMissingFolderIsAnIncorrectName) {
    const auto run = RunCli({"dump", "/nonexistent-ondrelle-folder/a.flv"});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Nom de fichier incorrect\n");
}

}  // namespace
