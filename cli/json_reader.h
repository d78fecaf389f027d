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

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"

namespace cli {

class JsonReader {
public:
    enum class Kind { Object, Array, String, Number, Literal };

    struct Integer {
        bool integral = false;  // false: a fraction or an exponent
        int64_t value = 0;      // saturated at the ends of 64 bits
    };

    explicit JsonReader(std::string_view text);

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

    // The next value, which must be of that kind: a text in UTF-8, a number.
    runtime::Result<std::string> ReadString();
    // ReadString, the text appended to `out`.
    runtime::Status AppendString(std::string& out);
    runtime::Result<Integer> ReadNumber();

    // Nothing but white space is left.
    runtime::Status End();

private:
    runtime::Status Malformed(size_t at, std::string_view reason) const;
    runtime::Status Unexpected(size_t at) const;
    void SkipSpace();
    runtime::Result<bool> NextInContainer(char close);
    runtime::Status ReadStringInto(std::string& out);
    runtime::Status ReadEscape(std::string& out);
    runtime::Result<unsigned> ReadHex4(size_t at);

    std::string_view text_;
    size_t pos_ = 0;
    // Per open container: no value taken yet.
    std::vector<bool> first_;
};

}  // namespace cli
