/*
 * Checks how a line of variables becomes a document, by three ways in: text in memory, a walk that
 * reports each text to a visitor, and a file on disk. The tables pair an input with the picture
 * Describe gives of the document, with an error message or with a visitor's log. Some lines and
 * limits come back at more than one level, so a change in the reading rules can fail several
 * tests. The file tests start from a filled document, so that both its replacement and its
 * survival can be seen.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "document/variables_file.h"
#include "document_testing.h"

namespace {

using document::ReadVariablesText;
using document::VariableDocument;
using document::testing::Collection;
using document::testing::Describe;
using document::testing::Picture;

// A line and the document it must give. The picture lists the collections, each as name, last
// index and values, then the names and then the values of the simple variables.
struct ReaderCase {
    const char* name;
    std::string line;
    Picture expected;
};

// Outside collections a text that ends at "=" is a name, and one that ends at "&" or with the line
// is a value. So a=b=c gives the names a and b and the value c, and a=1& gives one name but two
// values, 1 and an empty one.
TEST(ReadVariablesText, Table) {
    // The last index is the count less one, so cmax=0 gives -1. The reader takes as many values as
    // announced, whatever their names: cmax=3&c1=a&b=2 holds a, 2 and an empty text. A line that
    // ends with a collection leaves one empty simple value.
    const ReaderCase cases[] = {
        {"empty line", "", {}},
        {"typical file",
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3",
         {{{"fruits", 1, {"pomme", "poire"}}}, {"titre", "n"}, {"Bonjour \xE0 tous", "3"}}},
        {"simple pairs", "a=1&b=2", {{}, {"a", "b"}, {"1", "2"}}},
        {"trailing ampersand", "a=1&", {{}, {"a"}, {"1", ""}}},
        {"item names are ignored", "cmax=2&x=1&y=2", {{{"c", 1, {"1", "2"}}}, {}, {""}}},
        {"empty item value", "cmax=3&c1=a&c2=&c3=c", {{{"c", 2, {"a", "", "c"}}}, {}, {""}}},
        {"two collections", "amax=1&a1=x&bmax=1&b1=y", {{{"a", 0, {"x"}}, {"b", 0, {"y"}}}, {}, {""}}},
        {"count 0 then a variable", "cmax=0&a=1", {{{"c", -1, {}}}, {"a"}, {"1"}}},
        {"name ending in max is a header", "volumemax=2&v=1&w=2", {{{"volume", 1, {"1", "2"}}}, {}, {""}}},
        {"Max and MAX are not headers", "volumeMax=1&volumeMAX=2", {{}, {"volumeMax", "volumeMAX"}, {"1", "2"}}},
        {"header compared before unescaping", "volumema%78=1", {{}, {"volumemax"}, {"1"}}},
        {"collection with an empty name", "max=1&1=z", {{{"", 0, {"z"}}}, {}, {""}}},
        {"count 0 alone", "cmax=0", {{{"c", -1, {}}}, {}, {""}}},
        {"negative count", "cmax=-2", {{{"c", -3, {}}}, {}, {""}}},
        {"lowest count with a last index", "cmax=-2147483647&a=1", {{{"c", INT32_MIN, {}}}, {"a"}, {"1"}}},
        {"header announces more than there is", "cmax=3&c1=a&b=2", {{{"c", 2, {"a", "2", ""}}}, {}, {""}}},
        {"only & ends a collection value", "cmax=1&c1=a=b", {{{"c", 0, {"a=b"}}}, {}, {""}}},
        {"empty name is not a header", "=5", {{}, {""}, {"5"}}},
        {"a=b=c", "a=b=c", {{}, {"a", "b"}, {"c"}}},
        {"names are unescaped", "a%20b=1", {{}, {"a b"}, {"1"}}},
        {"collection names are not unescaped", "a%20bmax=1&x=%41", {{{"a%20b", 0, {"A"}}}, {}, {""}}},
        {"counts: spaces, sign, hexadecimal",
         "amax= 2&a1=x&a2=y&bmax=+1&b1=z&cmax=$2&c1=&c2=w",
         {{{"a", 1, {"x", "y"}}, {"b", 0, {"z"}}, {"c", 1, {"", "w"}}}, {}, {""}}},
        {"LF stays in the line", "a=1\nb=2", {{}, {"a", "1\nb"}, {"2"}}},
        {"LF in a collection name", "x\nmax=1&v=1", {{{"x\n", 0, {"1"}}}, {}, {""}}},
        {"a raw NUL is kept", std::string("a=\0b", 4), {{}, {"a"}, {std::string("\0b", 2)}}},
        {"%00 gives NUL", "a=%00", {{}, {"a"}, {std::string(1, '\0')}}},
        {"line ends before a value's =", "cmax=3&c1=a&c2", {{{"c", 2, {"a", "", ""}}}, {}, {""}}},
        {"what the search passed over is skipped", "cmax=2&c1=a&b", {{{"c", 1, {"a", ""}}}, {}, {""}}},
        {"a value with only an ampersand", "&", {{}, {}, {"", ""}}},
        {"full count of 1000",
         [] {
             // 1000 is the highest count accepted; the Failures table holds 1001, the first one
             // refused.
             std::string s = "cmax=1000";
             for (int k = 1; k <= 1000; ++k) s += "&c" + std::to_string(k) + "=v";
             return s;
         }(),
         {{{"c", 999, std::vector<std::string>(1000, "v")}}, {}, {""}}},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        const auto status = ReadVariablesText(c.line, doc, document::TextEncoding::Windows1252);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
        EXPECT_EQ(Describe(doc), c.expected) << c.name;
    }
}

TEST(ReadVariablesText, SlotsAndCountersFollowTheFile) {
    VariableDocument doc;
    ASSERT_TRUE(ReadVariablesText("amax=1&a1=x&bmax=1&b1=y", doc, document::TextEncoding::Windows1252).ok());
    EXPECT_EQ(doc.CollectionOrder(), (std::vector<int>{0, 1}));
    EXPECT_EQ(doc.NextSlot(), 2);
    EXPECT_EQ(doc.CollectionCount(), 2);
}

struct FailingCase {
    const char* name;
    std::string line;
    std::string message;
};

// Messages about escapes quote the bad text with $ in place of %: a%zz=1 gives '$zz', and the lone
// % that ends 50% gives '$'. The count -2147483648 fits in 32 bits, but its last index, one less,
// would not.
TEST(ReadVariablesText, Failures) {
    std::string tooMany;
    // Runs from 0 to 1000 included, so there are 1001 headers, one above the limit; a count of 0
    // spares them any items.
    for (int i = 0; i <= 1000; ++i) tooMany += "cmax=0&";
    const FailingCase cases[] = {
        {"count not a number", "cmax=abc&c1=x", "'abc' n'est pas une valeur entière correcte"},
        {"count with a trailing space", "cmax=2 &c1=x", "'2 ' n'est pas une valeur entière correcte"},
        {"empty count", "cmax=&c1=x", "'' n'est pas une valeur entière correcte"},
        {"malformed escape in a name", "a%zz=1", "'$zz' n'est pas une valeur entière correcte"},
        {"malformed escape in a value", "a=%4z", "'$4z' n'est pas une valeur entière correcte"},
        {"malformed escape in an item", "cmax=1&c1=50%", "'$' n'est pas une valeur entière correcte"},
        {"count above 1000", "cmax=1001", "Nombre de valeurs hors limites (1001)"},
        {"count without a last index", "cmax=-2147483648", "Nombre de valeurs hors limites (-2147483648)"},
        {"1001st collection", tooMany, "Trop de collections (1000 au plus)"},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        EXPECT_EQ(ReadVariablesText(c.line, doc, document::TextEncoding::Windows1252).message(), c.message) << c.name;
    }
}

// What the walk visits, one entry a text: "n0 a" simple name 0, "v0 1"
// simple value 0, "h0 c 2/2" header of collection 0 (count written, count),
// "i0.1 x" its value 1.
class Log : public document::LineVisitor {
public:
    std::string text;
    void SimpleName(size_t index, std::string_view written) override { Add("n" + std::to_string(index), written); }
    void SimpleValue(size_t index, std::string_view written) override { Add("v" + std::to_string(index), written); }
    void CollectionHeader(int position, std::string_view name, std::string_view countWritten, int32_t count) override {
        Add("h" + std::to_string(position),
            std::string(name) + " " + std::string(countWritten) + "/" + std::to_string(count));
    }
    void CollectionValue(int position, int k, std::string_view written) override {
        Add("i" + std::to_string(position) + "." + std::to_string(k), written);
    }

private:
    void Add(const std::string& what, std::string_view written) {
        text += (text.empty() ? "" : "|") + what + " " + std::string(written);
    }
};

// Texts are handed on still escaped, %41 and not A. In fruits1=pomme&x&fruits2=poire the search
// for the next "=" passes over x, so no visit reports it.
TEST(WalkVariablesLine, VisitsTheTextsAsTheReaderTakesThem) {
    struct WalkCase {
        const char* line;
        const char* visited;
        const char* message;
    };
    // What precedes an error has already been visited: a=1&cmax=abc logs a and 1, then fails
    // without visiting the refused header.
    const WalkCase cases[] = {
        {"", "", ""},
        {"a=1&b=%41", "n0 a|v0 1|n1 b|v1 %41", ""},
        {"a=b=c&d", "n0 a|n1 b|v0 c|v1 d", ""},
        {"fruitsmax=2&fruits1=pomme&x&fruits2=poire&t=1", "h0 fruits 2/2|i0.1 pomme|i0.2 poire|n0 t|v0 1", ""},
        {"cmax=3&c1=a", "h0 c 3/3|i0.1 a|v0 ", ""},
        {"cmax=0&amax=01&a1=v", "h0 c 0/0|h1 a 01/1|i1.1 v|v0 ", ""},
        {"a=1&", "n0 a|v0 1|v1 ", ""},
        {"cmax=-1&x=1", "h0 c -1/-1|n0 x|v0 1", ""},
        // Escapes the reader refuses and texts that are not UTF-8 are walked.
        {"a%zz=%FF", "n0 a%zz|v0 %FF", ""},
        {"a=1&cmax=abc&c1=x", "n0 a|v0 1", "'abc' n'est pas une valeur entière correcte"},
        {"cmax=1001", "", "Nombre de valeurs hors limites (1001)"},
    };
    for (const auto& c : cases) {
        Log log;
        EXPECT_EQ(document::WalkVariablesLine(c.line, log).message(), c.message) << c.line;
        EXPECT_EQ(log.text, c.visited) << c.line;
    }
    std::string tooMany;
    for (int i = 0; i <= 1000; ++i) tooMany += "cmax=0&";
    Log log;
    EXPECT_EQ(document::WalkVariablesLine(tooMany, log).message(), "Trop de collections (1000 au plus)");
    // Positions count from 0, so the 1001st header would be h1000; h999 is the last one visited.
    EXPECT_EQ(log.text.find("h1000"), std::string::npos);
    EXPECT_NE(log.text.find("h999 c 0/0"), std::string::npos);
}

class OpenVariablesFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, as mkdtemp puts the name it made in place of the six X.
        char pattern[] = "/tmp/ondrelle-reader-XXXXXX";
        dir_ = mkdtemp(pattern);
        doc_.AddSimpleVariable("garde", "moi");
        (void)doc_.SetValue(doc_.CreateCollection("liste").value(), 3, "trois");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Writes in binary mode so that CR and LF reach the file unchanged. The stream is a temporary,
    // closed at the end of its statement, so the file is complete when the path is returned.
    std::string Put(const char* name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path dir_;
    VariableDocument doc_;
};

TEST_F(OpenVariablesFile, ReplacesTheDocumentAndStopsAtTheFirstCr) {
    ASSERT_TRUE(document::OpenVariablesFile(doc_, Put("f.flv", "fruitsmax=1&fruits1=pomme&n=3\r\nz=9"),
                                            document::TextEncoding::Windows1252)
                    .ok());
    // Nothing from the first CR on is read, so z is missing, and garde and liste are gone with the
    // old content.
    EXPECT_EQ(Describe(doc_), (Picture{{{"fruits", 0, {"pomme"}}}, {"n"}, {"3"}}));
    // Slots start again from 0 with the new content; had fruits been placed after liste, this
    // would be 2.
    EXPECT_EQ(doc_.NextSlot(), 1);
}

TEST_F(OpenVariablesFile, FailureLeavesTheDocumentExactlyAsItWas) {
    // The cases run one after another on the same doc_, so each starts from a document the one
    // before must have left alone.
    const VariableDocument before = doc_;
    // A missing file, a missing directory and a directory in place of a file each have their own
    // message. In bad.flv and bad-escape.flv the pair a=1 reads well before the error comes, so a
    // partial result left in the document would show.
    const std::pair<std::string, std::string> cases[] = {
        {(dir_ / "absent.flv").string(), "Fichier introuvable"},
        {(dir_ / "nowhere/absent.flv").string(), "Nom de fichier incorrect"},
        {dir_.string(), "Accès au fichier refusé"},
        {Put("bad.flv", "a=1&cmax=abc&c1=x"), "'abc' n'est pas une valeur entière correcte"},
        {Put("bad-escape.flv", "a=1&b=%zz"), "'$zz' n'est pas une valeur entière correcte"},
        {Put("too-big.flv", "cmax=5000"), "Nombre de valeurs hors limites (5000)"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(document::OpenVariablesFile(doc_, path, document::TextEncoding::Windows1252).message(), message)
            << path;
        EXPECT_EQ(doc_, before) << path;
    }
}

}  // namespace
