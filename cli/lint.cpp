#include "cli/lint.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "document/variables_file.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/text_file.h"

namespace cli {

using document::TextEncoding;
using document::VariableDocument;
using runtime::Result;

namespace {

// The escape "%XX" at `at`, or -1.
int EscapeAt(std::string_view text, size_t at) {
    if (text[at] != '%' || at + 2 >= text.size()) return -1;
    const int high = runtime::HexDigit(text[at + 1]);
    const int low = runtime::HexDigit(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

constexpr char32_t kReplacement = 0xFFFD;

// Bytes read as UTF-8 the way browsers and Ruffle do: each maximal part of a
// sequence that cannot be completed becomes one U+FFFD.
void AppendUtf8Lossy(std::string& out, std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t needed = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            runtime::AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        size_t seen = 0;
        while (seen < needed && i + 1 + seen < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1 + seen]);
            if (next < lower || next > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
        }
        if (seen == needed) {
            out.append(bytes.substr(i, needed + 1));
        } else {
            runtime::AppendUtf8(out, kReplacement);
        }
        i += 1 + seen;
    }
}

// True when `written` holds an escape of a byte above 0x7F.
bool HasNonAsciiEscape(std::string_view written) {
    for (size_t i = 0; i < written.size(); ++i) {
        if (EscapeAt(written, i) >= 0x80) return true;
    }
    return false;
}

// A text for a message or a hazard line: control characters as their
// escapes, and at most `limit` characters.
std::string Shown(std::string_view utf8, size_t limit = std::string_view::npos) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size();) {
        if (characters++ == limit) return out + "…";
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
            ++i;
            continue;
        }
        const size_t length = std::max<size_t>(1, runtime::DecodeUtf8(utf8, i).length);
        out.append(utf8.substr(i, length));
        i += length;
    }
    return out;
}

// One pair of the line and what the document makes of it.
struct Pair {
    std::string_view name;   // as written
    std::string_view value;  // as written
    std::string seenName;    // what the movie makes of them
    std::string seenValue;
    // The pair's place in the document, said in French; empty for a pair the
    // document has no variable for.
    std::string role;
    bool collection = false;  // a header or an item
    std::string documentName;  // UTF-8, with role
    std::string documentValue;
};

// A document's text, or the file's bytes, as UTF-8.
std::string Utf8Text(const std::string& text, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8 && runtime::FindNonUtf8(text) == std::string_view::npos) return text;
    return runtime::Windows1252ToUtf8(text);
}

constexpr size_t kValueShown = 40;

// The pairs of the line, each given its place in the document by the
// reader's rule: a name ending in "max" starts the next collection, whose
// count of pairs that follow are its values; any other pair is the next simple
// variable.
std::vector<Pair> ReadPairs(std::string_view line, const VariableDocument& doc, TextEncoding encoding) {
    const auto utf8 = [encoding](const std::string& text) { return Utf8Text(text, encoding); };
    std::vector<Pair> pairs;
    size_t nextCollection = 0, nextSimple = 0;
    const document::col* collection = nullptr;
    int64_t itemsLeft = 0, item = 0;
    for (size_t start = 0; start <= line.size();) {
        size_t end = line.find('&', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view written = line.substr(start, end - start);
        start = end + 1;
        // A player passes over empty pairs.
        if (written.empty()) continue;

        Pair p;
        const size_t eq = written.find('=');
        p.name = written.substr(0, eq);
        p.value = eq == std::string_view::npos ? std::string_view() : written.substr(eq + 1);
        p.seenName = PlayerText(p.name);
        p.seenValue = PlayerText(p.value);
        if (itemsLeft > 0) {
            --itemsLeft;
            ++item;
            p.collection = true;
            p.role = "la valeur " + std::to_string(item) + " de la collection « " + Shown(utf8(collection->Name)) + " »";
            p.documentName = utf8(collection->Name) + std::to_string(item);
            p.documentValue = utf8(collection->Value(static_cast<int>(item)));
        } else if (eq != std::string_view::npos && p.name.size() >= 3 && p.name.substr(p.name.size() - 3) == "max" &&
                   nextCollection < doc.CollectionOrder().size()) {
            collection = &doc.Slot(doc.CollectionOrder()[nextCollection++]);
            itemsLeft = std::max<int64_t>(0, int64_t{collection->LastIndex} + 1);
            item = 0;
            p.collection = true;
            p.role = "l'en-tête de la collection « " + Shown(utf8(collection->Name)) + " »";
            p.documentName = utf8(collection->Name) + "max";
            p.documentValue = std::to_string(int64_t{collection->LastIndex} + 1);
        } else if (nextSimple < doc.SimpleNames().size()) {
            const size_t i = nextSimple++;
            p.role = "la variable « " + Shown(utf8(doc.SimpleNames()[i])) + " »";
            p.documentName = utf8(doc.SimpleNames()[i]);
            p.documentValue = i < doc.SimpleValues().size() ? utf8(doc.SimpleValues()[i]) : std::string();
        }
        pairs.push_back(std::move(p));
        if (end == line.size()) break;
    }
    return pairs;
}

std::string RoleOf(const Pair& p) {
    return p.role.empty() ? "la paire « " + Shown(PlayerText(p.name) + "=" + PlayerText(p.value), kValueShown) + " »"
                          : p.role;
}

}  // namespace

