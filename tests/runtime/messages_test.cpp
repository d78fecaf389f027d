// How messages quote a text, and the lossy reading of UTF-8 that players do.
#include <gtest/gtest.h>

#include <string>

#include "runtime/codepage.h"
#include "runtime/messages.h"

namespace {

TEST(QuotedText, ShowsWhatATerminalWouldActOnOrHideAsEscapes) {
    const struct {
        std::string bytes;
        size_t limit;
        std::string quoted;
    } rows[] = {
        {"titre", std::string::npos, "titre"},
        {"Bonjour à tous 😀", std::string::npos, "Bonjour à tous 😀"},
        {"a\r\nb\t", std::string::npos, "a%0D%0Ab%09"},
        {std::string("a\0b", 3), std::string::npos, "a%00b"},
        {"\x7F", std::string::npos, "%7F"},
        {"\xC2\x9B"
         "2J",
         std::string::npos, "%C2%9B2J"},
        {"\xEF\xBB\xBFtitre", std::string::npos, "%EF%BB%BFtitre"},
        {"\xFF\xE9t\xE9", std::string::npos, "%FF%E9t%E9"},
        {"\xC3", std::string::npos, "%C3"},
        {"abcdef", 3, "abc…"},
        {"àéîõü", 2, "àé…"},
        {"abc", 3, "abc"},
    };
    for (const auto& row : rows) EXPECT_EQ(runtime::QuotedText(row.bytes, row.limit), row.quoted) << row.quoted;
}

TEST(AppendUtf8Lossy, ReplacesEachLongestStartOfASequenceWithOneReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        std::string read;
    } rows[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf" + r},
        {"\xE9t\xE9", r + "t" + r},
        // A start that could still have become a character is one U+FFFD.
        {"\xE2\x82"
         "x",
         r + "x"},
        {"\xF0\x9F\x98", r},
        // A second byte out of the lead's range ends the start at the lead.
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xC0\xAF", r + r},
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
        {"\x80\xBF", r + r},
    };
    for (const auto& row : rows) {
        std::string out;
        runtime::AppendUtf8Lossy(out, row.bytes);
        EXPECT_EQ(out, row.read) << runtime::QuotedText(row.bytes);
    }
}

}  // namespace
