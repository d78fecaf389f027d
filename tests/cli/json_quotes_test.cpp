// build's JSON reader with the quotes found first on the threads, in parts
// (JsonReader::ReadFindingQuotes), against the reader that passes over each text
// byte by byte: on seeded random documents of the dump's shape and on
// malformed variants of them, the same document or the very same refusal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/json_document.h"
#include "document/variables_file.h"

namespace {

using document::TextEncoding;

// Random JSON of the dump's shape, whose texts hold what makes a text's end
// hard to find: backslash runs of every length before quotes, escaped
// quotes, UTF-8 of every length, long texts that cross any part's end.
class JsonMaker {
public:
    explicit JsonMaker(uint32_t seed) : random_(seed) {}

    std::string Document() {
        std::string json = "{" + Space() + "\"collections\":" + Space() + "[";
        const int collections = Below(4);
        for (int c = 0; c < collections; ++c) {
            if (c > 0) json += "," + Space();
            json += "{\"name\":\"c" + std::to_string(c) + "\"," + Space() +
                    "\"lastIndex\":" + std::to_string(Below(30) - 1) + ",\"values\":" + Texts(Below(40));
            json += "}";
        }
        json += "]," + Space() + "\"simpleNames\":" + Texts(Below(30)) + "," + Space() +
                "\"simpleValues\":" + Texts(Below(30)) + Space() + "}" + Space();
        return json;
    }

    // `json` with one fault, or a few, of the kinds a reader must tell.
    std::string Malformed(std::string json) {
        const int faults = 1 + Below(3);
        for (int f = 0; f < faults && !json.empty(); ++f) {
            const size_t at = Below(static_cast<int>(json.size()) + 1);
            static const std::vector<std::string> inserted = {
                "\"",    "\\",      "\\\\\\", "\x01", "\n", "\x7F", "\x80", "\xC3", "\xFF",        "\xED\xA0\x80",
                "\\u12", "\\uD800", "\\x",    ",",    "]",  "}",    ":",    " x",   "\xEF\xBB\xBF"};
            switch (Below(5)) {
                case 0: json.insert(at, inserted[Below(static_cast<int>(inserted.size()))]); break;
                case 1: json.insert(at, std::string(1 + Below(600), '\\')); break;
                case 2: json.erase(std::min(at, json.size() - 1), 1); break;
                case 3: json.resize(at); break;
                default: json += Below(2) ? "x" : "\"";
            }
        }
        return json;
    }

private:
    int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    std::string Space() {
        static const std::vector<std::string> spaces = {"", "", "", " ", "\n", "\r\n\t "};
        return spaces[Below(static_cast<int>(spaces.size()))];
    }

    std::string Texts(int count) {
        std::string json = "[";
        for (int i = 0; i < count; ++i) {
            if (i > 0) json += Below(4) ? "," : "," + Space();
            json += "\"" + Text() + "\"";
        }
        return json + Space() + "]";
    }

    std::string Text() {
        std::string text;
        const int pieces = Below(8) == 0 ? 40 + Below(200) : Below(8);
        for (int p = 0; p < pieces; ++p) {
            switch (Below(9)) {
                case 0: text += std::string(2 * Below(300), '\\'); break;  // escaped backslashes
                case 1: text += std::string(2 * Below(40), '\\') + "\\\""; break;
                case 2: text += "\\r\\n"; break;
                // Windows-1252 lacks U+1F600: now and then a refusal.
                case 3: text += Below(60) ? "\xC3\xA9\xE2\x82\xAC" : "\xF0\x9F\x98\x80"; break;
                case 4: text += Below(60) ? "\\u00e9\\u20AC\\/" : "\\uD83D\\uDE00"; break;
                case 5: text += std::string(1 + Below(100), 'a' + static_cast<char>(Below(26))); break;
                case 6: text += "\xC2\xA0\xC5\x93"; break;
                case 7: text += ",\\\",\\\""; break;
                default: text += Below(2) ? "\\\"" : "x y";
            }
        }
        return text;
    }

    std::mt19937 random_;
};

// What the document writes, or the refusal.
std::string Outcome(const runtime::Result<document::VariableDocument>& doc, TextEncoding encoding) {
    if (!doc) return "refusal: " + doc.message();
    const auto file = document::BuildVariablesText(doc.value(), encoding);
    return file ? "file: " + file.value() : "unwritable: " + file.message();
}

void ExpectSameReading(const std::string& json, size_t& refused) {
    for (const TextEncoding encoding : {TextEncoding::Windows1252, TextEncoding::Utf8}) {
        const std::string plain = Outcome(cli::DocumentFromJson(json, encoding), encoding);
        refused += plain.rfind("refusal: ", 0) == 0;
        for (const size_t part : {size_t{512}, size_t{1024}, size_t{4096}}) {
            ASSERT_EQ(Outcome(cli::DocumentFromJsonFindingQuotes(json, encoding, part), encoding), plain)
                << "parts of " << part << " bytes, JSON: " << json;
        }
    }
}

TEST(JsonQuotes, RandomDocumentsReadTheSame) {
    JsonMaker maker(20270102);
    size_t refused = 0;
    for (int i = 0; i < 300; ++i) ExpectSameReading(maker.Document(), refused);
    // Some refuse all the same: a collection whose lastIndex its values
    // outnumber, say; most are read.
    EXPECT_LT(refused, 300u);
}

TEST(JsonQuotes, MalformedDocumentsAreRefusedTheSame) {
    JsonMaker maker(1789);
    size_t refused = 0;
    for (int i = 0; i < 1500; ++i) ExpectSameReading(maker.Malformed(maker.Document()), refused);
    EXPECT_GT(refused, 1500u);  // of 3000 readings, in two encodings
}

// Backslash runs of every length that end right before, at and after a
// part's end, before a quote and before a text's last quote.
TEST(JsonQuotes, BackslashRunsAtEveryPartEnd) {
    size_t refused = 0;
    for (size_t run = 0; run <= 1100; run += run < 70 ? 1 : 97) {
        for (const size_t end : {size_t{512}, size_t{1024}}) {
            for (int shift = -3; shift <= 3; ++shift) {
                const std::string head = "{\"simpleNames\":[\"";
                const size_t lead = end + static_cast<size_t>(shift + 8) - head.size() - run;
                if (lead > end) continue;
                const std::string text = std::string(lead, 'a') + std::string(run, '\\');
                ExpectSameReading(head + text + "\"],\"simpleValues\":[\"x\"]}", refused);
                ExpectSameReading(head + text + "\\\"\",\"\"],\"simpleValues\":[\"y\"]}", refused);
                ExpectSameReading(head + text, refused);
            }
        }
    }
}

}  // namespace
