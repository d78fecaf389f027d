#include "cli/read_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "document/escaping.h"
#include "document/indexed_reader.h"
#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/parallel.h"
#include "runtime/text_file.h"

namespace cli {

using document::VariableDocument;

namespace {

constexpr size_t kContext = 24;

// Bytes of a text from `from` to a little past `offset`, quoted, in UTF-8;
// control bytes as \xNN so that the message stays on one line. `window` is
// the part of the text that starts at `base` and holds those bytes;
// `continues` says whether the text goes on past the window.
std::string Excerpt(std::string_view window, size_t base, bool continues, size_t from, size_t offset,
                    const char* atEnd) {
    const size_t end = base + window.size();
    const bool endsAtOffset = offset >= end && !continues;
    if (endsAtOffset && from >= offset) return atEnd;
    const size_t start = std::max(from, offset > kContext ? offset - kContext : 0);
    const size_t to = std::min(end, offset + kContext);
    std::string out = start > from ? "…'" : "'";
    for (const char c : window.substr(start - base, to - start)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += runtime::Windows1252ToUtf8(std::string_view(&c, 1));
        }
    }
    out += to < end || continues ? "'…" : "'";
    if (endsAtOffset) out += std::string(" puis ") + atEnd;
    return out;
}

std::string Excerpt(std::string_view text, size_t from, size_t offset, const char* atEnd) {
    return Excerpt(text, 0, false, from, offset, atEnd);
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

// Whether the texts of `part`, part of a line document::PairsInTurn holds
// from the start of a pair, are as the writer writes them in Windows-1252:
// each escaped as EscapeText escapes it, but the final "x" of a simple name
// that ends in "max", which is "%78".
bool WrittenPart(std::string_view part, bool lineEnds) {
    return document::WalkPairTexts(part, lineEnds, [](std::string_view text, bool name) {
        if (name && document::EndsInEscapedMax(text)) text.remove_suffix(document::kEscapedFinalX.size());
        return document::IsEscapedText(text);
    });
}

// Whether a line in Windows-1252 is the text the writer makes of the
// document read from it, found without the document for a line that is its
// own pairs (see document::PairsInTurn), parts of it on the threads at once;
// false for any other line, which the document then decides.
bool WrittenAsItReads(std::string_view line) {
    if (!document::PairsInTurn(line, document::TextEncoding::Windows1252)) return false;
    constexpr size_t kPart = size_t{1} << 20;
    // Parts of about kPart bytes, each from the start of a pair.
    const std::vector<size_t> starts = document::PartStarts(line, kPart);
    const size_t parts = starts.size() - 1;
    std::atomic<size_t> next{0};
    std::atomic<bool> written{true};
    runtime::RunInParallel(std::min(parts, runtime::WorkersFor(line.size())), [&](size_t) {
        for (size_t i;
             written.load(std::memory_order_relaxed) && (i = next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
            if (!WrittenPart(line.substr(starts[i], starts[i + 1] - starts[i]), starts[i + 1] == line.size())) {
                written.store(false, std::memory_order_relaxed);
            }
        }
    });
    return written.load();
}

}  // namespace

namespace {

runtime::Result<ReadBack> CheckReadBackKept(const std::string& fileName, VariableDocument& doc) {
    auto read = ReadFirstLineOf(fileName);
    if (!read) return read.status();
    const std::string_view line(read.value().data, read.value().size);
    if (WrittenAsItReads(line)) return ReadBack{true, line.size(), 0, {}};
    RUNTIME_TRY(document::ReadVariablesText(line, doc, document::TextEncoding::Windows1252));
    ReadBackComparer comparer(line);
    RUNTIME_TRY(document::WriteVariablesText(
        doc, [&](std::string_view piece) { return comparer.Take(piece); }, document::TextEncoding::Windows1252));
    return comparer.Finish(doc);
}

}  // namespace

std::string_view ReadBackComparer::Ahead(size_t n) {
    if (fd_ < 0) return line_.substr(compared_, n);
    if (compared_ < blockStart_ || compared_ >= blockStart_ + block_.size()) {
        constexpr size_t kBlock = size_t{1} << 20;
        block_.resize(std::min(kBlock, size_ - std::min(size_, compared_)));
        size_t got = 0;
        while (got < block_.size()) {
            const ssize_t r =
                ::pread(fd_, block_.data() + got, block_.size() - got, static_cast<off_t>(compared_ + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        block_.resize(got);
        blockStart_ = compared_;
        if (got < kBlock && compared_ + got < size_) size_ = compared_ + got;
    }
    return std::string_view(block_).substr(compared_ - blockStart_, n);
}

std::string ReadBackComparer::Whole() const {
    std::string line(size_, '\0');
    size_t got = 0;
    while (got < line.size()) {
        const ssize_t r = ::pread(fd_, line.data() + got, line.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    line.resize(got);
    return line;
}

bool ReadBackComparer::Take(std::string_view piece) {
    while (!differs_ && !piece.empty()) {
        const std::string_view at = Ahead(piece.size());
        const size_t common = at.size();
        if (common > 0 && std::memcmp(at.data(), piece.data(), common) == 0) {
            compared_ += common;
            piece.remove_prefix(common);
            continue;
        }
        const auto same = static_cast<size_t>(std::mismatch(at.begin(), at.end(), piece.begin()).first - at.begin());
        compared_ += same;
        differs_ = true;
        piece.remove_prefix(same);
    }
    if (!differs_) return true;
    const size_t wanted = kContext - after_.size();
    after_.append(piece.substr(0, wanted));
    continues_ = continues_ || piece.size() > wanted;
    return !continues_;
}

ReadBack ReadBackComparer::Finish(const VariableDocument& doc) const {
    ReadBack result;
    result.length = size_;
    result.identical = !differs_ && compared_ == size_;
    if (result.identical) return result;
    // A difference, which is rare: the line is had whole to describe it.
    const std::string owned = fd_ >= 0 ? Whole() : std::string();
    const std::string_view line = fd_ >= 0 ? std::string_view(owned) : line_;
    result.length = line.size();
    result.offset = compared_;
    // Both sides agree up to the offset, so the pair it falls in starts at
    // the same place in both. An "&" of the document's text at the offset
    // starts its next pair: that pair is what the file lacks or has otherwise.
    const std::string_view agreed = line.substr(0, result.offset);
    const bool writtenEnds = after_.empty();
    const auto pair =
        static_cast<size_t>(std::count(agreed.begin(), agreed.end(), '&')) + (!writtenEnds && after_[0] == '&');
    const size_t amp = agreed.rfind('&');
    const size_t pairStart = amp == std::string_view::npos ? 0 : amp + 1;
    const std::string where = !writtenEnds ? "dans " + PartOfPair(doc, pair) : "après la fin du texte du document";
    // The document's text around the offset: the agreed bytes before it,
    // then what was kept of the rest.
    const size_t windowStart = std::max(pairStart, result.offset > kContext ? result.offset - kContext : 0);
    const std::string written = std::string(agreed.substr(windowStart)) + after_;
    result.description =
        "Le fichier ne se relit pas à l'identique : premier écart à l'octet " + std::to_string(result.offset) + ", " +
        where + " (fichier : " + Excerpt(line, pairStart, result.offset, "fin de la ligne") +
        ", document : " + Excerpt(written, windowStart, continues_, pairStart, result.offset, "fin du texte") + ")";
    return result;
}

runtime::Result<runtime::LineBytes> ReadFirstLineOf(const std::string& fileName) {
    if (fileName != "-") return runtime::ReadFirstLineBytes(fileName);
    auto line = runtime::ReadFirstLineFrom(STDIN_FILENO);
    if (!line) return line.status();
    auto owned = std::make_shared<std::string>(std::move(line).value());
    return runtime::LineBytes{owned, owned->data(), owned->size()};
}

runtime::Result<ReadBack> CheckReadBack(const std::string& fileName, VariableDocument& doc) {
    // A regular file is read once into the document, its texts decoded in
    // the line itself, and read again for the comparison; anything else is
    // read once and kept as it is beside the texts.
    const int fd = fileName == "-" ? -1 : ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return CheckReadBackKept(fileName, doc);
    }
    if (fd < 0) return CheckReadBackKept(fileName, doc);
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{fd};
    auto read = ReadFirstLineOf(fileName);
    if (!read) return read.status();
    const size_t size = read.value().size;
    if (WrittenAsItReads(std::string_view(read.value().data, size))) return ReadBack{true, size, 0, {}};
    RUNTIME_TRY(document::ReadVariablesLine(std::move(read).value(), doc, document::TextEncoding::Windows1252));
    // The document's text is compared as it is written, never whole.
    ReadBackComparer comparer(fd, size);
    RUNTIME_TRY(document::WriteVariablesText(
        doc, [&](std::string_view piece) { return comparer.Take(piece); }, document::TextEncoding::Windows1252));
    return comparer.Finish(doc);
}

}  // namespace cli
