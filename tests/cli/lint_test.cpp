// lint: one line per hazard, "<name as the movie sees it> : <reason>", exit
// 1 when there is one; a clean file prints nothing and exits 0.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace {

using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::TempFolder;
using cli::testing::WriteFile;

// Runs lint in a child process and compares its whole output with French report lines put together
// by the helpers below. Those helpers hold the wording of the reasons, so a row mostly gives a
// file, the reading asked for and the names at fault. The Lint suite runs these rows on short
// files; the tests after it cover a line of megabytes, standard input, several files at once and
// input that cannot be read. Exit 1 stands both for a hazard and for a failure, so the tests also
// look at which stream holds the text.
struct LintRow {
    std::string name;
    // Adds --utf8, which changes what the document holds: the bytes C3 A9 are "é" with it and "Ã©"
    // without it, and the expected lines differ accordingly.
    bool utf8;
    // Written as it stands, byte for byte, so a row may hold NULs, marks and malformed text.
    std::string file;
    std::string lines;  // what lint prints; empty: a clean file
};
void PrintTo(const LintRow& row, std::ostream* os) { *os << row.name; }

// Gives the header and then the items, numbered from 1: Collection("x", 2) is
// "xmax=2&x1=v1&x2=v2". It adds no "&" at either end, so callers put their own between pieces. A
// count of 0 gives the header alone.
std::string Collection(const std::string& name, int count, const std::string& written = "") {
    const std::string inFile = written.empty() ? name : written;
    std::string s = inFile + "max=" + std::to_string(count);
    for (int k = 1; k <= count; ++k) s += "&" + inFile + std::to_string(k) + "=v" + std::to_string(k);
    return s;
}

// A reason without its name: a row puts the name and " : " in front. The line end is included, so
// several lines can be joined with a plus.
const std::string kEscapes =
    "caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les lisent en UTF-8 et montrent U+FFFD "
    "à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces lecteurs\n";

// The reason for raw bytes above 0x7F: what each movie reads, then what
// to do.
const std::string kForAll = "« ondrelle-cli convert --utf8 » les écrit pour tous les lecteurs";
// For a file checked with --utf8: its bytes are already UTF-8 and only need escaping.
const std::string kEscapesThem = "« ondrelle-cli convert --utf8 » les échappe pour tous les lecteurs";
// For a file read as Windows-1252 whose raw bytes form UTF-8: the advice is first to check it
// under the other reading.
const std::string kUtf8File = "le fichier est en UTF-8 : « ondrelle-cli lint --utf8 » le vérifie et « ondrelle-cli "
                              "convert --utf8 » en échappe les octets pour tous les lecteurs";
// Takes the whole pair as each kind of movie reads it, not just the name. For the bytes "t=", C3,
// A9 the first argument is "t=Ã©" and the second "t=é".
std::string Raw(const std::string& flash5, const std::string& later, const std::string& then) {
    return "octets bruts au-delà de 0x7F : les animations faites pour Flash 5 lisent « " + flash5 +
           " » (Windows-1252), celles faites pour Flash 6 et suivants « " + later + " » (UTF-8) ; " + then + "\n";
}
// `name` is the variable without the mark. The report line itself opens with the name as the movie
// has it, with the mark shown as %EF%BB%BF.
std::string Mark(const std::string& name) {
    return "le fichier commence par la marque d'ordre des octets UTF-8 : les animations faites pour Flash 6 et "
           "suivants la lisent au début de ce nom et n'ont pas de variable « " + name +
           " » ; celles faites pour Flash 5 l'ôtent ; « ondrelle-cli convert --utf8 » écrit le fichier sans elle\n";
}
// `order` is the French word for the byte order. The reason concerns the file as a whole, yet its
// line is headed by a variable: in the rows that use it, the first one.
std::string Utf16(const std::string& order) {
    return "le fichier est en UTF-16 " + order +
           " : les animations faites pour Flash 5 le lisent, celles faites pour Flash 6 et suivants y voient des "
           "U+FFFD et des caractères nuls ; « ondrelle-cli convert --utf8 » en fait un fichier que tous les lecteurs "
           "lisent\n";
}
// The low byte comes first, after the mark FF FE. Text that holds U+010D therefore has a byte 0x0D
// in the middle of a character.
std::string Utf16Le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}
// Opens with " : " so that it can close any sentence on a clip's property. Rows that add "aux
// majuscules près" or a range of versions put their words before it.
const std::string kChanges =
    " : l'animation n'en fait pas une variable, elle change le clip (une propriété en lecture seule reste telle "
    "quelle)\n";