std::string PlayerText(std::string_view written) {
    std::string out;
    std::string escaped;  // a run of escaped bytes, read as UTF-8 together
    for (size_t i = 0; i < written.size();) {
        const int byte = EscapeAt(written, i);
        if (byte >= 0) {
            escaped += static_cast<char>(byte);
            i += 3;
            continue;
        }
        AppendUtf8Lossy(out, escaped);
        escaped.clear();
        const auto c = static_cast<unsigned char>(written[i++]);
        if (c == '+') {
            out += ' ';
        } else {
            runtime::AppendUtf8(out, c);
        }
    }
    AppendUtf8Lossy(out, escaped);
    return out;
}

std::vector<Hazard> FindHazards(std::string_view line, const VariableDocument& doc, TextEncoding encoding) {
    const std::vector<Pair> pairs = ReadPairs(line, doc, encoding);
    std::unordered_map<std::string_view, std::vector<size_t>> byName;
    for (size_t i = 0; i < pairs.size(); ++i) byName[pairs[i].seenName].push_back(i);

    std::vector<Hazard> hazards;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const std::vector<size_t>& same = byName[p.seenName];
        if (same.size() > 1 && same.front() == i) {
            std::string roles;
            for (const size_t j : same) roles += (roles.empty() ? "" : ", ") + RoleOf(pairs[j]);
            hazards.push_back({p.seenName, std::to_string(same.size()) + " paires portent ce nom pour le lecteur (" +
                                               roles + ") ; il ne garde que la dernière"});
        }
        if (encoding == TextEncoding::Windows1252 && (HasNonAsciiEscape(p.name) || HasNonAsciiEscape(p.value))) {
            const bool replaced = (p.seenName + p.seenValue).find("\xEF\xBF\xBD") != std::string::npos;
            hazards.push_back({p.seenName, std::string("caractères non ASCII échappés en Windows-1252 : Flash 6 et "
                                                       "suivants et Ruffle lisent les échappements en UTF-8 et "
                                                       "montrent ") +
                                               (replaced ? "U+FFFD" : "d'autres caractères") +
                                               " à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces "
                                               "lecteurs"});
            continue;
        }
        if (p.role.empty()) continue;
        if (p.seenName != p.documentName) {
            std::string reason = "le document nomme cette variable « " + Shown(p.documentName) +
                                 " », écrite « " + Shown(Utf8Text(std::string(p.name), encoding)) + " » dans le fichier";
            if (p.collection && encoding == TextEncoding::Windows1252) {
                reason += " ; « ondrelle-cli convert --utf8 » échappe les noms de collection";
            }
            hazards.push_back({p.seenName, reason});
        } else if (p.seenValue != p.documentValue) {
            hazards.push_back({p.seenName, "le lecteur reçoit « " + Shown(p.seenValue, kValueShown) +
                                               " » et le document tient « " + Shown(p.documentValue, kValueShown) +
                                               " »"});
        }
    }
    return hazards;
}

Result<std::vector<Hazard>> LintFile(const std::string& fileName, TextEncoding encoding) {
    auto line = runtime::ReadFirstLine(fileName);
    if (!line) return line.status();
    VariableDocument doc;
    RUNTIME_TRY(document::ReadVariablesText(line.value(), doc, encoding));
    return FindHazards(line.value(), doc, encoding);
}

std::string HazardLine(const Hazard& hazard) { return Shown(hazard.name) + " : " + hazard.reason; }

}  // namespace cli
