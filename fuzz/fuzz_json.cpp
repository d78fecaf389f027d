// build's JSON reader on arbitrary bytes, in both text encodings.
//
// Properties: no crash and no undefined behaviour; a malformed text is
// reported at a line and column inside the input; whatever is accepted was
// UTF-8 wherever it held text, and dumping the document and reading the dump
// again gives a document that writes the very same file. With the quotes
// found first, in parts of 512 bytes, the reading is the same: the same
// refusal, or a document that writes the same file.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/json_document.h"
#include "document/variables_file.h"
#include "fuzz_check.h"
#include "runtime/codepage.h"

namespace {

using document::TextEncoding;

void CheckPosition(std::string_view input, const std::string& message) {
    static const std::string head = "JSON mal formé à la ligne ";
    if (message.compare(0, head.size(), head) != 0) return;
    size_t line = 0, column = 0;
    if (std::sscanf(message.c_str() + head.size(), "%zu, colonne %zu", &line, &column) != 2) {
        fuzz::Fail("a malformed text says its line and column", head, message);
    }
    size_t lines = 1, longest = 0, current = 0;
    for (const char c : input) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    fuzz::Check(line >= 1 && line <= lines, "the line is one of the input's", "", message);
    // Counted in characters, the column is at most the line's bytes plus one
    // (the end of the text).
    fuzz::Check(column >= 1 && column <= longest + 1, "the column is inside its line", "", message);
}

void CheckOne(std::string_view input, TextEncoding encoding) {
    auto doc = cli::DocumentFromJson(input, encoding);
    auto found = cli::DocumentFromJsonFindingQuotes(input, encoding, 512);
    fuzz::Check(doc.ok() == found.ok(), "finding the quotes first reads the same", doc.message(), found.message());
    if (!doc) {
        fuzz::Check(doc.message() == found.message(), "finding the quotes first refuses the same", doc.message(),
                    found.message());
        fuzz::Check(!doc.message().empty(), "a refusal says why");
        CheckPosition(input, doc.message());
        return;
    }
    fuzz::Check(runtime::FindNonUtf8(input) == std::string_view::npos, "what was accepted is UTF-8", "", input);
    const std::string dumped = cli::DocumentToJson(doc.value(), encoding);
    auto again = cli::DocumentFromJson(dumped, encoding);
    fuzz::Check(again.ok(), "a dump reads back", dumped, again.message());
    const auto first = document::BuildVariablesText(doc.value(), encoding);
    const auto second = document::BuildVariablesText(again.value(), encoding);
    const auto third = document::BuildVariablesText(found.value(), encoding);
    fuzz::Check(first.ok() == third.ok() && (!first || first.value() == third.value()),
                "finding the quotes first gives a document that writes the same file", first.message(),
                third.message());
    fuzz::Check(first.ok() == second.ok(), "the dump's document writes as the first does", first.message(),
                second.message());
    if (first)
        fuzz::Check(first.value() == second.value(), "the dump's document writes the same file", first.value(),
                    second.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckOne(input, TextEncoding::Windows1252);
    CheckOne(input, TextEncoding::Utf8);
    return 0;
}
