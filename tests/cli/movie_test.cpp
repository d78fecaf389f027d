// dump --movie (what a movie lists from a file) and repair (a file the editor
// and every movie read alike), through the real executable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "cli_runner.h"
#include "document/movie_reading.h"

namespace {

using cli::testing::ReadFile;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Returns a list and not a map, so that the order and any repeated name stay visible to the
// comparison. Output that is not JSON, or has no "variables", makes nlohmann throw, which fails
// the test.
Pairs Listed(const std::string& json) {
    Pairs pairs;
    const nlohmann::json parsed = nlohmann::json::parse(json);
    for (const auto& p : parsed.at("variables")) pairs.emplace_back(p.at(0), p.at(1));
    return pairs;
}

TEST(DumpMovie, PrintsWhatTheMovieListsInItsOrderForEveryFileAMovieLoads) {
    struct Row {
        const char* name;
        // A std::string built with a length where the bytes include NUL: the row on JSON's escapes
        // has 6 bytes, q, =, a quote, a backslash, 0x01 and NUL, of which the last 4 are the
        // value.
        std::string file;
        int version;
        Pairs listed;
    };
    // The expected pairs are in the order of the movie's listing, not the file's: "a=x%G1&b=1"
    // gives b before a in version 6. In "A=1&a=2" the one variable keeps the first name and the
    // last value.
    const Row rows[] = {
        {"a file the editor refuses", "a=x%G1&b=1", 6, {{"b", "1"}, {"a", "x%G1"}}},
        {"the whole file, CR and LF too", "a=1\r\nb=2", 10, {{"a", "1\r\nb=2"}}},
        {"raw Windows-1252 in SWF 5", "\xE9=1", 5, {{"\xC3\xA9", "1"}}},
        {"names without case in SWF 6", "A=1&a=2", 6, {{"A", "2"}}},
        {"JSON's escapes", std::string("q=\"\\\x01\0", 6), 7, {{"q", std::string("\"\\\x01\0", 4)}}},
        {"an empty file", "", 8, {}},
    };
    TempFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(folder / "f.flv", row.file);
        const auto run = RunCli({"dump", "--movie", std::to_string(row.version), (folder / "f.flv").string()});
        EXPECT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Listed(run.out), row.listed);
    }
    const auto input = RunCli({"dump", "-", "--movie", "5"},
                              "a=1\x1A"
                              "b=2");
    EXPECT_EQ(input.exitCode, 0) << input;
    EXPECT_EQ(input.out, "{\"variables\": [[\"a\", \"1\\u001ab=2\"]]}\n");
    const auto missing = RunCli({"dump", "--movie", "6", (folder / "absent.flv").string()});
    EXPECT_EQ(missing.exitCode, 1) << missing;
    EXPECT_EQ(missing.err, "Fichier introuvable\n");
}

// An empty said means that repair changed nothing worth a message; in the first row the output
// equals the input.
struct RepairRow {
    const char* name;
    std::string in;
    std::string out;   // the file repair writes
    std::string said;  // on standard error
};

TEST(Repair, WritesWhatTheMovieReceivesInTheUtf8FormAndSaysWhatChanged) {
    // In "the movie's rules" a keeps its first place and takes the last value, 9; the empty pair
    // of "&&" goes without a message; the second "=" becomes %3D and the stray "%" becomes %25. In
    // the misnumbered row "max" is written ma%78: the movie decodes it to the same name, while the
    // editor, which reads collection names as they stand, no longer sees a header.
    const RepairRow rows[] = {
        {"a clean file keeps its variables", "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20tous",
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20tous", ""},
        {"the movie's rules", "a=1&&b=x+y&=z&c&d=e=f&a=9&m=%G1", "a=9&b=x%20y&c=&d=e%3Df&m=%25G1",
         "1 paire où « + » devient une espace\n"
         "1 paire dont un « % » sans deux chiffres hexadécimaux reste tel quel\n"
         "1 paire sans « = » devient une variable vide\n"
         "1 paire de plusieurs « = » garde les suivants dans sa valeur\n"
         "1 paire au nom vide ôtée\n"
         "1 paire d'un nom déjà donné ôtée : la variable garde la dernière valeur\n"},
        {"past the CR, raw Windows-1252", "a=\xE9\r\nb=2", "a=%C3%A9%0D%0Ab%3D2",
         "Lu jusqu'au bout du fichier, au-delà du premier CR ou 0x1A, comme l'animation\n"
         "Octets bruts lus en Windows-1252, l'encodage du fichier\n"
         "1 paire de plusieurs « = » garde les suivants dans sa valeur\n"},
        {"raw UTF-8", "n=\xC3\xA9t\xC3\xA9", "n=%C3%A9t%C3%A9", "Octets bruts lus en UTF-8, l'encodage du fichier\n"},
        {"a misnumbered collection becomes simple variables", "smax=1&s0=x&volumemax=11",
         "sma%78=1&s0=x&volumema%78=11",
         "2 collections dont les éléments ne suivent pas l'en-tête récrites en variables simples\n"},
        {"a mark", "\xEF\xBB\xBFtitre=%C3%A0", "titre=%C3%A0", "Marque d'ordre des octets UTF-8 ôtée\n"},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "a\0=\0\xE9\0",
                     8),
         "a=%C3%A9", "Fichier UTF-16 récrit en UTF-8, sans sa marque\n"},
        {"what no file gives every version alike stays", "_x=1&Titre=1&titre=2", "_x=1&Titre=1&titre=2",
         "1 nom que le clip possède gardé tel quel (lint le nomme)\n"
         "1 nom écrit de plusieurs casses gardé tel quel (lint le nomme)\n"},
    };
    TempFolder folder;
    for (const RepairRow& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(folder / "in.flv", row.in);
        const auto run = RunCli({"repair", (folder / "in.flv").string(), (folder / "out.flv").string()});
        EXPECT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(run.out, "");
        // The messages go to standard error although the run succeeds, and standard output stays
        // empty.
        EXPECT_EQ(run.err, row.said);
        EXPECT_EQ(ReadFile(folder / "out.flv"), row.out);
    }
}

