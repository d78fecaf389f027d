// The movie's reading (what a movie lists after loadVariables), on the cases
// measured in Ruffle, and against the editor's reader on lines both read
// alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "document/movie_reading.h"
#include "document/variables_file.h"

namespace {

using document::MovieReading;
using document::MovieVariable;
using Variables = std::vector<MovieVariable>;

// One row of the table below: the raw bytes of a file, the SWF version that reads them and the
// variables expected. The order of listed counts, since vectors are compared element by element.
struct MovieCase {
    const char* name;
    // A std::string and not a char pointer, because some rows hold NUL bytes and need their length
    // given. Some literals are split after an escape such as \x1A, or the c that follows would be
    // taken as one more hexadecimal digit.
    std::string bytes;
    int version;
    Variables listed;  // as the movie lists them: the last made first
};

// Several rows give one input to more than one version. With a=%C3\xA9, SWF 5 first turns the raw
// A9 into C2 A9, so %C3 stands alone and becomes U+FFFD; SWF 6 joins the escape and the raw byte
// into C3 A9, one letter.
TEST(MovieReading, MeasuredCases) {
    // A repeated name keeps its place and takes the new value: a=1&b=2&a=3 gives b=2 and then a=3,
    // as a was made first and so is listed last. When names fold, the first spelling stays too:
    // Ab=1, then AB=3 and ab=4, ends as Ab=4.
    const MovieCase cases[] = {
        {"the whole file, CR, 0x1A, LF and NUL included",
         std::string("a=1\rb=2\x1A"
                     "c=3\nd=4\0e=5",
                     17),
         6,
         {{"a", std::string("1\rb=2\x1A"
                            "c=3\nd=4\0e=5",
                            15)}}},
        {"empty pair, empty name, no \"=\", \"=\" in a value",
         "a=1&&b=2&=x&c&d=e=f&",
         7,
         {{"d", "e=f"}, {"c", ""}, {"b", "2"}, {"a", "1"}}},
        {"malformed escapes stay as written",
         "a=x+y%41%4g%%zz%e9%C3%A9%&b=%u00E9&c=%4&d=%",
         5,
         {{"d", "%"}, {"c", "%4"}, {"b", "%u00E9"}, {"a", "x yA%4g%%zz\xEF\xBF\xBD\xC3\xA9%"}}},
        {"raw bytes as Windows-1252 in SWF 5",
         "\xE9=\xE9&b=\xC3\xA9&c=\x80\x81\xFF",
         5,
         {{"c", "\xE2\x82\xAC\xC2\x81\xC3\xBF"}, {"b", "\xC3\x83\xC2\xA9"}, {"\xC3\xA9", "\xC3\xA9"}}},
        {"raw bytes as UTF-8 from SWF 6",
         "\xE9=\xE9&b=\xC3\xA9&c=\x80\x81\xFF",
         6,
         {{"c", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, {"b", "\xC3\xA9"}, {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}}},
        {"SWF 5: raw bytes decoded before the escapes",
         "a=%C3\xA9&b=\xC3%A9",
         5,
         {{"b", "\xC3\x83\xEF\xBF\xBD"}, {"a", "\xEF\xBF\xBD\xC2\xA9"}}},
        {"SWF 6: escapes and raw bytes make one UTF-8 text",
         "a=%C3\xA9&b=\xC3%A9",
         6,
         {{"b", "\xC3\xA9"}, {"a", "\xC3\xA9"}}},
        {"a name again: its first place, its last value", "a=1&b=2&a=3", 10, {{"b", "2"}, {"a", "3"}}},
        {"up to SWF 6 names without case, the first spelling", "Ab=1&b=2&AB=3&ab=4", 6, {{"b", "2"}, {"Ab", "4"}}},
        {"from SWF 7 names with case", "Ab=1&b=2&AB=3&ab=4", 7, {{"ab", "4"}, {"AB", "3"}, {"b", "2"}, {"Ab", "1"}}},
        {"accented capitals fold up to SWF 6", "A=1&a=2&\xC3\x89=3&\xC3\xA9=4", 6, {{"\xC3\x89", "4"}, {"A", "2"}}},
        {"SWF 5: the Windows-1252 capital folds too", "\xC9=1&\xE9=2", 5, {{"\xC3\x89", "2"}}},
        {"clip names in SWF 5",
         "_x=5&_X=6&tabindex=1&TabIndex=2&filters=1&Filters=2",
         5,
         {{"filters", "2"}, {"tabindex", "2"}}},
        {"clip names in SWF 6", "_x=5&_X=6&tabindex=1&TabIndex=2&filters=1&Filters=2", 6, {{"filters", "2"}}},
        {"clip names in SWF 7",
         "_x=5&_X=6&tabindex=1&TabIndex=2&filters=1&Filters=2",
         7,
         {{"Filters", "2"}, {"filters", "1"}, {"TabIndex", "2"}, {"tabindex", "1"}}},
        {"clip names in SWF 8",
         "_x=5&_X=6&tabindex=1&TabIndex=2&filters=1&Filters=2",
         8,
         {{"Filters", "2"}, {"TabIndex", "2"}, {"tabindex", "1"}}},
        {"__proto__ and _lockroot with case from SWF 7",
         "_NAME=x&_lockroot=1&_LOCKROOT=2&__PROTO__=3&a=1",
         7,
         {{"a", "1"}, {"__PROTO__", "3"}, {"_LOCKROOT", "2"}}},
        {"__proto__ and _lockroot without case up to SWF 6",
         "_NAME=x&_lockroot=1&_LOCKROOT=2&__PROTO__=3&a=1",
         6,
         {{"a", "1"}}},
        {"SWF 5 drops the UTF-8 mark and reads UTF-8",
         "\xEF\xBB\xBF"
         "a=1&b=\xC3\xA9&c=\xFF",
         5,
         {{"c", "\xEF\xBF\xBD"}, {"b", "\xC3\xA9"}, {"a", "1"}}},
        {"SWF 6 keeps the mark in the first name",
         "\xEF\xBB\xBF"
         "a=1",
         6,
         {{"\xEF\xBB\xBF"
           "a",
           "1"}}},
        {"a mark inside is Windows-1252 in SWF 5",
         "x=1&\xEF\xBB\xBFy=2",
         5,
         {{"\xC3\xAF\xC2\xBB\xC2\xBFy", "2"}, {"x", "1"}}},
        {"UTF-16 in SWF 5",
         std::string("\xFF\xFE"
                     "a\0=\0"
                     "1\0&\0b\0=\0\xE9\0",
                     16),
         5,
         {{"b", "\xC3\xA9"}, {"a", "1"}}},
        {"UTF-16 with a lone surrogate and an odd byte: one U+FFFD",
         std::string("\xFF\xFE"
                     "b\0=\0\0\xD8\x01",
                     9),
         5,
         {{"b", "\xEF\xBF\xBD"}}},
        {"UTF-16 read as UTF-8 from SWF 6",
         std::string("\xFF\xFE"
                     "a\0=\0"
                     "1\0",
                     8),
         6,
         {{std::string("\xEF\xBF\xBD\xEF\xBF\xBD"
                       "a\0",
                       8),
           std::string("\0"
                       "1\0",
                       3)}}},
        {"\"+\" and escaped separators",
         "+=1&++=2&%2B=3&a=%26b%3Dc",
         8,
         {{"a", "&b=c"}, {"+", "3"}, {"  ", "2"}, {" ", "1"}}},
        {"the movie lists the last made first",
         "z=1&y=2&10=3&2=4",
         10,
         {{"2", "4"}, {"10", "3"}, {"y", "2"}, {"z", "1"}}},
        {"an empty file", "", 5, {}},
    };
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MovieReading(c.bytes, c.version), c.listed);
    }
}

