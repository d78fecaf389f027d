// The reader's fast path: an index of the line's separators, one bit per
// byte found by vector code (and threads on a long line), then the collection
// rules as a serial walk over that index while other threads decode the
// texts where they lie. A line without any collection header reads in parts
// at once, and so does one of pairs "name=value" in turn, its collections
// settled first from the headers the index found. It reads exactly what ReadVariablesTextPlain reads, in either
// form; a line with an escape the index cannot vouch for, or in UTF-8 with a
// text that is not, goes to that reference instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "document/escaping.h"
#include "document/variable_document.h"
#include "runtime/large_text.h"
#include "runtime/status.h"

namespace document {

struct LineIndex {
    // Bit i of word i / 64: byte i is "&", or "=". Large (a bit a byte of
    // the line): each thread that indexes a part fills its own words.
    using Bits = std::vector<uint64_t, runtime::LargeAllocator<uint64_t>>;
    Bits ampersands;
    Bits equals;
    size_t ampersandCount = 0;
    size_t equalsCount = 0;
    // Some "=" follows "max": the line may hold a collection header. A line
    // without one is simple variables only, whose texts take their place by
    // the separator that ends them, so that its parts read on their own.
    bool headers = false;
    // Where each such "=" is, in order, when there are few enough to be
    // kept (allHeaderEnds): the line's collections can then be settled
    // without walking every text.
    std::vector<size_t> headerEnds;
    bool allHeaderEnds = true;
    // Every "%" is followed by two hexadecimal digits: decoding cannot fail
    // and no escape reaches past its text.
    bool regular = true;
};

LineIndex IndexLine(std::string_view line);
// The same a byte at a time, on one thread: the reference.
LineIndex IndexLinePlain(std::string_view line);

// Reads a regular line into the empty `doc`. Texts are decoded from `line`
// to the same offsets of `decoded`, which may be the line's own bytes and
// which `owner` keeps alive for the document. On failure `doc` holds what
// was read up to the fault, as the reference's would. The index is the
// reader's own: a line without collection headers gives its bitmaps' memory
// back as it reads, so that the lists it fills take its place.
runtime::Status ReadIndexedLine(std::string_view line, LineIndex index, char* decoded,
                                std::shared_ptr<const void> owner, VariableDocument& doc, TextEncoding encoding);
// Whether every text of a regular line, unescaped, is UTF-8: each part
// between two separators is checked, so a line that holds a part the reader
// passes over that is not UTF-8 fails too (the plain reader then decides).
bool TextsAreUtf8(std::string_view line, const LineIndex& index);

// Whether `line` is its own document: no collection header, every "%"
// followed by two hexadecimal digits, and its separators "=" and "&" in turn
// from an "=" to an "=", so that it is pairs "name=value" one after the
// other, the last value running to the end of the line (a line without "=",
// with a pair without one or with one "=" too many is not). In UTF-8 every
// text, unescaped, is UTF-8 too. Such a line the reader (any of them) cannot
// fail on, in `encoding`, and the document it reads holds simple variables
// only: simple name and value n are the texts of the line's pair n, their
// escapes decoded. Any other line takes the reader's own way.
bool PairsInTurn(std::string_view line, TextEncoding encoding);
// Where the parts of `line` start, each about `part` bytes from the one
// before, just after an "&" (a pair's start when PairsInTurn holds), the
// first at 0; the line's size ends the last.
std::vector<size_t> PartStarts(std::string_view line, size_t part);

}  // namespace document
