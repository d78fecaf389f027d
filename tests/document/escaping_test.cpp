#include "document/escaping.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/codepage.h"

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
        const bool kept =
            (c >= 0x61 && c <= 0x7A) || (c >= 0x40 && c <= 0x5A) || (c >= 0x2D && c <= 0x3A) || c == 0x2A || c == 0x5F;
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
    // Here each escape touches the next, as in "%25%26", so a decoder that takes one character too
    // many or too few fails even if single codes pass.
    EXPECT_EQ(UnescapeText(EscapeText(all)).value(), all);
}

TEST(UnescapeText, Examples) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"abc", "abc"}, {"%41", "A"},   {"%e9", "\xE9"}, {"%E9", "\xE9"},
        {"%2541", "%41"},   {"a+b", "a+b"}, {"%4", "\x04"}, {"x%9", "x\t"},  {"%00", std::string(1, '\0')},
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
        {"%zz", "$zz"}, {"%4z", "$4z"}, {"%z4", "$z4"},      {"abc%", "$"},        {"%z", "$z"},
        {"% 1", "$ 1"}, {"%+1", "$+1"}, {"ok%41%g0", "$g0"}, {"%\xE9\xE9", "$éé"},
    };
    for (const auto& [text, shown] : cases) {
        const auto r = UnescapeText(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.message(), "'" + shown + "' n'est pas une valeur entière correcte");
    }
}

// Long texts go through the block-wise paths: every length around the block
// and piece sizes, every byte value, escapes cut by a piece's end.
std::string PlainEscape(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        const bool kept =
            (c >= 0x61 && c <= 0x7A) || (c >= 0x40 && c <= 0x5A) || (c >= 0x2D && c <= 0x3A) || c == 0x2A || c == 0x5F;
        if (kept) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

TEST(EscapeText, LongTextsAgreeWithAByteByByteEscape) {
    std::string text;
    unsigned state = 12345;
    for (int i = 0; i < 9000; ++i) {
        // Unsigned arithmetic wraps, so the fixed start value gives the same text on every run.
        state = state * 1103515245u + 12345u;
        // Runs of kept letters between escaped bytes of every value.
        text += (state >> 16) % 3 == 0 ? static_cast<char>(state >> 8) : static_cast<char>('a' + (state >> 20) % 26);
    }
    for (size_t length : {15, 16, 17, 31, 32, 33, 100, 4095, 4096, 4097, 8191, 8192, 8193, 9000}) {
        const std::string part = text.substr(0, length);
        const std::string escaped = EscapeText(part);
        ASSERT_EQ(escaped, PlainEscape(part)) << length;
        // Starts non-empty to show that appending keeps what is already there.
        std::string appended = "x";
        document::AppendEscapedText(appended, part);
        EXPECT_EQ(appended, "x" + escaped) << length;
        EXPECT_EQ(document::EscapedSize(part), escaped.size()) << length;
        const auto back = UnescapeText(escaped);
        ASSERT_TRUE(back.ok()) << length;
        EXPECT_EQ(back.value(), part) << length;
    }
}

TEST(EscapeText, EveryLengthAroundTheBlocksAgreesWithAByteByByteEscape) {
    // EscapeText (the sixteen-byte shuffles, through pieces) and
    // EscapeTextInto (AVX-512 where the processor has it) on texts of every
    // length from none to beyond three blocks, from only kept bytes to only
    // escaped ones; EscapeTextInto writes nothing past its room (3 bytes a
    // byte and 32 more).
    std::mt19937 random(1606);
    for (size_t length = 0; length <= 100; ++length) {
        for (unsigned escaped = 0; escaped <= 4; ++escaped) {
            std::string text;
            for (size_t i = 0; i < length; ++i) {
                text +=
                    random() % 4 < escaped ? static_cast<char>(random() % 256) : static_cast<char>('a' + random() % 26);
            }
            const std::string expected = PlainEscape(text);
            EXPECT_EQ(EscapeText(text), expected) << text;
            const std::string guard(16, '\x55');
            std::string buffer(3 * text.size() + 32, '\0');
            buffer += guard;
            const char* const end = document::EscapeTextInto(buffer.data(), text);
            EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(end - buffer.data())), expected) << text;
            EXPECT_EQ(buffer.substr(3 * text.size() + 32), guard) << text;
        }
    }
}

