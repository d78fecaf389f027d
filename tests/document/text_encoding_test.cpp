// Which encoding a file's own bytes say it is in, and the text of a UTF-16
// file.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>

#include "document/text_encoding.h"
#include "document/variables_file.h"
#include "document_testing.h"
#include "runtime/codepage.h"
#include "runtime/utf16.h"
#include "tests/utf16_testing.h"

namespace {

using document::DetectEncoding;
using document::FileEncoding;
using runtime::Utf16LineToUtf8;

// One input of DetectEncoding and the two things it must report: the encoding, and in mark the
// count of leading bytes that belong to a byte order mark, not to the text. That count is 3 for
// UTF-8, 2 for either UTF-16 order and 0 where the encoding had to be worked out from the texts.
struct DetectRow {
    const char* name;
    std::string bytes;
    FileEncoding encoding;
    size_t mark;
};

// The rows fix the order of the decision. A mark wins even over bytes that contradict it. Without
// one, the answer is UTF-8 only if some byte is 0x80 or above and the texts are well-formed, so
// plain ASCII and an empty file both give Windows-1252, as does one bad sequence among good ones.
TEST(DetectEncoding, ByTheMarkOrByTheBytesOfTheTexts) {
    const DetectRow rows[] = {
        {"ascii only", "titre=Bonjour%20tous&n=1", FileEncoding::Windows1252, 0},
        {"empty", "", FileEncoding::Windows1252, 0},
        {"utf8 escapes", "titre=Bonjour%20%C3%A0%20tous", FileEncoding::Utf8, 0},
        {"raw utf8", "titre=Bonjour \xC3\xA0 tous", FileEncoding::Utf8, 0},
        {"raw utf8 in a raw collection name", "l\xC3\xA9gumesmax=1&l\xC3\xA9gumes1=chou", FileEncoding::Utf8, 0},
        {"four-byte character", "e=%F0%9F%98%80", FileEncoding::Utf8, 0},
        {"lowercase hex digits", "a=%c3%a9", FileEncoding::Utf8, 0},
        {"utf8 and a windows-1252 escape", "a=%C3%A9&b=%E9", FileEncoding::Windows1252, 0},
        {"windows-1252 escape", "titre=Bonjour%20%E0%20tous", FileEncoding::Windows1252, 0},
        {"raw windows-1252", "titre=Bonjour \xE0 tous", FileEncoding::Windows1252, 0},
        // A character is whole within its text: "=" and "&" end it.
        {"a sequence cut by =", "a%C3=%A9", FileEncoding::Windows1252, 0},
        {"a sequence cut by &", "a=%C3&%A9=b", FileEncoding::Windows1252, 0},
        {"a sequence cut by the end", "a=%C3", FileEncoding::Windows1252, 0},
        {"overlong", "a=%C0%AF", FileEncoding::Windows1252, 0},
        {"overlong of three bytes", "a=%E0%80%AF", FileEncoding::Windows1252, 0},
        {"surrogate", "a=%ED%A0%80", FileEncoding::Windows1252, 0},
        {"past U+10FFFF", "a=%F4%90%80%80", FileEncoding::Windows1252, 0},
        {"F5 lead", "a=%F5%80%80%80", FileEncoding::Windows1252, 0},
        {"stray continuation", "a=%A9", FileEncoding::Windows1252, 0},
        {"last code point", "a=%F4%8F%BF%BF", FileEncoding::Utf8, 0},
        {"a malformed escape is its own bytes", "a=%zz%C3%A9", FileEncoding::Utf8, 0},
        {"a raw and an escaped half", "a=\xC3%A9", FileEncoding::Utf8, 0},
        {"long ascii run then utf8", std::string(100, 'x') + "=%C3%A9", FileEncoding::Utf8, 0},
        {"long ascii run then a bad byte", std::string(100, 'x') + "=\xE9" + std::string(20, 'y'),
         FileEncoding::Windows1252, 0},
        {"utf-8 mark", "\xEF\xBB\xBFtitre=1", FileEncoding::Utf8, 3},
        {"utf-8 mark before windows-1252 bytes", "\xEF\xBB\xBFtitre=\xE0", FileEncoding::Utf8, 3},
        {"utf-16 little-endian mark", std::string("\xFF\xFEt\0=\0", 6), FileEncoding::Utf16LittleEndian, 2},
        {"utf-16 big-endian mark", std::string("\xFE\xFF\0t\0=", 6), FileEncoding::Utf16BigEndian, 2},
    };
    // EXPECT rather than ASSERT lets the later rows run after a mismatch; the name tells which row
    // failed.
    for (const DetectRow& row : rows) {
        const auto detected = DetectEncoding(row.bytes);
        EXPECT_EQ(detected.encoding, row.encoding) << row.name;
        EXPECT_EQ(detected.mark, row.mark) << row.name;
    }
}

// The rule read plainly: each text between "&" and "=" unescaped on its own
// ("%" and two hexadecimal digits), then checked whole.
bool HoldsUtf8Plain(std::string_view line) {
    // Remembers a byte of 0x80 or above across the texts. Pure ASCII is valid UTF-8 too, but says
    // nothing about the encoding, so it must not count as held.
    bool high = false;
    size_t start = 0;
    // The bound is inclusive: the pass with end equal to the size checks the last text, which has
    // no separator after it. An empty line gets that one pass over an empty text and ends as
    // false.
    for (size_t end = 0; end <= line.size(); ++end) {
        // The size test must come first, since the last pass has no character at end to look at.
        if (end < line.size() && line[end] != '&' && line[end] != '=') continue;
        std::string bytes;
        const std::string_view text = line.substr(start, end - start);
        for (size_t i = 0; i < text.size(); ++i) {
            // The cast matters: isxdigit is undefined for negative values, which raw bytes above
            // 0x7F become where char is signed.
            const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
            // Both digits must lie within this same text, so an escape cut by a separator or by
            // the end stays as literal bytes. In "a%C3=%A9" the first text unescapes to "a" and
            // 0xC3, a lead with nothing after it, and the line is refused although 0xA9 follows
            // the "=".
            if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
                // Both digits were checked above, so stoi cannot throw here; "C3" gives 195,
                // stored as the single byte 0xC3.
                bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                // Skips the digits, and the loop's own step skips the "%". The result is never
                // unescaped again: "%25C3" becomes the three ASCII characters "%C3", not a lead
                // byte.
                i += 2;
            } else {
                bytes += text[i];
            }
        }
        for (const char c : bytes) high = high || static_cast<unsigned char>(c) >= 0x80;
        // The check comes after the whole text is unescaped, so a raw 0xC3 followed by "%A9"
        // counts as one character. One bad text settles the whole line.
        if (runtime::FindNonUtf8(bytes) != std::string_view::npos) return false;
        start = end + 1;
    }
    // Reached only when the texts were all well-formed; what is left to decide is whether any of
    // them went beyond ASCII.
    return high;
}

