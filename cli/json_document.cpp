#include "cli/json_document.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/json_reader.h"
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

using Kind = JsonReader::Kind;

Status Refuse(const std::string& what, const std::string& where) {
    return Status::Fail(what + " (" + where + ")");
}

std::string CodePointName(char32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// The value that comes next must be of `kind`.
Status Expect(JsonReader& in, Kind kind, const char* what, const std::string& where) {
    auto next = in.Peek();
    if (!next) return next.status();
    if (next.value() != kind) return Refuse(what, where);
    return {};
}

// The reader has checked that every text is UTF-8.
Result<std::string> DocumentText(JsonReader& in, const std::string& where, document::TextEncoding encoding) {
    RUNTIME_TRY(Expect(in, Kind::String, "Texte attendu", where));
    auto utf8 = in.ReadString();
    if (!utf8) return utf8.status();
    if (encoding == document::TextEncoding::Utf8) return utf8;
    auto converted = runtime::Utf8ToWindows1252(utf8.value());
    if (converted.malformed) return Refuse("Texte UTF-8 mal formé", where);
    if (!converted.ok) {
        return Refuse("Le caractère " + CodePointName(converted.refused) + " ne peut pas être écrit en Windows-1252",
                      where);
    }
    return std::move(converted.text);
}

// The keys of one object: each known one at most once. Returns its index in
// `known`.
class Keys {
public:
    Keys(std::initializer_list<std::string_view> known, std::string where) : known_(known), where_(std::move(where)) {}

    Result<size_t> Take(const std::string& key) {
        for (size_t i = 0; i < known_.size(); ++i) {
            if (key != known_[i]) continue;
            if (seen_ & (1u << i)) return Refuse("Clé en double '" + key + "'", where_);
            seen_ |= 1u << i;
            return i;
        }
        return Refuse("Clé inconnue '" + key + "'", where_);
    }
    bool Has(size_t i) const { return (seen_ & (1u << i)) != 0; }

private:
    std::vector<std::string_view> known_;
    std::string where_;
    unsigned seen_ = 0;
};

// A list: `readItem(where)` reads each value, `where` naming it.
template <class ReadItem>
Status ReadList(JsonReader& in, const std::string& where, ReadItem readItem) {
    RUNTIME_TRY(Expect(in, Kind::Array, "Liste attendue", where));
    RUNTIME_TRY(in.EnterArray());
    for (size_t i = 0;; ++i) {
        auto more = in.NextItem();
        if (!more) return more.status();
        if (!more.value()) return {};
        RUNTIME_TRY(readItem(where + "[" + std::to_string(i) + "]"));
    }
}

// An object: `readValue(k)` reads the value of known key k.
template <class ReadValue>
Status ReadObject(JsonReader& in, Keys& keys, ReadValue readValue) {
    RUNTIME_TRY(in.EnterObject());
    std::string key;
    for (;;) {
        auto more = in.NextKey(key);
        if (!more) return more.status();
        if (!more.value()) return {};
        auto which = keys.Take(key);
        if (!which) return which.status();
        RUNTIME_TRY(readValue(which.value()));
    }
}

// A lastIndex as the document stores it; anything beyond 32 bits is a count
// the document cannot hold either.
Result<int32_t> LastIndexOf(JsonReader& in, const std::string& where) {
    RUNTIME_TRY(Expect(in, Kind::Number, "Entier attendu", where));
    auto number = in.ReadNumber();
    if (!number) return number.status();
    if (!number.value().integral) return Refuse("Entier attendu", where);
    const int64_t n = std::min(number.value().value, std::numeric_limits<int64_t>::max() - 1);
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        return Status::Fail(runtime::ValueCountMessage(n + 1));
    }
    return static_cast<int32_t>(n);
}

// Values beyond the count are not written. Those beyond the 1000th cannot be
// held either: they are checked and left out.
Status ReadValues(JsonReader& in, const std::string& where, document::TextEncoding encoding,
                  std::vector<std::string>& values, size_t& count) {
    count = 0;
    return ReadList(in, where, [&](const std::string& itemWhere) -> Status {
        auto text = DocumentText(in, itemWhere, encoding);
        if (!text) return text.status();
        if (count < static_cast<size_t>(VariableDocument::MaxValues)) values.push_back(std::move(text).value());
        ++count;
        return {};
    });
}

Status AddCollection(JsonReader& in, const std::string& where, document::TextEncoding encoding,
                     VariableDocument& doc) {
    RUNTIME_TRY(Expect(in, Kind::Object, "Objet attendu", where));
    enum { kName, kLastIndex, kValues };
    Keys keys({"name", "lastIndex", "values"}, where);
    std::string name;
    int32_t lastIndex = 0;
    std::vector<std::string> values;
    size_t valueCount = 0;
    RUNTIME_TRY(ReadObject(in, keys, [&](size_t key) -> Status {
        switch (key) {
            case kName: {
                auto text = DocumentText(in, where + ".name", encoding);
                if (!text) return text.status();
                RUNTIME_TRY(CheckCollectionName(text.value(), where + ".name"));
                name = std::move(text).value();
                return {};
            }
            case kLastIndex: {
                auto given = LastIndexOf(in, where + ".lastIndex");
                if (!given) return given.status();
                lastIndex = given.value();
                return {};
            }
            default: return ReadValues(in, where + ".values", encoding, values, valueCount);
        }
    }));
    if (!keys.Has(kName)) return Refuse("Nom de collection manquant", where);
    if (!keys.Has(kLastIndex)) {
        // The count is the number of values, which a slot must hold.
        if (valueCount > static_cast<size_t>(VariableDocument::MaxValues)) {
            return Status::Fail(runtime::ValueCountMessage(static_cast<int64_t>(valueCount)));
        }
        lastIndex = static_cast<int32_t>(valueCount) - 1;
    }

    auto slot = doc.CreateCollection(std::move(name));
    if (!slot) return slot.status();
    RUNTIME_TRY(doc.SetLastIndex(slot.value(), lastIndex));
    for (size_t i = 0; i < values.size(); ++i) {
        RUNTIME_TRY(doc.SetValue(slot.value(), static_cast<int>(i) + 1, std::move(values[i])));
    }
    return {};
}

template <class Append>
Status AddTexts(JsonReader& in, const char* key, document::TextEncoding encoding, Append append) {
    return ReadList(in, key, [&](const std::string& where) -> Status {
        auto text = DocumentText(in, where, encoding);
        if (!text) return text.status();
        append(std::move(text).value());
        return {};
    });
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
    JsonReader in(json);
    auto root = in.Peek();
    if (!root) return root.status();
    if (root.value() != Kind::Object) return Status::Fail("Objet JSON attendu");
    enum { kCollections, kSimpleNames, kSimpleValues };
    Keys keys({"collections", "simpleNames", "simpleValues"}, "document");
    VariableDocument doc;
    RUNTIME_TRY(ReadObject(in, keys, [&](size_t key) -> Status {
        switch (key) {
            case kCollections:
                return ReadList(in, "collections",
                                [&](const std::string& where) { return AddCollection(in, where, encoding, doc); });
            case kSimpleNames:
                return AddTexts(in, "simpleNames", encoding,
                                [&](std::string t) { doc.AppendSimpleName(std::move(t)); });
            default:
                return AddTexts(in, "simpleValues", encoding,
                                [&](std::string t) { doc.AppendSimpleValue(std::move(t)); });
        }
    }));
    RUNTIME_TRY(in.End());
    return doc;
}

}  // namespace cli
