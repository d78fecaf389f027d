// build: a JSON document written as the editor saves it; refusals write
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "document/escaping.h"
#include "runtime/codepage.h"

namespace {

using cli::testing::DataFile;
using cli::testing::ReadFile;
using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;
using Json = nlohmann::ordered_json;

// Every byte 0..255 once, and the same without the four bytes a collection
// name cannot hold.
std::string AllBytes() {
    // The string holds a NUL at index 0, so it must be handled by its length: read as a C string,
    // it would look empty.
    std::string bytes;
    // The counter is an int because a char cannot reach 256, so the loop would never end. Each
    // value is narrowed to char only when it is appended.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}
// 252 bytes remain of the 256. LF and NUL stay in, so the row built on this name shows that a
// collection may carry them, while the refusal rows further down take the four removed bytes one
// at a time.
std::string CollectionNameBytes() {
    std::string bytes = AllBytes();
    std::erase_if(bytes, [](char c) { return c == '&' || c == '=' || c == '\r' || c == '\x1A'; });
    return bytes;
}
// Turns expected file bytes into the text the JSON must hold: the file has one byte per character,
// the JSON has UTF-8, so 0xE9 becomes the two bytes C3 A9. Raw high bytes cannot go into a Json
// directly, since nlohmann's dump() throws on invalid UTF-8.
std::string Utf8(const std::string& bytes) { return runtime::Windows1252ToUtf8(bytes); }

// One accepted document, used twice by BuildThenDump: the input must produce exactly the bytes in
// file, and dumping those bytes must give back the input or, where build fills in or drops
// something, the document in dump.
struct BuildRow {
    std::string name;
    Json input;
    std::string file;  // the bytes written
    Json dump;         // what dump prints of that file; null: the input itself
};
// GoogleTest finds this overload through the namespace of BuildRow and prints only the row's name
// in a failure. Without it, the parameter would be shown as a raw dump of the object's bytes.
void PrintTo(const BuildRow& row, std::ostream* os) { *os << row.name; }

// The same text serves as name and value, and both sides go through EscapeText, so the only bare
// '=' in the expected file is the separator. The null dump means that all 256 bytes must come back
// unchanged.
BuildRow AllBytesInSimpleVariable() {
    const std::string bytes = AllBytes();
    return {"all_bytes_in_a_simple_name_and_value",
            Json{{"collections", Json::array()}, {"simpleNames", {Utf8(bytes)}}, {"simpleValues", {Utf8(bytes)}}},
            document::EscapeText(bytes) + "=" + document::EscapeText(bytes), nullptr};
}

// Contrasts the two halves of a collection entry: the name is written as it is, in the header and
// again before each item number, while the values are escaped. That is why the name uses the
// reduced byte set and the values use every byte.
BuildRow AllBytesInCollection() {
    const std::string name = CollectionNameBytes();
    Json values = Json::array();
    // The header carries the count, which is lastIndex plus one: 255 in the JSON gives max=256 in
    // the file.
    std::string file = name + "max=256";
    for (int b = 0; b < 256; ++b) {
        // Built with an explicit length so that byte 0 gives a string of one NUL and not an empty
        // one.
        const std::string one(1, static_cast<char>(b));
        values.push_back(Utf8(one));
        // Item numbers start at 1 while byte values start at 0, so byte 0xE0 (224) is item 225 and
        // is written as %E0.
        file += "&" + name + std::to_string(b + 1) + "=" + document::EscapeText(one);
    }
    // The input lists one empty simple value although there are no simple names. Dump prints that
    // for a file holding only collections, and with a null dump the input itself is what the
    // output is compared with.
    return {"all_bytes_in_a_collection_name_and_its_values",
            Json{{"collections", {Json{{"name", Utf8(name)}, {"lastIndex", 255}, {"values", values}}}},
                 {"simpleNames", Json::array()},
                 {"simpleValues", {""}}},
            file, nullptr};
}

// Sits exactly on both limits, 1000 collections and 1000 values, and must succeed. The refusal
// rows with 1001 of each are the other side of the same boundary, so a changed limit has to be
// changed in both places.
BuildRow Limits() {
    // 1000 collections, the first with 1000 values: the most a document holds.
    Json collections = Json::array();
    Json values = Json::array();
    // The expected file is built in writing order, header first, then the items, then the empty
    // collections, because the comparison is byte for byte.
    std::string file = "bigmax=1000";
    for (int k = 1; k <= 1000; ++k) {
        values.push_back(std::to_string(k));
        file += "&big" + std::to_string(k) + "=" + std::to_string(k);
    }
    // A lastIndex of 999 stands for 1000 values, matching the bigmax=1000 header above.
    collections.push_back(Json{{"name", "big"}, {"lastIndex", 999}, {"values", values}});
    // Starts at 1 because "big" is already the first collection, so 999 more make 1000. They all
    // share the name "c": collection names need not be unique, and dump must return each of them
    // separately.
    for (int c = 1; c < 1000; ++c) {
        // An empty collection has lastIndex -1, which the count rule turns into "cmax=0" with no
        // items after it.
        collections.push_back(Json{{"name", "c"}, {"lastIndex", -1}, {"values", Json::array()}});
        file += "&cmax=0";
    }
    return {"a_thousand_collections_and_a_thousand_values",
            Json{{"collections", collections}, {"simpleNames", Json::array()}, {"simpleValues", {""}}}, file, nullptr};
}

// The limit applies to the count and not to the length of the list: lastIndex 1 gives a count of
// 2, so 1500 values are accepted and 1498 of them dropped. Dump can only return the two that were
// written, hence the separate expected document.
BuildRow MoreValuesThanTheCount() {
    // Values beyond the count are not written, however many there are.
    Json values = Json::array();
    for (int k = 1; k <= 1500; ++k) values.push_back(std::to_string(k));
    return {"more_than_1000_values_beyond_the_count",
            Json{{"collections", {Json{{"name", "c"}, {"lastIndex", 1}, {"values", values}}}}}, "cmax=2&c1=1&c2=2",
            Json::parse(R"({"collections": [{"name": "c", "lastIndex": 1, "values": ["1", "2"]}],
                            "simpleNames": [], "simpleValues": [""]})")};
}

// Carries no state of its own; every row gets its own TempFolder inside the test body, so rows do
// not see one another's files.
class BuildThenDump : public ::testing::TestWithParam<BuildRow> {};

// Runs one row through both commands. The file's bytes are compared before dump reads them, so an
// error made the same way by build and by dump cannot cancel itself out and pass.
TEST_P(BuildThenDump, WritesTheEditorsFileAndDumpReadsItBack) {
    const BuildRow& row = GetParam();
    TempFolder folder;
    WriteFile(folder / "in.json", row.input.dump());
    const auto built = RunCli({"build", (folder / "in.json").string(), (folder / "out.flv").string()});
    // Stops the row here on failure, because the checks after it would only report a file that was
    // not written as expected. Streaming the run adds its details to the message.
    ASSERT_EQ(built.exitCode, 0) << built;
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(ReadFile(folder / "out.flv"), row.file);

    const auto dumped = RunCli({"dump", (folder / "out.flv").string()});
    ASSERT_EQ(dumped.exitCode, 0) << dumped;
    // The output is parsed before it is compared, so its spacing and line breaks do not matter.
    // Json is the ordered variant, which keeps keys in the order read, so expected documents list
    // their keys in the order dump prints them.
    EXPECT_EQ(Json::parse(dumped.out), row.dump.is_null() ? row.input : row.dump);
}

Json Doc(const char* text) { return Json::parse(text); }

// Most rows follow from count = lastIndex + 1: -3 writes cmax=-2, and -2147483648 writes
// -2147483647. Without lastIndex the count is the number of values, so ["x"] gives amax=1 and no
// list gives bmax=0. Slots up to the count without a value are written empty (a2=&a3=), and simple
// values beyond the names are dropped. A simple name ending in "max" has its x written as %78,
// which keeps it from reading back as a collection header. Rows whose input is completed or
// trimmed this way carry their own dump.
INSTANTIATE_TEST_SUITE_P(
    Documents, BuildThenDump,
    ::testing::Values(
        BuildRow{"typical", Doc(R"({"collections": [{"name": "fruits", "lastIndex": 1, "values": ["pomme", "poire"]}],
                                    "simpleNames": ["titre", "n"], "simpleValues": ["Bonjour à tous", "3"]})"),
                 "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3", nullptr},
        BuildRow{"empty_document_is_an_empty_file",
                 Doc(R"({"collections": [], "simpleNames": [], "simpleValues": []})"), "", nullptr},
        BuildRow{"negative_last_index_writes_its_count",
                 Doc(R"({"collections": [{"name": "c", "lastIndex": -3, "values": []}],
                         "simpleNames": [], "simpleValues": [""]})"),
                 "cmax=-2", nullptr},
        BuildRow{"lowest_last_index_writes_the_lowest_count",
                 Doc(R"({"collections": [{"name": "c", "lastIndex": -2147483648, "values": []}],
                         "simpleNames": [], "simpleValues": [""]})"),
                 "cmax=-2147483647", nullptr},
        BuildRow{"simple_name_ending_in_max_stays_simple",
                 Doc(R"({"collections": [], "simpleNames": ["volumemax"], "simpleValues": ["1"]})"), "volumema%78=1",
                 nullptr},
        BuildRow{
            "unassigned_bytes_and_the_upper_half",
            Doc(R"({"collections": [], "simpleNames": ["v"], "simpleValues": ["€\u0081\u008d\u008f\u0090\u009dŸ\u0000ÿ"]})"),
            "v=%80%81%8D%8F%90%9D%9F%00%FF", nullptr},
        BuildRow{"last_index_defaults_to_the_values_and_lists_may_be_left_out",
                 Doc(R"({"collections": [{"name": "a", "values": ["x"]}, {"name": "b"}]})"), "amax=1&a1=x&bmax=0",
                 Doc(R"({"collections": [{"name": "a", "lastIndex": 0, "values": ["x"]},
                                         {"name": "b", "lastIndex": -1, "values": []}],
                         "simpleNames": [], "simpleValues": [""]})")},
        BuildRow{"missing_values_are_empty_and_those_beyond_last_index_are_not_written",
                 Doc(R"({"collections": [{"name": "a", "lastIndex": 2, "values": ["x"]},
                                         {"name": "b", "lastIndex": 0, "values": ["y", "hidden"]}],
                         "simpleNames": ["s"], "simpleValues": ["1", "unused"]})"),
                 "amax=3&a1=x&a2=&a3=&bmax=1&b1=y&s=1",
                 Doc(R"({"collections": [{"name": "a", "lastIndex": 2, "values": ["x", "", ""]},
                                         {"name": "b", "lastIndex": 0, "values": ["y"]}],
                         "simpleNames": ["s"], "simpleValues": ["1"]})")},
        AllBytesInSimpleVariable(), AllBytesInCollection(), Limits(), MoreValuesThanTheCount()),
    RowName<BuildRow>);

