// The reader's fast path against the plain reference: the index, the
// decoding of texts where they lie, and whole documents, on tables of edge
// cases and on generated lines, one thread and several.
#include "document/indexed_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "document/escaping.h"
#include "document/variables_file.h"
#include "document_testing.h"

namespace {

using document::IndexLine;
using document::IndexLinePlain;
using document::LineIndex;
using document::VariableDocument;
using document::testing::Describe;

// Lines made of pieces that matter to the reader: separators, the "max" of a
// header, counts, escapes whole, cut short and malformed, plain runs.
std::string RandomLine(std::mt19937& random, size_t pieces, bool regularOnly) {
    static const char* const kRegular[] = {"a",
                                           "b",
                                           "m",
                                           "ax",
                                           "max",
                                           "=",
                                           "&",
                                           "%41",
                                           "%e9",
                                           "%25",
                                           "%26",
                                           "%3D",
                                           "1",
                                           "3",
                                           "-2",
                                           " 2",
                                           "$A",
                                           "0",
                                           "plain text run",
                                           "x",
                                           "cmax=2&"};
    static const char* const kIrregular[] = {"%", "%4", "%zz", "%4&", "%%41"};
    std::string line;
    for (size_t i = 0; i < pieces; ++i) {
        if (!regularOnly && random() % 40 == 0) {
            line += kIrregular[random() % std::size(kIrregular)];
        } else {
            line += kRegular[random() % std::size(kRegular)];
        }
    }
    return line;
}

void ExpectSameIndex(std::string_view line) {
    const LineIndex fast = IndexLine(line);
    const LineIndex plain = IndexLinePlain(line);
    EXPECT_EQ(fast.ampersands, plain.ampersands) << line.substr(0, 200);
    EXPECT_EQ(fast.equals, plain.equals) << line.substr(0, 200);
    EXPECT_EQ(fast.ampersandCount, plain.ampersandCount);
    EXPECT_EQ(fast.equalsCount, plain.equalsCount);
    EXPECT_EQ(fast.regular, plain.regular) << line.substr(0, 200);
    EXPECT_EQ(fast.headers, plain.headers) << line.substr(0, 200);
    if (fast.allHeaderEnds && plain.allHeaderEnds) {
        EXPECT_EQ(fast.headerEnds, plain.headerEnds) << line.substr(0, 200);
    }
}

TEST(IndexLine, FindsWhatThePlainScanFinds) {
    // Separators and escapes at every offset around the 64-byte steps and
    // at the very end, where an escape may be cut short.
    for (size_t length = 0; length < 200; ++length) {
        for (const char* tail : {"", "&", "=", "%", "%4", "%41", "%4z", "max=", "ma=", "x="}) {
            std::string line(length, 'v');
            line += tail;
            ExpectSameIndex(line);
            if (length > 3) {
                line[length / 2] = '=';
                line[length - 3] = '%';
                ExpectSameIndex(line);
            }
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) ExpectSameIndex(RandomLine(random, random() % 300, false));
}

TEST(IndexLine, SeveralThreadsGiveTheSingleThreadsIndex) {
    std::mt19937 random(11);
    std::string line = RandomLine(random, 3'000'000, true);  // above the share of one thread
    ExpectSameIndex(line);
    line[line.size() - 70] = '%';  // an escape cut short, far in
    line[line.size() - 69] = '&';
    ExpectSameIndex(line);
}

TEST(UnescapeRegular, DecodesAsUnescapeTextInPlaceOrNot) {
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const size_t length = random() % 120;
        while (text.size() < length) {
            text += random() % 3 == 0 ? document::EscapeText(std::string(1, static_cast<char>(random()))) : "k";
        }
        const std::string expected = document::UnescapeText(text).value();
        std::string out(text.size() + 1, '\x55');
        out.resize(document::UnescapeRegular(out.data(), text.data(), text.size()));
        EXPECT_EQ(out, expected) << text;
        std::string plain(text.size(), '\0');
        plain.resize(document::UnescapeRegularPlain(plain.data(), text.data(), text.size()));
        EXPECT_EQ(plain, expected);
        // In place, inside a larger buffer whose neighbours stay untouched.
        std::string buffer = "[" + text + "]";
        const size_t n = document::UnescapeRegular(buffer.data() + 1, buffer.data() + 1, text.size());
        EXPECT_EQ(buffer.substr(1, n), expected);
        EXPECT_EQ(buffer.front(), '[');
        EXPECT_EQ(buffer.back(), ']');
    }
}

// The same line with its "%e9" (not UTF-8 on its own) as UTF-8 escapes, and
// a raw UTF-8 character here and there.
std::string Utf8Form(std::string line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 3, "%e9") == 0) {
            out += i % 2 ? "%C3%A9" : "\xC3\xA9";
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}