// Lines made of the pieces where the rule's fast path and its byte-at-a-time
// path meet: long ASCII runs, separators, escapes and raw bytes that start,
// continue or break a character, at every alignment.
TEST(HoldsUtf8Text, AgreesWithThePlainRuleOnManyLines) {
    // Pieces also combine into things none of them holds alone: "%C3" then "%A9" is a whole
    // character, and "%" then "abcdefgh" starts with the escape "%ab", a stray continuation byte.
    const std::string pieces[] = {"a",
                                  "abcdefgh",
                                  "abcdefghijklmnop",
                                  "&",
                                  "=",
                                  "%",
                                  "%4",
                                  "%41",
                                  "%C3",
                                  "%A9",
                                  "%E2%82",
                                  "%AC",
                                  "%F0%9F%98%80",
                                  "%E9",
                                  "%zz",
                                  "\xC3",
                                  "\xA9",
                                  "\xE2\x82\xAC",
                                  "\xE9",
                                  "\xED\xA0\x80",
                                  "\xF4\x90",
                                  "+",
                                  "%25"};
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(22);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) line += pieces[random() % std::size(pieces)];
        // The plain rule is the reference for all three functions. ASSERT stops at the first line
        // that differs, which is printed.
        ASSERT_EQ(document::HoldsUtf8Text(line), HoldsUtf8Plain(line)) << line;
        ASSERT_EQ(document::HoldsUtf8TextSixteen(line), HoldsUtf8Plain(line)) << line;
        ASSERT_EQ(document::HoldsUtf8TextThirtyTwo(line), HoldsUtf8Plain(line)) << line;
    }
}