// Must stay below kChanges: strings at namespace scope in one source file are built in the order
// they are defined, and this one copies the other.
const std::string kProperty = " est une propriété du clip" + kChanges;

// Holds no state; each row becomes a test of its own, named by RowName.
class Lint : public ::testing::TestWithParam<LintRow> {};

TEST_P(Lint, PrintsOneLinePerHazardAndExitsOneWhenThereIsOne) {
    const LintRow& row = GetParam();
    TempFolder folder;
    WriteFile(folder / "f.flv", row.file);
    std::vector<std::string> args{"lint", (folder / "f.flv").string()};
    // Index 1 is the place between "lint" and the path.
    if (row.utf8) args.insert(args.begin() + 1, "--utf8");
    const auto run = RunCli(args);
    // The whole text is compared, so the order of the lines and the absence of further ones are
    // tested too.
    EXPECT_EQ(run.out, row.lines);
    EXPECT_EQ(run.err, "");
    // The exit code follows from the row: no lines means 0, one line or more means 1.
    EXPECT_EQ(run.exitCode, row.lines.empty() ? 0 : 1) << run;
}

// Item 11 of "c1" is "c1" + "11" and item 1 of "c11" is "c11" + "1", so both are "c111". In
// "a=b=c&d=1" the document has the names a, b, d but only the values c and 1: a gets "c", b gets
// "1" and d nothing, while the reader sees a as "b=c" and d as "1". In "a&b=1" the lone "a" is the
// first value, so b holds "a". The big-endian literal is cut before "1" because \0 followed by a
// digit would read as one longer octal escape.
INSTANTIATE_TEST_SUITE_P(
    Files, Lint,
    ::testing::Values(
        LintRow{"clean_editors_file", false,
                "fruitsmax=2&fruits1=pomme&fruits2=poire&volumema%78=3&ma listemax=1&ma liste1=a%20b&n=3", ""},
        LintRow{"clean_utf8_file", true,
                "l%C3%A9gumesmax=1&l%C3%A9gumes1=%E2%82%AC&titre=Bonjour%20%C3%A0%20tous%0D%0A&e=%F0%9F%98%80", ""},
        LintRow{"an_empty_file", false, "", ""},
        LintRow{"two_collections_write_one_item_name", false, Collection("c1", 11) + "&" + Collection("c11", 1),
                "c111 : 2 paires portent ce nom pour le lecteur (la valeur 11 de la collection « c1 », la valeur 1 de "
                "la collection « c11 ») ; il ne garde que la dernière\n"},
        LintRow{"two_collections_of_one_name", true, Collection("c", 1) + "&" + Collection("c", 1),
                "cmax : 2 paires portent ce nom pour le lecteur (l'en-tête de la collection « c », l'en-tête de la "
                "collection « c ») ; il ne garde que la dernière\n"
                "c1 : 2 paires portent ce nom pour le lecteur (la valeur 1 de la collection « c », la valeur 1 de la "
                "collection « c ») ; il ne garde que la dernière\n"},
        LintRow{"a_repeated_simple_name", false, "a=1&b=2&a=3",
                "a : 2 paires portent ce nom pour le lecteur (la variable « a », la variable « a ») ; il ne garde "
                "que la dernière\n"},
        LintRow{"a_simple_name_equal_to_a_header", false, Collection("x", 1) + "&xma%78=5",
                "xmax : 2 paires portent ce nom pour le lecteur (l'en-tête de la collection « x », la variable « xmax "
                "») ; il ne garde que la dernière\n"},
        LintRow{"a_simple_name_equal_to_an_item_name", true, "x1=0&" + Collection("x", 2) + "&x2=5",
                "x1 : 2 paires portent ce nom pour le lecteur (la variable « x1 », la valeur 1 de la collection « x "
                "») ; il ne garde que la dernière\n"
                "x2 : 2 paires portent ce nom pour le lecteur (la valeur 2 de la collection « x », la variable « x2 "
                "») ; il ne garde que la dernière\n"},
        LintRow{"non_ascii_escapes_in_windows1252", false, "n=1&titre=Bonjour%20%E0%20tous&%E9t%E9=x&cmax=1&c1=%80",
                "titre : " + kEscapes + "\xEF\xBF\xBDt\xEF\xBF\xBD : " + kEscapes + "c1 : " + kEscapes},
        LintRow{"two_names_that_both_become_replacement_characters", false, "%E9=1&%E8=2",
                "\xEF\xBF\xBD : 2 paires portent ce nom pour le lecteur (la variable « é », la variable « è ») ; il "
                "ne garde que la dernière\n"
                "\xEF\xBF\xBD : " + kEscapes + "\xEF\xBF\xBD : " + kEscapes},
        LintRow{"windows1252_escapes_that_happen_to_be_utf8", false, "a=%C3%A9",
                "a : caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les lisent en UTF-8 et "
                "montrent d'autres caractères à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces "
                "lecteurs (un fichier déjà en UTF-8 se vérifie par « lint --utf8 »)\n"},
        LintRow{"a_plus_in_a_raw_collection_name", false, "a+bmax=1&a+b1=x",
                "a bmax : le document nomme cette variable « a+bmax », écrite « a+bmax » dans le fichier ; "
                "« ondrelle-cli convert --utf8 » échappe les noms de collection\n"
                "a b1 : le document nomme cette variable « a+b1 », écrite « a+b1 » dans le fichier ; "
                "« ondrelle-cli convert --utf8 » échappe les noms de collection\n"},
        LintRow{"raw_bytes_above_0x7f_in_a_collection_name", false, "l\xE9gumesmax=1&l\xE9gumes1=chou&\x80max=0",
                "l\xEF\xBF\xBDgumesmax : " + Raw("légumesmax=1", "l\xEF\xBF\xBDgumesmax=1", kForAll) +
                    "l\xEF\xBF\xBDgumes1 : " + Raw("légumes1=chou", "l\xEF\xBF\xBDgumes1=chou", kForAll) +
                    "\xEF\xBF\xBDmax : " + Raw("€max=0", "\xEF\xBF\xBDmax=0", kForAll)},
        LintRow{"raw_utf8_in_the_utf8_form_is_mojibake_for_flash_5", true, "t=\xC3\xA9&n=1",
                "t : " + Raw("t=Ã©", "t=é", kEscapesThem)},
        LintRow{"raw_utf8_in_windows1252_is_a_utf8_file", false, "titre=Bonjour \xC3\xA0 tous",
                "titre : " + Raw("titre=Bonjour Ã\u00A0 tous", "titre=Bonjour à tous", kUtf8File)},
        LintRow{"utf8_mark_in_the_utf8_form", true, "\xEF\xBB\xBFtitre=%C3%A0&n=\xC3\xA9",
                "%EF%BB%BFtitre : " + Mark("titre")},
        LintRow{"utf8_mark_in_windows1252", false, "\xEF\xBB\xBFtitre=1&n=\xC3\xA9",
                "%EF%BB%BFtitre : " + Mark("titre") +
                    "n : le lecteur reçoit « é » et le document tient « Ã© »\n"},
        LintRow{"utf8_mark_alone", true, "\xEF\xBB\xBF", ""},
        LintRow{"utf16_little_endian", false, Utf16Le(u"titre=Bonjour \u00E0 tous&n=1&n=2"),
                "titre : " + Utf16("petit-boutiste") +
                    "n : 2 paires portent ce nom pour le lecteur (la variable « n », la variable « n ») ; il ne garde "
                    "que la dernière\n"},
        LintRow{"utf16_big_endian", true, std::string("\xFE\xFF\0a\0=\0" "1", 8), "a : " + Utf16("gros-boutiste")},
        LintRow{"clips_own_names", false, "_x=5&_NAME=a&__proto__=p&_lockroot=1&x=1&name=2&enabled=3",
                "_x : « _x »" + kProperty + "_NAME : « _name » est une propriété du clip, aux majuscules près, dans "
                "toutes les versions de Flash" + kChanges +
                "__proto__ : « __proto__ » est le prototype du clip : l'animation n'en fait pas une variable, elle "
                "change le prototype du clip\n"
                "_lockroot : « _lockroot »" + kProperty},
        LintRow{"clips_own_names_of_later_versions_and_their_case", true,
                "tabIndex=1&TABINDEX=2&filters=3&Filters=4&__PROTO__=5",
                "tabIndex : 2 paires portent ce nom aux majuscules près (la variable « tabIndex », la variable "
                "« TABINDEX ») ; les animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la "
                "dernière\n"
                "tabIndex : « tabIndex » est une propriété du clip pour les animations faites pour Flash 6 et suivants" +
                    kChanges +
                    "TABINDEX : « tabIndex » est une propriété du clip, aux majuscules près, pour les animations "
                    "faites pour Flash 6" + kChanges +
                    "filters : 2 paires portent ce nom aux majuscules près (la variable « filters », la variable "
                    "« Filters ») ; les animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la "
                    "dernière\n"
                    "filters : « filters » est une propriété du clip pour les animations faites pour Flash 8 et "
                    "suivants" + kChanges +
                    "__PROTO__ : « __proto__ » est le prototype du clip, aux majuscules près, pour les animations "
                    "faites pour Flash 6 ou avant : l'animation n'en fait pas une variable, elle change le prototype "
                    "du clip\n"},
        LintRow{"controls_are_quoted_as_escapes", true, "%01b=1&%01b=2&v=%00+%C2%9B%EF%BB%BF",
                "%01b : 2 paires portent ce nom pour le lecteur (la variable « %01b », la variable « %01b ») ; il ne "
                "garde que la dernière\n"
                "v : le lecteur reçoit « %00 %C2%9B%EF%BB%BF » et le document tient « %00+%C2%9B%EF%BB%BF »\n"},
        LintRow{"a_percent_escape_in_a_raw_collection_name", false, "a%41bmax=1&a%41b1=x",
                "aAbmax : le document nomme cette variable « a%41bmax », écrite « a%41bmax » dans le fichier ; "
                "« ondrelle-cli convert --utf8 » échappe les noms de collection\n"
                "aAb1 : le document nomme cette variable « a%41b1 », écrite « a%41b1 » dans le fichier ; "
                "« ondrelle-cli convert --utf8 » échappe les noms de collection\n"},
        LintRow{"a_hand_written_plus_and_a_value_with_an_equals_sign", false, "b=x+y&a=b=c",
                "b : le lecteur reçoit « x y » et le document tient « x+y »\n"
                "a : le lecteur reçoit « b=c » et le document tient « c »\n"},
        LintRow{"names_that_differ_only_in_case", false, "Titre=1&titre=2&TITRE=3&n=4&N=5&n=6",
                "Titre : 3 paires portent ce nom aux majuscules près (la variable « Titre », la variable « titre », "
                "la variable « TITRE ») ; les animations faites pour Flash 6 ou avant ne les distinguent pas et "
                "gardent la dernière\n"
                "n : 2 paires portent ce nom pour le lecteur (la variable « n », la variable « n ») ; il ne garde que "
                "la dernière\n"
                "n : 3 paires portent ce nom aux majuscules près (la variable « n », la variable « N », la variable "
                "« n ») ; les animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la dernière\n"},
        LintRow{"accented_greek_and_cyrillic_names_that_differ_only_in_case", true,
                "%C3%89t%C3%A9=1&%C3%A9t%C3%A9=2&%CE%A9=3&%CF%89=4&%D0%96=5&%D0%B6=6&%C5%B8=7&%C3%BF=8",
                "Été : 2 paires portent ce nom aux majuscules près (la variable « Été », la variable « été ») ; les "
                "animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la dernière\n"
                "Ω : 2 paires portent ce nom aux majuscules près (la variable « Ω », la variable « ω ») ; les "
                "animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la dernière\n"
                "Ж : 2 paires portent ce nom aux majuscules près (la variable « Ж », la variable « ж ») ; les "
                "animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la dernière\n"
                "Ÿ : 2 paires portent ce nom aux majuscules près (la variable « Ÿ », la variable « ÿ ») ; les "
                "animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la dernière\n"},
        // One letter folds to one letter: "ß" is not "SS", nor the dotless "ı" an "I"; and "Ȼ" was given
        // its lowercase after the players' table was made.
        LintRow{"sharp_s_dotless_i_and_later_capitals_do_not_fold", true,
                "stra%C3%9Fe=1&STRASSE=2&%C4%B1=3&I=4&%C8%BB=5&%C8%BC=6", ""},
        // The Windows-1252 document names "Ã‰" and "Ã©" the bytes a movie reads as "É" and "é".
        LintRow{"windows1252_escapes_that_read_as_one_name_up_to_case", false, "%C3%89=1&%C3%A9=2",
                "É : 2 paires portent ce nom aux majuscules près (la variable « Ã‰ », la variable « Ã© ») ; les "
                "animations faites pour Flash 6 ou avant ne les distinguent pas et gardent la dernière\n"
                "É : caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les lisent en UTF-8 et "
                "montrent d'autres caractères à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces "
                "lecteurs (un fichier déjà en UTF-8 se vérifie par « lint --utf8 »)\n"
                "é : caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les lisent en UTF-8 et "
                "montrent d'autres caractères à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces "
                "lecteurs (un fichier déjà en UTF-8 se vérifie par « lint --utf8 »)\n"},
        // A pair without "=" gives the reader a value but no name, and
        // inside a collection it is passed over on the way to the next "=".
        LintRow{"pair_without_an_equals_sign", false, "a&b=1",
                "b : le lecteur reçoit « 1 » et le document tient « a »\n"},
        LintRow{"pair_without_an_equals_sign_inside_a_collection", false, "cmax=1&x&c1=v&n=2", ""},
        LintRow{"pair_of_two_equals_signs_names_two_variables", false, "a=b=c&d=1",
                "a : le lecteur reçoit « b=c » et le document tient « c »\n"
                "d : le lecteur reçoit « 1 » et le document tient «  »\n"},
        // However many pairs share the name, the line names ten at most:
        // the first nine and the last, the one the movie keeps.
        LintRow{"many_pairs_of_one_name", false, [] {
                    // Eleven pairs, c1=0 to c1=10, and then the item of collection "c" make
                    // twelve. The expected line counts them all, but shows nine, an ellipsis and
                    // the twelfth. The twelfth is the only one from a collection, so the row also
                    // proves that it is the last pair that gets named.
                    std::string s;
                    for (int i = 0; i < 11; ++i) s += "c1=" + std::to_string(i) + "&";
                    return s + "cmax=1&c1=z";
                }(),
                "c1 : 12 paires portent ce nom pour le lecteur (la variable « c1 », la variable « c1 », la variable "
                "« c1 », la variable « c1 », la variable « c1 », la variable « c1 », la variable « c1 », la variable "
                "« c1 », la variable « c1 », …, la valeur 1 de la collection « c ») ; il ne garde que la dernière\n"},
        LintRow{"controls_in_a_name_are_shown_as_escapes", true, "a%0Ab=1&a%0Ab=2",
                "a%0Ab : 2 paires portent ce nom pour le lecteur (la variable « a%0Ab », la variable « a%0Ab ») ; il "
                "ne garde que la dernière\n"}),
    RowName<LintRow>);

