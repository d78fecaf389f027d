/*
 * Checks Windows-1252 to UTF-8 conversion in both directions, then the UTF-8 scanner and decoder.
 * A failed conversion has two kinds: a valid character the code page lacks, reported with its
 * offset, and malformed UTF-8.
 */
#include "runtime/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, EveryByteHasOneCharacterAndBack) {
    std::string all;
    // The counter is an int because an eight-bit one could never reach 256; byte 0 goes in too, so
    // the conversions must go by length, not stop at a NUL.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = runtime::Windows1252ToUtf8(all);
    const auto back = runtime::Utf8ToWindows1252(utf8);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.text, all);
}

TEST(Codepage, KnownCharacters) {
    EXPECT_EQ(runtime::Windows1252ToUtf8("\xE0\x80\x9C"), "à€œ");
    // Windows-1252 assigns no character to 0x81 or 0x9D; mapping each to the control of the same
    // number keeps the round trip lossless.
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
    // Offsets count bytes: "ab" fills 0 and 1.
    EXPECT_EQ(chinese.offset, 2u);

    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"}) {
        const auto r = runtime::Utf8ToWindows1252(bad);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_TRUE(r.malformed) << bad;
    }
}

TEST(Codepage, FindsTheFirstByteThatIsNotUtf8) {
    constexpr size_t kNone = std::string_view::npos;
    // The expected offset is where the bad sequence starts, not where decoding breaks: "abc\xC3("
    // gives 3, not 4.
    const std::pair<std::string, size_t> cases[] = {
        {"", kNone},
        {"plain ASCII, longer than a word", kNone},
        {"é€日😀 and more ASCII after them", kNone},
        {"abcdefgh\x80", 8},               // after a whole word of ASCII
        {"abcdefghijkl\xC3", 12},          // cut short at the end
        {"abc\xC3(", 3},                   // a lead byte without its continuation
        {"\xC1\xBF", 0},                   // overlong
        {"ab\xE0\x9F\xBF", 2},             // overlong three-byte form
        {"\xED\xB0\x80", 0},               // a surrogate
        {"x\xF4\x90\x80\x80", 1},          // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", 0},       // five-byte forms are not UTF-8
        {std::string("a\0b", 3), kNone},   // NUL is a character
    };
    for (const auto& [text, offset] : cases) EXPECT_EQ(runtime::FindNonUtf8(text), offset) << text;

    const auto emoji = runtime::DecodeUtf8("a😀", 1);
    EXPECT_EQ(emoji.code_point, U'😀');
    EXPECT_EQ(emoji.length, 4u);
    // The first two of the three bytes of "€": length 0 reports that nothing was decoded.
    EXPECT_EQ(runtime::DecodeUtf8("\xE2\x82", 0).length, 0u);
}

}  // namespace
