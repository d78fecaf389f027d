#include "document/escaping.h"

#include <gtest/gtest.h>

namespace {

using document::EscapeText;
using document::UnescapeText;

TEST(EscapeText, Examples) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"Nouvelle_Variable", "Nouvelle_Variable"},
        {"a b", "a%20b"},
        {"a&b=c", "a%26b%3Dc"},
        {"50%", "50%25"},
        {"x+y", "x%2By"},
        {"\xE9l\xE8ve", "%E9l%E8ve"},
        {"line1\r\nline2", "line1%0D%0Aline2"},
        {"-./:;<>?", "-./:%3B%3C%3E%3F"},
        {"AZaz09*_@", "AZaz09*_@"},
        {std::string("a\0b", 3), "a%00b"},
        {"#~`[]^{}\xFF", "%23%7E%60%5B%5D%5E%7B%7D%FF"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeText(text), escaped) << text;
}

TEST(EscapeText, KeptSetIsExactlyTheFormDataSubset) {
    for (int c = 0; c < 256; ++c) {
        const bool kept = (c >= 0x61 && c <= 0x7A) || (c >= 0x40 && c <= 0x5A) || (c >= 0x2D && c <= 0x3A) ||
                          c == 0x2A || c == 0x5F;
        const std::string one(1, static_cast<char>(c));
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        EXPECT_EQ(EscapeText(one), kept ? one : std::string(hex)) << c;
    }
}

TEST(UnescapeText, EveryCodeSurvivesTheRoundTrip) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    for (int c = 0; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(UnescapeText(EscapeText(one)).value(), one) << c;
    }
    EXPECT_EQ(UnescapeText(EscapeText(all)).value(), all);
}

TEST(UnescapeText, Examples) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"%41", "A"},
        {"%e9", "\xE9"},
        {"%E9", "\xE9"},
        {"%2541", "%41"},
        {"a+b", "a+b"},
        {"%4", "\x04"},
        {"x%9", "x\t"},
        {"%00", std::string(1, '\0')},
        {"a b&=", "a b&="},  // only "%" is special
    };
    for (const auto& [text, plain] : cases) {
        const auto r = UnescapeText(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.message();
        EXPECT_EQ(r.value(), plain) << text;
    }
}

TEST(UnescapeText, MalformedEscapeNamesTheDollarAndWhatFollows) {
    const std::pair<std::string, std::string> cases[] = {
        {"%zz", "$zz"}, {"%4z", "$4z"}, {"%z4", "$z4"}, {"abc%", "$"},
        {"%z", "$z"},   {"% 1", "$ 1"}, {"%+1", "$+1"}, {"ok%41%g0", "$g0"},
        {"%\xE9\xE9", "$éé"},
    };
    for (const auto& [text, shown] : cases) {
        const auto r = UnescapeText(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.message(), "'" + shown + "' n'est pas une valeur entière correcte");
    }
}

}  // namespace
