// A JSON text read value by value, in the order its reader asks for them, so
// that a document of millions of texts never exists twice in memory.
//
// The whole text is read, by its length: a NUL byte is a byte like any other,
// and nothing but white space may follow the document. Texts must be UTF-8 in
// its shortest form, without encoded surrogates, and their \u escapes must pair
// surrogates. Every fault is "JSON mal formé à la ligne L, colonne C : <raison>",
// the line and column (from 1) being those of the character where the fault
// was seen, the column counted in characters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/large_text.h"
#include "runtime/status.h"

namespace cli {

class JsonReader {
public:
    enum class Kind { Object, Array, String, Number, Literal };

    struct Integer {
        bool integral = false;  // false: a fraction or an exponent
        int64_t value = 0;      // saturated at the ends of 64 bits
    };

    // Where the reader stands: a byte's position, and the line and column
    // (from 1, the column in characters) of the character there.
    struct Position {
        size_t at = 0;
        size_t line = 1;
        size_t column = 1;
    };

    explicit JsonReader(std::string_view text);
    // A reader that takes over at `origin`, a position an earlier reader of
    // the same text gave (Here): it never looks at the bytes before it, and
    // counts lines and columns from there.
    JsonReader(std::string_view text, Position origin);

    // The kind of the value that comes next; fails on anything that cannot
    // begin a value.
    runtime::Result<Kind> Peek();

    // An object: EnterObject takes its "{"; each NextKey gives the next key
    // (true), or takes the closing "}" (false). The key's value is read next.
    runtime::Status EnterObject();
    runtime::Result<bool> NextKey(std::string& key);

    // An array: EnterArray takes its "["; NextItem is true when a value
    // follows, false once it has taken the closing "]".
    runtime::Status EnterArray();
    runtime::Result<bool> NextItem();
    // The next byte is a text's opening quote: Peek would say String.
    bool AtQuote() const { return pos_ < text_.size() && text_[pos_] == '"'; }
    // NextItem for the common case, without its checks: true, the comma
    // taken, when a value was read before and a comma and a text's quote
    // come next; false, having taken nothing, otherwise.
    bool NextItemIsText() {
        if (pos_ + 1 >= text_.size() || text_[pos_] != ',' || text_[pos_ + 1] != '"' || first_.back()) return false;
        ++pos_;
        return true;
    }

    // The next value, which must be of that kind: a text in UTF-8, a number.
    runtime::Result<std::string> ReadString();
    // ReadString, the text appended to `out`. With `refused`, the text is
    // made Windows-1252 as DecodeStringAt says.
    runtime::Status AppendString(std::string& out, std::optional<char32_t>* refused = nullptr);
    runtime::Result<Integer> ReadNumber();

    // A text left for later: the value at the reader's position, which Peek
    // said is a text, is passed over up to its closing quote, undecoded; its
    // faults are seen only when it is decoded (DecodeStringAt). True when it
    // ends; a text that does not end runs to the end of the input, where the
    // next read fails.
    bool PassOverString() {
        pos_ = quotes_.empty() ? StringEnd(pos_ + 1, continuations_) : NextQuote(pos_ + 1);
        if (pos_ >= text_.size()) return false;
        ++pos_;  // the closing quote
        return true;
    }
    // After a text of a list passed over: the texts that follow it, each
    // after a lone comma, passed over too (PassOverString), at most `most`
    // of them and each with its first byte before `before`. Returns how
    // many; the reader then stands after the last one, or at the end when
    // it does not end.
    size_t PassOverTextsInRow(size_t most, size_t before) {
        size_t taken = 0;
        if (first_.back()) return 0;
        while (taken < most && pos_ + 2 < before && pos_ + 1 < text_.size() && text_[pos_] == ',' &&
               text_[pos_ + 1] == '"') {
            ++pos_;
            ++taken;
            if (!PassOverString()) break;
        }
        return taken;
    }
    // For the second pass, between two texts of a list the first pass read:
    // passes over the comma and the white space around it, and gives the
    // position of the next text's first byte.
    size_t NextTextAt() {
        SkipSpace();
        ++pos_;
        SkipSpace();
        return pos_ + 1;
    }
    // Where the reader stands between two values (at a text's opening quote,
    // say); its column is exact when the texts read before were UTF-8.
    Position Here() const;
    // Decodes the text whose first byte is at `at` into `out`, which has
    // room for the text as it is written and 16 bytes more, and moves `out`
    // past what it wrote; the reader then stands after its closing quote.
    // With `refused`, the text is made Windows-1252: a character the code
    // page lacks is left out, the first one kept in *refused, and the rest
    // of the text still read.
    runtime::Status DecodeStringAt(size_t at, char*& out, std::optional<char32_t>* refused = nullptr);