// Both readers in both forms, the UTF-8 one on the line as it is and in its
// UTF-8 form.
void ExpectSameDocument(const std::string& line) {
    using document::TextEncoding;
    const std::string utf8 = Utf8Form(line);
    for (const auto& [text, encoding] : {std::pair<const std::string&, TextEncoding>{line, TextEncoding::Windows1252},
                                         {line, TextEncoding::Utf8},
                                         {utf8, TextEncoding::Utf8}}) {
        VariableDocument fast;
        VariableDocument plain;
        const auto fastStatus = document::ReadVariablesText(text, fast, encoding);
        const auto plainStatus = document::ReadVariablesTextPlain(text, plain, encoding);
        EXPECT_EQ(fastStatus.message(), plainStatus.message()) << text.substr(0, 200);
        EXPECT_EQ(Describe(fast), Describe(plain)) << text.substr(0, 200);
        EXPECT_EQ(fast.NextSlot(), plain.NextSlot());
        EXPECT_EQ(fast, plain);
    }
}

TEST(ReadVariablesText, FastPathReadsWhatThePlainReaderReads) {
    for (const char* line :
         {"", "a", "=", "&", "a=1&b=2", "a=1&", "cmax=2&x=1&y=2", "cmax=3&c1=a&c2=&c3=c", "amax=1&a1=x&bmax=1&b1=y",
          "cmax=0&a=1", "volumemax=2&v=1&w=2", "max=1&1=z", "cmax=0", "cmax=-2", "cmax=3&c1=a&b=2", "cmax=1&c1=a=b",
          "=5", "a=b=c", "cmax=abc&c1=x", "cmax=%32&c1=x", "cmax=1001", "cmax=$A&x=1", "cmax= 2&a=1&b=2&c=3", "a%20b=1",
          "ma%78=1", "x%zz=1", "cmax=1&x%zz=v", "a=%4", "a=%4&b", "a=%", "%E9t%E9=%E9", "a=b&cmax=2&c1=%41",
          // UTF-8 and not: escaped and raw, in simple texts, collection
          // names and values, and in what the reader passes over.
          "caf%C3%A9max=1&caf%C3%A91=%E2%82%AC", "n%C3max=1&n1=x",
          "\xC3\xA9max=1&\xC3\xA9"
          "1=\xE2\x82\xAC",
          "a=%C3%A9&b=%C3", "%C3=1", "x=\xC3&y=2", "cmax=2&junk%FF=v&c2=w", "cmax=1&c1=%F0%9F%98%80", "\xFF"}) {
        ExpectSameDocument(line);
    }
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) ExpectSameDocument(RandomLine(random, random() % 80, i % 2 == 0));
}

TEST(ReadVariablesText, LargeLinesReadTheSameOnSeveralThreads) {
    // Collections of every size around the limits (a number of them that no
    // batch of the threads that decode them divides) and long simple runs, a
    // text longer than an entry places, and a fault far into the line.
    std::mt19937 random(9);
    std::string line;
    for (int c = 0; c < 403; ++c) {
        line += "liste" + std::to_string(c) + "max=" + std::to_string(c % 7 == 0 ? 1000 : random() % 40) + "&";
        std::string values = RandomLine(random, 2000, true);
        std::replace(values.begin(), values.end(), 'm', 'n');  // no other header
        line += values + "&";
    }
    line += "long=" + std::string(9u << 20, 'L') + "%E9&end=1";
    VariableDocument read;
    ASSERT_TRUE(document::ReadVariablesText(line, read, document::TextEncoding::Windows1252).ok());
    EXPECT_GT(read.NextSlot(), 100);
    ExpectSameDocument(line);
    ExpectSameDocument(line + "&cmax=oops&c1=x");
}

TEST(ReadVariablesText, ShortPairsReadTheSameAsTheBitmapsAreGivenBack) {
    // Separators at every other byte over several of the steps in which the
    // reader gives its bitmaps' memory back, with a collection before them,
    // after them or none: no separator is read from a word given back.
    std::string pairs = "a=b";
    while (pairs.size() < (3u << 20)) pairs += "&a=b";
    ExpectSameDocument(pairs + "&e=%E9");
    ExpectSameDocument("cmax=2&c1=x&c2=y&" + pairs);
    ExpectSameDocument("cmax=2&c1=x&c2=y&" + pairs + "&dmax=1&d1=z");
}

