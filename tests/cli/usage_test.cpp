// The command line itself: usage errors, --help and --version.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_runner.h"

namespace {

using cli::testing::RunCli;

// Runs the command line tool with arguments and no input text, then compares its exit code and
// both output streams with exact expectations. A table of rows drives the failing cases: each
// row's arguments go to one parameterized test, which expects code 2, an empty standard output,
// and the row's reason followed by the text below on standard error. Separate tests take the two
// options that succeed, whose text goes to standard output with nothing on standard error. The
// runs share no state, so their order does not matter.
const std::string kUsageLine =
    "Usage : ondrelle-cli dump [--utf8] FICHIER | dump --movie N FICHIER | build [--utf8] JSON SORTIE |\n"
    "        check FICHIER | convert --utf8|--cp1252 ENTRÉE SORTIE | lint [--utf8] [--every] FICHIER... |\n"
    "        repair ENTRÉE SORTIE | --help | --version\n";

struct UsageRow {
    std::string name;
    std::vector<std::string> args;
    // Holds the first line of the message without its line break, which the test adds; it is
    // compared byte for byte, accents and punctuation included.
    std::string reason;
};
// Found by GoogleTest through argument-dependent lookup, so it must stay in the namespace of
// UsageRow; a failure then shows the row's name.
void PrintTo(const UsageRow& row, std::ostream* os) { *os << row.name; }

class UsageErrors : public ::testing::TestWithParam<UsageRow> {};

TEST_P(UsageErrors, ExitTwoWithTheReasonAndTheUsageLine) {
    const auto run = RunCli(GetParam().args);
    EXPECT_EQ(run.exitCode, 2) << run;
    EXPECT_EQ(run.out, "");
    // Equality on the whole stream, not a search, so one extra warning or a missing final line
    // break fails every row.
    EXPECT_EQ(run.err, GetParam().reason + "\n" + kUsageLine);
}

// The lambda at the end turns each row's name into a test name, so names must be unique, not
// empty, and made of ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrors,
    ::testing::Values(
        UsageRow{"no_command", {}, "Commande manquante"},
        UsageRow{"unknown_command", {"show", "a.flv"}, "Commande inconnue : show"},
        UsageRow{"unknown_option", {"--verbose"}, "Option inconnue : --verbose"},
        UsageRow{"dump_without_file", {"dump"}, "Nombre d'arguments incorrect pour dump"},
        UsageRow{"dump_with_two_files", {"dump", "a", "b"}, "Nombre d'arguments incorrect pour dump"},
        UsageRow{"build_without_output", {"build", "-"}, "Nombre d'arguments incorrect pour build"},
        UsageRow{"check_without_file", {"check"}, "Nombre d'arguments incorrect pour check"},
        UsageRow{"help_with_an_argument", {"--help", "dump"}, "--help ne prend pas d'argument"},
        UsageRow{"option_a_command_does_not_take", {"check", "--utf8", "a"}, "Option inconnue pour check : --utf8"},
        UsageRow{"unknown_option_of_a_command", {"dump", "--latin1", "a"}, "Option inconnue pour dump : --latin1"},
        UsageRow{"convert_without_a_form", {"convert", "a", "b"}, "convert demande --utf8 ou --cp1252, l'un des deux"},
        UsageRow{"convert_with_both_forms",
                 {"convert", "--utf8", "--cp1252", "a", "b"},
                 "convert demande --utf8 ou --cp1252, l'un des deux"},
        UsageRow{"convert_with_one_file", {"convert", "--utf8", "a"}, "Nombre d'arguments incorrect pour convert"},
        UsageRow{"lint_without_file", {"lint", "--utf8"}, "Nombre d'arguments incorrect pour lint"},
        UsageRow{"movie_without_version", {"dump", "a", "--movie"}, "--movie demande une version SWF, de 5 à 255"},
        UsageRow{"movie_version_below_5", {"dump", "--movie", "4", "a"}, "--movie demande une version SWF, de 5 à 255"},
        UsageRow{"movie_version_not_a_number",
                 {"dump", "--movie", "+6", "a"},
                 "--movie demande une version SWF, de 5 à 255"},
        UsageRow{"movie_with_utf8",
                 {"dump", "--movie", "6", "--utf8", "a"},
                 "dump --movie ne prend pas --utf8 : l'animation lit le fichier à sa façon"},
        UsageRow{"every_is_for_lint", {"dump", "--every", "a"}, "Option inconnue pour dump : --every"},
        UsageRow{"repair_with_one_file", {"repair", "a"}, "Nombre d'arguments incorrect pour repair"}),
    [](const auto& info) { return info.param.name; });

TEST(CommandLine, HelpNamesEveryCommandItsOptionsAndTheExitCodes) {
    const auto run = RunCli({"--help"});
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.err, "");
    // Each part is only searched for, so order and surrounding text are free, and one missing part
    // does not hide the others.
    for (const char* part : {"dump [--utf8] FICHIER", "build [--utf8] JSON SORTIE", "check FICHIER",
                             "convert --utf8|--cp1252 ENTRÉE SORTIE", "lint [--utf8] [--every] FICHIER",
                             "dump --movie N FICHIER", "repair ENTRÉE SORTIE", "Codes de sortie"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
}

TEST(CommandLine, HelpFitsATerminalOfEightyColumns) {
    const auto run = RunCli({"--help"});
    // Stops here on failure, since the widths of another output would prove nothing about the
    // help.
    ASSERT_EQ(run.exitCode, 0) << run;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        // A last line without a line break ends at the text's end: for "ab\ncd", start goes 0, 3,
        // then 6, past the size of 5, and the loop stops.
        if (end == std::string::npos) end = run.out.size();
        const std::string line = run.out.substr(start, end - start);
        // Characters, not bytes: count the bytes that begin one.
        const auto width = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // "ENTRÉE" counts as 6 although it takes 7 bytes, because the second byte of "É", 0x89, is
        // a continuation byte.
        EXPECT_LE(width, 80) << line;
        start = end + 1;
    }
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    const auto run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run;
    // ONDRELLE_VERSION must expand to a string literal, as it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(run.out, "ondrelle-cli " ONDRELLE_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
