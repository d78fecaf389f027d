// The reader on arbitrary bytes, taken both as a line (CR, LF, 0x1A and NUL
// included) and as a file, whose first line ends at the first CR or 0x1A.
//
// Properties: no crash and no undefined behaviour; after every read the
// document keeps its invariants; a failure is one of the reader's own
// messages; opening a file is all or nothing; and whatever reads and then
// writes is a fixed point: the written text reads back to a document that
// writes the very same bytes; the fast reader reads what the plain one reads.
// The same holds for the UTF-8 form, whose reader lets only UTF-8 text into
// the document.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "document/variables_file.h"
#include "fuzz_check.h"
#include "runtime/codepage.h"
#include "runtime/messages.h"
#include "runtime/text_file.h"

namespace {

using document::TextEncoding;
using document::VariableDocument;

void CheckInvariants(const VariableDocument& doc) {
    fuzz::Check(doc.NextSlot() <= VariableDocument::MaxSlots, "NextSlot within the slot table");
    fuzz::Check(doc.CollectionCount() == static_cast<int>(doc.CollectionOrder().size()),
                "CollectionCount is the length of the collection order");
    std::set<int> seen;
    for (int p = 0; p < doc.CollectionCount(); ++p) {
        const int slot = doc.CollectionOrder()[static_cast<size_t>(p)];
        fuzz::Check(slot >= 0 && slot < doc.NextSlot(), "slot numbers below NextSlot");
        fuzz::Check(seen.insert(slot).second, "slot numbers unique in the collection order");
        fuzz::Check(doc.ChooserName(p) == doc.Slot(slot).Name, "chooser shows the slot's name");
    }
    for (int slot = 0; slot < doc.NextSlot(); ++slot) {
        const int32_t last = doc.Slot(slot).LastIndex;
        fuzz::Check(last < VariableDocument::MaxValues, "LastIndex within the limits");
    }
}

// Every text of the document is UTF-8.
void CheckUtf8(const VariableDocument& doc) {
    const auto utf8 = [](std::string_view text) { return runtime::FindNonUtf8(text) == std::string_view::npos; };
    for (const int slot : doc.CollectionOrder()) {
        const auto& c = doc.Slot(slot);
        fuzz::Check(utf8(c.Name), "the UTF-8 form reads only UTF-8 collection names", c.Name);
        for (int k = 1; k <= c.LastIndex + 1; ++k) {
            fuzz::Check(utf8(c.Value(k)), "the UTF-8 form reads only UTF-8 values", c.Value(k));
        }
    }
    for (const auto& text : doc.SimpleNames()) fuzz::Check(utf8(text), "the UTF-8 form reads only UTF-8 names", text);
    for (const auto& text : doc.SimpleValues()) fuzz::Check(utf8(text), "the UTF-8 form reads only UTF-8 values", text);
}

// The reader fails only with its own messages: a count or an escape that is
// not an integer, a count out of limits, too many collections; and in the
// UTF-8 form a text that is not UTF-8.
void CheckReadFailure(const std::string& message, TextEncoding encoding) {
    static const std::string notUtf8 = [] {
        const std::string m = runtime::NotUtf8Message("", 0);
        return m.substr(0, m.find("0x"));
    }();
    if (encoding == TextEncoding::Utf8 && message.find(notUtf8) != std::string::npos) return;
    static const std::string integerTail = runtime::InvalidIntegerMessage("").substr(1);
    static const std::string countHead = [] {
        const std::string m = runtime::ValueCountMessage(0);
        return m.substr(0, m.size() - 2);
    }();
    const bool known = message == runtime::TooManyCollectionsMessage() ||
                       (message.size() > countHead.size() && message.compare(0, countHead.size(), countHead) == 0) ||
                       (message.size() > integerTail.size() && message[0] == '\'' &&
                        message.compare(message.size() - integerTail.size(), integerTail.size(), integerTail) == 0);
    fuzz::Check(known, "the reader fails only with its own messages", "", message);
}

// The reader's walk, its texts unescaped, makes the document the reader
// reads from a line it reads in Windows-1252; it fails as the reader does
// for the collection rules.
class Rebuilt : public document::LineVisitor {
public:
    VariableDocument doc;
    void SimpleName(size_t, std::string_view written) override {
        doc.AppendSimpleName(document::UnescapeText(written).value());
    }
    void SimpleValue(size_t, std::string_view written) override {
        doc.AppendSimpleValue(document::UnescapeText(written).value());
    }
    void CollectionHeader(int position, std::string_view name, std::string_view, int32_t count) override {
        fuzz::Check(doc.CreateCollection(std::string(name)).value() == position, "collections are walked in order");
        fuzz::Check(doc.SetLastIndex(position, count - 1).ok(), "a walked count is one the document holds");
    }
    void CollectionValue(int position, int k, std::string_view written) override {
        fuzz::Check(doc.SetValue(position, k, document::UnescapeText(written).value()).ok(), "a walked value fits");
    }
};
void CheckWalk(std::string_view line, const runtime::Status& read, const VariableDocument& doc) {
    if (!read) {
        // The walk decodes nothing: it fails only where the rules do.
        document::LineVisitor nothing;
        if (document::WalkVariablesLine(line, nothing)) {
            fuzz::Check(!document::UnescapeText(line).ok(), "the walk fails where the reader fails");
        }
        return;
    }
    Rebuilt rebuilt;
    const runtime::Status walked = document::WalkVariablesLine(line, rebuilt);
    fuzz::Check(walked.ok(), "the walk walks a line the reader reads", "", walked.message());
    fuzz::Check(rebuilt.doc == doc, "the walk's texts are the document's");
}

// Reads `line` into `doc`; on success checks the write/read fixed point.
bool ReadAndRewrite(std::string_view line, VariableDocument& doc, TextEncoding encoding = TextEncoding::Windows1252) {
    const runtime::Status read = document::ReadVariablesText(line, doc, encoding);
    CheckInvariants(doc);
    if (encoding == TextEncoding::Windows1252) CheckWalk(line, read, doc);
    {
        // The fast path reads what the plain reader reads, up to a fault, in
        // either form.
        VariableDocument plain;
        const runtime::Status plainRead = document::ReadVariablesTextPlain(line, plain, encoding);
        fuzz::Check(read.message() == plainRead.message(), "the fast reader fails as the plain one",
                    plainRead.message(), read.message());
        fuzz::Check(doc == plain, "the fast reader reads what the plain one reads");
    }
    if (!read) {
        CheckReadFailure(read.message(), encoding);
        return false;
    }
    if (encoding == TextEncoding::Utf8) CheckUtf8(doc);
    const auto written = document::BuildVariablesText(doc, encoding);
    if (!written) {
        // Only a simple name without a value can stop the writer.
        fuzz::Check(doc.SimpleNames().size() > doc.SimpleValues().size(), "the writer fails only on a missing value",
                    "", written.message());
        fuzz::Check(written.message() == runtime::ListIndexMessage(static_cast<int64_t>(doc.SimpleValues().size())),
                    "the writer names the first name without a value", "", written.message());
        return true;
    }
    VariableDocument again;
    const runtime::Status reread = document::ReadVariablesText(written.value(), again, encoding);
    fuzz::Check(reread.ok(), "what the writer wrote reads back", written.value(), reread.message());
    CheckInvariants(again);
    const auto rewritten = document::BuildVariablesText(again, encoding);
    fuzz::Check(rewritten.ok(), "what was read back writes again", written.value(), rewritten.message());
    fuzz::Check(rewritten.value() == written.value(), "write after read is a fixed point", written.value(),
                rewritten.value());
    return true;
}

// A document that is there before an open, which a failed open must leave.
VariableDocument Earlier() {
    VariableDocument doc;
    doc.AddSimpleVariable("titre", "Bonjour \xE0 tous");
    const auto slot = doc.CreateCollection("fruits");
    (void)doc.SetValue(slot.value(), 1, "pomme");
    (void)doc.SetLastIndex(slot.value(), 0);
    return doc;
}

// The bytes as a file: an in-memory one, opened again by name through /proc
// like any file the user picks. `read` and `direct` are what the bytes gave
// when read as a line.
void CheckAsFile(std::string_view bytes, bool read, const VariableDocument& direct) {
    static const int fd = ::memfd_create("fuzz.flv", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    fuzz::Check(fd >= 0, "memory file created");
    fuzz::Check(::ftruncate(fd, 0) == 0, "memory file truncated");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        fuzz::Check(n > 0, "memory file written");
        done += static_cast<size_t>(n);
    }

    // The first line: up to the first CR or 0x1A.
    const std::string_view line = bytes.substr(0, bytes.find_first_of(std::string_view("\r\x1A", 2)));
    const auto first = runtime::ReadFirstLine(path);
    fuzz::Check(first.ok(), "the file's first line reads", "", first.message());
    fuzz::Check(first.value() == line, "the first line ends at the first CR or 0x1A", line, first.value());

    VariableDocument cut;
    if (line.size() < bytes.size()) {
        read = ReadAndRewrite(line, cut);
    }
    const VariableDocument& expected = line.size() < bytes.size() ? cut : direct;

    VariableDocument doc = Earlier();
    const runtime::Status opened = document::OpenVariablesFile(doc, path, document::TextEncoding::Windows1252);
    fuzz::Check(opened.ok() == read, "opening reads as the line reads", "", opened.message());
    if (opened) {
        fuzz::Check(doc == expected, "an open gives the document the line reads to");
    } else {
        fuzz::Check(doc == Earlier(), "a failed open leaves the document as it was");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    VariableDocument doc;
    const bool read = ReadAndRewrite(bytes, doc);
    CheckAsFile(bytes, read, doc);
    VariableDocument utf8;
    (void)ReadAndRewrite(bytes, utf8, TextEncoding::Utf8);
    return 0;
}
