#include "cli/convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/file_text.h"
#include "document/collection_name.h"
#include "document/document_builder.h"
#include "document/variables_file.h"
#include "runtime/codepage.h"
#include "runtime/large_text.h"

namespace cli {

using document::TextEncoding;
using document::VariableDocument;
using runtime::Result;
using runtime::Status;

namespace {

// The recoded texts of a document, one after the other in one buffer that
// the new document shares: no string per text.
class RecodedTexts {
public:
    RecodedTexts(const VariableDocument& doc, TextEncoding to) : to_(to) {
        // Room for every text: into UTF-8 a byte takes at most three,
        // into Windows-1252 a character one byte at most.
        size_t room = 0;
        const auto add = [&](std::string_view text) { room += to == TextEncoding::Utf8 ? 3 * text.size() : text.size(); };
        for (const int slot : doc.CollectionOrder()) {
            const document::col& c = doc.Slot(slot);
            for (int k = 1; k <= c.LastIndex + 1; ++k) add(c.ValueText(k));
        }
        for (const std::string_view text : doc.SimpleNames()) add(text);
        for (const std::string_view text : doc.SimpleValues()) add(text);
        base_ = static_cast<char*>(runtime::AllocateLarge(room + 1));
        owner_ = std::shared_ptr<void>(base_, [](void* p) { std::free(p); });
    }

    void ShareWith(document::DocumentBuilder& builder) { builder.ShareText(owner_, base_); }

    // One text recoded at the end of the buffer; `what` names it (UTF-8) for
    // a refusal and is called only then.
    template <class What>
    Result<document::SharedText> Add(std::string_view text, What what) {
        const size_t start = used_;
        if (to_ == TextEncoding::Utf8) {
            for (const char c : text) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x80) {
                    base_[used_++] = c;
                    continue;
                }
                const std::string& utf8 = HighUtf8()[byte - 0x80];
                std::memcpy(base_ + used_, utf8.data(), utf8.size());
                used_ += utf8.size();
            }
            return document::SharedText{start, used_ - start};
        }
        for (size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                base_[used_++] = text[i++];
                continue;
            }
            const runtime::Utf8Character c = runtime::DecodeUtf8(text, i);
            const auto converted = c.length == 0 ? std::nullopt : runtime::UnicodeToWindows1252(c.code_point);
            if (!converted) return Refusal(text, i, c, what);
            base_[used_++] = static_cast<char>(*converted);
            i += c.length;
        }
        return document::SharedText{start, used_ - start};
    }

    // A text of its own (a collection name), recoded as Add does.
    template <class What>
    Result<std::string> Own(std::string_view text, What what) {
        if (to_ == TextEncoding::Utf8) return runtime::Windows1252ToUtf8(text);
        auto converted = runtime::Utf8ToWindows1252(text);
        if (converted.ok) return std::move(converted.text);
        return Refusal(text, converted.offset, runtime::DecodeUtf8(text, converted.offset), what);
    }

private:
    template <class What>
    static Status Refusal(std::string_view text, size_t at, const runtime::Utf8Character& c, What what) {
        // The reader of the UTF-8 form lets no malformed text in.
        const std::string code = runtime::CodePointName(c.code_point);
        // Controls are named by their code alone.
        const std::string shown = c.code_point >= 0xA0
                                      ? "« " + std::string(text.substr(at, c.length)) + " » (" + code + ")"
                                      : std::string(code);
        return Status::Fail("Le caractère " + shown + " " + what() + " ne peut pas être écrit en Windows-1252");
    }

    // The UTF-8 bytes of the code page's characters 0x80..0xFF.
    static const std::array<std::string, 128>& HighUtf8() {
        static const auto table = [] {
            std::array<std::string, 128> utf8;
            for (int b = 0x80; b <= 0xFF; ++b) {
                runtime::AppendUtf8(utf8[b - 0x80], runtime::Windows1252ToUnicode(static_cast<unsigned char>(b)));
            }
            return utf8;
        }();
        return table;
    }

    TextEncoding to_;
    char* base_ = nullptr;
    std::shared_ptr<void> owner_;
    size_t used_ = 0;
};

}  // namespace

Result<VariableDocument> RecodeDocument(const VariableDocument& doc, TextEncoding to) {
    // Names in messages are UTF-8: the source's own text in the UTF-8 form.
    const auto utf8 = [to](std::string_view text) {
        return to == TextEncoding::Utf8 ? runtime::Windows1252ToUtf8(text) : std::string(text);
    };
    RecodedTexts texts(doc, to);
    VariableDocument out;
    document::DocumentBuilder builder(out);
    texts.ShareWith(builder);
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        auto name = texts.Own(c.Name, [&] { return "du nom de collection « " + utf8(c.Name) + " »"; });
        if (!name) return name.status();
        if (to == TextEncoding::Windows1252) {
            if (const Status refused = document::CheckCollectionName(name.value(), document::CollectionNameRule::Readable);
                !refused) {
                return Status::Fail(refused.message() + " (« " + c.Name + " »)");
            }
        }
        auto created = out.CreateCollection(std::move(name).value());
        if (!created) return created.status();
        RUNTIME_TRY(out.SetLastIndex(created.value(), c.LastIndex));
        for (int k = 1; k <= c.LastIndex + 1; ++k) {
            auto value = texts.Add(c.ValueText(k), [&] {
                return "de la valeur de « " + utf8(c.Name) + std::to_string(k) + " »";
            });
            if (!value) return value.status();
            builder.AppendValue(created.value(), value.value());
        }
    }
    const auto& names = doc.SimpleNames();
    const auto& values = doc.SimpleValues();
    builder.ReserveSimple(names.size(), std::min(values.size(), names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        auto name = texts.Add(names[i], [&] { return "du nom « " + utf8(names[i]) + " »"; });
        if (!name) return name.status();
        builder.AppendSimpleName(name.value());
        // A name without a value stays so: the save refuses it as the
        // editor's does.
        if (i >= values.size()) continue;
        auto value = texts.Add(values[i], [&] { return "de la valeur de « " + utf8(names[i]) + " »"; });
        if (!value) return value.status();
        builder.AppendSimpleValue(value.value());
    }
    return out;
}

std::string RecognisedMessage(const document::DetectedEncoding& found) {
    const std::string name = document::EncodingName(found.encoding);
    if (found.mark > 0) return "Entrée lue en " + name + " : elle commence par sa marque d'ordre des octets";
    return "Entrée lue en " + name + " : ses octets au-delà de 0x7F forment du texte UTF-8";
}

Status ConvertFile(const std::string& in, const std::string& out, TextEncoding to,
                   const std::function<void(const std::string&)>& say) {
    auto text = ReadFileText(in);
    if (!text) return text.status();
    const document::DetectedEncoding found = text.value().found;
    if (found.encoding != document::FileEncoding::Windows1252) say(RecognisedMessage(found));
    const TextEncoding from = document::DocumentEncoding(found.encoding);
    VariableDocument doc;
    RUNTIME_TRY(document::ReadVariablesLine(std::move(text).value().line, doc, from));
    // A document already in the asked encoding is written as it is: the
    // canonical form of its own text.
    if (from == to) return document::SaveVariablesFile(doc, out, to);
    auto recoded = RecodeDocument(doc, to);
    if (!recoded) return recoded.status();
    // The save replaces `out` only once the new text is whole.
    return document::SaveVariablesFile(recoded.value(), out, to);
}

}  // namespace cli
