// build --utf8 and dump --utf8: any Unicode text, written as the escapes of
// its UTF-8 bytes and read back as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "cli_runner.h"

namespace {

using cli::testing::ReadFile;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;
using Json = nlohmann::ordered_json;

// A JSON string literal of random characters from the whole of Unicode:
// controls, CR LF, "%", "+", "&", "=", "max", accents, "€", CJK and emoji
// (surrogate pairs in JSON). `collectionName` leaves out what a collection
// name may not hold.
std::string RandomJsonString(std::mt19937& rng, bool collectionName) {
    static const char* pieces[] = {"%", "+", "&", "=",  "max",  "\\r\\n", "%41",
                                   " ", "é", "€", "œŸ", "日本", "😀",      "\\u0000"};
    std::uniform_int_distribution<int> length(0, 8), kind(0, 3), piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<uint32_t> ascii(0, 0x7F), bmp(0x80, 0xFFFD), astral(0x10000, 0x10FFFF);
    std::string s = "\"";
    for (int n = length(rng); n > 0; --n) {
        const int k = kind(rng);
        std::string piece_text;
        if (k == 0) {
            piece_text = pieces[piece(rng)];
        } else {
            uint32_t cp = k == 1 ? ascii(rng) : k == 2 ? bmp(rng) : astral(rng);
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            if (collectionName && (cp == '&' || cp == '=' || cp == '\r' || cp == 0x1A)) cp = '_';
            char escape[16];
            if (cp < 0x10000) {
                std::snprintf(escape, sizeof escape, "\\u%04X", cp);
            } else {
                const uint32_t v = cp - 0x10000;
                std::snprintf(escape, sizeof escape, "\\u%04X\\u%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            }
            piece_text = escape;
        }
        if (collectionName) {
            for (const char* refused : {"&", "=", "\\r\\n", "\\u000D", "\\u001A"}) {
                if (piece_text == refused) piece_text.clear();
            }
        }
        s += piece_text;
    }
    return s + "\"";
}

// A document whose dump is itself: lastIndex given, values 1..lastIndex+1,
// as many simple values as names, and a simple variable after any
// collection (else the line ends inside a collection and dump shows one more
// empty value).
std::string RandomDocument(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(0, 3), values(0, 4);
    std::string collections, names, texts;
    const int collectionCount = count(rng);
    for (int c = 0; c < collectionCount; ++c) {
        const int n = values(rng);
        std::string list;
        for (int k = 0; k < n; ++k) list += (k ? "," : "") + RandomJsonString(rng, false);
        collections += std::string(c ? "," : "") + R"({"name":)" + RandomJsonString(rng, true) + R"(,"lastIndex":)" +
                       std::to_string(n - 1) + R"(,"values":[)" + list + "]}";
    }
    const int simple = std::max(count(rng), collectionCount > 0 ? 1 : 0);
    for (int s = 0; s < simple; ++s) {
        names += (s ? "," : "") + RandomJsonString(rng, false);
        texts += (s ? "," : "") + RandomJsonString(rng, false);
    }
    return R"({"collections":[)" + collections + R"(],"simpleNames":[)" + names + R"(],"simpleValues":[)" + texts +
           "]}";
}

TEST(Utf8, DumpOfBuildIsTheIdentityOnDocumentsOfAnyText) {
    std::mt19937 rng(20261222);
    TempFolder folder;
    for (int i = 0; i < 60; ++i) {
        const Json input = Json::parse(RandomDocument(rng));
        const auto built = RunCli({"build", "--utf8", "-", (folder / "out.flv").string()}, input.dump());
        ASSERT_EQ(built.exitCode, 0) << built << "\n" << input.dump();
        const std::string file = ReadFile(folder / "out.flv");
        // Nothing but kept ASCII and escapes, whatever the text.
        for (const char c : file) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << file;

        const auto dumped = RunCli({"dump", "--utf8", (folder / "out.flv").string()});
        ASSERT_EQ(dumped.exitCode, 0) << dumped;
        ASSERT_EQ(Json::parse(dumped.out), input) << file;
    }
}

TEST(Utf8, TheOptionMayComeAfterTheFilesAndWritesTheEscapedCollectionNames) {
    TempFolder folder;
    const std::string json =
        R"({"collections":[{"name":"légumes","values":["chou"]}],"simpleNames":["t"],"simpleValues":["日本 😀"]})";
    const auto built = RunCli({"build", "-", (folder / "out.flv").string(), "--utf8"}, json);
    ASSERT_EQ(built.exitCode, 0) << built;
    EXPECT_EQ(ReadFile(folder / "out.flv"), "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou&t=%E6%97%A5%E6%9C%AC%20%F0%9F%98%80");
    // Without the option the file is the editor's, which cannot hold "日".
    const auto refused = RunCli({"build", "-", (folder / "out.flv").string()}, json);
    EXPECT_EQ(refused.exitCode, 1) << refused;
    EXPECT_EQ(refused.err, "Le caractère U+65E5 ne peut pas être écrit en Windows-1252 (simpleValues[0])\n");
}

TEST(Utf8, BuildRefusesTheCollectionNamesTheEditorsFormRefuses) {
    TempFolder folder;
    WriteFile(folder / "out.flv", "ancien=1");
    const auto run =
        RunCli({"build", "--utf8", "-", (folder / "out.flv").string()}, R"({"collections":[{"name":"a&b"}]})");
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "Un nom de collection ne peut pas contenir '&' (collections[0].name)\n");
    EXPECT_EQ(ReadFile(folder / "out.flv"), "ancien=1");
}

TEST(Utf8, DumpRefusesAWindows1252FileNamingTheVariable) {
    TempFolder folder;
    WriteFile(folder / "in.flv", "titre=Bonjour%20%E0%20tous");
    const auto run = RunCli({"dump", "--utf8", (folder / "in.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)\n");
}

}  // namespace
