/*
 * Compares the written form of a document, name=value pairs joined by "&" with the collections
 * before the simple variables, with texts known in advance. Small cases are spelled out by hand;
 * large ones are checked against PlainText, which builds the same text pair by pair. The streaming
 * writers pass their pieces to a sink, which stops them by returning false. For recoded writing,
 * InUtf8 first converts the whole document, and PlainText of that copy gives the expected result.
 * The last tests save real files in a temporary folder and check what a failed save leaves behind.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include "document/escaping.h"
#include "document/variables_file.h"
#include "document_testing.h"
#include "runtime/codepage.h"

namespace {

using document::BuildVariablesText;
using document::VariableDocument;

// In the recoding test the text field stays empty, because the expected text is computed there
// from the built document.
struct WriterCase {
    const char* name;
    std::function<void(VariableDocument&)> build;
    std::string text;
};

// A new collection has last index 100, so all 101 items are written although none was set:
// "cmax=101&c1=&c2=" and so on up to "c101=".
std::string FreshCollection(const std::string& name) {
    std::string s = name + "max=101";
    for (int k = 1; k <= 101; ++k) s += "&" + name + std::to_string(k) + "=";
    return s;
}

TEST(BuildVariablesText, Table) {
    const WriterCase cases[] = {
        {"empty document", [](VariableDocument&) {}, ""},
        {"typical use",
         [](VariableDocument& d) {
             // The byte 0xE0 is "à" in Windows-1252 and is written as the single escape %E0.
             d.AddSimpleVariable("titre", "Bonjour \xE0 tous");
             const int s = d.CreateCollection("fruits").value();
             (void)d.SetLastIndex(s, 1);
             (void)d.SetValue(s, 1, "pomme");
             (void)d.SetValue(s, 2, "poire");
         },
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous"},
        {"only simple variables",
         [](VariableDocument& d) {
             d.AddSimpleVariable("a", "1");
             d.AddSimpleVariable("b", "2");
         },
         "a=1&b=2"},
        {"two collections",
         [](VariableDocument& d) {
             for (auto [n, v] : {std::pair{"a", "x"}, std::pair{"b", "y"}}) {
                 const int s = d.CreateCollection(n).value();
                 (void)d.SetLastIndex(s, 0);
                 (void)d.SetValue(s, 1, v);
             }
         },
         "amax=1&a1=x&bmax=1&b1=y"},
        {"fresh collection", [](VariableDocument& d) { (void)d.CreateCollection("c"); }, FreshCollection("c")},
        {"collection name written raw",
         [](VariableDocument& d) {
             // The space stays as it is in the name, in the header and in the item alike, while
             // the value's space becomes %20.
             const int s = d.CreateCollection("ma liste").value();
             (void)d.SetLastIndex(s, 0);
             (void)d.SetValue(s, 1, "a b");
         },
         "ma listemax=1&ma liste1=a%20b"},
        {"negative counts are headers alone",
         [](VariableDocument& d) {
             (void)d.SetLastIndex(d.CreateCollection("c").value(), -1);
             (void)d.SetLastIndex(d.CreateCollection("d").value(), -3);
             (void)d.SetLastIndex(d.CreateCollection("e").value(), INT32_MIN);
             // The header carries the last index plus one, so -3 gives -2 and INT32_MIN gives
             // -2147483647. The simple variable shows that writing goes on after headers without
             // items.
             d.AddSimpleVariable("a", "1");
         },
         "cmax=0&dmax=-2&emax=-2147483647&a=1"},
        {"removed collection is not written; values above the count neither",
         [](VariableDocument& d) {
             (void)d.CreateCollection("gone");
             // "gone" holds slot 0, so this one is slot 1 and is still reached by that number
             // after the removal. With last index 1 only positions 1 and 2 are written, both
             // empty; "hidden" at position 3 is stored but left out.
             const int s = d.CreateCollection("c").value();
             (void)d.SetValue(s, 3, "hidden");
             (void)d.SetLastIndex(s, 1);
             (void)d.RemoveCollection(0);
         },
         "cmax=2&c1=&c2="},
        {"separators and line breaks in simple variables are escaped",
         [](VariableDocument& d) { d.AddSimpleVariable("a&b=c%", "l1\r\nl2+"); }, "a%26b%3Dc%25=l1%0D%0Al2%2B"},
        {"empty name", [](VariableDocument& d) { d.AddSimpleVariable("", "5"); }, "=5"},
        {"a simple name ending in max keeps its meaning",
         [](VariableDocument& d) {
             // A raw "max" at the end of a name marks a collection header. Escaping the final "x"
             // as %78 keeps "volumemax" and even "max" alone simple variables. The match is
             // case-sensitive, so "Max" needs no escape.
             d.AddSimpleVariable("volumemax", "2");
             d.AddSimpleVariable("max", "");
             d.AddSimpleVariable("Max", "");
         },
         "volumema%78=2&ma%78=&Max="},
        {"NUL is escaped",
         [](VariableDocument& d) { d.AddSimpleVariable(std::string(1, '\0'), std::string("a\0", 2)); }, "%00=a%00"},
        {"values beyond the names are not written",
         [](VariableDocument& d) {
             // The names decide how many pairs are written; the second value has no name and is
             // dropped without an error.
             d.AddSimpleVariable("a", "1");
             d.AppendSimpleValue("orphan");
         },
         "a=1"},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        c.build(doc);
        const auto text = BuildVariablesText(doc, document::TextEncoding::Windows1252);
        ASSERT_TRUE(text.ok()) << c.name << ": " << text.message();
        EXPECT_EQ(text.value(), c.text) << c.name;
    }
}

// The text built the obvious way, pair by pair with EscapeText: what the
// one-pass writer must give.
std::string PlainText(const VariableDocument& doc,
                      document::TextEncoding encoding = document::TextEncoding::Windows1252) {
    // Each simple name must have its value, since the two lists are indexed together without a
    // check.
    std::vector<std::string> pairs;
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        // Collection names are raw in Windows-1252, escaped in UTF-8.
        const std::string name = encoding == document::TextEncoding::Utf8 ? document::EscapeText(c.Name) : c.Name;
        pairs.push_back(name + "max=" + std::to_string(static_cast<int64_t>(c.LastIndex) + 1));
        // Positions count from 1 up to and including last index plus one. For -1 or less the loop
        // does not run, and the header stands alone.
        for (int k = 1; k <= c.LastIndex + 1; ++k) {
            pairs.push_back(name + std::to_string(k) + "=" + document::EscapeText(c.Value(k)));
        }
    }
    for (size_t i = 0; i < doc.SimpleNames().size(); ++i) {
        std::string name = document::EscapeText(doc.SimpleNames()[i]);
        // The test can be made after escaping, since letters are kept as they are and an escape
        // ends in a hexadecimal digit, which "x" is not. Only the last letter is replaced:
        // "volumemax" becomes "volumema%78".
        if (name.size() >= 3 && name.substr(name.size() - 3) == "max") name.replace(name.size() - 1, 1, "%78");
        pairs.push_back(name + "=" + document::EscapeText(doc.SimpleValues()[i]));
    }
    std::string text;
    for (size_t i = 0; i < pairs.size(); ++i) text += (i > 0 ? "&" : "") + pairs[i];
    return text;
}

TEST(WriteVariablesText, PiecesMakeThePlainTextAndTheSinkMayStopIt) {
    // Texts around the buffer's size and the escaper's slices, every byte,
    // names ending in "max", long collection names.
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    VariableDocument doc;
    for (int c = 0; c < 30; ++c) {
        // The name lengths are spread from 0 to nearly 3000: c = 0 gives an empty name, 1 gives
        // 997, 3 gives 2991 and 4 wraps round to 988.
        const int slot = doc.CreateCollection(std::string(static_cast<size_t>(c * 997 % 3000), 'n')).value();
        ASSERT_TRUE(doc.SetLastIndex(slot, c % 3 == 0 ? -1 : 999).ok());
        // The step leaves gaps that must be written as empty items: for c = 1 only odd positions
        // are set. Where c is a multiple of 3 the last index is -1, so the values stored here must
        // not appear at all.
        for (int k = 1; k <= 1000; k += 1 + c) {
            ASSERT_TRUE(
                doc.SetValue(slot, k, every.substr(static_cast<size_t>(k % 256)) + std::string(k * c, 'v')).ok());
        }
    }
    // Each "&" takes three characters once escaped, so this one value comes to 900,000 characters.
    doc.AddSimpleVariable("volumemax", std::string(300000, '&'));
    doc.AddSimpleVariable(std::string(200000, 'z') + "max", every);
    doc.AddSimpleVariable("", "");
    const std::string expected = PlainText(doc);
    ASSERT_GT(expected.size(), size_t{4} << 20);

    std::string pieces;
    size_t count = 0;
    ASSERT_TRUE(document::WriteVariablesText(
                    doc,
                    [&](std::string_view piece) {
                        pieces.append(piece);
                        // The count is already 1 at the first call, so this sink accepts all the
                        // pieces.
                        return ++count > 0;
                    },
                    document::TextEncoding::Windows1252)
                    .ok());
    EXPECT_GT(count, 10u);
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both texts, which
    // are over 4 MiB each.
    EXPECT_TRUE(pieces == expected);
    EXPECT_TRUE(BuildVariablesText(doc, document::TextEncoding::Windows1252).value() == expected);

    // The sink accepts two pieces and refuses the third. The count must stay at 3, so no piece may
    // follow a refusal, and the status is still ok: stopping is not a failure.
    size_t taken = 0;
    ASSERT_TRUE(document::WriteVariablesText(
                    doc, [&](std::string_view) { return ++taken < 3; }, document::TextEncoding::Windows1252)
                    .ok());
    EXPECT_EQ(taken, 3u);
}

TEST(WriteVariablesText, ALargeDocumentWrittenOnSeveralThreadsIsThePlainText) {
    // Enough texts for the threads, in collections of every size and runs
    // of simple variables that do not fill their last piece.
    VariableDocument doc;
    for (int c = 0; c < 600; ++c) {
        const int slot = doc.CreateCollection("c" + std::to_string(c) + (c % 9 ? "" : " \xE9")).value();
        // Every fifth collection has 1000 values, the others between 1 and 49 or so by the
        // remainder. Values are set up to position 1000 in all of them, so many lie beyond the
        // count and must not be written.
        ASSERT_TRUE(doc.SetLastIndex(slot, c % 5 == 0 ? 999 : c % 50).ok());
        for (int k = 1; k <= 1000; k += 1 + c % 3) {
            ASSERT_TRUE(doc.SetValue(slot, k, "valeur " + std::to_string(k * c) + " \xE9t\xE9 & =").ok());
        }
    }
    for (int i = 0; i < 30001; ++i) doc.AddSimpleVariable("n" + std::to_string(i) + (i % 7 ? "" : "max"), "v w");
    // The 0xE9 bytes in these texts are not valid UTF-8, yet the UTF-8 writing succeeds: this
    // writer escapes bytes and does not check them. The encoding changes only the collection
    // names, raw in one form and escaped in the other.
    for (const auto encoding : {document::TextEncoding::Windows1252, document::TextEncoding::Utf8}) {
        const std::string expected = PlainText(doc, encoding);
        std::string pieces;
        size_t count = 0;
        ASSERT_TRUE(document::WriteVariablesText(
                        doc,
                        [&](std::string_view piece) {
                            // The sink takes no lock and appends pieces as they come. However many
                            // threads prepare them, the writer must therefore deliver the pieces
                            // one at a time and in the order of the text.
                            pieces.append(piece);
                            ++count;
                            return true;
                        },
                        encoding)
                        .ok());
        EXPECT_TRUE(pieces == expected);
        // Stopped in the first round, and in one whose buffers were used
        // before (rounds of 128 pieces, in three sets); on one processor,
        // written in fewer, larger pieces, in its last one.
        for (const size_t stop : {size_t{5}, size_t{450}}) {
            size_t taken = 0;
            ASSERT_TRUE(document::WriteVariablesText(
                            doc, [&](std::string_view) { return ++taken < stop; }, encoding)
                            .ok());
            // With 5 as the limit the fifth call returns false and is the last. If the whole text
            // makes fewer pieces than the limit, the sink refuses none and sees them all.
            EXPECT_EQ(taken, std::min(stop, count));
        }
    }
}

// The document with every text recoded, Windows-1252 into UTF-8: what a
// recoded writing must be the plain text of.
VariableDocument InUtf8(const VariableDocument& doc) {
    VariableDocument out;
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        // The copy numbers its slots from 0 again, so after a removal they can differ from the
        // source's; the new slot is the one to fill.
        const int made = out.CreateCollection(runtime::Windows1252ToUtf8(c.Name)).value();
        EXPECT_TRUE(out.SetLastIndex(made, c.LastIndex).ok());
        // The loop covers the stored values and not the last index, so values beyond the count are
        // copied too. The checks are EXPECT and not ASSERT because ASSERT can only be used in a
        // function returning void.
        for (int k = 1; k <= static_cast<int>(c.Values.size()); ++k) {
            EXPECT_TRUE(out.SetValue(made, k, runtime::Windows1252ToUtf8(c.ValueText(k))).ok());
        }
    }
    // Names and values are appended in separate loops, which keeps lists of unequal length as they
    // are.
    for (const std::string_view name : doc.SimpleNames()) out.AppendSimpleName(runtime::Windows1252ToUtf8(name));
    for (const std::string_view value : doc.SimpleValues()) out.AppendSimpleValue(runtime::Windows1252ToUtf8(value));
    return out;
}

// The first encoding tells how the document's own strings are to be read, the second which form to
// write. Pieces are appended to the text, so the caller passes it empty.
runtime::Status WriteRecoded(const VariableDocument& doc, document::TextEncoding texts, document::TextEncoding encoding,
                             std::string& text) {
    return document::WriteRecodedVariablesText(
        doc,
        [&](std::string_view piece) {
            text.append(piece);
            return true;
        },
        texts, encoding);
}

std::string Written(const VariableDocument& doc, document::TextEncoding texts, document::TextEncoding encoding) {
    std::string text;
    const auto written = WriteRecoded(doc, texts, encoding, text);
    // A failure is recorded against the test, but the function still returns what the sink
    // received.
    EXPECT_TRUE(written.ok()) << written.message();
    return text;
}

// Each way, the recoded writing is the plain text of the document recoded
// first: every byte of the code page in every kind of text, texts longer
// than the writer's slices and the recoder's pieces with characters of
// every length across their bounds, names ending in "max", and a document
// large enough for the threads.
TEST(WriteRecodedVariablesText, IsThePlainTextOfTheRecodedDocument) {
    using document::TextEncoding;
    std::string every;
    // NUL is left out here and tested on its own at the start of the third value in the first
    // case.
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    std::string name = every;
    // In Windows-1252 form a collection name is written raw, so these four bytes would stand
    // unescaped in the text. The simple variable below keeps them, because its name and value are
    // escaped.
    std::erase_if(name, [](char c) { return c == '&' || c == '=' || c == '\r' || c == '\x1A'; });
    std::string mixed;  // one, two and three bytes in UTF-8, at every alignment
    // Three steps add 20 bytes in Windows-1252 and 23 in UTF-8, where 0x80 becomes three bytes and
    // 0xE9 two. As 23 is odd, the 10,000 rounds shift the characters across every offset of, for
    // example, a 4096-byte block.
    for (size_t i = 0; mixed.size() < 200000; ++i) {
        mixed += i % 3 == 0 ? "ab\x80" : i % 3 == 1 ? "\xE9" : "cdefghijklmnopq ";
    }
    const WriterCase cases[] = {
        {"every byte",
         [&](VariableDocument& d) {
             const int s = d.CreateCollection(name).value();
             (void)d.SetLastIndex(s, 2);
             (void)d.SetValue(s, 1, every);
             (void)d.SetValue(s, 3, std::string(1, '\0') + every);
             d.AddSimpleVariable(every, every);
             // Only names are guarded against "max". This value keeps it as it is, while the name
             // in the next line ends in "ma%78" after its recoded first character.
             d.AddSimpleVariable("volumemax", "\x80max");
             d.AddSimpleVariable("\xE9max", "");
         },
         ""},
        {"long texts",
         [&](VariableDocument& d) {
             const int s = d.CreateCollection("c\xE9").value();
             (void)d.SetLastIndex(s, 0);
             (void)d.SetValue(s, 1, mixed);
             // Dropping one and two bytes from the start shifts the same characters against any
             // fixed bound, and the "max" at the end of a long value must stay unescaped.
             d.AddSimpleVariable(mixed.substr(1), mixed.substr(2) + "max");
             // The 100,000 bytes of the name grow to 300,000 in UTF-8 and to 900,000 characters
             // once escaped, so sizes must be reckoned from the recoded text and not from the
             // source.
             d.AddSimpleVariable(std::string(100000, '\x80'), std::string(100000, '\xE9'));
         },
         ""},
        {"large",
         [](VariableDocument& d) {
             for (int c = 0; c < 300; ++c) {
                 const int slot = d.CreateCollection("c" + std::to_string(c) + (c % 9 ? "" : " \xE9")).value();
                 (void)d.SetLastIndex(slot, c % 5 == 0 ? 999 : c % 50);
                 for (int k = 1; k <= 1000; k += 1 + c % 3) {
                     (void)d.SetValue(slot, k, "valeur " + std::to_string(k * c) + " \xE9t\xE9 \x80 & =");
                 }
             }
             for (int i = 0; i < 30001; ++i) {
                 // 0x9C is "œ", two bytes in UTF-8. Every seventh name ends in "max", so the final
                 // escape is also needed among many short pairs.
                 d.AddSimpleVariable("n\xE9" + std::to_string(i) + (i % 7 ? "" : "max"), "v \x9C");
             }
         },
         ""},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        c.build(doc);
        const VariableDocument utf8 = InUtf8(doc);
        // The source is read as Windows-1252 and must give the same text as recoding the whole
        // document first and writing it afterwards.
        EXPECT_TRUE(Written(doc, TextEncoding::Windows1252, TextEncoding::Utf8) == PlainText(utf8, TextEncoding::Utf8))
            << c.name;
        // The way back must give the text of the original document. The first case includes bytes
        // such as 0x81, to which Windows-1252 assigns no character, so those too have to survive
        // both conversions.
        EXPECT_TRUE(Written(utf8, TextEncoding::Utf8, TextEncoding::Windows1252) == PlainText(doc)) << c.name;
    }
}

// A UTF-8 text with a character the code page lacks fails the writing into
// Windows-1252, wherever it lies: a collection's name or value, a simple
// name or value, in a small document and in one large enough for the
// threads.
TEST(WriteRecodedVariablesText, FailsOnACharacterTheCodePageLacks) {
    using document::TextEncoding;
    // "é" exists in the code page, so these 200,000 values recode without error and only the text
    // placed afterwards can cause the failure.
    const auto large = [](VariableDocument& d) {
        for (int c = 0; c < 200; ++c) {
            const int slot = d.CreateCollection("c" + std::to_string(c)).value();
            (void)d.SetLastIndex(slot, 999);
            for (int k = 1; k <= 1000; ++k) (void)d.SetValue(slot, k, "valeur \xC3\xA9t\xC3\xA9 " + std::to_string(k));
        }
    };
    // The collection cases use a three-byte ideograph and the simple name a four-byte emoji. The
    // simple value holds U+0141, a Latin letter that the code page lacks all the same. The value
    // at position 1 lies within a new collection's 101 values, so it is among those written.
    const std::function<void(VariableDocument&)> placements[] = {
        [](VariableDocument& d) { (void)d.CreateCollection("\xE4\xB8\xAD"); },
        [](VariableDocument& d) { (void)d.SetValue(d.CreateCollection("c").value(), 1, "a\xE4\xB8\xAD"); },
        [](VariableDocument& d) { d.AddSimpleVariable("\xF0\x9F\x98\x80", "v"); },
        [](VariableDocument& d) { d.AddSimpleVariable("n", "\xC5\x81"); },
    };
    for (const bool isLarge : {false, true}) {
        for (const auto& place : placements) {
            VariableDocument doc;
            // The bulk goes in first, so the bad text comes after all the good collections and the
            // writer meets it late.
            if (isLarge) large(doc);
            place(doc);
            std::string text;
            const auto written = WriteRecoded(doc, TextEncoding::Utf8, TextEncoding::Windows1252, text);
            EXPECT_FALSE(written.ok()) << (isLarge ? "large" : "small");
            EXPECT_EQ(written.message(), "Un texte contient un caractère qui ne peut pas être écrit en Windows-1252");
        }
    }
}

// GoogleTest constructs the fixture anew for each test, so no two tests share a folder object.
class SaveVariablesFile : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return folder_.Path(name); }
    static std::string Bytes(const std::string& path) { return document::testing::TempFolder::Bytes(path); }
    document::testing::TempFolder folder_;
};

TEST_F(SaveVariablesFile, WritesTheTextAndAnEmptyDocumentAsZeroBytes) {
    VariableDocument doc;
    // An empty document still creates its file, with no bytes in it, rather than skipping the
    // save.
    ASSERT_TRUE(document::SaveVariablesFile(doc, Path("empty.flv"), document::TextEncoding::Windows1252).ok());
    EXPECT_TRUE(std::filesystem::exists(Path("empty.flv")));
    EXPECT_EQ(Bytes(Path("empty.flv")), "");

    doc.AddSimpleVariable("n", "3");
    ASSERT_TRUE(document::SaveVariablesFile(doc, Path("empty.flv"), document::TextEncoding::Windows1252).ok());
    EXPECT_EQ(Bytes(Path("empty.flv")), "n=3");
}

TEST_F(SaveVariablesFile, NameWithoutValueFailsBeforeTheFileIsTouched) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the save looks at it.
    std::ofstream(Path("old.flv"), std::ios::binary) << "old=1";
    VariableDocument doc;
    // Two names and one value are what reading "a=b=c" leaves. Index 1 has no value, hence the 1
    // in the message.
    doc.AppendSimpleName("a");
    doc.AppendSimpleName("b");
    doc.AppendSimpleValue("c");
    const VariableDocument before = doc;
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("old.flv"), document::TextEncoding::Windows1252).message(),
              "Index de liste hors limites (1)");
    // The path is free this time: the failure must come before the file is created, or an empty
    // one would remain.
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("new.flv"), document::TextEncoding::Windows1252).message(),
              "Index de liste hors limites (1)");
    EXPECT_EQ(Bytes(Path("old.flv")), "old=1");
    EXPECT_FALSE(std::filesystem::exists(Path("new.flv")));
    EXPECT_EQ(doc, before);
}

TEST_F(SaveVariablesFile, FailureKeepsTheOldFileAndTheDocument) {
    VariableDocument doc;
    doc.AddSimpleVariable("a", "1");
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("missing/f.flv"), document::TextEncoding::Windows1252).message(),
              "Nom de fichier incorrect");
    // On Linux /dev/full can be opened, but writing to it fails for lack of space, so the error
    // comes from the write and not from the path.
    EXPECT_EQ(document::SaveVariablesFile(doc, "/dev/full", document::TextEncoding::Windows1252).message(),
              "Erreur E/S 112");
    // A folder now bears the name of the target, so no file can be opened there for writing.
    std::filesystem::create_directory(folder_.dir() / "folder");
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("folder"), document::TextEncoding::Windows1252).message(),
              "Accès au fichier refusé");
    EXPECT_EQ(doc.SimpleNames(), std::vector<std::string>{"a"});
}

}  // namespace
