/*
 * Pins down which texts runtime::StrToInt reads as a 32-bit integer, and the exact French message
 * it gives for the others. Failures are checked through the returned result's ok() and message().
 */
#include "runtime/integer.h"

#include <gtest/gtest.h>

namespace {

struct Valid {
    const char* text;
    int32_t value;
};

TEST(StrToInt, AcceptsTheCountForms) {
    // Hex digits after $ give a 32-bit pattern, so $FFFFFFFF is -1, while decimal 2147483648 is
    // refused as past INT32_MAX.
    const Valid cases[] = {
        {"0", 0},
        {"2", 2},
        {" 2", 2},
        {"   +2", 2},
        {"-7", -7},
        {"0007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$A", 10},
        {"$a", 10},
        {" $ff", 255},
        {"$000000000A", 10},
        {"$7FFFFFFF", INT32_MAX},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
    };
    for (const auto& c : cases) {
        const auto r = runtime::StrToInt(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
        EXPECT_EQ(r.value(), c.value) << c.text;
    }
}

TEST(StrToInt, RefusesEverythingElseWithTheText) {
    for (const char* text : {"", " ", "2 ", "abc", "+", "-", "$", "$G", "1.5", "+-1", "-$A", "$-A", "2147483648",
                             "-2147483649", "$100000000", "0x1A", "\t1", "1e3"}) {
        const auto r = runtime::StrToInt(text);
        ASSERT_FALSE(r.ok()) << '"' << text << '"';
        EXPECT_EQ(r.message(), std::string("'") + text + "' n'est pas une valeur entière correcte");
    }
}

TEST(StrToInt, MessageShowsWindows1252TextAsUtf8) {
    // Byte E9 is é in Windows-1252 but C3 A9 in UTF-8, so the message cannot just copy the input
    // bytes.
    EXPECT_EQ(runtime::StrToInt("\xE9t\xE9").message(), "'été' n'est pas une valeur entière correcte");
}

}  // namespace