TEST(ReadVariablesText, ALineWithoutHeadersReadsInPartsAsThePlainReaderReads) {
    // Simple variables only, with names and values of every length, a name
    // without a value ("a=b=c"), texts longer than an entry places, and the
    // line's end right after a separator.
    std::mt19937 random(17);
    for (const char* end : {"", "&", "=", "&x"}) {
        std::string line = RandomLine(random, 3'000'000, true);
        std::replace(line.begin(), line.end(), 'm', 'n');
        line += "&long=" + std::string(9u << 20, 'L') + "%41=" + std::string(8u << 20, 'M') + end;
        ASSERT_FALSE(IndexLine(line).headers);
        ExpectSameDocument(line);
    }
    ExpectSameDocument("a=b=c&d");
    ExpectSameDocument("&&==");
    // Long runs without a separator, so that the later parts start at the
    // line's end: the last text is read once, by the part it starts in.
    for (const char* end : {"", "&", "="}) {
        ExpectSameDocument("a=" + std::string(4u << 20, 'b') + "&c=" + std::string(7u << 20, 'd') + end);
        ExpectSameDocument(std::string(12u << 20, 'v') + end);
    }
}

TEST(ReadVariablesText, LinesOfTextsTooLongForNarrowEntriesReadAsThePlainReaderReads) {
    // Values longer than a narrow entry holds and names too far apart for
    // one, enough of them that the lists are widened: once placed in parts
    // at once (no header), and as they are appended (a header first).
    std::mt19937 random(23);
    std::string line;
    for (int i = 0; i < 6000; ++i) {
        line += (i == 0 ? "n" : "&n") + std::to_string(i) + "=";
        const size_t length = 128 + random() % 1500;
        for (size_t k = 0; k < length; ++k)
            line += k % 97 == 5 ? std::string("%E9") : std::string(1, 'a' + random() % 12);
    }
    for (const std::string& text : {line, "cmax=1&c1=x&" + line}) {
        VariableDocument read;
        ASSERT_TRUE(document::ReadVariablesText(text, read, document::TextEncoding::Windows1252).ok());
        EXPECT_FALSE(read.SimpleNames().Narrow());
        EXPECT_FALSE(read.SimpleValues().Narrow());
        ExpectSameDocument(text);
    }
}

// Pairs "name=value" one after the other, collections among them: headers
// with counts of every kind (none, negative, past the limit, not a number,
// running past the line's end), names ending in "max" among a collection's
// values, which are values all the same, and texts of every length, some
// escaped; about `bytes` long. `wellFormed`: every count reads, so that a
// long line is read in parts rather than left to the walk.
std::string RandomPairs(std::mt19937& random, size_t bytes, bool wellFormed) {
    static const char* const kCounts[] = {"0", "1", "2", "3", "7", "-1", "-2147483647", "1000", "40", "x", "%32", ""};
    static const char* const kTexts[] = {"", "a", "pomme", "%E9t%E9", "%26%3D", "ma%78", "plain text run", "%41%42"};
    std::string line;
    size_t pair = 0;
    while (line.size() < bytes) {
        if (pair++ > 0) line += '&';
        // Fewer headers on a long line: a document holds 1000 collections.
        const unsigned kind = random() % (bytes > 100'000 ? 200 : 16);
        if (kind == 0) {
            line += "liste" + std::to_string(random() % 50) + "max=" +
                    (!wellFormed && random() % 4 == 0 ? kCounts[random() % std::size(kCounts)]
                                                      : std::to_string(random() % 60));
        } else if (kind == 1) {
            line += "max=" + std::to_string(random() % 5);
        } else {
            line += std::string(kTexts[random() % std::size(kTexts)]) + std::to_string(random() % 1000) + "=" +
                    kTexts[random() % std::size(kTexts)];
        }
    }
    return line;
}

TEST(ReadVariablesText, PairsInTurnWithCollectionsReadInPartsAsThePlainReaderReads) {
    std::mt19937 random(29);
    for (const char* line : {"cmax=1&c1=x", "cmax=0", "cmax=2&c1=x&c2=y&a=b", "a=b&cmax=1&c1=x&d=e", "max=0&a=1",
                             "cmax=1&dmax=5", "cmax=2&dmax=1&e=f&g=h", "cmax=3&c1=x", "cmax=x&c1=y", "cmax=-1&a=b",
                             "cmax=1001&a=b", "amax=1&a1=x&bmax=0&cmax=1&c1=%E9"}) {
        ExpectSameDocument(line);
    }
    for (int i = 0; i < 400; ++i) ExpectSameDocument(RandomPairs(random, random() % 400, i % 2 == 0));
    // Long enough for several parts, a collection across their bounds;
    // some end in a collection, some in a count too large for the line.
    for (int i = 0; i < 12; ++i) {
        std::string line = RandomPairs(random, (size_t{1} << 20) + random() % 300000, true);
        if (i % 3 == 1) line += "&endmax=2&e1=a&e2=b";
        if (i % 3 == 2) line += "&endmax=3&e1=a";
        ExpectSameDocument(line);
    }
    // More than a slot table's collections, and texts too long for an entry.
    std::string many;
    for (int c = 0; c < 1001; ++c) many += "c" + std::to_string(c) + "max=1&v=" + std::to_string(c) + "&";
    ExpectSameDocument(many + "a=b");
    ExpectSameDocument("cmax=2&c1=" + std::string(9u << 20, 'L') + "&c2=%E9&n=" + std::string(9u << 20, 'M') + "&v=w");
}

TEST(OpenInPlace, DecodingInTheLineReadsWhatThePlainReaderReads) {
    std::mt19937 random(13);
    // No header but the first, so that the whole line reads.
    std::string simple = RandomLine(random, 2'000'000, true);
    std::replace(simple.begin(), simple.end(), 'm', 'n');
    const std::string line = "fruitsmax=2&fruits1=pomme&fruits2=poire&" + simple;
    const document::testing::TempFolder folder;
    const std::string path = folder.Put("indexed-open.flv", line + "\r\nignored");
    VariableDocument opened;
    ASSERT_TRUE(document::OpenVariablesFile(opened, path, document::TextEncoding::Windows1252).ok());
    VariableDocument plain;
    (void)document::ReadVariablesTextPlain(line, plain, document::TextEncoding::Windows1252);
    EXPECT_EQ(opened, plain);
    // A copy shares the decoded line and outlives the original.
    VariableDocument copy = opened;
    opened.Clear();
    EXPECT_EQ(copy, plain);
}

}  // namespace

