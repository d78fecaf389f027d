#include "runtime/letter_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

namespace {

TEST(LetterCase, EachCapitalToItsOneLowercase) {
    const struct {
        char32_t capital, lowercase;
    } pairs[] = {
        {U'A', U'a'}, {U'Z', U'z'}, {U'É', U'é'}, {U'Þ', U'þ'}, {U'Ÿ', U'ÿ'},   // Latin-1, and Ÿ beyond it
        {U'Ā', U'ā'}, {U'Ł', U'ł'}, {U'Ž', U'ž'}, {U'Ǆ', U'ǆ'}, {U'ǅ', U'ǆ'},   // Latin Extended-A, -B
        {U'Ɓ', U'ɓ'}, {U'Ș', U'ș'}, {U'Ω', U'ω'}, {U'Ά', U'ά'}, {U'Σ', U'σ'},   // Greek
        {U'Ж', U'ж'}, {U'Ё', U'ё'}, {U'Ѣ', U'ѣ'}, {U'Ӂ', U'ӂ'}, {U'Ա', U'ա'},   // Cyrillic, Armenian
        {U'Ṡ', U'ṡ'}, {U'Ἀ', U'ἀ'}, {U'ᾈ', U'ᾀ'}, {U'ẞ', U'ß'}, {U'Ａ', U'ａ'},  // and the like
        {U'İ', U'i'},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(runtime::SimpleLowercase(p.capital), p.lowercase) << std::hex << uint32_t(p.capital);
        EXPECT_EQ(runtime::SimpleLowercase(p.lowercase), p.lowercase) << std::hex << uint32_t(p.lowercase);
    }
}

TEST(LetterCase, WhatHasNoSimpleLowercaseStays) {
    for (const char32_t c : {U'ß', U'ı', U'ſ', U'ς', U'ǉ', U'0', U'_', U'€', U'日', U'\uFFFD', U'\U0001D400',
                             U'\U00010400' /* past U+FFFF: kept */}) {
        EXPECT_EQ(runtime::SimpleLowercase(c), c) << std::hex << uint32_t(c);
    }
}

TEST(LetterCase, TextFoldsCharacterByCharacterAndKeepsBytesThatAreNotUtf8) {
    EXPECT_EQ(runtime::SimpleLowercase("Été ΩΜΈΓΑ Жук STRASSE ẞ"), "été ωμέγα жук strasse ß");
    EXPECT_EQ(runtime::SimpleLowercase("A\xC9" "B\xFF"), "a\xC9" "b\xFF");
    EXPECT_EQ(runtime::SimpleLowercase(""), "");
}

// glibc's C.UTF-8 locale folds by the same Unicode tables: every character
// of the plane must agree with it.
TEST(LetterCase, AgreesWithTheCLocaleOverTheWholePlane) {
    struct Restore {
        std::string locale = std::setlocale(LC_CTYPE, nullptr);
        ~Restore() { std::setlocale(LC_CTYPE, locale.c_str()); }
    } restore;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(runtime::SimpleLowercase(c), static_cast<char32_t>(std::towlower(static_cast<wint_t>(c))))
            << std::hex << uint32_t(c);
    }
}

}  // namespace