// A line of megabytes is looked at in parts: names shared across the
// line, and hazards all along it, come out as on a short line, in order.
TEST(LintLongLine, SharedNamesAndHazardsAcrossTheLineComeOutInOrder) {
    // Each pair begins with "&", so the runs can be joined after any text that does not end in
    // one. `to` is left out of the range. Three runs of 110000 pairs make a line of over 11
    // million bytes.
    const auto pairs = [](const std::string& name, int from, int to) {
        std::string s;
        for (int i = from; i < to; ++i) s += "&" + name + std::to_string(i) + "=une valeur de vingt octets";
        return s;
    };
    // Only for the row that opens with a collection: there the first "c1" is an item, and the
    // second, at the far end, a simple variable.
    const std::string shared = "c1 : 2 paires portent ce nom pour le lecteur (la valeur 1 de la collection « c », la "
                               "variable « c1 ») ; il ne garde que la dernière\n";
    // The two clip properties stand between the long runs, so they lie deep inside the line, away
    // from its ends. Their order here is their order in the file.
    const std::string clips = "_x : « _x »" + kProperty + "_y : « _y »" + kProperty;
    struct LongRow {
        std::string name, file, lines;
    };
    // Adds 300 collections of one value each. No two pairs share a name: collection "k1" has the
    // item "k11", while the collection "k11" has only "k11max" and "k111". A clash here would add
    // lines the rows do not expect.
    const auto collections = [](const std::string& name) {
        std::string s;
        for (int k = 0; k < 300; ++k) s += "&" + name + std::to_string(k) + "max=1&" + name + std::to_string(k) + "1=x";
        return s;
    };
    // Both rows put one "c1" at the head of the line and the other at its tail, so the repetition
    // is found only if names are compared over the whole length. Its line is expected first, since
    // its first pair comes before _x and _y. The runs use different letters and add no repetition
    // of their own.
    for (const LongRow& row : {
             LongRow{"simple_variables_only", "c1=0" + pairs("n", 0, 110000) + "&_x=1" + pairs("m", 0, 110000) +
                                                  "&_y=2" + pairs("p", 0, 110000) + "&c1=z",
                     "c1 : 2 paires portent ce nom pour le lecteur (la variable « c1 », la variable « c1 ») ; il ne "
                     "garde que la dernière\n" + clips},
             LongRow{"collections_between_the_pairs", "cmax=2&c1=a&c2=b" + pairs("n", 0, 110000) + collections("k") +
                                                          "&_x=1" + pairs("m", 0, 110000) + collections("q") +
                                                          "&_y=2" + pairs("p", 0, 110000) + "&c1=z",
                     shared + clips},
         }) {
        // Names the row in a failure, as both rows run within a single test.
        SCOPED_TRACE(row.name);
        TempFolder folder;
        WriteFile(folder / "f.flv", row.file);
        const auto run = RunCli({"lint", (folder / "f.flv").string()});
        EXPECT_EQ(run.exitCode, 1) << run;
        EXPECT_EQ(run.out, row.lines);
    }
}