// A "-" in place of the input path makes build read the JSON from standard input, which RunCli
// fills from its second argument. The expected bytes come from a stored file, so typical.json and
// typical.flv must be changed together.
TEST(Build, ReadsTheDocumentFromStandardInput) {
    TempFolder folder;
    const auto run = RunCli({"build", "-", (folder / "out.flv").string()}, ReadFile(DataFile("typical.json")));
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(ReadFile(folder / "out.flv"), ReadFile(DataFile("typical.flv")));
}

// One document that build must refuse, with the exact message it gives.
struct RefusalRow {
    std::string name;
    // Kept as raw text and not as Json, because many rows are malformed on purpose and could not
    // be held as a parsed value. Rows containing a NUL pass an explicit length, or the text would
    // be cut at that byte.
    std::string json;
    // Without its final newline, which the test adds before comparing.
    std::string message;
};
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

// Leaves lastIndex out, so the count comes from the n values themselves: ManyValues(1001) asks for
// a count of 1001, one above the limit.
std::string ManyValues(int n) {
    std::string json = R"({"collections": [{"name": "c", "values": [)";
    // The first item takes no comma before it, since build refuses an extra comma and the row
    // would then fail with a syntax message instead of the one about the count.
    for (int k = 0; k < n; ++k) json += k == 0 ? "\"\"" : ",\"\"";
    return json + "]}]}";
}