TEST(MovieReading, ClipNamesByVersion) {
    struct Row {
        const char* name;
        // Whether the name belongs to the clip in SWF 5, 6, 7 and 8; the SWF 8 answer is also the
        // one expected for version 10.
        bool owned5, owned6, owned7, owned8;
    };
    // Case stops folding at SWF 7: __Proto__ is owned in 5 and 6 only, while __proto__ is owned in
    // each version tested. A name may also join late, as tabIndex does in 6 and filters in 8.
    const Row rows[] = {
        {"_x", true, true, true, true},
        {"_ALPHA", true, true, true, true},
        {"__proto__", true, true, true, true},
        {"__Proto__", true, true, false, false},
        {"tabIndex", false, true, true, true},
        {"TABINDEX", false, true, false, false},
        {"filters", false, false, false, true},
        {"Filters", false, false, false, false},
        {"_foo", false, false, false, false},
        {"onData", false, false, false, false},
        // Folded without case up to SWF 6: the Kelvin sign is a "k".
        {"_LOC\xE2\x84\xAAROOT", true, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(document::ClipOwnsName(r.name, 5), r.owned5);
        EXPECT_EQ(document::ClipOwnsName(r.name, 6), r.owned6);
        EXPECT_EQ(document::ClipOwnsName(r.name, 7), r.owned7);
        EXPECT_EQ(document::ClipOwnsName(r.name, 8), r.owned8);
        EXPECT_EQ(document::ClipOwnsName(r.name, 10), r.owned8);
        // All the versions at once, the name folded once.
        const unsigned owned = (r.owned5 ? 1u : 0) | (r.owned6 ? 2u : 0) | (r.owned7 ? 4u : 0) | (r.owned8 ? 24u : 0);
        // The mask has one bit for each of SWF 5, 6 and 7, worth 1, 2 and 4, and 24 sets two bits
        // for owned8, which answers for two versions. So tabIndex, owned from 6 on, must give 2 +
        // 4 + 24 = 30, and filters 24.
        EXPECT_EQ(document::ClipOwnedIn(r.name), owned);
    }
}

// Where the editor's document and every movie must agree: the editor's
// reader and the plain model read these lines as the same variables.
TEST(MovieReading, AgreesWithTheEditorsReader) {
    struct Row {
        const char* line;
        document::TextEncoding encoding;
    };
    using document::TextEncoding;
    // Lines on which the versions have nothing to differ about: no raw byte beyond ASCII, no bare
    // plus sign, no cut escape, no name given twice. Escapes beyond ASCII come only in the rows
    // read as UTF-8.
    const Row rows[] = {
        {"a=1&b=2", TextEncoding::Windows1252},
        {"titre=Bonjour%20tous&n=3&vide=", TextEncoding::Windows1252},
        {"fruitsmax=2&fruits1=pomme&fruits2=poire&titre=x", TextEncoding::Windows1252},
        {"cmax=3&c1=a&c2=&c3=c", TextEncoding::Windows1252},
        {"k=AZaz09*_@-./:&sep=%26%3D%25%2B&lines=l1%0D%0Al2", TextEncoding::Windows1252},
        {"titre=Bonjour%20%C3%A0%20tous&prix=10%20%E2%82%AC", TextEncoding::Utf8},
        {"l%C3%A9gumesmax=1&l%C3%A9gumes1=chou&e=%F0%9F%98%80", TextEncoding::Utf8},
        {"volumema%78=11&a%20b=x", TextEncoding::Windows1252},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        document::VariableDocument doc;
        ASSERT_TRUE(document::ReadVariablesText(r.line, doc, r.encoding).ok());
        const Variables held = document::DocumentVariables(doc, r.encoding);
        for (const int version : document::kMovieVersions) EXPECT_EQ(MovieReading(r.line, version), held) << version;
    }
}

}  // namespace

