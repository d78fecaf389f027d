// check and dump of a line that is its own pairs, read without a document,
// against the document's own path: the same verdict, the same JSON.
#include <gtest/gtest.h>

#include <string>

#include "cli/json_document.h"
#include "cli/read_back.h"
#include "cli_runner.h"
#include "document/indexed_reader.h"
#include "document/variables_file.h"

namespace {

using cli::testing::TempFolder;
using cli::testing::WriteFile;
using document::TextEncoding;
using document::VariableDocument;

// Lines in the rule, as the writer writes them or not: escapes in lower
// case, of kept bytes, raw bytes it escapes, the "%78" of a name ending in
// "max" (and where it is not that), JSON's own escapes, long lines.
std::vector<std::string> Lines() {
    std::string many = "a=b", manyWritten = "n0=%E9";
    // Several parts of the line, each on a thread of its own.
    for (int i = 0; i < 700000; ++i) {
        many += "&a=b";
        manyWritten += "&n" + std::to_string(i % 9) + "=v%20" + std::to_string(i);
    }
    return {"a=b",
            "a=b&c=d&a=b",
            "=&=",
            "a=&=b",
            "n=%E9t%E9",
            "n=%e9",
            "n=%41",
            "n%41me=v",
            "ma%78=1",
            "ma%78=1&b=ma%78",
            "%78=1",
            "m%61%78=1",
            "xma%78=1&y=2",
            "xmax%3D=1",
            "a+b=c d",
            "n=%2B",
            "n=%20",
            "%26=%3D",
            "n=\xE9",
            "n=\xC3\xA9",
            "n=%C3%A9",
            "n=%00%0A%22%5C%7F",
            "n=\x01\"\\",
            "n=\x81\x9D",
            "\xEF\xBB\xBFn=v",
            "_level0.a=b",
            many,
            manyWritten,
            many + "&z=%zz",
            "a=b&c"};
}

TEST(Pairs, CheckGivesTheDocumentsVerdict) {
    const TempFolder folder;
    for (const std::string& line : Lines()) {
        const std::string shown = line.substr(0, 60);
        // The document's path: the text the writer makes of the line's document.
        VariableDocument read;
        const runtime::Status readStatus = document::ReadVariablesText(line, read, TextEncoding::Windows1252);
        WriteFile(folder / "line.flv", line);
        VariableDocument doc;
        const auto checked = cli::CheckReadBack((folder / "line.flv").string(), doc);
        if (!readStatus) {
            ASSERT_FALSE(checked.ok()) << shown;
            EXPECT_EQ(checked.status().message(), readStatus.message()) << shown;
            continue;
        }
        std::string written;
        ASSERT_TRUE(document::WriteVariablesText(
                        read,
                        [&](std::string_view piece) {
                            written += piece;
                            return true;
                        },
                        TextEncoding::Windows1252)
                        .ok());
        ASSERT_TRUE(checked.ok()) << shown;
        EXPECT_EQ(checked.value().identical, written == line) << shown;
        EXPECT_EQ(checked.value().length, line.size()) << shown;
    }
}

TEST(Pairs, DumpWritesTheDocumentsJson) {
    for (const std::string& line : Lines()) {
        for (const TextEncoding encoding : {TextEncoding::Windows1252, TextEncoding::Utf8}) {
            const std::string shown = line.substr(0, 60) + (encoding == TextEncoding::Utf8 ? " (UTF-8)" : "");
            if (!document::PairsInTurn(line, encoding)) continue;
            VariableDocument doc;
            ASSERT_TRUE(document::ReadVariablesText(line, doc, encoding).ok()) << shown;
            std::string json;
            EXPECT_TRUE(cli::WritePairsJson(
                line,
                [&](std::string_view piece) {
                    json += piece;
                    return true;
                },
                encoding));
            EXPECT_EQ(json, cli::DocumentToJson(doc, encoding)) << shown;
        }
    }
}

}  // namespace
