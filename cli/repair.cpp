/*
 * Rewrites a variables file as a UTF-8 document holding what a movie would receive from it, and
 * reports how the two differ. RepairBytes detects the encoding, decodes the whole content into
 * `text`, then walks that text twice: once pair by pair to count what the movie's rules alter, and
 * once through MovieVariablesOf for the resulting variables. Those are regrouped into collections
 * where a header and its items still line up, then saved, and the counters become messages. The
 * small helpers check a header's count and word a total.
 */
#include "cli/repair.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "document/collection_name.h"
#include "document/movie_reading.h"
#include "document/text_encoding.h"
#include "document/variable_document.h"
#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/letter_case.h"

namespace cli {

using document::MovieVariable;
using document::TextEncoding;

namespace {

// The count of a header as the editor writes it: decimal, no sign, no
// leading zero, at most the values a collection holds.
int CanonicalCount(std::string_view text) {
    // The length test keeps std::stoi within 9999, so it cannot overflow. "0" passes as a count of
    // zero, while "007", "+5" and an empty text give -1, which the caller takes as "not a header".
    if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0') ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    const int n = std::stoi(std::string(text));
    return n <= document::VariableDocument::MaxValues ? n : -1;
}

// "1 paire", "2 paires": French takes the singular below two.
std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n < 2 ? one : many);
}

}  // namespace

