#include "cli/convert.h"

#include <string_view>

#include "cli/file_text.h"
#include "document/collection_name.h"
#include "document/variables_file.h"
#include "runtime/codepage.h"

namespace cli {

using document::TextEncoding;
using document::VariableDocument;
using runtime::Result;
using runtime::Status;

namespace {

// One text into `to`; `what` names it (UTF-8) for a refusal and is called
// only then.
template <class What>
Result<std::string> Recode(std::string_view text, TextEncoding to, What what) {
    if (to == TextEncoding::Utf8) return runtime::Windows1252ToUtf8(text);
    auto converted = runtime::Utf8ToWindows1252(text);
    if (converted.ok) return std::move(converted.text);
    // The reader of the UTF-8 form lets no malformed text in.
    const std::string code = runtime::CodePointName(converted.refused);
    // Controls are named by their code alone.
    const std::string shown =
        converted.refused >= 0xA0
            ? "« " + std::string(text.substr(converted.offset, runtime::DecodeUtf8(text, converted.offset).length)) + " » (" +
                  code + ")"
            : std::string(code);
    return Status::Fail("Le caractère " + shown + " " + what() + " ne peut pas être écrit en Windows-1252");
}

}  // namespace

Result<VariableDocument> RecodeDocument(const VariableDocument& doc, TextEncoding to) {
    // Names in messages are UTF-8: the source's own text in the UTF-8 form.
    const auto utf8 = [to](std::string_view text) {
        return to == TextEncoding::Utf8 ? runtime::Windows1252ToUtf8(text) : std::string(text);
    };
    VariableDocument out;
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        auto name = Recode(c.Name, to, [&] { return "du nom de collection « " + utf8(c.Name) + " »"; });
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
            auto value = Recode(c.Value(k), to, [&] {
                return "de la valeur de « " + utf8(c.Name) + std::to_string(k) + " »";
            });
            if (!value) return value.status();
            RUNTIME_TRY(out.SetValue(created.value(), k, std::move(value).value()));
        }
    }
    const auto& names = doc.SimpleNames();
    const auto& values = doc.SimpleValues();
    for (size_t i = 0; i < names.size(); ++i) {
        auto name = Recode(names[i], to, [&] { return "du nom « " + utf8(names[i]) + " »"; });
        if (!name) return name.status();
        out.AppendSimpleName(std::move(name).value());
        // A name without a value stays so: the save refuses it as the
        // editor's does.
        if (i >= values.size()) continue;
        auto value = Recode(values[i], to, [&] { return "de la valeur de « " + utf8(names[i]) + " »"; });
        if (!value) return value.status();
        out.AppendSimpleValue(std::move(value).value());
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
