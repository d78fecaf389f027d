#include "cli/json_document.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "runtime/codepage.h"
#include "runtime/messages.h"

namespace cli {

using document::VariableDocument;
using runtime::Result;
using runtime::Status;
using Json = nlohmann::ordered_json;

namespace {

// ---- document to JSON -----------------------------------------------------

// A document's text as UTF-8.
std::string JsonText(const std::string& text, document::TextEncoding encoding) {
    return encoding == document::TextEncoding::Utf8 ? text : runtime::Windows1252ToUtf8(text);
}

Json TextList(const std::vector<std::string>& texts, document::TextEncoding encoding) {
    Json list = Json::array();
    for (const auto& text : texts) list.push_back(JsonText(text, encoding));
    return list;
}

// ---- JSON to document -----------------------------------------------------

Status Refuse(const std::string& what, const std::string& where) {
    return Status::Fail(what + " (" + where + ")");
}

std::string CodePointName(char32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// Line and column (from 1) of a byte offset, for a parse error.
std::pair<size_t, size_t> LineAndColumn(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

Result<Json> ParseJson(std::string_view text) {
    // The parser reports a fault by exception; it stops here and becomes a
    // message.
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // `byte` is the 1-based position of the last byte read.
        const auto [line, column] = LineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1);
        return Status::Fail("JSON mal formé à la ligne " + std::to_string(line) + ", colonne " +
                            std::to_string(column));
    }
}

Result<std::string> DocumentText(const Json& value, const std::string& where, document::TextEncoding encoding) {
    if (!value.is_string()) return Refuse("Texte attendu", where);
    const auto& utf8 = value.get_ref<const std::string&>();
    if (encoding == document::TextEncoding::Utf8) {
        if (runtime::FindNonUtf8(utf8) != std::string_view::npos) return Refuse("Texte UTF-8 mal formé", where);
        return utf8;
    }
    auto converted = runtime::Utf8ToWindows1252(utf8);
    if (converted.malformed) return Refuse("Texte UTF-8 mal formé", where);
    if (!converted.ok) {
        return Refuse("Le caractère " + CodePointName(converted.refused) + " ne peut pas être écrit en Windows-1252",
                      where);
    }
    return std::move(converted.text);
}

Status CheckKeys(const Json& object, std::initializer_list<std::string_view> known, const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        bool found = false;
        for (const auto k : known) found = found || key == k;
        if (!found) return Refuse("Clé inconnue '" + key + "'", where);
    }
    return {};
}

// A lastIndex as the document stores it; anything beyond 32 bits is a count
// the document cannot hold either.
Result<int32_t> LastIndexOf(const Json& value, const std::string& where) {
    if (!value.is_number_integer()) return Refuse("Entier attendu", where);
    int64_t n;
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        n = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - 1)
                ? std::numeric_limits<int64_t>::max() - 1
                : static_cast<int64_t>(u);
    } else {
        n = value.get<int64_t>();
    }
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        return Status::Fail(runtime::ValueCountMessage(n + 1));
    }
    return static_cast<int32_t>(n);
}

Status AddCollection(const Json& entry, const std::string& where, document::TextEncoding encoding,
                     VariableDocument& doc) {
    if (!entry.is_object()) return Refuse("Objet attendu", where);
    RUNTIME_TRY(CheckKeys(entry, {"name", "lastIndex", "values"}, where));
    if (!entry.contains("name")) return Refuse("Nom de collection manquant", where);
    auto name = DocumentText(entry.at("name"), where + ".name", encoding);
    if (!name) return name.status();
    RUNTIME_TRY(CheckCollectionName(name.value(), where + ".name"));

    static const Json noValues = Json::array();
    const Json& values = entry.contains("values") ? entry.at("values") : noValues;
    if (!values.is_array()) return Refuse("Liste attendue", where + ".values");
    if (values.size() > static_cast<size_t>(VariableDocument::MaxValues)) {
        return Status::Fail(runtime::ValueCountMessage(static_cast<int64_t>(values.size())));
    }
    int32_t lastIndex = static_cast<int32_t>(values.size()) - 1;
    if (entry.contains("lastIndex")) {
        auto given = LastIndexOf(entry.at("lastIndex"), where + ".lastIndex");
        if (!given) return given.status();
        lastIndex = given.value();
    }

    auto slot = doc.CreateCollection(std::move(name).value());
    if (!slot) return slot.status();
    RUNTIME_TRY(doc.SetLastIndex(slot.value(), lastIndex));
    for (size_t i = 0; i < values.size(); ++i) {
        auto text = DocumentText(values[i], where + ".values[" + std::to_string(i) + "]", encoding);
        if (!text) return text.status();
        RUNTIME_TRY(doc.SetValue(slot.value(), static_cast<int>(i) + 1, std::move(text).value()));
    }
    return {};
}