TEST(EscapeWindows1252AsUtf8Into, IsTheEscapeOfTheTextRecodedToUtf8) {
    // Blocks of kept letters only, of escaped ASCII only, and with bytes
    // above 0x7F (among them those the code page leaves undefined), at
    // every length around the sixteen-byte steps.
    std::string text;
    unsigned state = 777;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned kind = (i / 48) % 3;
        const char any = static_cast<char>(state >> 8);
        const char letter = static_cast<char>('a' + (state >> 20) % 26);
        const char ascii = static_cast<char>((state >> 12) % 128);
        text += kind == 0 ? letter : kind == 1 ? ((state >> 16) % 4 == 0 ? ascii : letter) : any;
    }
    for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
    for (size_t length :
         std::initializer_list<size_t>{0, 1, 15, 16, 17, 47, 48, 49, 100, 145, 4095, 4096, 4097, text.size()}) {
        const std::string part = text.substr(0, length);
        std::string written(9 * part.size() + 32, '\0');
        written.resize(
            static_cast<size_t>(document::EscapeWindows1252AsUtf8Into(written.data(), part) - written.data()));
        EXPECT_EQ(written, EscapeText(runtime::Windows1252ToUtf8(part))) << length;
    }
}

TEST(EscapeUtf8AsWindows1252Into, IsTheEscapeOfTheTextRecodedToTheCodePage) {
    // UTF-8 of one to four bytes, characters the code page lacks among
    // them, in blocks of ASCII only and blocks that are not, at every length
    // around the sixteen-byte steps (a character may cross a block's end).
    const char* const pieces[] = {"a",
                                  "b",
                                  "&",
                                  " ",
                                  "%",
                                  "\xC3\xA9",
                                  "\xC2\xA0",
                                  "\xE2\x82\xAC",
                                  "\xC5\x93",
                                  "\xE4\xB8\x80",
                                  "\xF0\x9F\x98\x80",
                                  "\xC2\x81",
                                  "\xC2\x80"};
    // Then blocks of ASCII and the accented letters U+00A0..U+00FF alone,
    // which are recoded sixteen bytes at a time, among ones with U+0080..
    // U+009F (C2 80..C2 9F) or a character of three bytes, which are not.
    const char* const latin[] = {"a", " ", "%", "&", "\xC3\xA9", "\xC3\x80", "\xC3\xBF", "\xC2\xA0", "\xC2\xBF"};
    const char* const rare[] = {"\xC2\x80", "\xC2\x9F", "\xE2\x82\xAC", "\xC5\x93"};
    std::string text;
    unsigned state = 99;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        text += (i / 40) % 2 == 0 ? std::string(1, static_cast<char>('a' + (state >> 20) % 26))
                                  : std::string(pieces[(state >> 16) % std::size(pieces)]);
    }
    const size_t latinStart = text.size();
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        text +=
            (state >> 16) % 50 == 0 ? rare[(state >> 8) % std::size(rare)] : latin[(state >> 20) % std::size(latin)];
    }
    // Prefixes of the whole, and the second half from each place around a
    // block, its characters whole.
    std::vector<std::string> parts;
    for (size_t cut = 0; cut < 400; cut += 7) parts.push_back(text.substr(0, cut * 37 % text.size()));
    for (size_t start = latinStart; start < latinStart + 40; ++start) {
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) parts.push_back(text.substr(start, 700));
    }
    for (const std::string& part : parts) {
        bool replaced = false;
        std::string written(3 * part.size() + 32, '\0');
        written.resize(static_cast<size_t>(document::EscapeUtf8AsWindows1252Into(written.data(), part, replaced) -
                                           written.data()));
        bool expectedReplaced = false;
        std::string recoded(part.size() + 8, '\0');
        recoded.resize(static_cast<size_t>(runtime::Utf8ToWindows1252Into(recoded.data(), part, expectedReplaced) -
                                           recoded.data()));
        EXPECT_EQ(written, EscapeText(recoded)) << part.size();
        EXPECT_EQ(replaced, expectedReplaced) << part.size();
        EXPECT_EQ(expectedReplaced, runtime::FindNotWindows1252(part) != std::string_view::npos) << part.size();
    }
}

