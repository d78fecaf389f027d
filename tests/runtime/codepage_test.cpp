/*
 * Checks the recoding between Windows-1252 and UTF-8 and the search for the first byte that is not
 * UTF-8. The first tests pin known characters, refusals and offsets by hand. The later ones
 * compare the functions that work on whole runs with a reference worked out one character at a
 * time, or with the plain loop, so they show agreement and rely on the pinned cases for what is
 * right. No state is shared between tests, and their order does not matter.
 */
#include "runtime/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, EveryByteHasOneCharacterAndBack) {
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = runtime::Windows1252ToUtf8(all);
    const auto back = runtime::Utf8ToWindows1252(utf8);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.text, all);
}

TEST(Codepage, KnownCharacters) {
    EXPECT_EQ(runtime::Windows1252ToUtf8("\xE0\x80\x9C"), "à€œ");
    // Windows-1252 assigns no character to 0x81 and 0x9D; they become the control characters of
    // the same number, which lets every byte make the round trip.
    EXPECT_EQ(runtime::Windows1252ToUnicode(0x81), U'\u0081');
    EXPECT_EQ(runtime::Windows1252ToUnicode(0x9D), U'\u009D');
    EXPECT_EQ(runtime::UnicodeToWindows1252(U'€'), 0x80);
    EXPECT_EQ(runtime::UnicodeToWindows1252(U'\u0080'), std::nullopt);  // € took its byte
}

TEST(Codepage, RefusesWhatItCannotHold) {
    const auto chinese = runtime::Utf8ToWindows1252("ab中c");
    EXPECT_FALSE(chinese.ok);
    EXPECT_FALSE(chinese.malformed);
    EXPECT_EQ(chinese.refused, U'中');
    // The offset counts bytes of the UTF-8 input: "a" and "b" take 0 and 1, so the refused
    // character starts at 2.
    EXPECT_EQ(chinese.offset, 2u);

    // In order: a lead byte cut short, an overlong NUL, the surrogate U+D800 and a byte UTF-8
    // never uses. These are malformed, unlike a valid character the code page lacks.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"}) {
        const auto r = runtime::Utf8ToWindows1252(bad);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_TRUE(r.malformed) << bad;
    }
}

TEST(Codepage, FindsTheFirstByteThatIsNotUtf8) {
    constexpr size_t kNone = std::string_view::npos;
    // The expected offset is where the bad sequence starts, not the byte that breaks it:
    // "abc\xC3(" gives 3, though "(" at 4 is what fails.
    const std::pair<std::string, size_t> cases[] = {
        {"", kNone},
        {"plain ASCII, longer than a word", kNone},
        {"é€日😀 and more ASCII after them", kNone},
        {"abcdefgh\x80", 8},              // after a whole word of ASCII
        {"abcdefghijkl\xC3", 12},         // cut short at the end
        {"abc\xC3(", 3},                  // a lead byte without its continuation
        {"\xC1\xBF", 0},                  // overlong
        {"ab\xE0\x9F\xBF", 2},            // overlong three-byte form
        {"\xED\xB0\x80", 0},              // a surrogate
        {"x\xF4\x90\x80\x80", 1},         // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", 0},      // five-byte forms are not UTF-8
        {std::string("a\0b", 3), kNone},  // NUL is a character
    };
    for (const auto& [text, offset] : cases) EXPECT_EQ(runtime::FindNonUtf8(text), offset) << text;

    const auto emoji = runtime::DecodeUtf8("a😀", 1);
    EXPECT_EQ(emoji.code_point, U'😀');
    EXPECT_EQ(emoji.length, 4u);
    // A length of 0 marks a malformed sequence, so a caller that loops must choose its own step.
    EXPECT_EQ(runtime::DecodeUtf8("\xE2\x82", 0).length, 0u);
}

