// runtime::StrToInt on arbitrary text, against a reference written from the
// rule by another route (significant digits counted, then std::from_chars):
// optional leading spaces, then either an optional "+" or "-" and decimal
// digits within -2147483648..2147483647, or "$" and hexadecimal digits of
// either case fitting in 32 bits (leading zeros allowed, above 7FFFFFFF
// negative); nothing after. A refused text fails with the invalid-integer
// message naming the whole text.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "runtime/integer.h"
#include "runtime/messages.h"

namespace {

bool AllOf(std::string_view digits, std::string_view allowed) {
    return !digits.empty() && digits.find_first_not_of(allowed) == std::string_view::npos;
}

std::string_view Significant(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

std::optional<int32_t> Reference(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);

    if (text[0] == '$') {
        const std::string_view digits = text.substr(1);
        if (!AllOf(digits, "0123456789abcdefABCDEF")) return std::nullopt;
        const std::string_view sig = Significant(digits);
        if (sig.size() > 8) return std::nullopt;
        uint32_t value = 0;
        std::from_chars(sig.data(), sig.data() + sig.size(), value, 16);
        return static_cast<int32_t>(value);
    }

    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
    if (!AllOf(text, "0123456789")) return std::nullopt;
    const std::string_view sig = Significant(text);
    if (sig.size() > 10) return std::nullopt;
    int64_t value = 0;
    std::from_chars(sig.data(), sig.data() + sig.size(), value);
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto got = runtime::StrToInt(text);
    const auto want = Reference(text);
    if (!want) {
        fuzz::Check(!got.ok(), "refused by the rule", text, got.ok() ? std::to_string(got.value()) : "");
        fuzz::Check(got.message() == runtime::InvalidIntegerMessage(text), "refused with the invalid-integer message",
                    runtime::InvalidIntegerMessage(text), got.message());
        return 0;
    }
    fuzz::Check(got.ok(), "accepted by the rule", std::to_string(*want), got.message());
    fuzz::Check(got.value() == *want, "the rule's value", std::to_string(*want), std::to_string(got.value()));
    return 0;
}