runtime::Status RepairBytes(std::string_view bytes, const std::string& out,
                            const std::function<void(const std::string&)>& say) {
    // The file's encoding as the editor finds it, from its first line.
    const std::string_view first = bytes.substr(0, std::min(bytes.find('\r'), bytes.find('\x1A')));
    // When neither byte occurs, both searches give npos and `first` is the whole input.
    const document::DetectedEncoding found = document::DetectEncoding(first);
    const bool utf8 = found.encoding == document::FileEncoding::Utf8 && found.mark == 0;
    // A UTF-8 file's raw bytes as later movies read them; any other as SWF 5
    // movies read it (Windows-1252, a marked file decoded by its mark).
    const std::string text = document::MovieFileText(bytes, utf8 ? 6 : 5);

    // What the movie's rules change, counted for the report.
    size_t emptyNames = 0, noEquals = 0, equals = 0, plus = 0, malformed = 0, pairs = 0;
    // The counters overlap, so they do not add up to `pairs`: "=a=b" goes into both `emptyNames`
    // and `equals`.
    document::ForEachMoviePair(
        text, [&](std::string_view written, std::string_view name, std::string_view, bool hasEquals) {
            ++pairs;
            if (name.empty()) ++emptyNames;
            if (!hasEquals) ++noEquals;
            // The second search starts just past the first "=": "a=b" finds nothing more, and
            // "a=b=c=d" still counts once.
            if (hasEquals && written.find('=', written.find('=') + 1) != std::string_view::npos) ++equals;
            if (written.find('+') != std::string_view::npos) ++plus;
            for (size_t i = written.find('%'); i != std::string_view::npos; i = written.find('%', i + 1)) {
                // The bounds test comes first, so DecodeEscape is not handed a "%" with fewer than
                // two characters after it. In "a%4" the "%" is at 1, and 1 + 2 reaches the size,
                // 3.
                if (i + 2 >= written.size() || document::DecodeEscape(written.data() + i) < 0) {
                    ++malformed;
                    // One malformed escape is enough: the total is of pairs, not of escapes.
                    break;
                }
            }
        });
    // Names with case, the clip's own names kept: what no file gives every
    // version alike stays as it is.
    const std::vector<MovieVariable> variables = document::MovieVariablesOf(text, false, 0);

    // Collections where a header is followed by its items in order, as the
    // editor writes them; every other pair a simple variable.
    document::VariableDocument doc;
    size_t demoted = 0, clipNames = 0;
    std::unordered_map<std::string, size_t> folded;
    for (const MovieVariable& v : variables) {
        // A name owned in several of these versions still counts once.
        if (document::ClipOwnsName(v.name, 5) || document::ClipOwnsName(v.name, 8) ||
            document::ClipOwnsName(v.name, 6)) {
            ++clipNames;
        }
        ++folded[runtime::SimpleLowercase(v.name)];
    }
    // This counts groups of names, not names: "Nom", "nom" and "NOM" share one folded key and add
    // one.
    const size_t caseNames =
        static_cast<size_t>(std::count_if(folded.begin(), folded.end(), [](const auto& f) { return f.second > 1; }));
    for (size_t i = 0; i < variables.size();) {
        const MovieVariable& v = variables[i];
        const int count = document::EndsInMax(v.name) ? CanonicalCount(v.value) : -1;
        if (count >= 0) {
            const std::string base = v.name.substr(0, v.name.size() - 3);
            // The size test must precede the loop below, which indexes up to i + count: a header
            // at 2 with a count of 3 needs items at 3, 4 and 5, hence at least 6 variables. The
            // name is checked because it was decoded from escapes, so it may now hold an "&" that
            // a collection name cannot.
            bool items =
                i + static_cast<size_t>(count) < variables.size() &&
                doc.CollectionOrder().size() < static_cast<size_t>(document::VariableDocument::MaxSlots) &&
                document::CheckCollectionName(base, document::CollectionNameRule::Readable, TextEncoding::Utf8);
            // Items must follow the header directly, numbered from 1 and in the same case. A count
            // of zero skips the loop and gives an empty collection.
            for (int k = 1; items && k <= count; ++k)
                items = variables[i + static_cast<size_t>(k)].name == base + std::to_string(k);
            if (items) {
                auto slot = doc.CreateCollection(base);
                if (slot) {
                    (void)doc.SetLastIndex(slot.value(), count - 1);
                    // Positions start at 1 here, while the last index set above is one less than
                    // the count: a count of 3 sets 2, then fills 1, 2 and 3.
                    for (int k = 1; k <= count; ++k) {
                        (void)doc.SetValue(slot.value(), k, variables[i + static_cast<size_t>(k)].value);
                    }
                    // Steps over the header and its items, so that they are not added again as
                    // simple variables.
                    i += static_cast<size_t>(count) + 1;
                    continue;
                }
            }
            // Reached only by a header with a valid count whose collection could not be made. The
            // index then moves by one, so its items are examined in turn, each as a possible
            // header itself.
            ++demoted;
        }
        doc.AddSimpleVariable(v.name, v.value);
        ++i;
    }
    // Saving comes before the report, so a failed save returns without announcing changes that
    // were not written.
    RUNTIME_TRY(document::SaveVariablesFile(doc, out, TextEncoding::Utf8));

    // What changed, grouped.
    if (found.mark == 2) say("Fichier UTF-16 récrit en UTF-8, sans sa marque");
    if (found.mark == 3) say("Marque d'ordre des octets UTF-8 ôtée");
    // A shorter `first` means a CR or 0x1A was found, even as the very last byte. UTF-16 is left
    // out because either byte value can be half of another character there, as 0x0D is in U+010D.
    if (first.size() < bytes.size() && found.mark != 2) {
        say("Lu jusqu'au bout du fichier, au-delà du premier CR ou 0x1A, comme l'animation");
    }
    // The scan starts after the mark, whose own bytes are not ASCII and would otherwise count as
    // raw text.
    if (runtime::SkipAscii(bytes, found.mark) < bytes.size() && found.mark != 2) {
        say(found.encoding == document::FileEncoding::Utf8 ? "Octets bruts lus en UTF-8, l'encodage du fichier"
                                                           : "Octets bruts lus en Windows-1252, l'encodage du fichier");
    }
    if (plus > 0) say(Counted(plus, "paire où « + » devient une espace", "paires où « + » devient une espace"));
    if (malformed > 0) {
        say(Counted(malformed, "paire dont un « % » sans deux chiffres hexadécimaux reste tel quel",
                    "paires dont un « % » sans deux chiffres hexadécimaux reste tel quel"));
    }
    if (noEquals > 0)
        say(Counted(noEquals, "paire sans « = » devient une variable vide",
                    "paires sans « = » deviennent des variables vides"));
    if (equals > 0) {
        say(Counted(equals, "paire de plusieurs « = » garde les suivants dans sa valeur",
                    "paires de plusieurs « = » gardent les suivants dans leur valeur"));
    }
    if (emptyNames > 0) say(Counted(emptyNames, "paire au nom vide ôtée", "paires au nom vide ôtées"));
    // Named pairs beyond the number of variables are repeats: "a=1&a=2&b=3" has three named pairs
    // for two variables, so one was dropped. The comparison below also keeps the unsigned
    // subtraction from wrapping.
    const size_t named = pairs - emptyNames;
    if (named > variables.size()) {
        say(Counted(named - variables.size(), "paire d'un nom déjà donné ôtée : la variable garde la dernière valeur",
                    "paires d'un nom déjà donné ôtées : chaque variable garde la dernière valeur"));
    }
    if (demoted > 0) {
        say(Counted(demoted, "collection dont les éléments ne suivent pas l'en-tête récrite en variables simples",
                    "collections dont les éléments ne suivent pas l'en-tête récrites en variables simples"));
    }
    if (clipNames > 0) {
        say(Counted(clipNames, "nom que le clip possède gardé tel quel (lint le nomme)",
                    "noms que le clip possède gardés tels quels (lint les nomme)"));
    }
    if (caseNames > 0) {
        say(Counted(caseNames, "nom écrit de plusieurs casses gardé tel quel (lint le nomme)",
                    "noms écrits de plusieurs casses gardés tels quels (lint les nomme)"));
    }
    return {};
}

}  // namespace cli