// The blocks of 32 escaped bytes the rule passes at once (two escapes of a
// character of two bytes, escapes of ASCII) meet the pieces they do not
// take at every place in a block and across its end, after ASCII or after
// such characters, before the line's end or more text; a mark before the
// line decides alone.
TEST(HoldsUtf8Text, EscapedBlocksAgreeWithThePlainRuleAtEveryPlace) {
    const struct {
        const char* name;
        std::string piece;
    } rows[] = {
        {"a character of two bytes", "%C3%A9"},
        {"the lowest and the highest of two bytes", "%C2%80%DF%BF"},
        {"lowercase and mixed digits", "%c3%a9%dF%Bf"},
        {"an overlong form from C0", "%C0%AF"},
        {"an overlong form from C1", "%C1%BF"},
        {"a lead then the escape of ASCII", "%C3%41"},
        {"a lead then a raw continuation", "%C3\xA9"},
        {"a raw lead then an escaped continuation", "\xC3%A9"},
        {"a lead with a bad digit", "%CG%A9"},
        {"a lead of one digit", "%C%A9"},
        {"a continuation of one digit", "%C3%A"},
        {"a lead cut by =", "%C3=%A9"},
        {"a lead cut by &", "%C3&%A9"},
        {"an escaped percent before digits", "%25C3%A9"},
        {"a percent before a character", "%%C3%A9"},
        {"a stray continuation", "%A9"},
        {"a Windows-1252 letter", "%E9"},
        {"three bytes", "%E2%82%AC"},
        {"a surrogate", "%ED%A0%80"},
        {"four bytes", "%F0%9F%98%80"},
        {"past U+10FFFF", "%F4%90%80%80"},
        {"raw UTF-8", "\xC3\xA9\xE2\x82\xAC"},
        {"raw Windows-1252", "\xE9t\xE9"},
        {"CR and 0x1A among the bytes", "\r%C3%A9\x1A"},
        {"a lead at the very end", "%C3"},
    };
    // The second prefix is 24 bytes long and already holds valid characters above ASCII, so a line
    // can be refused only for what comes after it.
    const std::string befores[] = {"", std::string(12, 'x') + "%C3%A9%C3%A9"};
    // In the third ending only the last of the 40 percent signs starts an escape, "%20"; the 39
    // before it are literal. The fourth ending closes the text and opens a second one.
    const std::string afters[] = {"", std::string(40, 'y'), "%20%C3%A9" + std::string(40, '%') + "20",
                                  "&b=%C3%A9%20%20%20%20%20%20%20%20%20%20%20%20%20%20%C3%A9"};
    for (const auto& row : rows) {
        for (const std::string& before : befores) {
            // Moving the piece one byte at a time over 71 places covers more than two blocks of
            // 32, so its start meets each offset in a block at least twice.
            for (size_t shift = 0; shift <= 70; ++shift) {
                for (const std::string& after : afters) {
                    const std::string line = before + std::string(shift, 'a') + "=" + row.piece + after;
                    // Holds the piece three times, the middle one directly after the ending and
                    // directly before the start of another line, so that neighbours other than "="
                    // are met as well.
                    const std::string twice = line + row.piece + line;
                    for (const std::string& text : {line, twice}) {
                        const bool holds = HoldsUtf8Plain(text);
                        ASSERT_EQ(document::HoldsUtf8Text(text), holds) << row.name << ": " << text;
                        ASSERT_EQ(document::HoldsUtf8TextSixteen(text), holds) << row.name << ": " << text;
                        ASSERT_EQ(document::HoldsUtf8TextThirtyTwo(text), holds) << row.name << ": " << text;
                    }
                    // Only the encoding and the mark's length are expected here, whatever the
                    // piece: the same answer must come back for lines that are not valid UTF-8.
                    const auto marked = DetectEncoding("\xEF\xBB\xBF" + line);
                    EXPECT_EQ(marked.encoding, FileEncoding::Utf8) << row.name;
                    EXPECT_EQ(marked.mark, 3u) << row.name;
                    // Without a mark the detection has to follow the plain rule. No line here can
                    // be taken for a marked one, as they begin with "a", "x" or "=".
                    EXPECT_EQ(DetectEncoding(line).encoding,
                              HoldsUtf8Plain(line) ? FileEncoding::Utf8 : FileEncoding::Windows1252)
                        << row.name;
                }
            }
        }
    }
}

