// The movie's reading (what a movie lists after loadVariables) on arbitrary
// bytes, in every SWF version that reads files differently.
//
// Properties: names and values are UTF-8; no name is empty, the clip's, or
// listed twice as the version tells names apart; and the listed variables,
// written back as a file of escaped pairs (the first made first), read back
// as the same list in that version.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "document/movie_reading.h"
#include "fuzz_check.h"
#include "runtime/codepage.h"
#include "runtime/letter_case.h"

namespace {

std::string EscapedAll(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The cursor gives the model's pairs.
    document::MoviePairCursor pair(bytes);
    document::ForEachMoviePair(bytes, [&](std::string_view written, std::string_view name, std::string_view value,
                                          bool hasEquals) {
        fuzz::Check(pair.Next(), "the cursor has each pair");
        fuzz::Check(pair.written() == written && pair.offset() == static_cast<size_t>(written.data() - bytes.data()),
                    "the cursor's pair is the model's", "", written);
        fuzz::Check(pair.value() == value && pair.name() == name && pair.hasEquals() == hasEquals,
                    "the cursor decodes as the model", "", written);
        fuzz::Check(!document::ClipOwnsName(name, 5) || document::MayBeClipName(name), "a clip name may be one", "",
                    name);
    });
    fuzz::Check(!pair.Next(), "the cursor has no pair more");
    for (const int version : document::kMovieVersions) {
        const auto listed = document::MovieReading(bytes, version);
        std::set<std::string> keys;
        std::string again;
        for (auto v = listed.rbegin(); v != listed.rend(); ++v) {
            fuzz::Check(runtime::FindNonUtf8(v->name) == std::string_view::npos, "a name is UTF-8", "", v->name);
            fuzz::Check(runtime::FindNonUtf8(v->value) == std::string_view::npos, "a value is UTF-8", "", v->value);
            fuzz::Check(!v->name.empty(), "no empty name");
            fuzz::Check(!document::ClipOwnsName(v->name, version), "no name of the clip's", "", v->name);
            const std::string key = document::NamesWithoutCase(version) ? runtime::SimpleLowercase(v->name) : v->name;
            fuzz::Check(keys.insert(key).second, "each name listed once", "", v->name);
            if (!again.empty()) again += '&';
            again += EscapedAll(v->name) + "=" + EscapedAll(v->value);
        }
        // A file of escapes is ASCII: SWF 5 reads it as every version does,
        // unless it is empty.
        fuzz::Check(document::MovieReading(again, version) == listed, "the listed variables read back alike", again);
    }
    return 0;
}
