// check: whether a file reads back to its own bytes.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace {

using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;

// One file's bytes and everything check must answer for them. In these rows only one of out and
// err is filled: out with exit code 0, err with exit code 1. Both include their final newline.
struct CheckRow {
    std::string name;
    std::string file;
    int exitCode;
    std::string out;
    std::string err;
};
// Keeps failure messages to the row's name, as GoogleTest would otherwise print the object's
// bytes.
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }

class CheckCases : public ::testing::TestWithParam<CheckRow> {};

// Both streams are compared whole, so a message sent to the wrong one fails the row even when its
// text is right.
TEST_P(CheckCases, ReportsIdenticalOrTheFirstDifference) {
    const CheckRow& row = GetParam();
    TempFolder folder;
    WriteFile(folder / "in.flv", row.file);
    const auto run = RunCli({"check", (folder / "in.flv").string()});
    EXPECT_EQ(run.exitCode, row.exitCode) << run;
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
}

// Offsets start at 0, while values and simple variables are numbered from 1: in "a=%41" the files
// part at byte 2, where the document would write A. Excerpts begin at the start of the item; in
// the long value they keep 24 bytes before the difference and mark the cut with an ellipsis. Only
// the first line is compared, so "a=1" followed by a second line counts 3 bytes. The last two rows
// stop before any comparison, when the document cannot be written or the file cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckCases,
    ::testing::Values(
        CheckRow{"typical", "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3", 0,
                 "identique (70 octets)\n", ""},
        // French takes the singular below two.
        CheckRow{"empty_file", "", 0, "identique (0 octet)\n", ""},
        CheckRow{"one_byte", "=", 0, "identique (1 octet)\n", ""},
        CheckRow{"escaped_x_of_a_simple_name_ending_in_max", "volumema%78=1", 0, "identique (13 octets)\n", ""},
        CheckRow{"lowest_count", "cmax=-2147483647", 0, "identique (16 octets)\n", ""},
        CheckRow{"only_the_first_line_counts", "a=1\r\nb=2", 0, "identique (3 octets)\n", ""},
        CheckRow{"item_names_are_rewritten", "volumemax=2&v=1&w=2", 1, "",
                 "Le fichier ne se relit pas à l'identique : premier écart à l'octet 13, dans la valeur 1 de la "
                 "collection 'volume' (fichier : 'v=1&w=2', document : 'volume1=1&volume2=2')\n"},
        CheckRow{"escape_of_a_kept_byte", "a=%41", 1, "",
                 "Le fichier ne se relit pas à l'identique : premier écart à l'octet 2, dans la variable simple n°1 "
                 "'a' (fichier : 'a=%41', document : 'a=A')\n"},
        CheckRow{"trailing_ampersand", "a=1&", 1, "",
                 "Le fichier ne se relit pas à l'identique : premier écart à l'octet 3, après la fin du texte du "
                 "document (fichier : 'a=1&', document : 'a=1' puis fin du texte)\n"},
        CheckRow{"header_announces_more_values", "fruitsmax=2&fruits1=pomme", 1, "",
                 "Le fichier ne se relit pas à l'identique : premier écart à l'octet 25, dans la valeur 2 de la "
                 "collection 'fruits' (fichier : 'fruits1=pomme' puis fin de la ligne, document : "
                 "'fruits1=pomme&fruits2=')\n"},
        CheckRow{"difference_far_into_a_long_value", "a=" + std::string(100, 'b') + "%63", 1, "",
                 "Le fichier ne se relit pas à l'identique : premier écart à l'octet 102, dans la variable "
                 "simple n°1 'a' (fichier : …'" +
                     std::string(24, 'b') + "%63', document : …'" + std::string(24, 'b') + "c')\n"},
        CheckRow{"control_bytes_shown_escaped", "c\nmax=1&c1=%41", 1, "",
                 "Le fichier ne se relit pas à l'identique : premier écart à l'octet 9, dans la valeur 1 de la "
                 "collection 'c\\x0A' (fichier : 'c1=%41', document : 'c\\x0A1=A')\n"},
        CheckRow{"document_that_cannot_be_written", "a=b=c", 1, "", "Index de liste hors limites (1)\n"},
        CheckRow{"file_that_does_not_read", "cmax=x", 1, "", "'x' n'est pas une valeur entière correcte\n"}),
    RowName<CheckRow>);

TEST(Check, DifferenceFarIntoALargeFileIsFoundAndDescribed) {
    // Megabytes of pairs that read back, then one that does not: the
    // comparison runs over many of the writer's pieces.
    std::string file;
    // Each pair reads back to its own bytes, the final %E9 included, so none of the 40000 can be
    // the first difference.
    for (int i = 0; i < 40000; ++i) file += "v" + std::to_string(i) + "=" + std::string(50, 'x') + "%E9&";
    // Taken before the last pair is added: two bytes further on, past "z=", is the percent sign
    // where the document has A. With 40000 variables before it, z is number 40001.
    const size_t offset = file.size() + 2;
    file += "z=%41";
    TempFolder folder;
    WriteFile(folder / "in.flv", file);
    const auto run = RunCli({"check", (folder / "in.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "Le fichier ne se relit pas à l'identique : premier écart à l'octet " + std::to_string(offset) +
                           ", dans la variable simple n°40001 'z' (fichier : 'z=%41', document : 'z=A')\n");

    // Removes six bytes, the five of "z=%41" and the '&' before it. A trailing '&' would itself be
    // a difference, as the trailing_ampersand row shows.
    WriteFile(folder / "same.flv", file.substr(0, file.size() - 6));
    const auto same = RunCli({"check", (folder / "same.flv").string()});
    EXPECT_EQ(same.out, "identique (" + std::to_string(file.size() - 6) + " octets)\n") << same;
}

// Needs absent.flv to stay out of the test data folder. The answer is the one build gives for a
// missing input, with nothing on standard output.
TEST(Check, MissingFileIsNotFound) {
    const auto run = RunCli({"check", (std::filesystem::path(ONDRELLE_TEST_DATA) / "cli" / "absent.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Fichier introuvable\n");
}

}  // namespace