// Each collection has only a name, the one key that is required, so nothing but their number can
// cause the refusal.
std::string ManyCollections(int n) {
    std::string json = R"({"collections": [)";
    for (int k = 0; k < n; ++k) json += k == 0 ? R"({"name": "c"})" : R"(,{"name": "c"})";
    return json + "]}";
}

class BuildRefusals : public ::testing::TestWithParam<RefusalRow> {};

// The output file exists beforehand with known contents, so the test can tell "left alone" from
// "emptied" or "replaced", which a missing output file would not show.
TEST_P(BuildRefusals, SayWhyAndLeaveTheOutputAsItWas) {
    TempFolder folder;
    const std::string before = "ancien=contenu&garde=%E0";
    WriteFile(folder / "out.flv", before);
    // The JSON goes in through standard input and not through a file in the folder, so out.flv is
    // the only entry there and the count of 1 at the end holds.
    const auto run = RunCli({"build", "-", (folder / "out.flv").string()}, GetParam().json);
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "");
    // Compares the whole of standard error, so a second message or an extra line would also fail
    // the row.
    EXPECT_EQ(run.err, GetParam().message + "\n");
    EXPECT_EQ(ReadFile(folder / "out.flv"), before);
    // Nothing else appears beside it either (no temporary file left).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), std::filesystem::directory_iterator()),
              1);
}

