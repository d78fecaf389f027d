#include "cli/json_document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "cli/json_reader.h"
#include "document/collection_name.h"
#include "document/document_builder.h"
#include "runtime/large_text.h"
#include "runtime/codepage.h"
#include "runtime/messages.h"

namespace cli {

using document::VariableDocument;
using runtime::CodePointName;
using runtime::Result;
using runtime::Status;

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
    // `utf8`: the texts are UTF-8, whose bytes above 0x7F JSON takes as they
    // are.
    JsonWriter(const runtime::TextSink& sink, const JsonTable& table, bool utf8)
        : sink_(sink), table_(table), utf8_(utf8) {}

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
            if (stop - p == 16 && (utf8_ ? PlainUtf8x16(p) : Plain16(p))) {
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
    // The same for UTF-8 bytes: 0x20..0xFF but '"' and '\\'.
    static bool PlainUtf8x16(const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        return _mm_movemask_epi8(_mm_or_si128(control, special)) == 0;
    }
#endif

    void Flush() {
        if (used_ > 0) ok_ = ok_ && sink_(std::string_view(buffer_, used_));
        used_ = 0;
    }

    const runtime::TextSink& sink_;
    const JsonTable& table_;
    bool utf8_;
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

using Kind = JsonReader::Kind;

Status Refuse(const std::string& what, const std::string& where) {
    return Status::Fail(what + " (" + where + ")");
}

// The value that comes next must be of `kind`. `where()` names it, made
// only for a refusal.
template <class Where>
Status Expect(JsonReader& in, Kind kind, const char* what, Where where) {
    auto next = in.Peek();
    if (!next) return next.status();
    if (next.value() != kind) return Refuse(what, where());
    return {};
}

// UTF-8 text (the reader has checked it) made Windows-1252 bytes where it
// lies: each character takes one byte, never more than its UTF-8 form.
// Returns the new length, or fails with the first character the code page
// cannot hold.
Result<size_t> ToWindows1252InPlace(char* text, size_t length, char32_t& refused) {
    size_t in = 0;
    while (in < length && static_cast<unsigned char>(text[in]) < 0x80) ++in;
    size_t out = in;
    const std::string_view view(text, length);
    while (in < length) {
        const auto byte = static_cast<unsigned char>(text[in]);
        if (byte < 0x80) {
            text[out++] = text[in++];
            continue;
        }
        // U+00A0..U+00FF, most of what a French text holds, are the bytes
        // of the same number.
        const auto next = static_cast<unsigned char>(in + 1 < length ? text[in + 1] : 0);
        if (byte == 0xC3 || (byte == 0xC2 && next >= 0xA0)) {
            text[out++] = static_cast<char>(byte == 0xC3 ? 0xC0 | (next & 0x3F) : next);
            in += 2;
            continue;
        }
        const runtime::Utf8Character c = runtime::DecodeUtf8(view, in);
        const auto converted = runtime::UnicodeToWindows1252(c.code_point);
        if (c.length == 0 || !converted) {
            refused = c.code_point;
            return Status::Fail("");
        }
        text[out++] = static_cast<char>(*converted);
        in += c.length;
    }
    return out;
}

// The document's texts as the JSON gives them: decoded one after the other
// into one buffer, which the document then shares, so that it costs the
// texts' own bytes and 8 bytes a text. The buffer has room for the whole
// JSON text from the start: a text never decodes longer than it is written
// there, so it never moves.
class TextBuffer {
public:
    explicit TextBuffer(size_t jsonSize) : buffer_(std::make_shared<std::string>()) {
        runtime::ReserveLargeText(*buffer_, jsonSize + 1);
    }
    std::shared_ptr<const void> owner() const { return buffer_; }
    const char* base() const { return buffer_->data(); }

    // The next text, appended in the document's encoding.
    template <class Where>
    Result<document::SharedText> Append(JsonReader& in, Where where, document::TextEncoding encoding) {
        RUNTIME_TRY(Expect(in, Kind::String, "Texte attendu", where));
        std::string& buffer = *buffer_;
        const size_t start = buffer.size();
        RUNTIME_TRY(in.AppendString(buffer));
        if (encoding == document::TextEncoding::Utf8) return document::SharedText{start, buffer.size() - start};
        char32_t refused = 0;
        auto length = ToWindows1252InPlace(buffer.data() + start, buffer.size() - start, refused);
        if (!length) {
            buffer.resize(start);
            return Refuse("Le caractère " + CodePointName(refused) + " ne peut pas être écrit en Windows-1252",
                          where());
        }
        buffer.resize(start + length.value());
        return document::SharedText{start, length.value()};
    }
    // A text of its own (a collection name), taken out of the buffer.
    template <class Where>
    Result<std::string> Take(JsonReader& in, Where where, document::TextEncoding encoding) {
        auto text = Append(in, where, encoding);
        if (!text) return text.status();
        std::string taken = buffer_->substr(text.value().offset, text.value().length);
        buffer_->resize(text.value().offset);
        return taken;
    }

private:
    std::shared_ptr<std::string> buffer_;
};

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

// A list: `readItem(i, where)` reads each value, `where()` naming it
// ("where[i]") for a refusal.
template <class ReadItem>
Status ReadList(JsonReader& in, const std::string& where, ReadItem readItem) {
    RUNTIME_TRY(Expect(in, Kind::Array, "Liste attendue", [&] { return where; }));
    RUNTIME_TRY(in.EnterArray());
    for (size_t i = 0;; ++i) {
        auto more = in.NextItem();
        if (!more) return more.status();
        if (!more.value()) return {};
        RUNTIME_TRY(readItem(i, [&] { return where + "[" + std::to_string(i) + "]"; }));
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
    RUNTIME_TRY(Expect(in, Kind::Number, "Entier attendu", [&] { return where; }));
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
Status ReadValues(JsonReader& in, const std::string& where, document::TextEncoding encoding, TextBuffer& texts,
                  std::vector<document::SharedText>& values, size_t& count) {
    count = 0;
    return ReadList(in, where, [&](size_t, auto itemWhere) -> Status {
        auto text = texts.Append(in, itemWhere, encoding);
        if (!text) return text.status();
        if (count < static_cast<size_t>(VariableDocument::MaxValues)) values.push_back(text.value());
        ++count;
        return {};
    });
}

Status AddCollection(JsonReader& in, const std::string& where, document::TextEncoding encoding, TextBuffer& texts,
                     document::DocumentBuilder& build) {
    RUNTIME_TRY(Expect(in, Kind::Object, "Objet attendu", [&] { return where; }));
    enum { kName, kLastIndex, kValues };
    Keys keys({"name", "lastIndex", "values"}, where);
    std::string name;
    int32_t lastIndex = 0;
    std::vector<document::SharedText> values;
    size_t valueCount = 0;
    RUNTIME_TRY(ReadObject(in, keys, [&](size_t key) -> Status {
        switch (key) {
            case kName: {
                const std::string nameWhere = where + ".name";
                auto text = texts.Take(in, [&] { return nameWhere; }, encoding);
                if (!text) return text.status();
                if (const Status refused = document::CheckCollectionName(text.value(), document::CollectionNameRule::Readable);
                    !refused) {
                    return Refuse(refused.message(), nameWhere);
                }
                name = std::move(text).value();
                return {};
            }
            case kLastIndex: {
                auto given = LastIndexOf(in, where + ".lastIndex");
                if (!given) return given.status();
                lastIndex = given.value();
                return {};
            }
            default:
                // Given twice, the key is refused before its values are read.
                return ReadValues(in, where + ".values", encoding, texts, values, valueCount);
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

    auto slot = build.document().CreateCollection(std::move(name));
    if (!slot) return slot.status();
    RUNTIME_TRY(build.document().SetLastIndex(slot.value(), lastIndex));
    for (const document::SharedText& value : values) build.AppendValue(slot.value(), value);
    return {};
}

template <class Append>
Status AddTexts(JsonReader& in, const char* key, document::TextEncoding encoding, TextBuffer& texts, Append append) {
    return ReadList(in, key, [&](size_t, auto where) -> Status {
        auto text = texts.Append(in, where, encoding);
        if (!text) return text.status();
        append(text.value());
        return {};
    });
}

}  // namespace

bool WriteDocumentJson(const VariableDocument& doc, const runtime::TextSink& sink,
                       document::TextEncoding encoding) {
    // Large: the buffer lives on the heap.
    // Every text is UTF-8 once converted from the code page, or as the reader
    // of the UTF-8 form checked it.
    const bool utf8 = encoding == document::TextEncoding::Utf8;
    const auto out = std::make_unique<JsonWriter>(sink, utf8 ? Utf8Json() : Windows1252Json(), utf8);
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
    JsonReader in(json);
    auto root = in.Peek();
    if (!root) return root.status();
    if (root.value() != Kind::Object) return Status::Fail("Objet JSON attendu");
    enum { kCollections, kSimpleNames, kSimpleValues };
    Keys keys({"collections", "simpleNames", "simpleValues"}, "document");
    VariableDocument doc;
    document::DocumentBuilder build(doc);
    TextBuffer texts(json.size());
    build.ShareText(texts.owner(), texts.base());
    RUNTIME_TRY(ReadObject(in, keys, [&](size_t key) -> Status {
        switch (key) {
            case kCollections:
                return ReadList(in, "collections", [&](size_t i, auto) {
                    return AddCollection(in, "collections[" + std::to_string(i) + "]", encoding, texts, build);
                });
            case kSimpleNames:
                return AddTexts(in, "simpleNames", encoding, texts,
                                [&](document::SharedText t) { build.AppendSimpleName(t); });
            default:
                return AddTexts(in, "simpleValues", encoding, texts,
                                [&](document::SharedText t) { build.AppendSimpleValue(t); });
        }
    }));
    RUNTIME_TRY(in.End());
    return doc;
}

}  // namespace cli