// The lines that are their own document, against the plain reader: for
// every line the rule takes, the reader's document is the line's pairs, in
// turn, their escapes decoded; lines outside it are the reader's to read.
TEST(PairsInTurn, TakesOnlyLinesThatReadAsTheirOwnPairs) {
    using document::TextEncoding;
    const std::string longPairs = [] {
        std::string line = "a=b";
        for (int i = 0; i < 50000; ++i) line += "&n" + std::to_string(i % 7) + "=v%41" + std::to_string(i);
        return line;
    }();
    struct Case {
        std::string line;
        bool windows1252;  // taken in Windows-1252
        bool utf8;         // taken in UTF-8
    };
    const Case cases[] = {
        {"a=b", true, true},
        {"a=b&c=d&a=b", true, true},
        {"=&=", true, true},  // empty names and values
        {"a=&=b", true, true},
        {"n%41me=v%e9", true, false},  // "é" alone is no UTF-8
        {"n=%C3%A9t%C3%A9", true, true},
        {"n=\xC3\xA9", true, true},
        {"n=\xE9", true, false},
        {"%26=%3D", true, true},  // escaped separators are texts
        {"n=a+b", true, true},
        {"max=", false, false},  // collection headers
        {"max=2&max1=a", false, false},
        {"a=b&fruitsmax=1&fruits1=x", false, false},
        {"ma=b", true, true},
        {"xmax%3D=1", true, true},  // no "=" follows "max"
        {"n=%4", false, false},     // broken escapes
        {"n=%zz", false, false},
        {"n%=v", false, false},
        {"n=v%", false, false},
        {"a=b=c", false, false},  // a pair with one "=" too many
        {"a=b&c=d=e", false, false},
        {"&&", false, false},
        {"a=b&&c=d", false, false},
        {"a=b&", false, false},  // a trailing "&": a last pair without "="
        {"", false, false},
        {"a", false, false},
        {"a=b&c", false, false},  // the last pair without "="
        {"a&b=c", false, false},
        {longPairs, true, true},
        {longPairs + "&x", false, false},
        {longPairs + "=", false, false},
    };
    for (const Case& c : cases) {
        for (const TextEncoding encoding : {TextEncoding::Windows1252, TextEncoding::Utf8}) {
            const bool expected = encoding == TextEncoding::Windows1252 ? c.windows1252 : c.utf8;
            const std::string shown = c.line.substr(0, 60) + (encoding == TextEncoding::Utf8 ? " (UTF-8)" : "");
            EXPECT_EQ(document::PairsInTurn(c.line, encoding), expected) << shown;
            if (!expected) continue;
            VariableDocument doc;
            ASSERT_TRUE(document::ReadVariablesTextPlain(c.line, doc, encoding).ok()) << shown;
            // The line's pairs, split where they lie.
            document::testing::Picture pairs;
            for (size_t start = 0;;) {
                const size_t eq = c.line.find('=', start);
                const size_t amp = std::min(c.line.find('&', eq), c.line.size());
                pairs.names.push_back(document::UnescapeText(c.line.substr(start, eq - start)).value());
                pairs.values.push_back(document::UnescapeText(c.line.substr(eq + 1, amp - eq - 1)).value());
                if (amp == c.line.size()) break;
                start = amp + 1;
            }
            EXPECT_EQ(Describe(doc), pairs) << shown;
        }
    }
}