// Two kinds of message appear. Faults in the content name a path whose indexes start at 0, such as
// collections[0].values[3]; faults in the JSON text give a line and column that start at 1.
// Columns count characters and not bytes: in the row with "éé€", the x is the 29th byte but is
// reported at column 25. Counts shown are lastIndex + 1, so 1000 is reported as 1001 and
// -2147483649 as -2147483648.
INSTANTIATE_TEST_SUITE_P(
    Documents, BuildRefusals,
    ::testing::Values(
        RefusalRow{"character_outside_the_code_page_in_a_value",
                   R"({"collections": [{"name": "c", "values": ["a", "b", "c", "中"]}]})",
                   "Le caractère U+4E2D ne peut pas être écrit en Windows-1252 (collections[0].values[3])"},
        RefusalRow{"character_outside_the_code_page_in_a_collection_name",
                   R"({"collections": [{"name": "a"}, {"name": "x😀"}]})",
                   "Le caractère U+1F600 ne peut pas être écrit en Windows-1252 (collections[1].name)"},
        RefusalRow{"character_outside_the_code_page_in_a_simple_name",
                   R"({"simpleNames": ["ok", "\u0100"], "simpleValues": ["1", "2"]})",
                   "Le caractère U+0100 ne peut pas être écrit en Windows-1252 (simpleNames[1])"},
        RefusalRow{"ampersand_in_a_collection_name", R"({"collections": [{"name": "a&b"}]})",
                   "Un nom de collection ne peut pas contenir '&' (collections[0].name)"},
        RefusalRow{"equals_sign_in_a_collection_name", R"({"collections": [{"name": "a=b"}]})",
                   "Un nom de collection ne peut pas contenir '=' (collections[0].name)"},
        RefusalRow{"cr_in_a_collection_name", R"({"collections": [{"name": "a\r\nb"}]})",
                   "Un nom de collection ne peut pas contenir de retour chariot (CR) (collections[0].name)"},
        RefusalRow{"eof_byte_in_a_collection_name", R"({"collections": [{"name": "a\u001a"}]})",
                   "Un nom de collection ne peut pas contenir le caractère 0x1A (collections[0].name)"},
        RefusalRow{"more_than_1000_values", ManyValues(1001), "Nombre de valeurs hors limites (1001)"},
        RefusalRow{"last_index_beyond_a_slot", R"({"collections": [{"name": "c", "lastIndex": 1000}]})",
                   "Nombre de valeurs hors limites (1001)"},
        RefusalRow{"last_index_beyond_a_slot_with_more_values",
                   [] {
                       // Unlike the row with 1500 values and a lastIndex of 1, here the count
                       // itself is too high, so the long list does not excuse it.
                       std::string json = ManyValues(1001);
                       // ManyValues ends in "]}]}". Inserting before the last three characters
                       // lands just after the values list and still inside the collection object,
                       // where the key belongs.
                       return json.insert(json.size() - 3, R"(, "lastIndex": 1000)");
                   }(),
                   "Nombre de valeurs hors limites (1001)"},
        RefusalRow{"last_index_without_a_count", R"({"collections": [{"name": "c", "lastIndex": -2147483649}]})",
                   "Nombre de valeurs hors limites (-2147483648)"},
        RefusalRow{"more_than_1000_collections", ManyCollections(1001), "Trop de collections (1000 au plus)"},
        RefusalRow{"simple_name_without_a_value", R"({"simpleNames": ["a", "b"], "simpleValues": ["1"]})",
                   "Index de liste hors limites (1)"},
        RefusalRow{"duplicate_key_of_the_document", R"({"simpleNames": [], "collections": [], "simpleNames": ["a"]})",
                   "Clé en double 'simpleNames' (document)"},
        RefusalRow{"duplicate_key_of_a_collection", R"({"collections": [{"name": "a"}, {"name": "b", "name": "c"}]})",
                   "Clé en double 'name' (collections[1])"},
        // The comma itself, not what follows it, is where the fault lies.
        RefusalRow{"trailing_comma_in_a_list", "{\"simpleNames\": [\"a\",\n  ]}",
                   "JSON mal formé à la ligne 1, colonne 21 : virgule en trop"},
        RefusalRow{"trailing_comma_in_an_object", R"({"simpleNames": [],})",
                   "JSON mal formé à la ligne 1, colonne 19 : virgule en trop"},
        RefusalRow{"second_comma_in_a_row", R"({"simpleNames": ["a",, "b"]})",
                   "JSON mal formé à la ligne 1, colonne 22 : virgule en trop"},
        RefusalRow{"list_closed_as_an_object", R"({"simpleNames": [})",
                   "JSON mal formé à la ligne 1, colonne 18 : caractère inattendu '}'"},
        RefusalRow{"object_closed_as_a_list_after_a_comma", R"({"simpleNames": [], ])",
                   "JSON mal formé à la ligne 1, colonne 21 : caractère inattendu ']'"},
        // A text editor shows no byte-order mark: columns count from after it.
        RefusalRow{"fault_after_a_byte_order_mark", "\xEF\xBB\xBF{,}",
                   "JSON mal formé à la ligne 1, colonne 2 : virgule en trop"},
        RefusalRow{"leading_comma", R"({"simpleNames": [, "a"]})",
                   "JSON mal formé à la ligne 1, colonne 18 : virgule en trop"},
        RefusalRow{"nul_byte_then_more", std::string("{}\0garbage", 10),
                   "JSON mal formé à la ligne 1, colonne 3 : texte après la fin du document"},
        RefusalRow{"second_document", "{} {}",
                   "JSON mal formé à la ligne 1, colonne 4 : texte après la fin du document"},
        RefusalRow{"empty_input", "", "JSON mal formé à la ligne 1, colonne 1 : fin de texte inattendue"},
        RefusalRow{"unclosed_list", R"({"simpleNames": ["a")",
                   "JSON mal formé à la ligne 1, colonne 21 : fin de texte inattendue"},
        RefusalRow{"unclosed_object", "{\"collections\": [{\"name\": \"a\"}]\n",
                   "JSON mal formé à la ligne 2, colonne 1 : fin de texte inattendue"},
        RefusalRow{"unclosed_text", R"({"simpleNames": ["a)",
                   "JSON mal formé à la ligne 1, colonne 20 : fin de texte inattendue dans un texte"},
        RefusalRow{"invalid_utf8_byte", "{\"simpleNames\": [\"\xFF\"]}",
                   "JSON mal formé à la ligne 1, colonne 19 : octet UTF-8 invalide"},
        RefusalRow{"latin1_instead_of_utf8", "{\"simpleNames\": [\"\xE9t\xE9\"]}",
                   "JSON mal formé à la ligne 1, colonne 19 : séquence UTF-8 incomplète"},
        RefusalRow{"overlong_utf8", "{\"simpleNames\": [\"\xC0\xAF\"]}",
                   "JSON mal formé à la ligne 1, colonne 19 : forme trop longue d'un caractère UTF-8"},
        RefusalRow{"surrogate_encoded_in_utf8", "{\"simpleNames\": [\"\xED\xA0\x80\"]}",
                   "JSON mal formé à la ligne 1, colonne 19 : demi-codet U+D800 codé en UTF-8"},
        RefusalRow{"beyond_the_last_code_point", "{\"simpleNames\": [\"\xF4\x90\x80\x80\"]}",
                   "JSON mal formé à la ligne 1, colonne 19 : caractère au-delà de U+10FFFF"},
        RefusalRow{"lone_high_surrogate", R"({"simpleNames": ["a\ud800"]})",
                   "JSON mal formé à la ligne 1, colonne 20 : demi-codet U+D800 isolé"},
        RefusalRow{"high_surrogate_without_its_low_one", R"({"simpleNames": ["\ud800\u0041"]})",
                   "JSON mal formé à la ligne 1, colonne 19 : demi-codet U+D800 isolé"},
        RefusalRow{"lone_low_surrogate", R"({"simpleNames": ["\udc00"]})",
                   "JSON mal formé à la ligne 1, colonne 19 : demi-codet U+DC00 isolé"},
        RefusalRow{"column_counted_in_characters", R"({"simpleNames": ["éé€", x]})",
                   "JSON mal formé à la ligne 1, colonne 25 : caractère inattendu 'x'"},
        RefusalRow{"line_and_column_of_a_later_line", "{\n  \"simpleNames\": [\n    \"a\" \"b\"]}",
                   "JSON mal formé à la ligne 3, colonne 9 : ',' ou ']' attendu"},
        RefusalRow{"raw_control_character_in_a_text", "{\"simpleNames\": [\"a\tb\"]}",
                   "JSON mal formé à la ligne 1, colonne 20 : caractère de contrôle U+0009 dans un texte "
                   "(à écrire sous la forme \\u0009)"},
        RefusalRow{"unknown_escape", R"({"simpleNames": ["\q"]})",
                   "JSON mal formé à la ligne 1, colonne 19 : échappement inconnu '\\q'"},
        RefusalRow{"short_unicode_escape", R"({"simpleNames": ["\u12"]})",
                   "JSON mal formé à la ligne 1, colonne 19 : \\u attend quatre chiffres hexadécimaux"},
        RefusalRow{"number_with_a_leading_zero", R"({"collections": [{"name": "c", "lastIndex": 01}]})",
                   "JSON mal formé à la ligne 1, colonne 45 : nombre mal formé (zéro en tête)"},
        RefusalRow{"key_without_quotes", R"({simpleNames: []})",
                   "JSON mal formé à la ligne 1, colonne 2 : nom de clé attendu (un texte entre guillemets)"},
        RefusalRow{"key_without_a_colon", R"({"simpleNames" []})",
                   "JSON mal formé à la ligne 1, colonne 16 : ':' attendu après le nom de clé"},
        RefusalRow{"misspelt_literal", R"({"simpleNames": [tru]})",
                   "JSON mal formé à la ligne 1, colonne 21 : caractère inattendu ']'"},
        RefusalRow{"nul_byte_in_place_of_a_value", std::string("{\"simpleNames\": [\0]}", 20),
                   "JSON mal formé à la ligne 1, colonne 18 : caractère inattendu U+0000"},
        RefusalRow{"not_an_object", "[]", "Objet JSON attendu"},
        RefusalRow{"unknown_key", R"({"simpleName": ["a"]})", "Clé inconnue 'simpleName' (document)"},
        RefusalRow{"value_not_a_text", R"({"collections": [{"name": "c", "values": [1]}]})",
                   "Texte attendu (collections[0].values[0])"},
        RefusalRow{"last_index_not_an_integer", R"({"collections": [{"name": "c", "lastIndex": 1.5}]})",
                   "Entier attendu (collections[0].lastIndex)"},
        RefusalRow{"collection_without_a_name", R"({"collections": [{"values": []}]})",
                   "Nom de collection manquant (collections[0])"}),
    RowName<RefusalRow>);