namespace {

// A pair as ForEachMoviePair or MoviePairCursor gives it.
struct SeenPair {
    std::string written, name, value;
    bool hasEquals;
    size_t offset;
    bool operator==(const SeenPair&) const = default;
};

}  // namespace

// ForEachMoviePair serves as the model, and MoviePairCursor must give the same pairs in the same
// order. The texts gather awkward shapes: nothing at all, lone separators, empty names, cut
// escapes, a NUL and raw bytes beyond ASCII.
TEST(MovieReading, CursorGivesTheModelsPairs) {
    const std::string texts[] = {
        "",
        "&",
        "&&a",
        "a=1&&b=2&=x&c&d=e=f&",
        "%41%2=+%&na%6De=%E9%C3%A9\xE9+x",
        std::string("a\0=\r\x1A&b", 8),
        "=&=&x",
        "a%",
        "%%41=%4",
    };
    for (const std::string& text : texts) {
        std::vector<SeenPair> model, cursor;
        document::ForEachMoviePair(
            text, [&](std::string_view written, std::string_view name, std::string_view value, bool hasEquals) {
                // The offset comes from subtracting pointers, which works only because written is
                // a view into text itself and not a copy. In &&a the pair a lies at offset 2.
                model.push_back({std::string(written), std::string(name), std::string(value), hasEquals,
                                 static_cast<size_t>(written.data() - text.data())});
            });
        document::MoviePairCursor pair(text);
        while (pair.Next()) {
            // The value asked first, the name after: each decoded on its own.
            const std::string value(pair.value());
            cursor.push_back(
                {std::string(pair.written()), std::string(pair.name()), value, pair.hasEquals(), pair.offset()});
        }
        EXPECT_EQ(cursor, model) << text;
    }
}