    // Nothing but white space is left.
    runtime::Status End();

    // The position of the next byte to read.
    size_t position() const { return pos_; }

    // Runs `read`, which reads with this reader, while the process's
    // threads find the quotes of the whole text that no backslash escapes,
    // in parts of `partBytes` (a multiple of 512) taken in turn, and count
    // the continuation bytes of UTF-8 before every 512 bytes. The reader
    // takes each part as it gets there, finding it itself when no thread
    // has taken it yet: PassOverString then hops from quote to quote
    // without reading the text, and Here counts the characters of a line
    // from those counts; every answer of the reader stays the same. For a
    // reader that starts at the text's beginning (the first constructor),
    // before its first read.
    void ReadFindingQuotes(size_t partBytes, const std::function<void()>& read);
    static constexpr size_t kQuotePart = size_t{256} << 10;

private:
    runtime::Status Malformed(size_t at, std::string_view reason) const;
    runtime::Status Unexpected(size_t at) const;
    void SkipSpace();
    // The bytes from `from` to the reader's position, read as text: the
    // continuation bytes of UTF-8 are not characters of their own.
    void CountCharacters(size_t from);
    runtime::Result<bool> NextInContainer(char close);
    size_t StringEnd(size_t from, size_t& continuations) const;
    // With ReadFindingQuotes: StringEnd, the first quote from `from` that no
    // backslash escapes, or the end; `from` follows a quote. Then the
    // continuation bytes before `at`.
    size_t NextQuote(size_t from) const {
        if (from >= text_.size()) return text_.size();
        size_t word = from / 64;
        if (from >= settledEnd_) SettleQuotes(from);
        uint64_t bits = quotes_[word] & (~uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++word == quotes_.size()) return text_.size();
            if (word * 64 >= settledEnd_) SettleQuotes(word * 64);
            bits = quotes_[word];
        }
        return word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    }
    size_t ContinuationsBefore(size_t at) const;
    // Makes the quotes and counts of the parts up to the one that holds
    // `at` final, in order: each part is found as if no backslash came
    // before it, and set right here once those before it are.
    void SettleQuotes(size_t at) const;
    // Finds part k, on whichever thread took it.
    void FindPart(size_t k) const;
    runtime::Status ReadStringInto(std::string& out, std::optional<char32_t>* refused = nullptr);
    // The text whose opening quote is at the reader's position, into `out`
    // (see DecodeStringAt).
    runtime::Status DecodeString(char*& out, std::optional<char32_t>* refused);
    runtime::Status ReadEscape(char*& out, std::optional<char32_t>* refused);
    runtime::Result<unsigned> ReadHex4(size_t at);

    std::string_view text_;
    size_t pos_ = 0;
    Position origin_;
    // For Here: the lines seen so far, where the current one starts, and
    // the continuation bytes of the texts read since the start and before
    // that line.
    size_t line_ = 1;
    size_t lineStart_ = 0;
    size_t continuations_ = 0;
    size_t continuationsBeforeLine_ = 0;
    // Per open container: no value taken yet.
    std::vector<bool> first_;
    // With ReadFindingQuotes: per 64 bytes, the quotes no backslash
    // escapes, a bit each; per 512 bytes, the continuation bytes before
    // them, and after the last the text's. Those of a part not yet settled
    // are as the part alone gives them: its counts are its blocks' own.
    mutable std::vector<uint64_t, runtime::LargeAllocator<uint64_t>> quotes_;
    mutable std::vector<size_t> continuationsBefore_;
    struct QuotePart {
        std::atomic<int> state{0};  // kFree, kTaken, then kFound
        size_t leading = 0;         // the backslashes it starts with
        bool escapes = false;       // its last byte escapes the next part's first
    };
    static constexpr int kFree = 0, kTaken = 1, kFound = 2;
    std::unique_ptr<QuotePart[]> parts_;
    size_t partCount_ = 0;
    size_t partBytes_ = 0;
    // The parts settled, the bytes they cover, whether the next one's first
    // byte is escaped, and the continuation bytes before it.
    mutable size_t settled_ = 0;
    mutable size_t settledEnd_ = 0;
    mutable bool escapedNext_ = false;
    mutable size_t continuationsSettled_ = 0;
};

}  // namespace cli
