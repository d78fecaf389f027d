#include "cli/read_back.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "document/variables_file.h"
#include "runtime/codepage.h"
#include "runtime/text_file.h"

namespace cli {

using document::VariableDocument;

namespace {

constexpr size_t kContext = 24;

// File text from `from` to a little past `offset`, quoted, in UTF-8; control
// bytes as \xNN so that the message stays on one line.
std::string Excerpt(std::string_view text, size_t from, size_t offset, const char* atEnd) {
    if (offset >= text.size() && from >= offset) return atEnd;
    const size_t start = std::max(from, offset > kContext ? offset - kContext : 0);
    const size_t to = std::min(text.size(), offset + kContext);
    std::string out = start > from ? "…'" : "'";
    for (const char c : text.substr(start, to - start)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += runtime::Windows1252ToUtf8(std::string_view(&c, 1));
        }
    }
    out += to < text.size() ? "'…" : "'";
    if (offset >= text.size()) out += std::string(" puis ") + atEnd;
    return out;
}

std::string Quoted(std::string_view text) { return Excerpt(text, 0, 0, "''"); }

// What the document writes as pair `pair` (counting from 0) of its text: the
// pairs are the collections in order, each a header and its items, then the
// simple variables. "&" separates pairs and nothing else, since texts are
// escaped and a collection name read from a file holds no "&".
std::string PartOfPair(const VariableDocument& doc, size_t pair) {
    for (const int slot : doc.CollectionOrder()) {
        const document::col& c = doc.Slot(slot);
        const size_t items = c.LastIndex < 0 ? 0 : static_cast<size_t>(c.LastIndex) + 1;
        if (pair == 0) return "l'en-tête de la collection " + Quoted(c.Name);
        if (pair <= items) return "la valeur " + std::to_string(pair) + " de la collection " + Quoted(c.Name);
        pair -= items + 1;
    }
    if (pair < doc.SimpleNames().size()) {
        return "la variable simple n°" + std::to_string(pair + 1) + " " + Quoted(doc.SimpleNames()[pair]);
    }
    return "la fin du texte";
}

}  // namespace

ReadBack CompareReadBack(const VariableDocument& doc, std::string_view line, std::string_view written) {
    ReadBack result;
    result.length = line.size();
    result.identical = line == written;
    if (result.identical) return result;
    const auto [inLine, inWritten] = std::mismatch(line.begin(), line.end(), written.begin(), written.end());
    result.offset = static_cast<size_t>(inLine - line.begin());
    // An "&" of the document's text at the offset starts its next pair: that
    // pair is what the file lacks or has otherwise.
    const auto pair = static_cast<size_t>(
        std::count(written.begin(), inWritten == written.end() ? inWritten : inWritten + 1, '&'));
    // Both sides agree up to the offset, so the pair it falls in starts at
    // the same place in both.
    const size_t amp = written.substr(0, result.offset).rfind('&');
    const size_t pairStart = amp == std::string_view::npos ? 0 : amp + 1;
    const std::string where = result.offset < written.size()
                                  ? "dans " + PartOfPair(doc, pair)
                                  : "après la fin du texte du document";
    result.description = "Le fichier ne se relit pas à l'identique : premier écart à l'octet " +
                         std::to_string(result.offset) + ", " + where +
                         " (fichier : " + Excerpt(line, pairStart, result.offset, "fin de la ligne") +
                         ", document : " + Excerpt(written, pairStart, result.offset, "fin du texte") + ")";
    return result;
}

runtime::Result<std::string> ReadFirstLineOf(const std::string& fileName) {
    if (fileName == "-") return runtime::ReadFirstLineFrom(STDIN_FILENO);
    return runtime::ReadFirstLine(fileName);
}

runtime::Result<ReadBack> CheckReadBack(const std::string& fileName) {
    auto line = ReadFirstLineOf(fileName);
    if (!line) return line.status();
    VariableDocument doc;
    RUNTIME_TRY(document::ReadVariablesText(line.value(), doc));
    auto written = document::BuildVariablesText(doc);
    if (!written) return written.status();
    return CompareReadBack(doc, line.value(), written.value());
}

}  // namespace cli