// A document large enough to be decoded by runs on several threads: texts
// with accents and escapes over many lines, in which faults are put.
struct LargeJson {
    // One simple name per line, then all the simple values together on the last line.
    std::string json;
    std::string file;                // what build writes of it
    std::vector<size_t> textStarts;  // the first byte of each simple name
};

// Builds the JSON and the expected file side by side. The JSON lists all names before all values,
// so the values gather in their own string and are appended at the end, while the file alternates
// name and value and can be extended directly.
LargeJson MakeLargeJson(int texts) {
    LargeJson large;
    large.json = "{\"simpleNames\": [\n";
    std::string values = "], \"simpleValues\": [";
    for (int i = 0; i < texts; ++i) {
        // Mixes two-byte characters with JSON escapes: the doubled backslashes put the escapes \r
        // and \n in the text, not real line breaks. The number begins at byte 3, after n and the
        // two bytes of é, and the fault offsets of the later test depend on this.
        const std::string text = "n\xC3\xA9" + std::to_string(i) + "\\r\\n \xC3\xA0 la ligne";
        // Between two names there are exactly five bytes: comma, line feed, two spaces and the
        // opening quote. The later test steps back by 5 to reach the comma, so this separator
        // cannot change alone.
        large.json += i == 0 ? "  \"" : ",\n  \"";
        // Recorded after the opening quote is added and before the text, so it is the offset of
        // the letter n.
        large.textStarts.push_back(large.json.size());
        large.json += text + "\"";
        values += i == 0 ? "\"" : ",\"";
        values += "v\xE2\x82\xAC" + std::to_string(i) + "\"";
        if (i > 0) large.file += "&";
        // Written from the Windows-1252 bytes: é is E9, à is E0 and the euro sign is 80, each a
        // single byte where the JSON has two or three. The JSON escapes become a real CR and LF
        // before escaping.
        large.file += document::EscapeText("n\xE9" + std::to_string(i) + "\r\n \xE0 la ligne") + "=" +
                      document::EscapeText("v\x80" + std::to_string(i));
    }
    large.json += values + "]}";
    return large;
}