// Every movie version lists from OUT what the editor reads from it, which is
// what a movie reading IN's raw bytes in IN's encoding listed.
TEST(Repair, TheEditorAndEveryMovieReadOutAlike) {
    // No file here holds a clip name or names that differ only in case: repair keeps those as they
    // are, lint would still name them, and the check for exit 0 below would fail.
    const std::string files[] = {
        "a=1&&b=x+y&=z&c&d=e=f&a=9&m=%G1%",
        "cmax=3&c1=a&c2=b&c3=c&dmax=2&d1=x&d3=y&n=%0D%0A&e=%E2%82%AC",
        "x=1\ry=\xE9&z=\x1A",
        "l%C3%A9gumesmax=1&l%C3%A9gumes1=chou&e=%F0%9F%98%80&raw=\xC3\xA9",
    };
    TempFolder folder;
    for (const std::string& in : files) {
        SCOPED_TRACE(in);
        WriteFile(folder / "in.flv", in);
        const std::string out = (folder / "out.flv").string();
        // Stops the test on failure, since everything after it reads the file that repair wrote.
        ASSERT_EQ(RunCli({"repair", (folder / "in.flv").string(), out}).exitCode, 0);
        const auto lint = RunCli({"lint", out});
        EXPECT_EQ(lint.exitCode, 0) << lint;
        EXPECT_EQ(lint.out, "");
        // Version 5 serves as the reference: each other version must list the same pairs in the
        // same order.
        const Pairs first = Listed(RunCli({"dump", "--movie", "5", out}).out);
        for (const int version : document::kMovieVersions) {
            EXPECT_EQ(Listed(RunCli({"dump", "--movie", std::to_string(version), out}).out), first) << version;
        }
        // Picks the version that reads the raw bytes of IN in their own encoding: 7 takes them as
        // UTF-8, 5 as Windows-1252. Only the last file has raw C3 A9; the third has a raw E9,
        // which version 7 would turn into U+FFFD.
        const bool utf8 = in.find("\xC3\xA9") != std::string::npos;
        Pairs before = Listed(RunCli({"dump", "--movie", utf8 ? "7" : "5", (folder / "in.flv").string()}).out);
        Pairs after = first;
        // IN and OUT are compared as sets of pairs, without regard to order; the order within OUT
        // was compared across versions above.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

TEST(Repair, InMayBeOutAndOutStaysAsItWasOnFailure) {
    TempFolder folder;
    const std::string file = (folder / "f.flv").string();
    WriteFile(folder / "f.flv", "a=x+y");
    // The same path is read and then replaced, so the whole of IN has to be read before OUT is
    // written over it.
    const auto same = RunCli({"repair", file, file});
    EXPECT_EQ(same.exitCode, 0) << same;
    EXPECT_EQ(ReadFile(file), "a=x%20y");

    // OUT exists here and holds the earlier result: a failure to read IN must leave those bytes as
    // they were.
    const auto missing = RunCli({"repair", (folder / "absent.flv").string(), file});
    EXPECT_EQ(missing.exitCode, 1) << missing;
    EXPECT_EQ(missing.err, "Fichier introuvable\n");
    EXPECT_EQ(ReadFile(file), "a=x%20y");

    // The folder of OUT does not exist, and repair reports a bad file name, not the missing-file
    // message it gives for IN.
    const auto folderOut = RunCli({"repair", file, (folder / "no such folder" / "out.flv").string()});
    EXPECT_EQ(folderOut.exitCode, 1) << folderOut;
    EXPECT_EQ(folderOut.err, "Nom de fichier incorrect\n");
}

}  // namespace
