#include "runtime/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, EveryByteHasOneCharacterAndBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = runtime::Windows1252ToUtf8(all);
    const auto back = runtime::Utf8ToWindows1252(utf8);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.text, all);
}

TEST(Codepage, KnownCharacters) {
    EXPECT_EQ(runtime::Windows1252ToUtf8("\xE0\x80\x9C"), "à€œ");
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
    EXPECT_EQ(chinese.offset, 2u);

    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"}) {
        const auto r = runtime::Utf8ToWindows1252(bad);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_TRUE(r.malformed) << bad;
    }
}

}  // namespace