// Where a byte of the JSON is, as the refusals say it.
std::string At(const std::string& json, size_t at) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        // The line feed belongs to the line it ends; the byte after it is column 1 of the next
        // one.
        if (json[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(json[i]) & 0xC0) != 0x80) {
            // Only bytes that begin a character move the column. UTF-8 continuation bytes have the
            // form 10xxxxxx and are skipped, so a three-byte euro sign counts once.
            ++column;
        }
    }
    // Ends with the separator, so callers append just the description of the fault.
    return "JSON mal formé à la ligne " + std::to_string(line) + ", colonne " + std::to_string(column) + " : ";
}

// Comparing the complete file shows that no text is lost, doubled or moved, since each name and
// value carries its own number.
TEST(Build, LargeDocumentIsWrittenWhole) {
    // Large enough for the file to be read by parts.
    const LargeJson large = MakeLargeJson(400000);
    TempFolder folder;
    WriteFile(folder / "in.json", large.json);
    const auto run = RunCli({"build", (folder / "in.json").string(), (folder / "out.flv").string()});
    // Prints only standard error on failure.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder / "out.flv"), large.file);
}

// Checks that, of several faults far apart, the one earliest in the text is reported, whatever its
// kind. A reader that works on separate parts could meet the later one first.
TEST(Build, LargeDocumentTellsItsFirstFault) {
    const LargeJson large = MakeLargeJson(200000);
    // Texts 3000 and 90000 three and four bytes in (digits), the comma
    // before text 90000, and text 199990.
    const size_t early = large.textStarts[3000] + 3, middle = large.textStarts[90000] + 4;
    // The comma lies five bytes before a text's first byte, as MakeLargeJson lays them out. The
    // late position is the letter n of text 199990, close to the end of the names.
    const size_t comma = large.textStarts[90000] - 5, late = large.textStarts[199990];
    struct Fault {
        const char* name;
        // Each pair is an offset into the unchanged JSON and the bytes that overwrite what is
        // there.
        std::vector<std::pair<size_t, std::string>> puts;  // bytes put over the JSON's
        std::string message;
    };
    // Positions are computed on the unchanged text, which works because nothing before the
    // expected fault alters a line or a column. With the comma blanked, the reader notices only at
    // the next quote, four bytes on: past the blank, the line feed and two spaces. The character 中
    // covers three digits of text 90000 and is reported by its list index, not by line and column.
    const std::vector<Fault> faults = {
        {"invalid_byte_late", {{late, "\xFF"}}, At(large.json, late) + "octet UTF-8 invalide"},
        {"character_outside_the_code_page_before_an_invalid_byte",
         {{middle, "\xE4\xB8\xAD"}, {late, "\xFF"}},
         "Le caractère U+4E2D ne peut pas être écrit en Windows-1252 (simpleNames[90000])"},
        {"unknown_escape_before_a_missing_comma",
         {{early, "\\q"}, {late - 5, " "}},
         At(large.json, early) + "échappement inconnu '\\q'"},
        {"missing_comma_before_an_invalid_byte",
         {{comma, " "}, {late, "\xFF"}},
         At(large.json, comma + 4) + "',' ou ']' attendu"},
        // The last simple value left open at the end of the text.
        {"text_that_does_not_end", {}, ""},
    };
    for (const Fault& fault : faults) {
        // Starts from a fresh copy, so the faults of one case do not carry over into the next.
        std::string json = large.json;
        // Overwrites as many bytes as it puts in, so the length stays the same and the other
        // offsets remain valid.
        for (const auto& [at, bytes] : fault.puts) json.replace(at, bytes.size(), bytes);
        std::string message = fault.message;
        // An empty message marks the case whose position is known only after the text has been
        // cut.
        if (message.empty()) {
            // Drops the closing quote, bracket and brace, which leaves the last simple value open.
            // The fault is then placed just past the last remaining byte.
            json.resize(json.size() - 3);
            message = At(json, json.size()) + "fin de texte inattendue dans un texte";
        }
        TempFolder folder;
        const auto run = RunCli({"build", "-", (folder / "out.flv").string()}, json);
        EXPECT_EQ(run.exitCode, 1) << fault.name;
        EXPECT_EQ(run.err, message + "\n") << fault.name;
    }
}

