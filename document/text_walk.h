// The collection rules, once, for every reader: the plain scan, the indexed
// reader and WalkVariablesLine run this walk over their own way of finding
// the separators, and differ only in what they do with each text.
//
// The line is a sequence of texts, each ended by "=" (a name), "&" or the end
// of the line (a value). A name ending in "max" is a collection header: its
// count follows up to the next "&", then its values, each the text after the
// next "=" up to the next "&"; what lies before that "=" is passed over. When
// the search for a value's "=" runs off the end, the values left stay empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/variable_document.h"
#include "document/written_form.h"
#include "runtime/integer.h"
#include "runtime/messages.h"
#include "runtime/status.h"

namespace document {

// Separators found with `Finder`, which has, for an offset `from`:
//   Next(from)          the first "=" or "&" at or after it, or the line's size;
//   NextAmpersand(from) the first "&", NextEquals(from) the first "=";
//   IsEquals(i)         whether separator i is "=".
// `Texts` takes each text, as written, in the order of the line:
//   Status Name(offset, length), Status Value(offset, length): simple texts;
//   Result<int> Header(offset, length): a collection named by the bytes
//     before "max", giving its slot (LastIndex 0 until its count is read);
//   Status Count(slot, n, offset, length): its count, -2147483647..1000,
//     and the count's text;
//   Status Item(slot, k, offset, length): value k;
//   void Ended(slot): the collection's last value is passed, however it
//     ended (a failure included).
template <class Finder, class Texts>
runtime::Status WalkTexts(std::string_view line, const Finder& find, Texts& texts) {
    const size_t n = line.size();
    const auto collection = [&](size_t nameStart, size_t nameLength, size_t at) -> runtime::Result<size_t> {
        auto created = texts.Header(nameStart, nameLength);
        if (!created) return created.status();
        const int slot = created.value();
        struct Ended {
            Texts& texts;
            int slot;
            ~Ended() { texts.Ended(slot); }
        } ended{texts, slot};
        size_t pos = find.NextAmpersand(at);
        auto count = runtime::StrToInt(line.substr(at, pos - at));
        if (!count) return count.status();
        const int32_t values = count.value();
        // Refused rather than overrun: a slot holds 1000 values, and the count
        // -2147483648 has no LastIndex.
        if (values > VariableDocument::MaxValues || values == INT32_MIN) {
            return runtime::Status::Fail(runtime::ValueCountMessage(values));
        }
        RUNTIME_TRY(texts.Count(slot, values, at, pos - at));
        for (int k = 1; k <= values; ++k) {
            const size_t eq = find.NextEquals(pos);
            if (eq == n) {
                pos = eq;
                break;
            }
            pos = find.NextAmpersand(eq + 1);
            RUNTIME_TRY(texts.Item(slot, k, eq + 1, pos - eq - 1));
        }
        return pos;
    };

    size_t tokenStart = 0;
    size_t i = find.Next(0);
    while (i < n) {
        const size_t length = i - tokenStart;
        const bool equals = find.IsEquals(i);
        if (equals && EndsHeaderName(line, i)) {
            auto end = collection(tokenStart, length - 3, i + 1);
            if (!end) return end.status();
            // The "&" the collection ended on is its own, not a value's end.
            tokenStart = std::min(end.value() + 1, n);
            i = find.Next(tokenStart);
            continue;
        }
        RUNTIME_TRY(equals ? texts.Name(tokenStart, length) : texts.Value(tokenStart, length));
        tokenStart = i + 1;
        i = find.Next(tokenStart);
    }
    // The end of a non-empty line ends a last value (empty after a "&" or a
    // collection).
    if (n > 0) RUNTIME_TRY(texts.Value(tokenStart, n - tokenStart));
    return {};
}

}  // namespace document