// The vector check against the plain loop: every sequence of four bytes
// from a set that holds each kind of byte (ASCII, each continuation range,
// each kind of lead, bytes no UTF-8 holds), at each place around the end of
// a 64-byte block, in ASCII and after valid text of every length.
TEST(Codepage, TheVectorCheckFindsWhatThePlainLoopFinds) {
    // The continuation values lie on both sides of the limits that depend on the lead: 0x8F and
    // 0x90 for F0 and F4, 0x9F and 0xA0 for E0 and ED.
    const unsigned char kinds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // Both fillers are 128 bytes long (9 + 119 for the second), so each place falls alike within
    // the blocks.
    const std::string fillers[] = {std::string(128, 'a'),
                                   "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + std::string(119, 'b')};
    size_t compared = 0;
    for (const std::string& filler : fillers) {
        // The sequence starts at 64 + at: 60 fills bytes 124 to 127, 61 to 63 straddle the block
        // end at 128, and 64 starts on it.
        for (size_t at :
             {size_t{0}, size_t{13}, size_t{60}, size_t{61}, size_t{62}, size_t{63}, size_t{64}, size_t{95}}) {
            for (const unsigned char a : kinds) {
                for (const unsigned char b : kinds) {
                    for (const unsigned char c : kinds) {
                        for (const unsigned char d : kinds) {
                            std::string text = filler + filler;
                            text[filler.size() / 2 + at] = static_cast<char>(a);
                            text[filler.size() / 2 + at + 1] = static_cast<char>(b);
                            text[filler.size() / 2 + at + 2] = static_cast<char>(c);
                            text[filler.size() / 2 + at + 3] = static_cast<char>(d);
                            // The expected offset is computed, since overwriting part of the
                            // second filler's characters can leave a stray continuation byte after
                            // a valid sequence.
                            const size_t plain = runtime::FindNonUtf8Plain(text);
                            ASSERT_EQ(runtime::FindNonUtf8(text), plain)
                                << std::hex << +a << " " << +b << " " << +c << " " << +d << std::dec << " at " << at;
                            ASSERT_EQ(runtime::FindNonUtf8Sixteen(text), plain)
                                << std::hex << +a << " " << +b << " " << +c << " " << +d << std::dec << " at " << at;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0u);
}

// Recoding runs of text each way, and finding what the code page lacks,
// against the character-at-a-time rule.
TEST(Codepage, RecodesRunsAsEachCharacterRecodes) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string texts[] = {"",
                                 "abc",
                                 all,
                                 all + all + std::string(50, 'x') + all,
                                 "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x98\x80 \xC3",
                                 std::string(100, 'a') + "\xE2\x82"};
    for (const std::string& text : texts) {
        std::string expected;
        for (const unsigned char c : text) runtime::AppendUtf8(expected, runtime::Windows1252ToUnicode(c));
        // No Windows-1252 byte needs more than three bytes of UTF-8; 0x80 becomes E2 82 AC.
        std::string got(3 * text.size() + 8, '\0');
        got.resize(static_cast<size_t>(runtime::Windows1252ToUtf8Into(got.data(), text) - got.data()));
        EXPECT_EQ(got, expected);

        std::string back;
        size_t refused = std::string_view::npos;
        for (size_t i = 0; i < text.size();) {
            const runtime::Utf8Character c = runtime::DecodeUtf8(text, i);
            const auto byte = c.length == 0 ? std::nullopt : runtime::UnicodeToWindows1252(c.code_point);
            if (!byte && refused == std::string_view::npos) refused = i;
            back += byte ? static_cast<char>(*byte) : '?';
            // A malformed byte is stepped over alone and gives one "?", while a valid character
            // the code page lacks gives one "?" for its whole length. The "caf" text thus ends in
            // three "?", and its first refusal is at byte 10.
            i += c.length == 0 ? 1 : c.length;
        }
        // Each step above reads at least one byte and writes exactly one, so the result is never
        // longer than the text.
        std::string gotBack(text.size() + 8, '\0');
        bool replaced = false;
        gotBack.resize(
            static_cast<size_t>(runtime::Utf8ToWindows1252Into(gotBack.data(), text, replaced) - gotBack.data()));
        EXPECT_EQ(gotBack, back);
        EXPECT_EQ(replaced, refused != std::string_view::npos);
        EXPECT_EQ(runtime::FindNotWindows1252(text), refused);
    }
}

}  // namespace