// Two runs, because the first name contains a character with no Windows-1252 byte: that run shows
// that the leading mark and white space are accepted and that the surrogate pair is joined into
// U+1F600, and the second shows what the remaining escapes write.
TEST(Build, ReadsAByteOrderMarkEscapesAndWhiteSpaceAroundTheDocument) {
    TempFolder folder;
    const std::string json =
        "\xEF\xBB\xBF \r\n\t{\"simpleNames\": [\"\\ud83d\\ude00\\u00e9\\u0000\\\"\\/\"],"
        " \"simpleValues\": [\"1e3\"]}\n\n";
    const auto run = RunCli({"build", "-", (folder / "out.flv").string()}, json);
    // U+1F600 has no byte in the code page; the escapes before it decode.
    EXPECT_EQ(run.err, "Le caractère U+1F600 ne peut pas être écrit en Windows-1252 (simpleNames[0])\n") << run;
    // Same start without the surrogate pair, so the file is written. The escapes decode to é, NUL,
    // a quote and a slash; the first three come out as %E9, %00 and %22, and the slash stays as it
    // is.
    const auto plain =
        RunCli({"build", "-", (folder / "out.flv").string()},
               "\xEF\xBB\xBF{\"simpleNames\": [\"\\u00e9\\u0000\\\"\\/\"], \"simpleValues\": [\"x\"]}\n");
    ASSERT_EQ(plain.exitCode, 0) << plain;
    EXPECT_EQ(ReadFile(folder / "out.flv"), "%E9%00%22/=x");
}

// The input path is inside a fresh folder, so it cannot exist. The output must not be created
// either, not even as an empty file.
TEST(Build, MissingJsonFileIsNotFoundAndWritesNothing) {
    TempFolder folder;
    const auto run = RunCli({"build", (folder / "absent.json").string(), (folder / "out.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "Fichier introuvable\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.flv"));
}

// The input is valid here, so the refusal can only come from the output path: build does not
// create the missing folder "no", and it reports the name as incorrect, not as a file that was not
// found.
TEST(Build, OutputInAMissingFolderIsAnIncorrectName) {
    TempFolder folder;
    const auto run = RunCli({"build", DataFile("typical.json").string(), (folder / "no" / "out.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Nom de fichier incorrect\n");
}

}  // namespace