// A line the rule holds reads the same without its texts checked again: as
// UTF-8 text, or where the reader refuses it, with the same message.
TEST(ReadUtf8VariablesLine, ReadsWhatTheCheckingReaderReadsOnLinesTheRuleHolds) {
    // Characters above ASCII appear only whole here, unlike in the earlier test, so that enough
    // lines pass the filter below. Broken escapes stay in, because the rule accepts them as
    // literal bytes.
    const std::string pieces[] = {
        "a",        "abcdefghijklmnop", "&",   "=", "%", "%4", "%41", "%C3%A9", "%E2%82%AC", "%F0%9F%98%80", "%zz",
        "\xC3\xA9", "\xE2\x82\xAC",     "max", "1", "+", "%25"};
    // Each call copies the line into its own buffer, so neither reader can see what the other does
    // to its bytes. The shared pointer travels with the address and keeps it valid after the
    // lambda returns.
    const auto bytes = [](const std::string& line) {
        auto owned = std::make_shared<std::string>(line);
        return runtime::LineBytes{owned, owned->data(), owned->size()};
    };
    std::mt19937 random(23);
    int held = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int count = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < count; ++k) line += pieces[random() % std::size(pieces)];
        // Being held by the rule is what ReadUtf8VariablesLine relies on in place of its own
        // check, so other lines are not given to it.
        if (!document::HoldsUtf8Text(line)) continue;
        ++held;
        document::VariableDocument checked, unchecked;
        const auto read = document::ReadVariablesLine(bytes(line), checked, document::TextEncoding::Utf8);
        const auto readUnchecked = document::ReadUtf8VariablesLine(bytes(line), unchecked);
        ASSERT_EQ(readUnchecked.ok(), read.ok()) << line;
        EXPECT_EQ(readUnchecked.message(), read.message()) << line;
        // Compared after a refusal too: both readers must then leave the same document behind.
        EXPECT_TRUE(unchecked == checked) << line;
    }
    // Guards against the filter dropping nearly everything, which would let the test pass while
    // comparing almost nothing.
    EXPECT_GT(held, 1000);
}

// A long line is read in parts at once: whatever the bounds of the parts, a
// character across one, a fault in any part, a part without a separator and
// a line whose only high byte lies in its last part read as the plain rule.
TEST(HoldsUtf8Text, ALongLineReadInPartsAgreesWithThePlainRule) {
    // 13 MiB.
    const size_t n = size_t{13} << 20;
    std::string ascii;
    while (ascii.size() < n) ascii += "nom_" + std::to_string(ascii.size() % 977) + "=valeur%20simple&";
    // The loop overshoots by part of a pair; cutting back to n keeps the positions computed from n
    // below exact. A pair or escape cut at the end is still ASCII.
    ascii.resize(n);
    const struct {
        const char* name;
        std::string_view piece;
        bool spread;  // at every bound a part may have, or once near the end
        bool holds;
    } rows[] = {
        {"characters across the bounds", "\xE2\x82\xAC%E2%82%AC", true, true},
        {"the only high byte at the end", "%C3%A9", false, true},
        {"a fault at the end", "%C3&", false, false},
        {"a fault at a bound", "%E2%82=", true, false},
        {"nothing above 0x7F", "", false, false},
        {"a text of megabytes across the bounds", "\xC3\xA9", false, true},
        {"escaped characters across the bounds", "%C3%A9%E2%82%AC%C3%A9", true, true},
        {"an escaped overlong form at a bound", "%C3%A9%C0%AF", true, false},
        {"an escaped lead cut at a bound", "%C3%A9%C3", true, false},
    };
    for (const auto& row : rows) {
        std::string line = ascii;
        if (row.spread) {
            for (const size_t parts : {2, 3, 4, 5, 6, 7, 8}) {
                // Starting two bytes before the position makes the piece straddle it: a raw
                // three-byte character has two bytes before and one after. Seven ways of cutting
                // give 1 + 2 + ... + 7 = 28 insertions.
                for (size_t p = 1; p < parts; ++p) line.insert(p * (n / parts) - 2, row.piece);
            }
        } else {
            // Leaves 40 bytes of ASCII after the piece, so it lies well inside the last part.
            line.insert(n - 40, row.piece);
        }
        // Adds one text of over 6.5 MiB to a line that becomes about 19.5 MiB. Cut into eight
        // equal parts of about 2.4 MiB, at least one part then has no separator at all. The row is
        // picked out by its piece, so another row with the same piece would get this text too.
        if (row.piece == "\xC3\xA9") line.insert(n / 4, std::string(n / 2, 'x') + "\xC3\xA9");
        // The expected value is written by hand, which checks the reference itself before the
        // three functions are compared with it.
        EXPECT_EQ(HoldsUtf8Plain(line), row.holds) << row.name;
        EXPECT_EQ(document::HoldsUtf8Text(line), HoldsUtf8Plain(line)) << row.name;
        EXPECT_EQ(document::HoldsUtf8TextSixteen(line), HoldsUtf8Plain(line)) << row.name;
        EXPECT_EQ(document::HoldsUtf8TextThirtyTwo(line), HoldsUtf8Plain(line)) << row.name;
    }
}

