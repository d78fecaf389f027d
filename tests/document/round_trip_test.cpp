// Writer then reader then writer: the file is a fixed point, and the document
// reads back as it was written.
#include <gtest/gtest.h>

#include <random>

#include "document/variables_file.h"
#include "document_testing.h"

namespace {

using document::VariableDocument;
using document::testing::Describe;

std::string RandomText(std::mt19937& rng, bool forCollectionName) {
    std::uniform_int_distribution<int> length(0, 12), byte(0, 255), pick(0, 9);
    static const char* pieces[] = {"max", "&", "=", "%", "+", "\r\n", "%41", "1", " ", "\xE9"};
    std::string s;
    for (int n = length(rng); n > 0; --n) {
        if (pick(rng) == 0) {
            s += pieces[pick(rng)];
        } else {
            s += static_cast<char>(byte(rng));
        }
    }
    if (forCollectionName) {
        // A collection name goes into the file raw: these would not read back.
        std::erase_if(s, [](char c) { return c == '&' || c == '=' || c == '\r' || c == '\x1A'; });
    }
    return s;
}

VariableDocument RandomDocument(std::mt19937& rng) {
    VariableDocument doc;
    std::uniform_int_distribution<int> count(0, 4), last(-3, 20);
    for (int c = count(rng); c > 0; --c) {
        const int slot = doc.CreateCollection(RandomText(rng, true)).value();
        const int lastIndex = last(rng);
        (void)doc.SetLastIndex(slot, lastIndex);
        for (int k = 1; k <= lastIndex + 1; ++k) (void)doc.SetValue(slot, k, RandomText(rng, false));
    }
    for (int s = count(rng); s > 0; --s) doc.AddSimpleVariable(RandomText(rng, false), RandomText(rng, false));
    return doc;
}

TEST(RoundTrip, GeneratedDocumentsReadBackAndTheFileIsAFixedPoint) {
    std::mt19937 rng(20261222);
    for (int i = 0; i < 2000; ++i) {
        const VariableDocument doc = RandomDocument(rng);
        const auto text = document::BuildVariablesText(doc, document::TextEncoding::Windows1252);
        ASSERT_TRUE(text.ok()) << text.message();

        VariableDocument read;
        const auto status = document::ReadVariablesText(text.value(), read, document::TextEncoding::Windows1252);
        ASSERT_TRUE(status.ok()) << status.message() << " in " << text.value();

        auto expected = Describe(doc);
        // A line that ends inside a collection leaves one value of no variable.
        if (expected.names.empty() && !expected.collections.empty()) expected.values.push_back("");
        ASSERT_EQ(Describe(read), expected) << text.value();
        ASSERT_EQ(document::BuildVariablesText(read, document::TextEncoding::Windows1252).value(), text.value());
    }
}

}  // namespace
