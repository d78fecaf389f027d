#include "cli/lint.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <unordered_map>

#include "cli/read_back.h"
#include "document/variables_file.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/letter_case.h"
#include "runtime/messages.h"

namespace cli {

using document::TextEncoding;
using document::VariableDocument;
using runtime::Status;

namespace {

// The escape "%XX" at `at`, or -1.
int EscapeAt(std::string_view text, size_t at) {
    if (text[at] != '%' || at + 2 >= text.size()) return -1;
    const int high = runtime::HexDigit(text[at + 1]);
    const int low = runtime::HexDigit(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// True when `written` holds a byte above 0x7F, raw or escaped.
bool HasNonAscii(std::string_view written) {
    for (size_t i = 0; i < written.size(); ++i) {
        if (static_cast<unsigned char>(written[i]) >= 0x80 || EscapeAt(written, i) >= 0x80) return true;
    }
    return false;
}

using runtime::QuotedText;

// A document's text, or the file's bytes, as UTF-8.
std::string Utf8Text(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8 && runtime::FindNonUtf8(text) == std::string_view::npos) {
        return std::string(text);
    }
    return runtime::Windows1252ToUtf8(text);
}

constexpr size_t kValueShown = 40;

// One pair of the line and its place in the document. A file can hold a
// million pairs: what the movie makes of a value, and the document's side,
// are worked out only where they are needed.
struct Pair {
    enum class Kind : uint8_t { None, Header, Item, Simple };
    std::string_view name;   // as written
    std::string_view value;  // as written
    std::string seenName;    // what the movie makes of the name
    Kind kind = Kind::None;  // None: a pair the document has no variable for
    int32_t index = 0;       // the slot (Header, Item) or the simple variable
    int32_t item = 0;        // the value's number (Item)
};

// The document's side of a pair.
class DocumentSide {
public:
    DocumentSide(const VariableDocument& doc, TextEncoding encoding) : doc_(doc), encoding_(encoding) {}

    std::string Name(const Pair& p) const {
        switch (p.kind) {
            case Pair::Kind::Header: return Utf8Text(doc_.Slot(p.index).Name, encoding_) + "max";
            case Pair::Kind::Item: return Utf8Text(doc_.Slot(p.index).Name, encoding_) + std::to_string(p.item);
            case Pair::Kind::Simple: return Utf8Text(doc_.SimpleNames()[static_cast<size_t>(p.index)], encoding_);
            case Pair::Kind::None: break;
        }
        return {};
    }

    std::string Value(const Pair& p) const {
        switch (p.kind) {
            case Pair::Kind::Header: return std::to_string(int64_t{doc_.Slot(p.index).LastIndex} + 1);
            case Pair::Kind::Item: return Utf8Text(doc_.Slot(p.index).Value(p.item), encoding_);
            case Pair::Kind::Simple: {
                const auto& values = doc_.SimpleValues();
                const auto i = static_cast<size_t>(p.index);
                return i < values.size() ? Utf8Text(values[i], encoding_) : std::string();
            }
            case Pair::Kind::None: break;
        }
        return {};
    }

    // The pair's place, said in French.
    std::string Role(const Pair& p) const {
        switch (p.kind) {
            case Pair::Kind::Header:
                return "l'en-tête de la collection « " + QuotedText(Utf8Text(doc_.Slot(p.index).Name, encoding_)) + " »";
            case Pair::Kind::Item:
                return "la valeur " + std::to_string(p.item) + " de la collection « " +
                       QuotedText(Utf8Text(doc_.Slot(p.index).Name, encoding_)) + " »";
            case Pair::Kind::Simple: return "la variable « " + QuotedText(Name(p)) + " »";
            case Pair::Kind::None: break;
        }
        return "la paire « " + QuotedText(p.seenName + "=" + PlayerText(p.value), kValueShown) + " »";
    }

private:
    const VariableDocument& doc_;
    TextEncoding encoding_;
};

// The pairs of the line, each given its place in the document by the
// reader's rule: a name ending in "max" starts the next collection, whose
// count of pairs that follow are its values; any other pair is the next simple
// variable.
std::vector<Pair> ReadPairs(std::string_view line, const VariableDocument& doc) {
    std::vector<Pair> pairs;
    size_t nextCollection = 0, nextSimple = 0;
    int32_t slot = 0;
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
        // Without "=", a pair is no variable of the document: the reader
        // takes it as a value without a name, or inside a collection passes
        // over it on the way to the next "=".
        if (eq != std::string_view::npos) {
            if (itemsLeft > 0) {
                --itemsLeft;
                p.kind = Pair::Kind::Item;
                p.index = slot;
                p.item = static_cast<int32_t>(++item);
            } else if (p.name.size() >= 3 && p.name.substr(p.name.size() - 3) == "max" &&
                       nextCollection < doc.CollectionOrder().size()) {
                slot = doc.CollectionOrder()[nextCollection++];
                itemsLeft = std::max<int64_t>(0, int64_t{doc.Slot(slot).LastIndex} + 1);
                item = 0;
                p.kind = Pair::Kind::Header;
                p.index = slot;
            } else if (nextSimple < doc.SimpleNames().size()) {
                p.kind = Pair::Kind::Simple;
                p.index = static_cast<int32_t>(nextSimple);
                // Each "=" ends a name for the reader: "a=b=c" names "a" and "b".
                nextSimple += static_cast<size_t>(std::count(written.begin(), written.end(), '='));
            }
        }
        pairs.push_back(std::move(p));
        if (end == line.size()) break;
    }
    return pairs;
}

// True when a name changes as a movie folds its case.
bool HasCapital(std::string_view name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return runtime::SimpleLowercase(name) != name;
}

}  // namespace

std::string PlayerText(std::string_view written) {
    std::string bytes;
    bytes.reserve(written.size());
    for (size_t i = 0; i < written.size();) {
        const int byte = EscapeAt(written, i);
        if (byte >= 0) {
            bytes += static_cast<char>(byte);
            i += 3;
        } else {
            bytes += written[i] == '+' ? ' ' : written[i];
            ++i;
        }
    }
    std::string out;
    runtime::AppendUtf8Lossy(out, bytes);
    return out;
}

void FindHazards(std::string_view line, const VariableDocument& doc, TextEncoding encoding,
                 const std::function<void(const Hazard&)>& report) {
    const std::vector<Pair> pairs = ReadPairs(line, doc);
    const DocumentSide side(doc, encoding);
    // The pairs of each name the movie sees, and each pair's group.
    std::unordered_map<std::string_view, std::vector<uint32_t>> byName;
    byName.reserve(pairs.size());
    std::vector<const std::vector<uint32_t>*> groupOf(pairs.size());
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        auto& group = byName[pairs[i].seenName];
        group.push_back(i);
        groupOf[i] = &group;
    }

