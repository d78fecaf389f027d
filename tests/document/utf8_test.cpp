// The UTF-8 form of the file: every name escaped, texts read back only when
// they are UTF-8; and the Windows-1252 form left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "document/variables_file.h"
#include "document_testing.h"
#include "runtime/codepage.h"

namespace {

using document::BuildVariablesText;
using document::ReadVariablesText;
using document::TextEncoding;
using document::VariableDocument;
using document::testing::Describe;
using document::testing::Picture;

constexpr auto kUtf8 = TextEncoding::Utf8;

// The two setters count differently: SetLastIndex takes the index of the last value from 0,
// SetValue a position from 1. Two values give last index 1 and fill positions 1 and 2; an empty
// list gives -1, which is written as the bare header "max=0".
void AddCollection(VariableDocument& d, const std::string& name, const std::vector<std::string>& values) {
    const int slot = d.CreateCollection(name).value();
    (void)d.SetLastIndex(slot, static_cast<int32_t>(values.size()) - 1);
    for (size_t k = 0; k < values.size(); ++k) (void)d.SetValue(slot, static_cast<int>(k) + 1, values[k]);
}

// One build serves both encodings, so the two expected texts come from the same bytes and differ
// only where a collection name holds something to escape. Where the writing fails, both fields
// hold the failure message instead.
struct WriterCase {
    const char* name;
    std::function<void(VariableDocument&)> build;
    std::string utf8;
    std::string windows1252;  // the same document in the editor's format
};

TEST(Utf8Writer, EscapesEveryNameAndTheUtf8Bytes) {
    const WriterCase cases[] = {
        {"the typical file",
         [](VariableDocument& d) {
             AddCollection(d, "fruits", {"pomme", "poire"});
             // "à" is held as the bytes C3 A0, and the writer escapes bytes, not characters: both
             // forms therefore give %C3%A0.
             d.AddSimpleVariable("titre", "Bonjour à tous");
         },
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%C3%A0%20tous",
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%C3%A0%20tous"},
        {"collection names are escaped", [](VariableDocument& d) { AddCollection(d, "légumes", {"chou"}); },
         "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou", "légumesmax=1&légumes1=chou"},
        {"a space, a percent and a plus in a collection name",
         [](VariableDocument& d) { AddCollection(d, "a b%+", {}); }, "a%20b%25%2Bmax=0", "a b%+max=0"},
        {"the characters Windows-1252 has above 0x7F, and others",
         [](VariableDocument& d) { d.AddSimpleVariable("€", "œŸ“”日本😀"); },
         "%E2%82%AC=%C5%93%C5%B8%E2%80%9C%E2%80%9D%E6%97%A5%E6%9C%AC%F0%9F%98%80",
         "%E2%82%AC=%C5%93%C5%B8%E2%80%9C%E2%80%9D%E6%97%A5%E6%9C%AC%F0%9F%98%80"},
        {"a simple name ending in max keeps its meaning",
         [](VariableDocument& d) { d.AddSimpleVariable("volumemax", "2"); }, "volumema%78=2", "volumema%78=2"},
        {"separators, line breaks and controls",
         [](VariableDocument& d) {
             AddCollection(d, "c", {"a&b=c", "l1\r\nl2\t\x01"});
             // The "=" inside the name becomes %3D, so the first raw "=" of a pair still marks the
             // end of its name.
             d.AddSimpleVariable("x=y", "50%");
         },
         "cmax=2&c1=a%26b%3Dc&c2=l1%0D%0Al2%09%01&x%3Dy=50%25", "cmax=2&c1=a%26b%3Dc&c2=l1%0D%0Al2%09%01&x%3Dy=50%25"},
        {"the list-index failure is the same", [](VariableDocument& d) { d.AppendSimpleName("a"); },
         "Index de liste hors limites (0)", "Index de liste hors limites (0)"},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        c.build(doc);
        const auto utf8 = BuildVariablesText(doc, kUtf8);
        // One string stands for either outcome. In the last case a name was appended without a
        // value, so index 0 is outside the empty value list and the message is compared.
        EXPECT_EQ(utf8.ok() ? utf8.value() : utf8.message(), c.utf8) << c.name;
        // The document's bytes go through the editor's format unchanged.
        const auto windows1252 = BuildVariablesText(doc, TextEncoding::Windows1252);
        EXPECT_EQ(windows1252.ok() ? windows1252.value() : windows1252.message(), c.windows1252) << c.name;
    }
}

// A Picture lists the collections (name, last index, values), then the simple names, then the
// simple values. The last two are separate lists because a read can leave them unequal: a line
// that ends inside a collection gives no name but one empty value.
struct ReaderCase {
    const char* name;
    std::string line;
    Picture expected;
};

TEST(Utf8Reader, UnescapesCollectionNamesAndTakesUtf8Text) {
    // Headers are recognised on the raw name. "volumema%78" does not end in "max" until it is
    // unescaped, so it is read as the simple variable "volumemax", and "a%6Dax" as "amax". Inside
    // a collection the position alone places a value: the item name "%FF" is not UTF-8, yet "x" is
    // still taken as the first value of "c".
    const ReaderCase cases[] = {
        {"the typical file",
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%C3%A0%20tous",
         {{{"fruits", 1, {"pomme", "poire"}}}, {"titre"}, {"Bonjour à tous"}}},
        {"an escaped collection name", "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou", {{{"légumes", 0, {"chou"}}}, {}, {""}}},
        {"lower-case digits and raw UTF-8", "%e2%82%ac=日本", {{}, {"€"}, {"日本"}}},
        {"a four-byte character", "e=%F0%9F%98%80", {{}, {"e"}, {"😀"}}},
        {"the header is still found before unescaping",
         "volumema%78=1&a%6Dax=2",
         {{}, {"volumemax", "amax"}, {"1", "2"}}},
        {"item names are still ignored", "cmax=1&%FF=x", {{{"c", 0, {"x"}}}, {}, {""}}},
        {"a NUL is a character", "a=%00", {{}, {"a"}, {std::string(1, '\0')}}},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        const auto status = ReadVariablesText(c.line, doc, kUtf8);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
        EXPECT_EQ(Describe(doc), c.expected) << c.name;
    }
}

TEST(Utf8Reader, RefusesTextThatIsNotUtf8NamingTheVariable) {
    // The byte reported is the one that opens the bad sequence: E0 in "%E0%20", where a space
    // stands in place of a continuation byte, and ED in "%ED%A0%80", although only the second byte
    // makes it a surrogate. Names are quoted with such bytes escaped, so a raw 0xE9 and "%E9" give
    // the same message. A collection's value is named by collection and position, as in "fruits2",
    // and a last piece without "=" counts as a value without a name.
    const std::pair<std::string, std::string> cases[] = {
        {"titre=Bonjour%20%E0%20tous", "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)"},
        {"a=1&%E9t%E9=2", "Le nom « %E9t%E9 » n'est pas du texte UTF-8 (octet 0xE9)"},
        {"l\xE9gumesmax=1&x=1", "Le nom de collection « l%E9gumes » n'est pas du texte UTF-8 (octet 0xE9)"},
        {"l%E9gumesmax=1&x=1", "Le nom de collection « l%E9gumes » n'est pas du texte UTF-8 (octet 0xE9)"},
        {"fruitsmax=2&fruits1=a&fruits2=%C3", "La valeur de « fruits2 » n'est pas du texte UTF-8 (octet 0xC3)"},
        {"a=1&\x80", "Une valeur sans nom n'est pas du texte UTF-8 (octet 0x80)"},
        {"a=%C0%80", "La valeur de « a » n'est pas du texte UTF-8 (octet 0xC0)"},        // overlong
        {"a=%ED%A0%80", "La valeur de « a » n'est pas du texte UTF-8 (octet 0xED)"},     // surrogate
        {"a=%F4%90%80%80", "La valeur de « a » n'est pas du texte UTF-8 (octet 0xF4)"},  // past U+10FFFF
        {"a=ok%80", "La valeur de « a » n'est pas du texte UTF-8 (octet 0x80)"},         // stray continuation
        // A malformed escape is the same failure in both forms.
        {"a=%zz", "'$zz' n'est pas une valeur entière correcte"},
    };
    for (const auto& [line, message] : cases) {
        VariableDocument doc;
        EXPECT_EQ(ReadVariablesText(line, doc, kUtf8).message(), message) << line;
    }
}

TEST(Utf8File, SavesAndOpensAndARefusedFileLeavesTheDocumentAsItWas) {
    const document::testing::TempFolder folder;
    VariableDocument doc;
    AddCollection(doc, "légumes", {"chou", "€"});
    ASSERT_TRUE(document::SaveVariablesFile(doc, folder.Path("a.flv"), kUtf8).ok());
    EXPECT_EQ(folder.Bytes(folder.Path("a.flv")), "l%C3%A9gumesmax=2&l%C3%A9gumes1=chou&l%C3%A9gumes2=%E2%82%AC");

    VariableDocument opened;
    ASSERT_TRUE(document::OpenVariablesFile(opened, folder.Path("a.flv"), kUtf8).ok());
    // Only the collections are compared. The file ends inside a collection, so the opened document
    // also holds one empty simple value that the saved one lacks.
    EXPECT_EQ(Describe(opened).collections, Describe(doc).collections);

    // The editor's own file, opened in UTF-8: "é" is the single byte 0xE9.
    const std::string editorFile = folder.Put("b.flv", "n=1&titre=Bonjour%20%E0%20tous");
    // "n=1" is well formed and comes before the bad byte, so the comparison below would show a
    // reader that had changed the document before it failed.
    const VariableDocument before = opened;
    EXPECT_EQ(document::OpenVariablesFile(opened, editorFile, kUtf8).message(),
              "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)");
    EXPECT_EQ(opened, before);
}

// A character of every kind a document may hold: ASCII (controls, separators,
// "%", "+"), two-, three- and four-byte characters, and CR LF.
std::string RandomUtf8(std::mt19937& rng) {
    // These pieces form sequences that random code points would seldom give: "max" at the end of a
    // name, CR LF, and "%41", which must come back as three characters and not as "A".
    static const char* pieces[] = {"max", "&", "=", "%", "+", "\r\n", "%41", " ", "é", "€", "日", "😀", "\x01", "\x1A"};
    std::uniform_int_distribution<int> length(0, 10), pick(0, std::size(pieces) - 1), kind(0, 3);
    // Both bounds of each range are included. The middle one gives two-byte characters up to 0x7FF
    // and three-byte ones above, and it also spans the surrogates, which are replaced below.
    std::uniform_int_distribution<uint32_t> ascii(0, 0x7F), bmp(0x80, 0xFFFF), astral(0x10000, 0x10FFFF);
    std::string s;
    for (int n = length(rng); n > 0; --n) {
        const int k = kind(rng);
        if (k == 0) {
            s += pieces[pick(rng)];
            continue;
        }
        char32_t cp = k == 1 ? ascii(rng) : k == 2 ? bmp(rng) : astral(rng);
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // surrogates are not characters
        runtime::AppendUtf8(s, cp);
    }
    return s;
}

TEST(Utf8RoundTrip, GeneratedDocumentsOfAnyTextReadBackAndTheFileIsAFixedPoint) {
    // The fixed seed repeats the same documents from run to run with a given standard library; the
    // standard fixes the engine's output but not that of the distributions.
    std::mt19937 rng(20261222);
    // Last index -1 is an empty collection and -2 a negative count, written "max=-1". Neither has
    // items, so the loop that sets values does not run for them.
    std::uniform_int_distribution<int> count(0, 4), last(-2, 12);
    for (int i = 0; i < 2000; ++i) {
        VariableDocument doc;
        // Escaped, a collection name may hold anything: "&", "=", CR, "max".
        for (int c = count(rng); c > 0; --c) {
            const int slot = doc.CreateCollection(RandomUtf8(rng)).value();
            const int lastIndex = last(rng);
            (void)doc.SetLastIndex(slot, lastIndex);
            for (int k = 1; k <= lastIndex + 1; ++k) (void)doc.SetValue(slot, k, RandomUtf8(rng));
        }
        // C++ does not fix which argument is evaluated first, so a compiler may draw the value
        // before the name. The test does not depend on it.
        for (int s = count(rng); s > 0; --s) doc.AddSimpleVariable(RandomUtf8(rng), RandomUtf8(rng));

        const auto text = BuildVariablesText(doc, kUtf8);
        ASSERT_TRUE(text.ok()) << text.message();
        // Only kept ASCII bytes and escapes: nothing a player could take raw.
        for (const char ch : text.value()) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << text.value();

        VariableDocument read;
        const auto status = ReadVariablesText(text.value(), read, kUtf8);
        ASSERT_TRUE(status.ok()) << status.message() << " in " << text.value();
        // An empty document is written as an empty text and reads back without any value, hence
        // the condition on the collections for the extra one below.
        auto expected = Describe(doc);
        // A line that ends inside a collection leaves one value of no variable.
        if (expected.names.empty() && !expected.collections.empty()) expected.values.push_back("");
        ASSERT_EQ(Describe(read), expected) << text.value();
        // The extra empty value does not disturb the second writing, because the writer goes by
        // the names and leaves out values beyond them.
        ASSERT_EQ(BuildVariablesText(read, kUtf8).value(), text.value());
    }
}

}  // namespace
