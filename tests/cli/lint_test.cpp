// lint: where the editor's reading and each movie version's differ, one line
// "<name> : <reason> (<versions>)" per variable and reason, a reason many
// variables share in one line; exit 1 when there is one, 0 and nothing for a
// file that every movie lists as the editor's document holds it.
#include <gtest/gtest.h>

#include <random>

#include "cli/lint.h"
#include "cli_runner.h"

namespace {

using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;

// A row is one whole run: the file's bytes, whether --utf8 is passed, and the exact text expected.
// The file is a std::string because the UTF-16 rows hold NUL bytes; those rows also pass a length
// (8, or 7 for the one cut short), without which the literal would end at its first NUL.
struct LintRow {
    std::string name;
    bool utf8;
    std::string file;
    std::string lines;  // what lint prints; empty: a clean file
};
// GoogleTest finds this overload through the argument's namespace and prints a row by its name;
// without it a failure would show the object's raw bytes.
void PrintTo(const LintRow& row, std::ostream* os) { *os << row.name; }

// The version suffixes end in a newline, so each one closes a line and the next string in a row
// begins the following line with a name. A reason joined without one would run into the next
// variable.
const std::string kAll = " (toutes les versions)\n";
const std::string kLater = " (Flash 6 et suivants)\n";
// Comes with Extra when the two sides name a variable differently: for the file with a byte order
// mark, Flash 6 lacks « titre » and has « %EF%BB%BFtitre » instead, so that row expects both.
const std::string kMissing = "l'animation n'a pas cette variable du document";
// Left open at its end: the row adds the two values, the movie's and then the document's, before
// the versions.
const std::string kValue = "l'animation lit une autre valeur que le document ; le lecteur lit ";
// The value is given as lint prints it, decoded and with control characters as escapes: in the
// UTF-16 row Flash 6 reads the value as NUL, 1, NUL, which is expected as %001%00.
std::string Extra(const std::string& value) {
    return "l'animation a cette variable, que le document n'a pas ; elle y lit « " + value + " »";
}
// For "a=b" followed by CR LF the editor holds b and the movie holds b, CR, LF. The reason also
// goes to a variable that lies wholly past the cut, such as c in "x=1\rb=2&c=3", which the
// document does not hold.
const std::string kCut = "l'éditeur arrête sa lecture au premier CR ou 0x1A, l'animation lit le fichier jusqu'au bout";
// The versions after this reason depend on the name: tabIndex has it from Flash 6, filters from
// Flash 8, _LockRoot only up to Flash 6, and _x and _X in all of them.
const std::string kClip =
    "nom que le clip possède déjà (_x, _name, __proto__…) : l'animation n'en fait pas une variable, elle change le "
    "clip (une propriété en lecture seule reste telle quelle)";
// The row appends the number of the document's variables under that name. For "a=1&b=2&a=3" the
// document holds two of them and the movie one, in first place with the value 3, so the line ends
// in 2.
const std::string kShared =
    "le document tient plusieurs variables que l'animation voit sous ce nom : elle n'en fait qu'une, au nom et à la "
    "place de la première, avec la valeur de la dernière ; le document en tient ";
// Only escapes that are not valid UTF-8 give this reason: %E0 alone becomes U+FFFD in every
// version, while %C3%A0 reads as à and leaves the file clean.
const std::string kHighEscape =
    "échappements au-delà de %7F en Windows-1252 : les animations de toutes les versions, Flash 5 compris, les "
    "lisent en UTF-8 et montrent U+FFFD ou d'autres caractères ; « ondrelle-cli repair » les écrit pour tous les "
    "lecteurs";
// The versions that follow are those that misread the bytes, so the same reason serves both
// encodings: a raw E9 goes wrong from Flash 6 on, a raw C3 A9 in Flash 5, which shows it as two
// characters.
const std::string kRawHigh =
    "octets bruts au-delà de 0x7F : Flash 5 les lit en Windows-1252, Flash 6 et suivants en UTF-8 ; « ondrelle-cli "
    "repair » les écrit pour tous les lecteurs";
const std::string kPlus = "« + » écrit tel quel : l'animation y lit une espace";
// For "a+%41max=1" the editor keeps the name a+%41max and the movie lists "a Amax", so the row
// expects the first as missing and the second as extra.
const std::string kCollectionName =
    "« % » ou « + » dans un nom de collection : l'éditeur le lit tel quel, l'animation le décode";
// With "smax=1&s0=…" the editor takes the one pair after the header as item s1, whatever its name,
// and the movie lists s0. The reason stands beside the missing s1; s0 has the extra line.
const std::string kByPosition =
    "l'éditeur prend les valeurs d'une collection par position, sans lire leurs noms : l'animation les voit sous les "
    "noms que le fichier leur donne";
const std::string kUtf16 =
    "le fichier est en UTF-16 : Flash 5 le lit, Flash 6 et suivants y voient des U+FFFD et des caractères nuls ; "
    "« ondrelle-cli repair » en fait un fichier que tous les lecteurs lisent";
// Given on both lines that the mark causes, the missing titre and the extra name that begins with
// the mark.
const std::string kMark =
    "le fichier commence par la marque d'ordre des octets UTF-8 : Flash 6 et suivants la lisent au début du premier "
    "nom, Flash 5 l'ôte ; « ondrelle-cli repair » écrit le fichier sans elle";
// Ends its own line and takes no version suffix, unlike the reasons above. The first argument is
// what the movies read, the second the editor's error message; the caller puts the variable's name
// in front.
std::string Refused(const std::string& seen, const std::string& message) {
    return "le lecteur lit « " + seen + " » ; l'éditeur refuse le fichier : " + message + "\n";
}

class Lint : public ::testing::TestWithParam<LintRow> {};

// The output is compared whole, so a row also fixes the order of its lines: names the document
// holds come before names that only a movie has. For "87e&a=1" the lines of a therefore precede
// those of 87e, though 87e stands first in the file.
TEST_P(Lint, NamesEachVariableThatAMovieListsOtherwiseWithItsReasonsAndVersions) {
    const LintRow& row = GetParam();
    TempFolder folder;
    WriteFile(folder / "f.flv", row.file);
    std::vector<std::string> args{"lint", (folder / "f.flv").string()};
    if (row.utf8) args.insert(args.begin() + 1, "--utf8");
    const auto run = RunCli(args);
    EXPECT_EQ(run.out, row.lines);
    EXPECT_EQ(run.err, "");
    // Derived from the expected text, so a row cannot ask for lines with exit 0. A file the editor
    // refuses counts as a difference too and gives 1.
    EXPECT_EQ(run.exitCode, row.lines.empty() ? 0 : 1) << run;
}

// Some literals are split after a hex escape on purpose: \x takes every hex digit that follows, so
// "a\x1A" "b=1" written as one literal would make \x1Ab a single escape. Keep such splits when
// editing a row.
INSTANTIATE_TEST_SUITE_P(
    Files, Lint,
    ::testing::Values(
        LintRow{"clean_file", false, "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20tous&n=3", ""},
        LintRow{"empty_file", false, "", ""},
        // "Ouvrir" reads it in UTF-8 by its bytes: no need of --utf8.
        LintRow{"utf8_escapes_found_as_ouvrir_finds_them", false, "titre=Bonjour%20%C3%A0%20tous", ""},
        LintRow{"crlf_at_the_end", false, "a=b\r\n",
                "a : " + kValue + "« b%0D%0A » et le document tient « b »" + kAll + "a : " + kCut + kAll},
        LintRow{"cr_inside_the_line", false, "x=1\rb=2&c=3",
                "x : " + kValue + "« 1%0Db=2 » et le document tient « 1 »" + kAll + "x : " + kCut + kAll +
                    "x : paire de plusieurs « = » : l'animation la coupe au premier, les autres restent dans la "
                    "valeur" +
                    kAll + "c : " + Extra("3") + kAll + "c : " + kCut + kAll},
        LintRow{"pair_without_an_equals_sign", false, "87e&a=1",
                "a : " + kValue + "« 1 » et le document tient « 87e »" + kAll + "87e : " + Extra("") + kAll +
                    "87e : paire sans « = » : l'animation en fait une variable de valeur vide" + kAll},
        LintRow{"empty_name", false, "=Hello&a=1",
                " : " + kMissing + kAll + " : nom vide : l'animation n'en fait pas de variable" + kAll},
        LintRow{"equals_sign_in_a_value_and_a_clip_name_from_flash_8", false, "filters=abc=",
                "filters : " + kClip + " (Flash 8 et suivants)\nfilters : " + kValue +
                    "« abc= » et le document tient «  » (Flash 7 ou avant)\n"
                    "filters : paire de plusieurs « = » : l'animation la coupe au premier, les autres restent dans "
                    "la valeur" +
                    kAll + "abc : " + kMissing + kAll},
        LintRow{"misnumbered_item_with_an_escape_and_a_plus", false, "smax=1&s0=%E9+",
                "s1 : " + kMissing + kAll + "s1 : " + kByPosition + kAll + "s0 : " + Extra("\xEF\xBF\xBD ") + kAll +
                    "s0 : " + kPlus + kAll + "s0 : " + kHighEscape + kAll},
        LintRow{"clip_names_by_version", false, "_x=1&tabIndex=2&filters=3&_X=4&_lockroot=5&_LockRoot=6",
                "_x : " + kClip + kAll + "tabIndex : " + kClip + kLater + "filters : " + kClip +
                    " (Flash 8 et suivants)\n_X : " + kClip + kAll + "_lockroot : " + kClip + kAll +
                    "_LockRoot : " + kClip + " (Flash 6 ou avant)\n"},
        // Up to SWF 6 "Été" and "été" are one name; raw, "Été" is U+FFFD from
        // SWF 6 on, as the escapes of "été" are in every version.
        LintRow{"names_that_differ_only_in_case", false, "Titre=1&titre=2&\xC9t\xE9=3&%E9t%E9=4",
                "Titre : " + kShared + "2 (Flash 6 ou avant)\n" + "\xC3\x89t\xC3\xA9 : " + kShared +
                    "2 (Flash 6 ou avant)\n\xC3\x89t\xC3\xA9 : " + kMissing + " (Flash 7 et suivants)\n" +
                    "\xC3\x89t\xC3\xA9 : " + kRawHigh + " (Flash 6 ou avant)\n" + "\xC3\xA9t\xC3\xA9 : " + kMissing +
                    " (Flash 7 et suivants)\n" + "\xEF\xBF\xBDt\xEF\xBF\xBD : " + Extra("4") + kAll +
                    "\xEF\xBF\xBDt\xEF\xBF\xBD : " + kHighEscape + kAll + "\xEF\xBF\xBDt\xEF\xBF\xBD : " + kRawHigh +
                    kLater},
        // No "%": the document shares the file's bytes.
        LintRow{"a_collection_and_names_that_differ_only_in_case", false,
                "Fruitsmax=1&Fruits1=a&Titre=1&titre=2&fruits1=b",
                "Fruits1 : " + kShared + "2 (Flash 6 ou avant)\nTitre : " + kShared + "2 (Flash 6 ou avant)\n"},
        LintRow{"a_repeated_simple_name", false, "a=1&b=2&a=3", "a : " + kShared + "2" + kAll},
        LintRow{"windows1252_escapes_fail_in_flash_5_too", false, "titre=Bonjour%20%E0%20tous",
                "titre : " + kValue + "« Bonjour \xEF\xBF\xBD tous » et le document tient « Bonjour \xC3\xA0 tous »" +
                    kAll + "titre : " + kHighEscape + kAll},
        LintRow{"raw_windows1252_byte_reads_right_in_flash_5_only", false, "n=\xE9",
                "n : " + kValue + "« \xEF\xBF\xBD » et le document tient « \xC3\xA9 »" + kLater + "n : " + kRawHigh +
                    kLater},
        LintRow{"raw_utf8_reads_right_from_flash_6_only", false, "n=\xC3\xA9",
                "n : " + kValue +
                    "« \xC3\x83\xC2\xA9 » et le document tient « \xC3\xA9 » (Flash 5 ou avant)\n"
                    "n : " +
                    kRawHigh + " (Flash 5 ou avant)\n"},
        LintRow{"utf8_mark", false, "\xEF\xBB\xBFtitre=1",
                "titre : " + kMissing + kLater + "titre : " + kMark + kLater + "%EF%BB%BFtitre : " + Extra("1") +
                    kLater + "%EF%BB%BFtitre : " + kMark + kLater},
        LintRow{"utf16_reads_in_flash_5_only", false,
                std::string("\xFF\xFE"
                            "a\0=\0"
                            "1\0",
                            8),
                "a : " + kMissing + kLater + "a : " + kUtf16 + kLater +
                    "\xEF\xBF\xBD\xEF\xBF\xBD"
                    "a%00 : " +
                    Extra("%001%00") + kLater +
                    "\xEF\xBF\xBD\xEF\xBF\xBD"
                    "a%00 : " +
                    kUtf16 + kLater},
        LintRow{"plus_and_percent_in_a_raw_collection_name", false, "a+%41max=1&a+%411=x",
                "a+%41max : " + kMissing + kAll + "a+%41max : " + kCollectionName + kAll + "a+%411 : " + kMissing +
                    kAll + "a+%411 : " + kCollectionName + kAll + "a Amax : " + Extra("1") + kAll +
                    "a Amax : " + kPlus + kAll + "a A1 : " + Extra("x") + kAll + "a A1 : " + kPlus + kAll},
        LintRow{"controls_are_quoted_as_escapes", false,
                "a\x1A"
                "b=1",
                "a%1Ab : " + Extra("1") + kAll + "a%1Ab : " + kCut + kAll},
        // The editor refuses the file: its reason beside what every movie reads.
        LintRow{"malformed_escape", false, "a=1&b=x%G1",
                "b : " + Refused("x%G1", "'$G1' n'est pas une valeur entière correcte")},
        LintRow{"unicode_escape", false, "n%u00E9=1",
                "n%u00E9 : " + Refused("n%u00E9", "'$u0' n'est pas une valeur entière correcte")},
        LintRow{"count_that_is_no_integer", false, "cmax=abc&c1=x",
                "cmax : " + Refused("abc", "'abc' n'est pas une valeur entière correcte")},
        LintRow{"utf16_cut_short", false,
                std::string("\xFF\xFE"
                            "a\0=\0"
                            "1",
                            7),
                "a : " +
                    Refused("\xEF\xBF\xBD", "Le fichier UTF-16 n'est pas du texte UTF-16 : un octet seul à l'octet 6")},
        LintRow{"not_utf8_with_utf8", true, "titre=Bonjour%20%E0%20tous",
                "titre : " + Refused("Bonjour \xEF\xBF\xBD tous",
                                     "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)")}),
    RowName<LintRow>);

// A reason that many variables share is one line: their number and the
// first names; --every gives each its own.
TEST(LintGroups, ManyVariablesOfOneReasonAreOneLineAndEveryListsThemAll) {
    std::string file;
    // v0 to v999 all hold %E9, so each has the same two reasons, another value and a high escape.
    // The first pair gets no "&", which would open the file with an empty pair.
    for (int i = 0; i < 1000; ++i) file += (i ? "&v" : "v") + std::to_string(i) + "=%E9";
    // _x is alone in its reason and must keep an ordinary line after the groups; a reads alike
    // everywhere and must not appear.
    file += "&_x=1&a=2";
    TempFolder folder;
    WriteFile(folder / "f.flv", file);
    const auto run = RunCli({"lint", (folder / "f.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    // A grouped line gives the count and the first three names and leaves out the two values that
    // kValue introduces. A few variables do not make a group: in the row clip_names_by_version,
    // _x, _X and _lockroot share reason and versions and still have a line each.
    EXPECT_EQ(run.out, "1000 variables (« v0 », « v1 », « v2 »…) : l'animation lit une autre valeur que le document" +
                           kAll + "1000 variables (« v0 », « v1 », « v2 »…) : " + kHighEscape + kAll + "_x : " + kClip +
                           kAll);
    const auto every = RunCli({"lint", "--every", (folder / "f.flv").string()});
    EXPECT_EQ(every.exitCode, 1) << every;
    size_t lines = 0;
    for (const char c : every.out) lines += c == '\n';
    // Two reasons for each of the 1000 variables, plus the one line of _x.
    EXPECT_EQ(lines, 2001u);
    // The first line with its newline. If there were no newline, find would give npos, npos + 1
    // would wrap to 0 and the comparison would fail on an empty string.
    EXPECT_EQ(every.out.substr(0, every.out.find('\n') + 1),
              "v0 : " + kValue + "« \xEF\xBF\xBD » et le document tient « \xC3\xA9 »" + kAll);
}

TEST(LintInput, DashIsStandardInputReadWhole) {
    // The movie reads past the CR: the whole of standard input.
    const auto run = RunCli({"lint", "-"}, "a=1\r\nb=3");
    EXPECT_EQ(run.exitCode, 1) << run;
    // There is no "&", so the input is a single pair cut at its first "=": a holds 1, CR, LF and
    // "b=3", and b gets no line. The document holds 1, cut at the CR.
    EXPECT_EQ(run.out, "a : " + kValue + "« 1%0D%0Ab=3 » et le document tient « 1 »" + kAll + "a : " + kCut + kAll +
                           "a : paire de plusieurs « = » : l'animation la coupe au premier, les autres restent dans "
                           "la valeur" +
                           kAll);
    const auto clean = RunCli({"lint", "--utf8", "-"}, "titre=Bonjour%20%C3%A0%20tous");
    EXPECT_EQ(clean.exitCode, 0) << clean;
    EXPECT_EQ(clean.out, "");
}

TEST(LintFiles, SeveralFilesEachLinePrefixedAndAnUnreadableOneIsAFailure) {
    TempFolder folder;
    WriteFile(folder / "a.flv", "a=1&a=2");
    WriteFile(folder / "clean.flv", "n=1");
    WriteFile(folder / "b.flv", "_x=3");
    const std::string a = (folder / "a.flv").string(), clean = (folder / "clean.flv").string(),
                      b = (folder / "b.flv").string(), absent = (folder / "absent.flv").string();
    // The absent file stands before the last one to show that a failure does not end the run: b is
    // still reported.
    const auto run = RunCli({"lint", a, clean, absent, b});
    EXPECT_EQ(run.exitCode, 1) << run;
    // With several files each line starts with the path as it was given; the runs on one file
    // above have no prefix. The clean file adds nothing, and the absent one goes to standard
    // error.
    EXPECT_EQ(run.out, a + ": a : " + kShared + "2" + kAll + b + ": _x : " + kClip + kAll);
    EXPECT_EQ(run.err, absent + ": Fichier introuvable\n");

    const auto cleanOnly = RunCli({"lint", clean, clean});
    EXPECT_EQ(cleanOnly.exitCode, 0) << cleanOnly;
    EXPECT_EQ(cleanOnly.out, "");
    // No file here has a difference, so the exit code 1 comes from the unreadable one alone.
    const auto unreadable = RunCli({"lint", clean, absent});
    EXPECT_EQ(unreadable.exitCode, 1) << unreadable;
    EXPECT_EQ(unreadable.err, absent + ": Fichier introuvable\n");
}

}  // namespace

namespace {

// A random line of the shapes lint reads otherwise: collections whole or
// not, names given twice, escaped, in capitals, the clip's, empty, pairs
// without "=" or with several, "+", CR, and names of a collection's form.
std::string RandomLine(std::mt19937& random) {
    // n must not be 0. A plain modulo is used, and its slight bias does not matter here; the
    // results of the standard distributions may differ between libraries, while mt19937 gives the
    // same numbers from the same seed everywhere.
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Several names are meant to collide: %61 is a once decoded, A is a without case, and l, l1,
    // l2, l3 and lmax meet the items and header of the collection l written below.
    static const char* const kNames[] = {"a", "b",   "a1", "a12", "l",   "l1", "l2",       "lmax", "_x", "filters",
                                         "A", "%61", "b+", "",    "x%2", "l3", "tabIndex", "c9",   "m",  "m1"};
    static const char* const kValues[] = {"1", "", "x=y", "%E9", "%41", "a+b", "%", "\r", "v", "2", "%C3%A9"};
    std::string line;
    const size_t pairs = 1 + pick(12);
    for (size_t p = 0; p < pairs; ++p) {
        // One separator in twenty is doubled, which puts an empty pair in the line.
        if (!line.empty()) line += pick(20) == 0 ? "&&" : "&";
        if (pick(3) == 0) {
            const std::string name = pick(4) == 0 ? "l" : std::string("c") + static_cast<char>('a' + pick(3));
            const size_t count = pick(4);
            line += name + "max=" + std::to_string(count);
            // The draw is made again at each test but counts only once k is past count. With count
            // 2, items 1 and 2 are always written, a third one time in five, and a fourth never.
            for (size_t k = 1; k <= count + (pick(5) == 0 ? 1 : 0); ++k) {
                // One item in six takes the next number, which leaves a gap or gives a number
                // twice: two items may come out as 1 and 3, or as 2 and 2.
                line += "&" + name + std::to_string(pick(6) == 0 ? k + 1 : k) + "=" + kValues[pick(std::size(kValues))];
            }
            continue;
        }
        line += kNames[pick(std::size(kNames))];
        // One pair in eight stays without "=".
        if (pick(8) != 0) line += std::string("=") + kValues[pick(std::size(kValues))];
    }
    return line;
}

}  // namespace

// The walk beside the document, in one part or several, says what the
// readings' tables alone say, byte for byte, with the same verdict.
TEST(LintWalk, SaysWhatTheTablesSayInOnePartOrMany) {
    // The seed is fixed, so a failure comes back on the next run of the same build.
    std::mt19937 random(27);
    for (int n = 0; n < 3000; ++n) {
        const std::string line = RandomLine(random);
        for (const bool every : {false, true}) {
            // The first member is utf8, the second every: both the grouped report and the full one
            // are compared.
            const cli::LintOptions options{false, every};
            std::string plain, walked;
            // The report reaches the callback as text to append, so only the joined result is
            // compared, not how it was divided into calls.
            const bool plainClean = cli::LintBytesPlain(line, options, "f: ", [&](std::string_view t) { plain += t; });
            const bool clean = cli::LintBytes(line, options, "f: ", [&](std::string_view t) { walked += t; });
            ASSERT_EQ(walked, plain) << line;
            ASSERT_EQ(clean, plainClean) << line;
            // Seven parts can be more than the line has pairs, which covers parts with nothing of
            // their own to read.
            for (const size_t parts : {2, 3, 7}) {
                std::string inParts;
                const bool partsClean = cli::LintBytesInParts(
                    line, options, "f: ", [&](std::string_view t) { inParts += t; }, parts);
                ASSERT_EQ(inParts, plain) << parts << " parts: " << line;
                ASSERT_EQ(partsClean, plainClean) << line;
            }
        }
    }
}

// Long values, which lint reads 16 bytes at a time in a line walked in
// itself: what the document and the tables alone say, byte for byte.
TEST(LintWalk, ReadsLongValuesAsTheDocumentSays) {
    // First escapes the code page may lack, from %80 to %9F, alone or
    // beside others, in the blocks and after them.
    std::vector<std::string> lines = {
        "a=%81%81%81%81%81%81%81%81%81%81%81%81",    "a=0123456789abcdef%9D0123456789abcdef",
        "a=0123456789abcdef%92%81+0123456789ab",     "a=0123456789abcdef0123456789abcdef%8D",
        "a=0123456789abcdef0123%20%20%20%20%20%20+",
    };
    std::mt19937 random(53);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Pieces a line walked in itself holds, then a few that send it to the
    // document.
    static const char* const kPieces[] = {"abc",  "%20", "%E9", "+",   "%41",    "%92", "%81", "%9D", "%7e",
                                          "0123", "%e0", "%FF", "%0D", "%C3%A9", "%8",  "=",   "\xE9"};
    // Joins 0 to 29 pieces of 1 to 6 bytes, so escapes fall at varied offsets within the 16-byte
    // blocks and across their edges.
    const auto value = [&] {
        std::string v;
        for (size_t k = 0, pieces = pick(30); k < pieces; ++k) v += kPieces[pick(40) == 0 ? pick(17) : pick(14)];
        return v;
    };
    for (int n = 0; n < 1500; ++n) {
        std::string line;
        if (pick(2) == 0) {
            const size_t count = pick(4);
            line += "lmax=" + std::to_string(count);
            // Items are numbered exactly as the header says, unlike in RandomLine, so the values
            // are what varies.
            for (size_t k = 1; k <= count; ++k) line += "&l" + std::to_string(k) + "=" + value();
        }
        for (size_t p = 0, pairs = pick(5); p < pairs; ++p) {
            // The index p keeps the names of one line apart, and one name in five holds a "+".
            // With no collection and no pairs the line stays empty, and it is tested as well.
            line +=
                (line.empty() ? "" : "&") + std::string(pick(5) == 0 ? "b+" : "v") + std::to_string(p) + "=" + value();
        }
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        // With utf8 set, a lone escape such as %E9 is not UTF-8 text and the editor refuses the
        // file, so refusals are compared as well as differences.
        for (const bool utf8 : {false, true}) {
            const cli::LintOptions options{utf8, false};
            std::string plain, walked;
            const bool plainClean = cli::LintBytesPlain(line, options, "", [&](std::string_view t) { plain += t; });
            const bool clean = cli::LintBytes(line, options, "", [&](std::string_view t) { walked += t; });
            ASSERT_EQ(walked, plain) << line;
            ASSERT_EQ(clean, plainClean) << line;
        }
    }
}