    // Movies made for Flash 6 or before take names up to case, each letter
    // folded to its one lowercase letter ("É" and "é" are one, "ß" and "SS"
    // are not). Two names alike but not equal differ in case, so one of them
    // has a capital: those are folded first, and only then is every other
    // name looked up among them.
    std::unordered_map<std::string, std::vector<uint32_t>> byFoldedName;
    for (const auto& [name, group] : byName) {
        if (!HasCapital(name)) continue;
        auto& alike = byFoldedName[runtime::SimpleLowercase(name)];
        alike.insert(alike.end(), group.begin(), group.end());
    }
    if (!byFoldedName.empty()) {
        for (const auto& [name, group] : byName) {
            if (HasCapital(name)) continue;
            const auto alike = byFoldedName.find(std::string(name));
            if (alike != byFoldedName.end()) alike->second.insert(alike->second.end(), group.begin(), group.end());
        }
    }
    // Where each such line goes: at the first of its pairs, in pair order.
    std::vector<std::vector<uint32_t>> caseGroups;
    for (auto& [folded, alike] : byFoldedName) {
        std::sort(alike.begin(), alike.end());
        if (alike.size() > groupOf[alike.front()]->size()) caseGroups.push_back(std::move(alike));
    }
    std::sort(caseGroups.begin(), caseGroups.end());
    auto nextCaseGroup = caseGroups.begin();

