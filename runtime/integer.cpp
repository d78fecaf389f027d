/*
 * Reads a number digit by digit into 64 bits and tests it against its limit after each one, so the
 * sum cannot overflow however long the text is. Every failure returns one status, made at the
 * start from the whole text.
 */
#include "runtime/integer.h"

#include "runtime/messages.h"

namespace runtime {

Result<int32_t> StrToInt(std::string_view text) {
    const Status invalid = Status::Fail(InvalidIntegerMessage(text));
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return invalid;

    if (text[i] == '$') {
        ++i;
        if (i == text.size()) return invalid;
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return invalid;
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFu) return invalid;
        }
        // "$FFFFFFFF" gives -1.
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }

    bool negative = false;
    // A sign belongs to decimal only: "-$10" fails at the "$".
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return invalid;
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return invalid;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > limit) return invalid;
    }
    // Negated in 64 bits, as 2147483648 itself does not fit in int32_t.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

}  // namespace runtime