// UnescapeRegular, and the same with sixteen-byte shuffles only, on a
// regular text against the plain decoder: into a buffer of its own at each
// place around a block, and in place, both between guard bytes that must
// stay as they are (nothing is written outside out[0, n)).
void ExpectRegularDecodes(const std::string& text) {
    std::string expected(text.size(), '\0');
    expected.resize(document::UnescapeRegularPlain(expected.data(), text.data(), text.size()));
    const std::string guard(32, '\x55');
    for (const auto decode : {document::UnescapeRegular, document::UnescapeRegularSixteen}) {
        for (size_t shift : {0, 1, 7, 15}) {
            std::string buffer = guard + std::string(shift, '\x55') + std::string(text.size(), '\x55') + guard;
            char* const out = buffer.data() + guard.size() + shift;
            const std::string in = std::string(shift, 'q') + text;
            const size_t n = decode(out, in.data() + shift, text.size());
            ASSERT_EQ(std::string(out, n), expected) << text << " at " << shift;
            EXPECT_EQ(buffer.substr(0, guard.size() + shift), guard + std::string(shift, '\x55')) << text;
            EXPECT_EQ(buffer.substr(guard.size() + shift + text.size()), guard) << text;
            std::string inPlace = guard + text + guard;
            const size_t m = decode(inPlace.data() + guard.size(), inPlace.data() + guard.size(), text.size());
            ASSERT_EQ(inPlace.substr(guard.size(), m), expected) << text << " in place";
            EXPECT_EQ(inPlace.substr(0, guard.size()), guard) << text;
            EXPECT_EQ(inPlace.substr(guard.size() + text.size()), guard) << text;
        }
    }
}

TEST(UnescapeRegular, EscapesAtEveryPlaceOfTheBlocks) {
    // One escape, two in a row, and an escape with a "%25" after it, at
    // each byte of texts of every length around one, two and three blocks
    // (an escape may cross a block's end or end the text), among kept
    // letters, "+" and raw bytes above 0x7F.
    const char* const escapes[] = {"%C3", "%c3%A9", "%E9%25", "%00", "%ff%2B"};
    for (size_t length = 0; length <= 52; ++length) {
        for (const char* escape : escapes) {
            const std::string e(escape);
            for (size_t at = 0; at + e.size() <= length; ++at) {
                std::string text;
                for (size_t i = 0; i < length - e.size(); ++i) text += "ab+\xE9Z"[i % 5];
                text.insert(at, e);
                ExpectRegularDecodes(text);
            }
        }
    }
}

TEST(UnescapeRegular, RandomTextsDecodeAsThePlainDecoder) {
    // Kept bytes, raw bytes of every value but "%", and escapes of every
    // byte in either case, from none to nothing but escapes.
    std::mt19937 random(2027);
    for (int round = 0; round < 3000; ++round) {
        const size_t length = random() % 140;
        const unsigned density = random() % 11;  // escapes in ten
        std::string text;
        while (text.size() < length) {
            if (random() % 10 < density) {
                const unsigned byte = random() % 256;
                const char* const digits = random() % 2 ? "0123456789ABCDEF" : "0123456789abcdef";
                text += '%';
                text += digits[byte >> 4];
                text += digits[byte & 15];
            } else {
                const char c = static_cast<char>(random() % 256);
                text += c == '%' ? 'x' : c;
            }
        }
        ExpectRegularDecodes(text);
    }
}

// EscapeUtf8AsWindows1252Into, and the same with sixteen-byte shuffles
// only, against the text recoded a character at a time, then escaped: the
// same bytes, the same `replaced`, and nothing written past the room it is
// given (3 bytes a byte and 32 more).
void ExpectEscapedAsWindows1252(const std::string& text) {
    bool expectedReplaced = false;
    std::string recoded(text.size() + 8, '\0');
    recoded.resize(
        static_cast<size_t>(runtime::Utf8ToWindows1252Into(recoded.data(), text, expectedReplaced) - recoded.data()));
    const std::string expected = PlainEscape(recoded);
    const std::string guard(16, '\x55');
    for (const auto escape : {document::EscapeUtf8AsWindows1252Into, document::EscapeUtf8AsWindows1252IntoSixteen}) {
        std::string buffer(3 * text.size() + 32, '\0');
        buffer += guard;
        bool replaced = false;
        const char* const end = escape(buffer.data(), text, replaced);
        ASSERT_EQ(std::string(buffer.data(), static_cast<size_t>(end - buffer.data())), expected) << text;
        EXPECT_EQ(replaced, expectedReplaced) << text;
        EXPECT_EQ(buffer.substr(3 * text.size() + 32), guard) << text;
    }
}

