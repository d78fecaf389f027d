#include "cli/convert.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/file_text.h"
#include "document/collection_name.h"
#include "document/indexed_reader.h"
#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"
#include "runtime/text_file.h"

namespace cli {

using document::TextEncoding;
using document::VariableDocument;
using runtime::Result;
using runtime::Status;

namespace {

// The refusal of the character at `at` of `text`; `what` names the text.
Status Refusal(std::string_view text, size_t at, const std::string& what) {
    const runtime::Utf8Character c = runtime::DecodeUtf8(text, at);
    // The reader of the UTF-8 form lets no malformed text in.
    const std::string code = runtime::CodePointName(c.code_point);
    // Controls are named by their code alone.
    const std::string shown =
        c.code_point >= 0xA0 ? "« " + std::string(text.substr(at, c.length)) + " » (" + code + ")" : std::string(code);
    return Status::Fail("Le caractère " + shown + " " + what + " ne peut pas être écrit en Windows-1252");
}

// A text into Windows-1252; `what` names it and is called only on a refusal.
template <class What>
Status CheckText(std::string_view text, What what) {
    const size_t at = runtime::FindNotWindows1252(text);
    if (at == std::string_view::npos) return {};
    return Refusal(text, at, what());
}

// One collection into Windows-1252: its name, then its values 1..LastIndex+1.
Status CheckCollection(const document::col& c) {
    const runtime::Utf8Conversion name = runtime::Utf8ToWindows1252(c.Name);
    if (!name.ok) return Refusal(c.Name, name.offset, "du nom de collection « " + c.Name + " »");
    if (const Status refused = document::CheckCollectionName(name.text, document::CollectionNameRule::Readable);
        !refused) {
        return Status::Fail(refused.message() + " (« " + c.Name + " »)");
    }
    for (int k = 1; k <= c.LastIndex + 1; ++k) {
        RUNTIME_TRY(
            CheckText(c.ValueText(k), [&] { return "de la valeur de « " + c.Name + std::to_string(k) + " »"; }));
    }
    return {};
}

// Whether every collection name recodes into Windows-1252 and reads back
// from the editor's format.
bool CollectionNamesRecodable(const VariableDocument& doc) {
    for (const int slot : doc.CollectionOrder()) {
        const runtime::Utf8Conversion name = runtime::Utf8ToWindows1252(doc.Slot(slot).Name);
        if (!name.ok || !document::CheckCollectionName(name.text, document::CollectionNameRule::Readable)) return false;
    }
    return true;
}

// Simple variables [first, last) into Windows-1252, each name then its value.
// A value beyond the last name, which no file holds, is never written.
Status CheckSimple(const document::TextList& names, const document::TextList& values, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
        RUNTIME_TRY(CheckText(names[i], [&] { return "du nom « " + std::string(names[i]) + " »"; }));
        if (i >= values.size()) continue;
        RUNTIME_TRY(CheckText(values[i], [&] { return "de la valeur de « " + std::string(names[i]) + " »"; }));
    }
    return {};
}

// Part of a line document::PairsInTurn holds, from the start of a pair to
// the end of the line (`lineEnds`) or just after a "&", written in the UTF-8
// form at `out`, which has room for 9 bytes a byte and 32 more, as the
// writer writes the document read from the line: the separators as they
// are, each text's bytes (its escapes decoded) as the escapes of their
// characters' UTF-8 bytes, a simple name's final "x" as the writer writes
// it. `scratch` holds a text's decoded bytes.
char* PairsInUtf8(char* out, std::string_view part, bool lineEnds, std::string& scratch) {
    const char* const partEnd = part.data() + part.size();
    document::WalkPairTexts(part, lineEnds, [&](std::string_view text, bool name) {
        // The "=" or "&" that ends the text, or the line's end.
        const char* const after = text.data() + text.size();
        if (text.find('%') != std::string_view::npos) {
            // The line's escapes are whole (PairsInTurn).
            scratch.resize(text.size());
            scratch.resize(document::UnescapeRegular(scratch.data(), text.data(), text.size()));
            text = scratch;
        }
        out = document::EscapeWindows1252AsUtf8Into(out, text);
        if (name && document::EndsInMax(text)) {
            // The name's "x", a kept byte, written as an escape.
            std::memcpy(out - 1, document::kEscapedFinalX.data(), document::kEscapedFinalX.size());
            out += document::kEscapedFinalX.size() - 1;
        }
        if (after < partEnd) *out++ = *after;
        return true;
    });
    return out;
}

// A line document::PairsInTurn holds, in the Windows-1252 form, written in
// the UTF-8 form to `sink` as the document read from it would be: parts of
// the line made on the threads in rounds, handed on in order.
void WritePairsInUtf8(std::string_view line, const runtime::TextSink& sink) {
    constexpr size_t kPart = size_t{1} << 20;
    const size_t workers = runtime::WorkersFor(line.size());
    // Parts of about kPart bytes, each from the start of a pair.
    const std::vector<size_t> starts = document::PartStarts(line, kPart);
    const size_t parts = starts.size() - 1;
    const size_t round = workers;
    // Each part's text in a buffer of its own, of the most it can take:
    // touched only as it is written, and kept for the later rounds' parts
    // it can hold.
    const size_t slots = runtime::RoundSlots(parts, round);
    std::vector<std::unique_ptr<char[]>> made(slots);
    std::vector<size_t> room(slots), lengths(slots);
    std::vector<std::string> scratch(slots);
    runtime::MakeInRounds(
        parts, round, workers,
        [&](size_t part, size_t slot) {
            const std::string_view text = line.substr(starts[part], starts[part + 1] - starts[part]);
            const size_t most = 9 * text.size() + 32;
            if (room[slot] < most) {
                made[slot].reset();
                made[slot].reset(new char[most]);
                room[slot] = most;
            }
            char* const begin = made[slot].get();
            lengths[slot] =
                static_cast<size_t>(PairsInUtf8(begin, text, starts[part + 1] == line.size(), scratch[slot]) - begin);
        },
        [&](size_t, size_t slot) { return sink(std::string_view(made[slot].get(), lengths[slot])); });
}

// A line in the Windows-1252 form that document::PairsInTurn holds written in the
// UTF-8 form straight from the line, without a document: the save's result;
// nothing for any other line.
std::optional<Status> WriteStraightInUtf8(std::string_view line, const std::string& out) try {
    if (!document::PairsInTurn(line, TextEncoding::Windows1252)) return std::nullopt;
    return runtime::WriteTextFileFrom(out, [&](const runtime::TextSink& sink) {
        try {
            WritePairsInUtf8(line, sink);
        } catch (const std::bad_alloc&) {
            return Status::Fail(runtime::OutOfMemoryMessage());
        }
        return Status{};
    });
} catch (const std::bad_alloc&) {
    return Status::Fail(runtime::OutOfMemoryMessage());
}

}  // namespace

