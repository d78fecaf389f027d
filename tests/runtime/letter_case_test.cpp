/*
 * Checks runtime::SimpleLowercase on single characters and on whole UTF-8 strings. Hand-picked
 * tables fix which capitals fold and which stay as they are, and a sweep up to U+FFFF then
 * compares each character that does fold with the C library's towlower. The sweep changes the
 * process-wide LC_CTYPE locale and puts it back when it ends.
 */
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
        {U'A', U'a'}, {U'Z', U'z'},      {U'É', U'é'},      {U'Þ', U'þ'},   {U'Ÿ', U'ÿ'},  // Latin-1, and Ÿ beyond it
        {U'Ā', U'ā'}, {U'Ł', U'ł'},      {U'Ž', U'ž'},      {U'Ǆ', U'ǆ'},   {U'ǅ', U'ǆ'},  // Latin Extended-A, -B
        {U'Ɓ', U'ɓ'}, {U'Ș', U'ș'},      {U'Ω', U'ω'},      {U'Ά', U'ά'},   {U'Σ', U'σ'},  // Greek
        {U'Ж', U'ж'}, {U'Ё', U'ё'},      {U'Ѣ', U'ѣ'},      {U'Ӂ', U'ӂ'},   {U'Ա', U'ա'},  // Cyrillic, Armenian
        {U'Ṡ', U'ṡ'}, {U'Ἀ', U'ἀ'},      {U'ᾈ', U'ᾀ'},      {U'Ａ', U'ａ'}, {U'Ⅻ', U'ⅻ'},  // and the like
        {U'İ', U'i'}, {U'\u212A', U'k'}, {U'\u2126', U'ω'}, {U'ϴ', U'θ'},   {U'Ⓐ', U'ⓐ'},
        {U'Ⴀ', U'ა'}, {U'Ⴥ', U'ჵ'},  // Georgian capitals to today's letters
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(runtime::SimpleLowercase(p.capital), p.lowercase) << std::hex << uint32_t(p.capital);
        // A lowercase letter must map to itself, so folding a text twice gives the same as folding
        // it once.
        EXPECT_EQ(runtime::SimpleLowercase(p.lowercase), p.lowercase) << std::hex << uint32_t(p.lowercase);
    }
}

// Letters without a lowercase, and capitals Unicode gave one after the
// movies' table was made.
TEST(LetterCase, WhatMoviesDoNotFoldStays) {
    for (const char32_t c : {U'ß',   U'ı', U'ſ',  U'ς',      U'ǉ',          U'0',
                             U'_',   U'€', U'日', U'\uFFFD', U'\U0001D400', U'\U00010400' /* past U+FFFF */,
                             U'Ƞ',   U'Ȼ', U'Ɂ',  U'Ͱ',      U'Ϸ',          U'Ϲ',
                             U'Ӏ',   U'Ӆ', U'Ԁ',  U'Ԑ',      U'Ꭰ',          U'Ᏸ',
                             U'Ა', U'ẞ', U'Ⅎ',  U'Ↄ',      U'Ⰰ',          U'Ɽ',
                             U'Ⲁ',   U'Ꙁ', U'Ꜣ',  U'Ꞵ'}) {
        EXPECT_EQ(runtime::SimpleLowercase(c), c) << std::hex << uint32_t(c);
    }
}

TEST(LetterCase, TextFoldsCharacterByCharacterAndKeepsBytesThatAreNotUtf8) {
    EXPECT_EQ(runtime::SimpleLowercase("Été ΩΜΈΓΑ Жук STRASSE ẞ"), "été ωμέγα жук strasse ẞ");
    // C9 followed by B is not valid UTF-8, so the byte stays while the letters around it fold. The
    // literal is split because \xC9B would be read as one longer hex escape.
    EXPECT_EQ(runtime::SimpleLowercase("A\xC9"
                                       "B\xFF"),
              "a\xC9"
              "b\xFF");
    EXPECT_EQ(runtime::SimpleLowercase(""), "");
}

// Every fold is one of today's Unicode, which glibc's C.UTF-8 locale holds,
// but for the Georgian capitals.
TEST(LetterCase, EveryFoldIsUnicodesButForGeorgianCapitals) {
    struct Restore {
        // Copied into a string because a later setlocale call may overwrite the buffer it
        // returned. The destructor restores the locale even when GTEST_SKIP or a failed ASSERT
        // returns early.
        std::string locale = std::setlocale(LC_CTYPE, nullptr);
        ~Restore() { std::setlocale(LC_CTYPE, locale.c_str()); }
    } restore;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    int folded = 0;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        // Surrogates are halves of UTF-16 pairs, not characters.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const char32_t lower = runtime::SimpleLowercase(c);
        if (lower == c) continue;
        ++folded;
        // The two Georgian ranges run in the same order, 0x30 apart: U+10A0 gives U+10D0, and
        // U+10C5 gives U+10F5.
        const char32_t unicode = c >= U'Ⴀ' && c <= U'Ⴥ' ? c - U'Ⴀ' + U'ა' : std::towlower(static_cast<wint_t>(c));
        ASSERT_EQ(lower, unicode) << std::hex << uint32_t(c);
        ASSERT_EQ(runtime::SimpleLowercase(lower), lower) << std::hex << uint32_t(c);
    }
    EXPECT_GT(folded, 700);  // not an empty table
}

}  // namespace