template <class Append>
Status AddTexts(const Json& root, const char* key, document::TextEncoding encoding, Append append) {
    if (!root.contains(key)) return {};
    const Json& list = root.at(key);
    if (!list.is_array()) return Refuse("Liste attendue", key);
    for (size_t i = 0; i < list.size(); ++i) {
        auto text = DocumentText(list[i], std::string(key) + "[" + std::to_string(i) + "]", encoding);
        if (!text) return text.status();
        append(std::move(text).value());
    }
    return {};
}

}  // namespace

// The reader ends a name at "&" or "=" and the line at CR or 0x1A; a
// collection name is written unescaped, so any of them would not read back.
Status CheckCollectionName(std::string_view name, const std::string& where) {
    for (const char c : name) {
        switch (c) {
            case '&': return Refuse("Un nom de collection ne peut pas contenir '&'", where);
            case '=': return Refuse("Un nom de collection ne peut pas contenir '='", where);
            case '\r': return Refuse("Un nom de collection ne peut pas contenir de retour chariot (CR)", where);
            case '\x1A': return Refuse("Un nom de collection ne peut pas contenir le caractère 0x1A", where);
            default: break;
        }
    }
    return {};
}

std::string DocumentToJson(const VariableDocument& doc, document::TextEncoding encoding) {
    Json collections = Json::array();
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        Json values = Json::array();
        for (int k = 1; k <= c.LastIndex + 1; ++k) values.push_back(JsonText(c.Value(k), encoding));
        collections.push_back(Json{{"name", JsonText(c.Name, encoding)},
                                   {"lastIndex", c.LastIndex},
                                   {"values", std::move(values)}});
    }
    const Json root{{"collections", std::move(collections)},
                    {"simpleNames", TextList(doc.SimpleNames(), encoding)},
                    {"simpleValues", TextList(doc.SimpleValues(), encoding)}};
    // Every text is valid UTF-8, from the code page or checked by the reader
    // of the UTF-8 form, so dump() cannot fail.
    return root.dump();
}

Result<VariableDocument> DocumentFromJson(std::string_view json, document::TextEncoding encoding) {
    auto parsed = ParseJson(json);
    if (!parsed) return parsed.status();
    const Json& root = parsed.value();
    if (!root.is_object()) return Status::Fail("Objet JSON attendu");
    RUNTIME_TRY(CheckKeys(root, {"collections", "simpleNames", "simpleValues"}, "document"));

    VariableDocument doc;
    if (root.contains("collections")) {
        const Json& collections = root.at("collections");
        if (!collections.is_array()) return Refuse("Liste attendue", "collections");
        for (size_t i = 0; i < collections.size(); ++i) {
            RUNTIME_TRY(AddCollection(collections[i], "collections[" + std::to_string(i) + "]", encoding, doc));
        }
    }
    RUNTIME_TRY(AddTexts(root, "simpleNames", encoding, [&](std::string t) { doc.AppendSimpleName(std::move(t)); }));
    RUNTIME_TRY(AddTexts(root, "simpleValues", encoding, [&](std::string t) { doc.AppendSimpleValue(std::move(t)); }));
    return doc;
}

}  // namespace cli