TEST(LintInput, DashIsStandardInputReadAsAPipe) {
    // The CR LF ends the line, so "a=3" is not counted: the report says two pairs, not three.
    const auto run = RunCli({"lint", "-"}, "a=1&a=2\r\na=3");
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, "a : 2 paires portent ce nom pour le lecteur (la variable « a », la variable « a ») ; il ne "
                       "garde que la dernière\n");
    // The same escapes would be a hazard without --utf8; the option holds for standard input as it
    // does for a file.
    const auto clean = RunCli({"lint", "--utf8", "-"}, "titre=Bonjour%20%C3%A0%20tous");
    EXPECT_EQ(clean.exitCode, 0) << clean;
    EXPECT_EQ(clean.out, "");
    // In little-endian order U+010D is the bytes 0D 01. Taking that 0x0D for the end of the line
    // would cut the character in half; only the full unit 000D after it ends the line.
    const auto utf16 = RunCli({"lint", "-"}, Utf16Le(u"a=\u010D\r\n"));
    EXPECT_EQ(utf16.exitCode, 1) << utf16;
    EXPECT_EQ(utf16.out, "a : " + Utf16("petit-boutiste"));
}

// With several files each report line starts with its path, and a file that fails puts its
// message, prefixed likewise, on standard error.
TEST(LintFiles, SeveralFilesEachLinePrefixedAndAnUnreadableOneIsAFailure) {
    TempFolder folder;
    WriteFile(folder / "a.flv", "a=1&a=2");
    WriteFile(folder / "clean.flv", "n=1");
    WriteFile(folder / "b.flv", "_x=3");
    const std::string a = (folder / "a.flv").string(), clean = (folder / "clean.flv").string(),
                      b = (folder / "b.flv").string(), absent = (folder / "absent.flv").string();
    // The absent file stands before b, so b's line in the output shows that a failure does not
    // stop the files after it.
    const auto run = RunCli({"lint", a, clean, absent, b});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.out, a + ": a : 2 paires portent ce nom pour le lecteur (la variable « a », la variable « a ») ; "
                           "il ne garde que la dernière\n" +
                           b + ": _x : « _x »" + kProperty);
    EXPECT_EQ(run.err, absent + ": Fichier introuvable\n");

    // Naming one file twice is no hazard: "n" appears in both readings, but names are compared
    // within a file and not between files.
    const auto cleanOnly = RunCli({"lint", clean, clean});
    EXPECT_EQ(cleanOnly.exitCode, 0) << cleanOnly;
    EXPECT_EQ(cleanOnly.out, "");
    // No hazard is found here, and the exit code is still 1 because of the file that could not be
    // read.
    const auto unreadable = RunCli({"lint", clean, absent});
    EXPECT_EQ(unreadable.exitCode, 1) << unreadable;
    EXPECT_EQ(unreadable.err, absent + ": Fichier introuvable\n");
}