std::string Le(const std::u16string& text) { return testing_utf16::Bytes(text, false); }
std::string Be(const std::u16string& text) { return testing_utf16::Bytes(text, true); }

// The same text in both byte orders must give the same UTF-8. The surrogate pair of U+1F600
// becomes one character of four bytes, and the CR ends the line, so "b=2" is not decoded.
TEST(Utf16LineToUtf8, DecodesUpToTheEndOfTheFirstLine) {
    // U+010D and U+0D1A hold the bytes 0x0D and 0x1A, which end no line.
    const std::u16string text = u"titre=\u010D\u0D1A \U0001F600&a=1\r\nb=2";
    const std::string expected = "titre=\xC4\x8D\xE0\xB4\x9A \xF0\x9F\x98\x80&a=1";
    EXPECT_EQ(Utf16LineToUtf8(Le(text), false).value(), expected);
    EXPECT_EQ(Utf16LineToUtf8(Be(text), true).value(), expected);
    // 0x1A as a whole unit ends the line as CR does. The literal is split because "b" is a
    // hexadecimal digit and would otherwise be read as part of the escape.
    EXPECT_EQ(Utf16LineToUtf8(Le(u"a=1\x1A"
                                 u"b"),
                              false)
                  .value(),
              "a=1");
}

// The position named is two more than the index in the bytes passed, which is the length of a
// UTF-16 mark. In the first row "x" has index 4 and the message says 6; a lone half at index 0 is
// reported at 2.
TEST(Utf16LineToUtf8, RefusesWhatIsNotUtf16NamingTheByte) {
    const struct {
        std::string bytes;
        std::string message;
    } rows[] = {
        {Le(u"ab") + "x", "Le fichier UTF-16 n'est pas du texte UTF-16 : un octet seul à l'octet 6"},
        {Le(u"a") + Le(std::u16string(1, char16_t{0xD83D})) + Le(u"b"),
         "Le fichier UTF-16 n'est pas du texte UTF-16 : une première moitié de paire de substitution seule à "
         "l'octet 4"},
        {Le(std::u16string(1, char16_t{0xD83D})),
         "Le fichier UTF-16 n'est pas du texte UTF-16 : une première moitié de paire de substitution seule à "
         "l'octet 2"},
        {Le(std::u16string(1, char16_t{0xDE00})),
         "Le fichier UTF-16 n'est pas du texte UTF-16 : une seconde moitié de paire de substitution seule à "
         "l'octet 2"},
    };
    for (const auto& row : rows) {
        const auto decoded = Utf16LineToUtf8(row.bytes, false);
        ASSERT_FALSE(decoded.ok()) << row.message;
        EXPECT_EQ(decoded.status().message(), row.message);
    }
}

