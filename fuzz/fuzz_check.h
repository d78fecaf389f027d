// What a fuzz target does when a property fails: print what was expected and
// what came, then abort, which libFuzzer reports as a crash and saves the
// input for replay.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The bytes of a text, printable ones as they are and the others as \xNN.
inline std::string Shown(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const char* what, std::string_view expected, std::string_view got) {
    std::fprintf(stderr, "\n*** %s\n    expected: \"%s\"\n    got:      \"%s\"\n", what, Shown(expected).c_str(),
                 Shown(got).c_str());
    std::abort();
}

inline void Check(bool holds, const char* what, std::string_view expected = {}, std::string_view got = {}) {
    if (!holds) Fail(what, expected, got);
}

}  // namespace fuzz