Status CheckRecodable(const VariableDocument& doc, TextEncoding to) {
    // Every byte of the code page has its character in UTF-8.
    if (to == TextEncoding::Utf8) return {};
    // The document in parts, in its order: each collection, then runs of
    // simple variables, checked at once on the threads; the first refusal
    // in that order is the one said.
    constexpr size_t kPairs = size_t{1} << 14;
    const auto& order = doc.CollectionOrder();
    const auto& names = doc.SimpleNames();
    size_t texts = 2 * names.size();
    for (const int slot : order) texts += doc.Slot(slot).Values.size() + 1;
    const size_t parts = order.size() + (names.size() + kPairs - 1) / kPairs;
    std::vector<Status> refusals(parts);
    std::atomic<size_t> firstRefused{parts};
    // About 50 bytes a text, as the writer counts.
    runtime::RunPartsInTurn(runtime::WorkersFor(50 * texts), parts, [&](size_t p) {
        // A part after one already refused has nothing to say.
        if (p > firstRefused.load(std::memory_order_relaxed)) return;
        if (p < order.size()) {
            refusals[p] = CheckCollection(doc.Slot(order[p]));
        } else {
            const size_t first = (p - order.size()) * kPairs;
            refusals[p] = CheckSimple(names, doc.SimpleValues(), first, std::min(names.size(), first + kPairs));
        }
        if (refusals[p].ok()) return;
        for (size_t seen = firstRefused.load(); p < seen && !firstRefused.compare_exchange_weak(seen, p);) {
        }
    });
    for (const Status& refused : refusals) {
        if (!refused) return refused;
    }
    return {};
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
    if (from == TextEncoding::Windows1252 && to == TextEncoding::Utf8) {
        const std::string_view line(text.value().line.data, text.value().line.size);
        if (auto straight = WriteStraightInUtf8(line, out)) return *straight;
    }
    VariableDocument doc;
    // A file UTF-8 by its bytes has had its texts read as UTF-8 already.
    const bool checked = found.encoding == document::FileEncoding::Utf8 && found.mark == 0;
    RUNTIME_TRY(checked ? document::ReadUtf8VariablesLine(std::move(text).value().line, doc)
                        : document::ReadVariablesLine(std::move(text).value().line, doc, from));
    // A document already in the asked encoding is written as it is: the
    // canonical form of its own text.
    if (from == to) return document::SaveVariablesFile(doc, out, to);
    // Each text recoded as it is written, and looked at only then; the save
    // replaces `out` only once the new text is whole. A collection name the
    // format would not read back, or a save that fails, is explained by the
    // first text in the file's order that cannot be recoded, if there is one.
    if (to == TextEncoding::Windows1252 && !CollectionNamesRecodable(doc)) return CheckRecodable(doc, to);
    const Status saved = document::SaveRecodedVariablesFile(doc, out, from, to);
    if (!saved && to == TextEncoding::Windows1252) RUNTIME_TRY(CheckRecodable(doc, to));
    return saved;
}

}  // namespace cli