TEST(OpenVariablesFileInItsEncoding, ReadsAUtf8OrUtf16FileInUtf8AndEveryOtherInWindows1252) {
    using document::TextEncoding;
    using document::VariableDocument;
    // The encoding is that of the document's texts, not of the file, so the UTF-16 rows expect
    // Utf8. Their strings are given a length of 8 because they contain zero bytes. Their values,
    // U+010D and U+011A, have 0x0D and 0x1A as low bytes, which must not end the line.
    const struct {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        std::string firstName, firstValue;  // the document's texts, in its encoding
    } rows[] = {
        {"utf8 escapes", "titre=Bonjour%20%C3%A0", TextEncoding::Utf8, "titre", "Bonjour \xC3\xA0"},
        {"raw utf8", "l\xC3\xA9gumes=chou", TextEncoding::Utf8, "l\xC3\xA9gumes", "chou"},
        {"the mark is no part of the first name", "\xEF\xBB\xBFtitre=1", TextEncoding::Utf8, "titre", "1"},
        {"windows-1252", "titre=Bonjour%20%E0", TextEncoding::Windows1252, "titre", "Bonjour \xE0"},
        {"ascii", "titre=1", TextEncoding::Windows1252, "titre", "1"},
        {"utf-16 reads as its characters", std::string("\xFF\xFEt\0=\0\x0D\x01", 8), TextEncoding::Utf8, "t",
         "\xC4\x8D"},
        {"utf-16 big-endian", std::string("\xFE\xFF\0t\0=\x01\x1A", 8), TextEncoding::Utf8, "t", "\xC4\x9A"},
    };
    document::testing::TempFolder folder;
    for (const auto& row : rows) {
        VariableDocument doc;
        const auto opened = document::OpenVariablesFileInItsEncoding(doc, folder.Put("f.flv", row.bytes));
        ASSERT_TRUE(opened.ok()) << row.name << ": " << opened.status().message();
        EXPECT_EQ(opened.value(), row.encoding) << row.name;
        // Stops before the indexing below if the file did not give exactly one simple variable.
        ASSERT_EQ(doc.SimpleNames().size(), 1u) << row.name;
        EXPECT_EQ(doc.SimpleNames()[0], row.firstName) << row.name;
        EXPECT_EQ(doc.SimpleValues()[0], row.firstValue) << row.name;
    }
}

// The file mixes a collection with an escaped name, an empty item and a simple variable, so order,
// empty values and the form of the escapes must all survive opening and saving.
TEST(OpenVariablesFileInItsEncoding, AUtf8FileSavedAtOnceIsTheSameBytes) {
    document::testing::TempFolder folder;
    const std::string file = "l%C3%A9gumesmax=2&l%C3%A9gumes1=%E2%82%AC&l%C3%A9gumes2=&titre=Bonjour%20%C3%A0%20tous";
    document::VariableDocument doc;
    const auto opened = document::OpenVariablesFileInItsEncoding(doc, folder.Put("in.flv", file));
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    // Saving takes the encoding that opening returned. The two must go together, since "é" is one
    // byte in Windows-1252 and two in UTF-8.
    ASSERT_TRUE(document::SaveVariablesFile(doc, folder.Path("out.flv"), opened.value()).ok());
    EXPECT_EQ(document::testing::TempFolder::Bytes(folder.Path("out.flv")), file);
}

// The variable added first shows whether a failed opening touched the document. Two failures are
// tried: a text refused after the mark has already settled on UTF-8, with no falling back to
// Windows-1252, and a file that is not there.
TEST(OpenVariablesFileInItsEncoding, AFailureLeavesTheDocumentAsItWas) {
    document::testing::TempFolder folder;
    document::VariableDocument doc;
    doc.AddSimpleVariable("garde", "1");
    // UTF-8 by its mark, but a text that is not.
    const auto opened = document::OpenVariablesFileInItsEncoding(doc, folder.Put("f.flv",
                                                                                 "\xEF\xBB\xBF"
                                                                                 "a=%E9"));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.status().message(), "La valeur de « a » n'est pas du texte UTF-8 (octet 0xE9)");
    ASSERT_EQ(doc.SimpleNames().size(), 1u);
    EXPECT_EQ(doc.SimpleNames()[0], "garde");
    EXPECT_FALSE(document::OpenVariablesFileInItsEncoding(doc, folder.Path("absent.flv")).ok());
    EXPECT_EQ(doc.SimpleNames()[0], "garde");
}

}  // namespace
