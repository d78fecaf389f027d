// Whether a variables file reads back to its own bytes: read it as the
// editor opens it, write the document again in memory, compare with the
// file's first line.
#pragma once

#include <string>
#include <string_view>

#include "document/variable_document.h"
#include "runtime/status.h"
#include "runtime/text_file.h"

namespace cli {

struct ReadBack {
    bool identical = false;
    size_t length = 0;        // bytes of the first line
    size_t offset = 0;        // the first byte that differs
    std::string description;  // French: where, what the document holds there, both sides
};

// Compares the document's text, given piece by piece as the writer makes
// it, with the file's first line, without keeping the text: of what follows
// the first difference only the few bytes the description shows are kept.
class ReadBackComparer {
public:
    explicit ReadBackComparer(std::string_view line) : line_(line), size_(line.size()) {}
    // The first line, `size` bytes, as the regular file open as `fd` holds
    // it, read again a block at a time as the comparison goes: the line read
    // first can then hold the document's texts. A file that has grown
    // shorter meanwhile ends its line there.
    ReadBackComparer(int fd, size_t size) : size_(size), fd_(fd) {}
    // Takes the next piece; false once nothing more is needed.
    bool Take(std::string_view piece);
    // After the last piece: the verdict, described with the document's own
    // words for where the difference lies.
    ReadBack Finish(const document::VariableDocument& doc) const;

private:
    // The line's bytes from `compared_` on, at most `n` of them.
    std::string_view Ahead(size_t n);
    // The whole line, read again from the file when there is one.
    std::string Whole() const;

    std::string_view line_;
    size_t size_ = 0;
    int fd_ = -1;
    std::string block_;  // the file's bytes from blockStart_ on
    size_t blockStart_ = 0;
    size_t compared_ = 0;  // bytes of the document's text so far, while they agree
    bool differs_ = false;
    std::string after_;       // the document's text from the first difference on
    bool continues_ = false;  // and there is more of it than `after_`
};

// The first line of the named file, as the editor reads it; "-" is standard
// input, read as a pipe.
runtime::Result<runtime::LineBytes> ReadFirstLineOf(const std::string& fileName);

// Reads the named file ("-": standard input) once into `doc`, which must be
// empty, and compares; fails with the editor's own message when the file
// does not open or the document cannot be written. A line that is its own
// pairs (see document::PairsInTurn), written as the writer writes them, is
// identical without being read: `doc` then stays empty.
runtime::Result<ReadBack> CheckReadBack(const std::string& fileName, document::VariableDocument& doc);

}  // namespace cli