    // A name a million pairs share still makes a line one can read: the
    // first pairs, then the last, the one the movie keeps.
    constexpr size_t kRolesShown = 10;
    const auto rolesOf = [&](const std::vector<uint32_t>& group) {
        std::string roles;
        for (size_t k = 0; k < group.size(); ++k) {
            if (group.size() > kRolesShown && k == kRolesShown - 1) {
                roles += ", …";
                k = group.size() - 1;
            }
            roles += (roles.empty() ? "" : ", ") + side.Role(pairs[group[k]]);
        }
        return roles;
    };

    for (uint32_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const std::vector<uint32_t>& same = *groupOf[i];
        if (same.size() > 1 && same.front() == i) {
            report({p.seenName, std::to_string(same.size()) + " paires portent ce nom pour le lecteur (" +
                                    rolesOf(same) + ") ; il ne garde que la dernière"});
        }
        if (nextCaseGroup != caseGroups.end() && nextCaseGroup->front() == i) {
            report({p.seenName, std::to_string(nextCaseGroup->size()) + " paires portent ce nom aux majuscules près (" +
                                    rolesOf(*nextCaseGroup) +
                                    ") ; les animations faites pour Flash 6 ou avant ne les distinguent pas et "
                                    "gardent la dernière"});
            ++nextCaseGroup;
        }
        if (encoding == TextEncoding::Windows1252 && (HasNonAscii(p.name) || HasNonAscii(p.value))) {
            const std::string seenValue = PlayerText(p.value);
            const bool replaced = (p.seenName + seenValue).find("\xEF\xBF\xBD") != std::string::npos;
            report({p.seenName, std::string("caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les "
                                            "lisent en UTF-8 et montrent ") +
                                    (replaced ? "U+FFFD" : "d'autres caractères") +
                                    " à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces lecteurs" +
                                    // Escapes that form UTF-8 may come from a file already in that form.
                                    (replaced ? "" : " (un fichier déjà en UTF-8 se vérifie par « lint --utf8 »)")});
            continue;
        }
        if (p.kind == Pair::Kind::None) continue;
        const std::string documentName = side.Name(p);
        if (p.seenName != documentName) {
            std::string reason = "le document nomme cette variable « " + QuotedText(documentName) + " », écrite « " +
                                 QuotedText(Utf8Text(p.name, encoding)) + " » dans le fichier";
            if (p.kind != Pair::Kind::Simple && encoding == TextEncoding::Windows1252) {
                reason += " ; « ondrelle-cli convert --utf8 » échappe les noms de collection";
            }
            report({p.seenName, reason});
            continue;
        }
        const std::string seenValue = PlayerText(p.value);
        const std::string documentValue = side.Value(p);
        if (seenValue != documentValue) {
            report({p.seenName, "le lecteur reçoit « " + QuotedText(seenValue, kValueShown) + " » et le document tient « " +
                                    QuotedText(documentValue, kValueShown) + " »"});
        }
    }
}

Status LintFile(const std::string& fileName, TextEncoding encoding, const std::function<void(const Hazard&)>& report) {
    auto read = ReadFirstLineOf(fileName);
    if (!read) return read.status();
    const std::string_view line(read.value().data, read.value().size);
    VariableDocument doc;
    RUNTIME_TRY(document::ReadVariablesText(line, doc, encoding));
    FindHazards(line, doc, encoding, report);
    return {};
}

std::string HazardLine(const Hazard& hazard) { return QuotedText(hazard.name) + " : " + hazard.reason; }

}  // namespace cli
