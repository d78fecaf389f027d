#include "cli/json_document.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "runtime/codepage.h"
#include "runtime/messages.h"

namespace cli {

using document::VariableDocument;
using runtime::Result;
using runtime::Status;
using Json = nlohmann::ordered_json;

namespace {

// ---- document to JSON -----------------------------------------------------

// What one byte of a document's text becomes inside a JSON string: its
// character in UTF-8, escaped as JSON requires ("\"", "\\", and the controls
// below 0x20, as \n or \u00XX).
struct JsonByte {
    std::array<char, 7> bytes{};
    uint8_t length = 0;
};
using JsonTable = std::array<JsonByte, 256>;

JsonByte JsonEscaped(std::string_view utf8) {
    JsonByte out;
    const auto cp = static_cast<unsigned char>(utf8[0]);
    auto put = [&](const char* text) {
        for (; *text; ++text) out.bytes[out.length++] = *text;
    };
    switch (cp) {
        case '"': put("\\\""); return out;
        case '\\': put("\\\\"); return out;
        case '\b': put("\\b"); return out;
        case '\f': put("\\f"); return out;
        case '\n': put("\\n"); return out;
        case '\r': put("\\r"); return out;
        case '\t': put("\\t"); return out;
        default: break;
    }
    if (cp < 0x20) {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(cp));
        put(text);
        return out;
    }
    for (const char c : utf8) out.bytes[out.length++] = c;
    return out;
}

// Windows-1252 bytes: each its own character.
const JsonTable& Windows1252Json() {
    static const JsonTable table = [] {
        JsonTable t;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            t[b] = JsonEscaped(runtime::Windows1252ToUtf8(std::string_view(&byte, 1)));
        }
        return t;
    }();
    return table;
}

// Bytes that are UTF-8 already: only JSON's own escapes.
const JsonTable& Utf8Json() {
    static const JsonTable table = [] {
        JsonTable t;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            t[b] = b < 0x80 ? JsonEscaped(std::string_view(&byte, 1)) : JsonByte{{byte}, 1};
        }
        return t;
    }();
    return table;
}

// JSON text through a buffer of a fixed size, handed to the sink whenever
// it fills.
class JsonWriter {
public:
    JsonWriter(const runtime::TextSink& sink, const JsonTable& table) : sink_(sink), table_(table) {}

    void Raw(std::string_view text) {
        if (used_ + text.size() > kSize) Flush();
        if (text.size() > kSize) {
            ok_ = ok_ && sink_(text);
            return;
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Number(int64_t n) { Raw(std::to_string(n)); }

    // A document's text as a JSON string, quotes included.
    void Text(std::string_view text) {
        Raw("\"");
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            // Sixteen bytes at most, each stored as 7 bytes, of which up to
            // 6 are kept.
            if (used_ + 16 * 7 > kSize) Flush();
            const char* const stop = end - p >= 16 ? p + 16 : end;
#if defined(__x86_64__)
            if (stop - p == 16 && Plain16(p)) {
                std::memcpy(buffer_ + used_, p, 16);
                used_ += 16;
                p = stop;
                continue;
            }
#endif
            for (; p < stop; ++p) {
                const JsonByte& out = table_[static_cast<unsigned char>(*p)];
                std::memcpy(buffer_ + used_, out.bytes.data(), out.bytes.size());
                used_ += out.length;
            }
        }
        Raw("\"");
    }

    // Hands on what is left; false when the sink stopped the writing.
    bool Finish() {
        Flush();
        return ok_;
    }

private:
    static constexpr size_t kSize = size_t{64} << 10;

#if defined(__x86_64__)
    // Sixteen bytes that JSON takes as they are: 0x20..0x7F but '"' and '\\'.
    static bool Plain16(const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));  // signed: not 0x80..0xFF either
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        return _mm_movemask_epi8(_mm_andnot_si128(special, printable)) == 0xFFFF;
    }
#endif

    void Flush() {
        if (used_ > 0) ok_ = ok_ && sink_(std::string_view(buffer_, used_));
        used_ = 0;
    }

    const runtime::TextSink& sink_;
    const JsonTable& table_;
    char buffer_[kSize];
    size_t used_ = 0;
    bool ok_ = true;
};

template <class Texts>
void WriteTextList(JsonWriter& out, const Texts& texts) {
    out.Raw("[");
    bool first = true;
    for (const std::string_view text : texts) {
        if (!first) out.Raw(",");
        first = false;
        out.Text(text);
    }
    out.Raw("]");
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

bool WriteDocumentJson(const VariableDocument& doc, const runtime::TextSink& sink,
                       document::TextEncoding encoding) {
    // Large: the buffer lives on the heap.
    // Every text is UTF-8 once converted from the code page, or as the reader
    // of the UTF-8 form checked it.
    const auto out = std::make_unique<JsonWriter>(
        sink, encoding == document::TextEncoding::Utf8 ? Utf8Json() : Windows1252Json());
    out->Raw("{\"collections\":[");
    bool first = true;
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        out->Raw(first ? "{\"name\":" : ",{\"name\":");
        first = false;
        out->Text(c.Name);
        out->Raw(",\"lastIndex\":");
        out->Number(c.LastIndex);
        out->Raw(",\"values\":[");
        for (int k = 1; k <= c.LastIndex + 1; ++k) {
            if (k > 1) out->Raw(",");
            out->Text(c.ValueText(k));
        }
        out->Raw("]}");
    }
    out->Raw("],\"simpleNames\":");
    WriteTextList(*out, doc.SimpleNames());
    out->Raw(",\"simpleValues\":");
    WriteTextList(*out, doc.SimpleValues());
    out->Raw("}");
    return out->Finish();
}

std::string DocumentToJson(const VariableDocument& doc, document::TextEncoding encoding) {
    std::string json;
    WriteDocumentJson(
        doc,
        [&](std::string_view piece) {
            json.append(piece);
            return true;
        },
        encoding);
    return json;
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