// Told where the next pair's value lies, the cursor moves as Next() does,
// and moves nowhere when told of a later pair or when an empty pair comes
// first.
TEST(MovieReading, CursorTakesThePairOfAValue) {
    const std::string texts[] = {"a=1&b=2", "a=1&&b=2&=x&c&d=e=f&", "lmax=2&l1=x&l2=&m=%41+", "=&=&x", "x=&y="};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // NextWithValue is given views into this same text, as the place of a value tells which
        // pair is meant: in x=&y= both values are empty and only their places differ.
        const std::string_view view(text);
        std::vector<SeenPair> model, told;
        document::ForEachMoviePair(
            text, [&](std::string_view written, std::string_view name, std::string_view value, bool hasEquals) {
                model.push_back({std::string(written), std::string(name), std::string(value), hasEquals,
                                 static_cast<size_t>(written.data() - text.data())});
            });
        // The value of model pair k, or nothing for a pair without "=".
        const auto valueOf = [&](size_t k) {
            const size_t eq = model[k].written.find('=');
            // Rebuilt from the offset because the model's written is a copy lying elsewhere in
            // memory. A default view has a null data(), while the empty value of x= points into
            // the text; the checks on data() below use this to tell a pair without "=" from one
            // with an empty value.
            return eq == std::string::npos ? std::string_view()
                                           : view.substr(model[k].offset + eq + 1, model[k].written.size() - eq - 1);
        };
        document::MoviePairCursor pair(text);
        size_t start = 0;  // where the cursor looks for the next pair
        for (size_t k = 0; k < model.size(); ++k) {
            // The value of a later pair must be refused and the cursor must stay where it is, or
            // the step for pair k below would start from the wrong place.
            if (k + 1 < model.size() && valueOf(k + 1).data()) {
                EXPECT_FALSE(pair.NextWithValue(valueOf(k + 1)));
            }
            // True when the pair has a value and starts exactly where the cursor looks. In
            // a=1&&b=2 the cursor looks at 0 + 3 + 1 = 4 after the first pair, but b=2 starts at 5
            // behind an empty pair, so Next() has to fetch it.
            const bool takes = valueOf(k).data() && model[k].offset == start;
            EXPECT_EQ(takes && pair.NextWithValue(valueOf(k)), takes) << k;
            if (!takes) {
                ASSERT_TRUE(pair.Next());
            }
            const std::string value(pair.value());
            told.push_back(
                {std::string(pair.written()), std::string(pair.name()), value, pair.hasEquals(), pair.offset()});
            start = pair.offset() + pair.written().size() + 1;
        }
        EXPECT_FALSE(pair.Next());
        EXPECT_EQ(told, model);
    }
}