TEST(LintFailures, AFileThatDoesNotReadIsAFailureWithItsMessage) {
    TempFolder folder;
    // 0xE0 opens a three-byte UTF-8 character, but a space follows it, so the value does not read
    // as UTF-8.
    WriteFile(folder / "f.flv", "titre=Bonjour%20%E0%20tous");
    const auto run = RunCli({"lint", "--utf8", (folder / "f.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    // A file that fails to read gets no report at all; the reason goes to standard error alone,
    // without a path since only one file was named.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "La valeur de « titre » n'est pas du texte UTF-8 (octet 0xE0)\n");

    // Bytes that are not UTF-8 are quoted as their escapes, never raw.
    WriteFile(folder / "g.flv", "a\xFF\n=1");
    const auto garbage = RunCli({"lint", "--utf8", (folder / "g.flv").string()});
    EXPECT_EQ(garbage.exitCode, 1) << garbage;
    // The LF ends no line, so it belongs to the name and is quoted as %0A beside %FF. The message
    // thus stays on one line.
    EXPECT_EQ(garbage.err, "Le nom « a%FF%0A » n'est pas du texte UTF-8 (octet 0xFF)\n");

    // One missing file gives the bare message, where LintFiles expects the path in front of it.
    const auto missing = RunCli({"lint", (folder / "absent.flv").string()});
    EXPECT_EQ(missing.exitCode, 1) << missing;
    EXPECT_EQ(missing.err, "Fichier introuvable\n");
}

}  // namespace