// Characters of one to four bytes, those U+00A0..U+00FF that are recoded
// sixteen bytes at a time among them, those the code page holds elsewhere
// (U+20AC, U+0153, U+0081), those it lacks (U+0080, U+4E2D, U+1F600), and
// bytes that are no UTF-8: a stray continuation, a lead cut short, an
// overlong form, a surrogate, 0xF8.
const char* const kUtf8Pieces[] = {"\xC3\xA9",     "\xC2\xA0",         "\xC2\xBF", "\xC3\x80",    "\xC3\xBF",
                                   "\xE2\x82\xAC", "\xC5\x93",         "\xC2\x81", "\xC2\x80",    "\xC2\x9F",
                                   "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xA9",     "\xC3",        "\xE2\x82",
                                   "\xC0\xAF",     "\xED\xA0\x80",     "\xF8",     "\xC3\xC3\xA9"};

TEST(EscapeUtf8AsWindows1252Into, EachCharacterAtEveryPlaceOfTheBlocks) {
    // One character, or two in a row, at each byte of ASCII texts (kept
    // letters and escaped bytes) of every length around one, two and three
    // blocks: it may cross a block's end or end the text.
    for (size_t length = 0; length <= 50; ++length) {
        for (const char* piece : kUtf8Pieces) {
            for (const std::string& p : {std::string(piece), std::string(piece) + "\xC3\xA9"}) {
                for (size_t at = 0; at <= length; ++at) {
                    std::string text;
                    for (size_t i = 0; i < length; ++i) text += "ab c%"[i % 5];
                    text.insert(at, p);
                    ExpectEscapedAsWindows1252(text);
                }
            }
        }
    }
}

TEST(EscapeUtf8AsWindows1252Into, RandomTextsAsEachCharacterRecodes) {
    // ASCII of every value, the accented letters most texts hold and, now
    // and then, any of the pieces above.
    std::mt19937 random(1252);
    const char* const latin[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\x80", "\xC2\xB0", "\xC2\xA0", "\xC3\xBF"};
    for (int round = 0; round < 4000; ++round) {
        const size_t length = random() % 160;
        const unsigned rare = random() % 4;  // in twenty
        std::string text;
        while (text.size() < length) {
            const unsigned kind = random() % 20;
            if (kind < rare) {
                text += kUtf8Pieces[random() % std::size(kUtf8Pieces)];
            } else if (kind < 6) {
                text += latin[random() % std::size(latin)];
            } else {
                text += static_cast<char>(random() % 128);
            }
        }
        ExpectEscapedAsWindows1252(text);
    }
}

TEST(UnescapeText, LongTextsDecodeAndFailLikeShortOnes) {
    const std::string plain(5000, 'a');
    // An escape at each place around the 4096-byte pieces and 16-byte blocks.
    for (size_t at : {0, 14, 15, 16, 17, 4093, 4094, 4095, 4096, 4097, 4998, 4999}) {
        std::string text = plain;
        // The escape takes three characters: at 4094 its last digit is the first character past
        // 4096, and at 4095 both digits are.
        text.insert(at, "%E9");
        std::string expected = plain;
        expected.insert(at, "\xE9");
        const auto good = UnescapeText(text);
        ASSERT_TRUE(good.ok()) << at;
        EXPECT_EQ(good.value(), expected) << at;

        std::string bad = plain;
        bad.insert(at, "%G9");
        EXPECT_EQ(UnescapeText(bad).message(), "'$G9' n'est pas une valeur entière correcte") << at;
    }
    // The rules for the end of a text hold after a long run too: one digit decodes, a bare "%" is
    // refused.
    EXPECT_EQ(UnescapeText(plain + "%4").value(), plain + "\x04");
    EXPECT_EQ(UnescapeText(plain + "%").message(), "'$' n'est pas une valeur entière correcte");
}

}  // namespace