// Each known clip name has to pass as it stands and in capitals: names fold case up to SWF 6, and
// a no here would contradict ClipOwnsName.
TEST(MovieReading, EveryClipNameMayBeOne) {
    for (const document::ClipName& clip : document::kClipNames) {
        std::string upper(clip.name);
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        EXPECT_TRUE(document::MayBeClipName(clip.name)) << clip.name;
        EXPECT_TRUE(document::MayBeClipName(upper)) << upper;
    }
    EXPECT_FALSE(document::MayBeClipName("liste0001"));
    EXPECT_FALSE(document::MayBeClipName("x"));
    EXPECT_TRUE(document::MayBeClipName("_\xC3\x89"));
    // Beyond ASCII, a first letter no clip's name has.
    EXPECT_FALSE(document::MayBeClipName("variable_\xC3\xA9t\xC3\xA9"));
    // The Kelvin sign folds to k, and ClipOwnsName takes this name as owned in SWF 5 and 6, so the
    // quick answer has to be yes although the bytes are not ASCII.
    EXPECT_TRUE(document::MayBeClipName("_LOC\xE2\x84\xAAROOT"));
}

namespace {

using Walked = std::vector<std::tuple<std::string, std::string, document::DocumentRole>>;

// The variables of `from` to `to` as a visit of either walk hands them on.
template <class Walk>
Walked Collected(Walk walk) {
    Walked walked;
    walk([&](std::string_view name, std::string_view value, document::DocumentRole role) {
        // The texts are copied at once, so a view needs to hold only during the visit; one scratch
        // buffer can then serve a whole walk.
        walked.emplace_back(std::string(name), std::string(value), role);
    });
    return walked;
}

// A random line of the shapes a document is laid out as its pairs or
// nearly so: collections whole or cut short, after simple variables or
// not, counts that are no integer or out of limits, escapes whole or not,
// texts that are no UTF-8 once unescaped, "=" and "&" out of turn.
std::string RandomLaidOutLine(std::mt19937& random) {
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Texts the walk takes, then a few it leaves (a "%" cut short, a
    // header's name where a simple one stands).
    static const char* const kTexts[] = {"a", "b", "", "%41", "%E9", "%C3%A9", "\xE9", "l1", "1", "+", "x%2", "lmax"};
    static const char* const kCounts[] = {"0", "1", "2", "3", "-1", "x", "1001", "1000", "%31"};
    // Nineteen times in twenty only the first ten texts are drawn, so x%2 and lmax together make
    // up about one text in 120 (1/20 times 2/12) and spoil few lines.
    const auto text = [&] { return std::string(kTexts[pick(20) == 0 ? pick(std::size(kTexts)) : pick(10)]); };
    const auto count = [&] { return std::string(kCounts[pick(10) == 0 ? pick(std::size(kCounts)) : pick(4)]); };
    std::string line;
    const size_t pairs = pick(10);
    for (size_t p = 0; p < pairs; ++p) {
        if (p > 0) line += pick(30) == 0 ? "&&" : "&";
        if (pick(3) == 0) {
            const std::string name = pick(3) == 0 ? "l%41" : std::string("c") + static_cast<char>('a' + pick(2));
            const std::string written = count();
            line += name + "max=" + written;
            // The number of items to write. A count other than a single digit from 0 to 3, such as
            // -1, x or 1000, gets one item.
            const size_t items = written.size() == 1 && written[0] <= '3' ? static_cast<size_t>(written[0] - '0') : 1;
            // The limit is drawn anew on each turn: after a count of 2 come one, two or three
            // items. The items > 0 test keeps the unsigned limit from wrapping round to a huge
            // number when the count is 0.
            for (size_t k = 1; k <= items + (pick(6) == 0 ? 1 : 0) - (items > 0 && pick(6) == 0 ? 1 : 0); ++k) {
                line += "&" + text() + "=" + text();
            }
            continue;
        }
        line += text();
        if (pick(30) != 0) line += "=" + text();
        if (pick(30) == 0) line += "=" + text();
    }
    return line;
}

}  // namespace

// The walk in the line hands on what the document the line reads into
// holds, for every part of it, or leaves the line to the document.
TEST(LineVariables, HandsOnWhatTheDocumentHolds) {
    using document::TextEncoding;
    std::mt19937 random(41);
    size_t walked = 0, withCollections = 0;
    for (int n = 0; n < 4000; ++n) {
        const std::string line = RandomLaidOutLine(random);
        for (const TextEncoding encoding : {TextEncoding::Windows1252, TextEncoding::Utf8}) {
            SCOPED_TRACE(line);
            const auto inLine = document::LineVariables::Of(line, encoding);
            // No value means the walk leaves this line to the document, which is allowed; the
            // counters at the end make sure enough lines get past this point.
            if (!inLine) continue;
            ++walked;
            document::VariableDocument doc;
            ASSERT_TRUE(document::ReadVariablesText(line, doc, encoding).ok());
            const size_t count = document::DocumentVariableCount(doc);
            ASSERT_EQ(inLine->count(), count);
            withCollections += doc.CollectionOrder().empty() ? 0 : 1;
            for (const bool values : {true, false}) {
                // The whole, the first half, the part after the first third, a middle part, and a
                // range that begins at the end and runs past it. A count of 8 gives 0-8, 0-4, 2-8,
                // 1-6 and 8-13; a count of 0 makes the fourth 1-0, its start after its end.
                for (const auto& [from, to] : std::vector<std::pair<size_t, size_t>>{
                         {0, count}, {0, count / 2}, {count / 3, count}, {1, count - count / 4}, {count, count + 5}}) {
                    const Walked held = Collected([&](const auto& visit) {
                        document::ForEachDocumentVariableIn(doc, encoding, from, to, visit, values);
                    });
                    const Walked seen =
                        Collected([&](const auto& visit) { inLine->ForEachIn(from, to, visit, values); });
                    ASSERT_EQ(seen, held) << from << " to " << to;
                    if (!values) continue;
                    // The values as written, read as the document holds them.
                    std::string scratch;
                    const Walked written = Collected([&](const auto& visit) {
                        inLine->ForEachWrittenIn(from, to, [&](auto name, auto value, document::DocumentRole role) {
                            // A header's value is compared as handed on; any other is still as
                            // written in the line and goes through ValueOf first.
                            visit(name,
                                  role == document::DocumentRole::Header ? value : inLine->ValueOf(value, scratch),
                                  role);
                        });
                    });
                    ASSERT_EQ(written, held) << from << " to " << to;
                }
            }
        }
    }
    // Many lines are walked in the line, collections and all: the test
    // walks what it means to.
    EXPECT_GT(walked, 1000u);
    // Out of 8000 tries, 4000 lines in two encodings. Without these floors a walk that declined
    // each line would pass, as the comparisons would all be skipped.
    EXPECT_GT(withCollections, 500u);
}

// A line of many pairs: the places of its pairs kept as it is walked.
TEST(LineVariables, FindsAnyPartOfALongLine) {
    // One header, 700 items and 2000 simple variables make 2701 in all.
    std::string line = "lmax=700";
    for (int k = 1; k <= 700; ++k) line += "&l" + std::to_string(k) + "=v%E9" + std::to_string(k);
    for (int i = 0; i < 2000; ++i) line += "&n" + std::to_string(i) + "=w" + std::to_string(i);
    document::VariableDocument doc;
    ASSERT_TRUE(document::ReadVariablesText(line, doc, document::TextEncoding::Windows1252).ok());
    const auto inLine = document::LineVariables::Of(line, document::TextEncoding::Windows1252);
    ASSERT_TRUE(inLine.has_value());
    // Starts spread over the line, some next to each other. From 2700 only one variable is left,
    // so that range, which asks for 300, runs past the end.
    for (const size_t from : {0u, 255u, 256u, 700u, 701u, 702u, 957u, 1500u, 2700u}) {
        const Walked held = Collected([&](const auto& visit) {
            document::ForEachDocumentVariableIn(doc, document::TextEncoding::Windows1252, from, from + 300, visit);
        });
        const Walked seen = Collected([&](const auto& visit) { inLine->ForEachIn(from, from + 300, visit); });
        ASSERT_EQ(seen, held) << from;
    }
}
