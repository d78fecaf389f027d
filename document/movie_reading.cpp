/*
 * Turns text of pairs "name=value" into variables in two ways: as a movie reads it, and as a
 * document's own reader does. For a movie, the file's bytes become text by version, the text is
 * cut at "&", names and values are unescaped leniently, and the names a clip owns are dropped
 * while repeated ones merge. For a document, variables are numbered, collections first and then
 * the simple ones, so that a caller can visit a range of numbers. The same numbering serves a
 * filled document and a LineVariables, which finds the variables in the line itself and must be
 * made by Of, since its walk relies on what Of checked. Both whole lists come out reversed, the
 * last variable first.
 */
#include "document/movie_reading.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "document/indexed_reader.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/letter_case.h"

namespace document {

// Name, first version in which the clip owns it, and whether case is ignored even in versions that
// otherwise tell names apart by case. Names must be ASCII, not empty and shorter than 32 bytes:
// MayBeClipName indexes its tables by their length and first letter, and Owns folds them as ASCII.
const ClipName kClipNames[32] = {
    {"_x", 5, true},
    {"_y", 5, true},
    {"_xscale", 5, true},
    {"_yscale", 5, true},
    {"_currentframe", 5, true},
    {"_totalframes", 5, true},
    {"_alpha", 5, true},
    {"_visible", 5, true},
    {"_width", 5, true},
    {"_height", 5, true},
    {"_rotation", 5, true},
    {"_target", 5, true},
    {"_framesloaded", 5, true},
    {"_name", 5, true},
    {"_droptarget", 5, true},
    {"_url", 5, true},
    {"_highquality", 5, true},
    {"_focusrect", 5, true},
    {"_soundbuftime", 5, true},
    {"_quality", 5, true},
    {"_xmouse", 5, true},
    {"_ymouse", 5, true},
    {"__proto__", 5, false},
    {"_lockroot", 5, false},
    {"tabIndex", 6, false},
    {"blendMode", 8, false},
    {"cacheAsBitmap", 8, false},
    {"filters", 8, false},
    {"opaqueBackground", 8, false},
    {"scale9Grid", 8, false},
    {"scrollRect", 8, false},
    {"transform", 8, false},
};

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A UTF-16 text after its mark, as UTF-8: a half of a surrogate pair alone
// is U+FFFD, and so is an odd last byte (one U+FFFD at the end for both).
std::string Utf16ToUtf8Lossy(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    char32_t lead = 0;  // a high surrogate waiting for its low one
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        const char32_t unit = bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
        if (lead != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // The halves D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                runtime::AppendUtf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                lead = 0;
                continue;
            }
            // The waiting half had no partner, but the current unit is still to be read below:
            // D83D 0041 gives U+FFFD and then "A", and a second high surrogate starts a new wait.
            runtime::AppendUtf8(out, kReplacement);
            lead = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            runtime::AppendUtf8(out, kReplacement);
        } else {
            runtime::AppendUtf8(out, unit);
        }
    }
    if (lead != 0 || i < bytes.size()) runtime::AppendUtf8(out, kReplacement);
    return out;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // With both ends given, texts of different lengths are unequal and neither is read past its
    // end. Bytes outside A to Z must match exactly.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

void MovieBytesInto(std::string_view written, std::string& bytes) {
    // Room enough from the start, since a written byte gives at most one byte; the unused tail is
    // cut off at the end.
    bytes.resize(written.size());
    size_t n = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        int byte;
        // An escape needs two bytes after its "%", and one that does not decode stays as written:
        // "a%41+%4" gives "aA %4". Decoded bytes are not looked at again, so "%2B" gives a "+" and
        // not a space.
        if (c == '%' && i + 2 < written.size() && (byte = DecodeEscape(written.data() + i)) >= 0) {
            bytes[n++] = static_cast<char>(byte);
            i += 2;
        } else {
            bytes[n++] = c == '+' ? ' ' : c;
        }
    }
    bytes.resize(n);
}

std::string MovieText(std::string_view written) {
    std::string bytes;
    MovieBytesInto(written, bytes);
    // Checked after unescaping, because escapes can spell the bytes of one character, as "%C3%A9"
    // does, and can just as well spell bytes that are not UTF-8.
    if (runtime::FindNonUtf8(bytes) == std::string_view::npos) return bytes;
    std::string text;
    runtime::AppendUtf8Lossy(text, bytes);
    return text;
}

std::string MovieFileText(std::string_view bytes, int swfVersion) {
    // Later versions get the bytes unchanged, a byte order mark included, and what is not UTF-8 is
    // settled by MovieText for each name and value. Up to version 5 a mark chooses the encoding
    // and is dropped, and text without one is Windows-1252.
    if (swfVersion > 5) return std::string(bytes);
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        std::string text;
        runtime::AppendUtf8Lossy(text, bytes.substr(3));
        return text;
    }
    if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8Lossy(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8Lossy(bytes.substr(2), true);
    return runtime::Windows1252ToUtf8(bytes);
}

namespace {

// True when a movie reads `written` as it is: no "%", no "+", and UTF-8.
bool ReadAsWritten(std::string_view written) {
    unsigned char bytes = 0;  // every byte's bits
    for (const char c : written) {
        if (c == '%' || c == '+') return false;
        bytes |= static_cast<unsigned char>(c);
    }
    // If the bits of all bytes together stay below 0x80, every byte is ASCII and the UTF-8 check
    // is spared.
    return bytes < 0x80 || runtime::FindNonUtf8(written) == std::string_view::npos;
}

}  // namespace

// The views given to `visit` hold during that call only, as decoded texts share two buffers from
// pair to pair. Empty pairs are passed over, so "a=1&&b" visits "a" with "1", then "b" with an
// empty value and false.
void ForEachMoviePair(std::string_view text,
                      const std::function<void(std::string_view, std::string_view, std::string_view, bool)>& visit) {
    std::string name, value;
    // The last pair sets `start` to one past the size, which ends the loop; a start equal to the
    // size is an empty pair after a final "&".
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            const std::string_view pair = text.substr(start, end - start);
            const size_t eq = pair.find('=');
            const std::string_view writtenName = pair.substr(0, eq);
            // Without "=" the position is npos, and npos + 1 wraps to 0, which would make the
            // whole pair its own value. The empty view taken instead still points into the text.
            const std::string_view writtenValue =
                eq == std::string_view::npos ? pair.substr(pair.size()) : pair.substr(eq + 1);
            std::string_view n = writtenName, v = writtenValue;
            if (!ReadAsWritten(n)) n = name = MovieText(n);
            if (!ReadAsWritten(v)) v = value = MovieText(v);
            visit(pair, n, v, eq != std::string_view::npos);
        }
        start = end + 1;
    }
}

namespace {

// MovieBytesInto a run at a time: the bytes between one "%" or "+" and the
// next copied whole.
void MovieBytesIntoByRuns(std::string_view written, std::string& bytes) {
    bytes.resize(written.size());
    char* out = bytes.data();
    const char* p = written.data();
    const char* const end = p + written.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '%' && *q != '+') ++q;
        std::memcpy(out, p, static_cast<size_t>(q - p));
        out += q - p;
        if (q == end) break;
        int byte;
        if (*q == '+') {
            *out++ = ' ';
            p = q + 1;
        } else if (end - q > 2 && (byte = DecodeEscape(q)) >= 0) {
            *out++ = static_cast<char>(byte);
            p = q + 3;
        } else {
            *out++ = '%';
            // Just the "%" is taken, so that the bytes after it get their own turn: "%%41" gives
            // "%A".
            p = q + 1;
        }
    }
    bytes.resize(static_cast<size_t>(out - bytes.data()));
}

// MovieText into `text`, the bytes made in `bytes`: what is UTF-8 at their
// start copied, not decoded again.
std::string_view MovieTextInto(std::string_view written, std::string& bytes, std::string& text) {
    // The view returned lies in `bytes` or in `text`, so it holds until either buffer is used
    // again.
    MovieBytesIntoByRuns(written, bytes);
    const size_t bad = runtime::FindNonUtf8(bytes);
    if (bad == std::string_view::npos) return bytes;
    text.assign(bytes, 0, bad);
    runtime::AppendUtf8Lossy(text, std::string_view(bytes).substr(bad));
    return text;
}

}  // namespace

bool MoviePairCursor::Next() {
    while (start_ <= text_.size()) {
        size_t end = text_.find('&', start_);
        if (end == std::string_view::npos) end = text_.size();
        const size_t start = start_;
        // Moved past the pair before it is handed out, so the next call goes on from there.
        // Nothing is decoded yet: clearing the two flags below makes name() and value() do that
        // when first asked.
        start_ = end + 1;
        if (end > start) {
            written_ = text_.substr(start, end - start);
            eq_ = written_.find('=');
            nameRead_ = valueRead_ = false;
            return true;
        }
    }
    return false;
}

// Steps to the next pair when the caller already knows where its value lies in the text, which
// spares the search through a long value. On false the cursor has not moved and Next can still be
// called. `value` must be a whole written value, since its own bytes are not searched for "&".
bool MoviePairCursor::NextWithValue(std::string_view value) {
    // std::less orders pointers into different buffers too, where a plain "<" would not be
    // defined, so a value from elsewhere can be turned down.
    const std::less<const char*> before;
    const char* const base = text_.data();
    if (!before(base + start_, value.data()) || before(base + text_.size(), value.data() + value.size())) return false;
    // The value was found to start after start_, so this cannot fall below start_. In "a=1&b=2"
    // with start_ at 4 and the value at 6, the "=" is at 5, the end at 7, and start_ becomes 8.
    const auto eq = static_cast<size_t>(value.data() - base) - 1;
    const size_t end = eq + 1 + value.size();
    if (text_[eq] != '=' || (end < text_.size() && text_[end] != '&')) return false;
    // The pair's name, up to that "=": neither "&" nor "=" in it.
    for (size_t k = start_; k < eq; ++k) {
        // A separator here means the value belongs to a later pair, or that its "=" is not the
        // first of the pair.
        if (text_[k] == '&' || text_[k] == '=') return false;
    }
    written_ = text_.substr(start_, end - start_);
    eq_ = eq - start_;
    start_ = end + 1;
    nameRead_ = valueRead_ = false;
    return true;
}

// Decoded once per pair and kept. The name and the value have separate buffers, so both views can
// be held together until the cursor moves on.
std::string_view MoviePairCursor::name() {
    if (!nameRead_) {
        nameView_ = written_.substr(0, eq_);
        if (!ReadAsWritten(nameView_)) nameView_ = MovieTextInto(nameView_, bytes_, name_);
        nameRead_ = true;
    }
    return nameView_;
}

std::string_view MoviePairCursor::value() {
    if (!valueRead_) {
        valueView_ = writtenValue();
        if (!ReadAsWritten(valueView_)) valueView_ = MovieTextInto(valueView_, valueBytes_, value_);
        valueRead_ = true;
    }
    return valueView_;
}

std::vector<MoviePair> MoviePairs(std::string_view bytes, int swfVersion) {
    const std::string text = MovieFileText(bytes, swfVersion);
    std::vector<MoviePair> pairs;
    ForEachMoviePair(text, [&](std::string_view, std::string_view name, std::string_view value, bool hasEquals) {
        // Copied, because the views end with the visit and the decoded text ends with this
        // function.
        pairs.push_back({std::string(name), std::string(value), hasEquals});
    });
    return pairs;
}

// A cheap sieve before the full comparison: false is final, while true means that Owns still has
// to compare the name.
bool MayBeClipName(std::string_view name) {
    // The lengths of the clip's names, and their first letters without case.
    static const auto kLengths = [] {
        std::array<bool, 32> lengths{};
        for (const ClipName& clip : kClipNames) lengths[clip.name.size()] = true;
        return lengths;
    }();
    static const auto kFirsts = [] {
        std::array<bool, 128> firsts{};
        for (const ClipName& clip : kClipNames) {
            const char c = clip.name[0];
            firsts[static_cast<size_t>(c)] = true;
            // Both cases of a first letter pass, as some versions compare names without case; "_"
            // has no other case.
            if (c >= 'a' && c <= 'z') firsts[static_cast<size_t>(c - 32)] = true;
        }
        return firsts;
    }();
    // A first byte in ASCII stays itself, or its other case, once folded.
    if (!name.empty() && static_cast<unsigned char>(name[0]) < 0x80 && !kFirsts[static_cast<size_t>(name[0])]) {
        return false;
    }
    // Folding may change the length of a name that is not all ASCII, so its length rules nothing
    // out.
    if (runtime::SkipAscii(name, 0) < name.size()) return true;
    // An empty name fails on its length before its first byte is read. The name is ASCII by now,
    // so that byte is a valid index.
    return name.size() < kLengths.size() && kLengths[name.size()] && kFirsts[static_cast<size_t>(name[0])];
}

namespace {

// ClipOwnsName of a name that MayBeClipName, `folded` without case where
// it is not ASCII.
bool Owns(std::string_view name, bool ascii, std::string_view folded, int swfVersion) {
    for (const ClipName& clip : kClipNames) {
        if (swfVersion < clip.since) continue;
        // Three rules by version and name: without case for every name, without case for names
        // marked so, or exact. "_X" is therefore owned from version 5 on, but "tabindex" only in
        // versions from 6 that ignore case.
        const bool owned = NamesWithoutCase(swfVersion) ? EqualIgnoringAsciiCase(ascii ? name : folded, clip.name)
                           : clip.anyCase               ? EqualIgnoringAsciiCase(name, clip.name)
                                                        : name == clip.name;
        if (owned) return true;
    }
    return false;
}

}  // namespace

bool ClipOwnsName(std::string_view name, int swfVersion) {
    // Most names are no clip name's length: found without folding.
    if (!MayBeClipName(name)) return false;
    const bool ascii = runtime::SkipAscii(name, 0) == name.size();
    // Owns looks at the folded name only for a name that is not ASCII in a version that ignores
    // case, so it is made for that case alone.
    const std::string folded = NamesWithoutCase(swfVersion) && !ascii ? runtime::SimpleLowercase(name) : std::string();
    return Owns(name, ascii, folded, swfVersion);
}

// Bit i of the result stands for kMovieVersions[i], not for version i. The name is folded once for
// all the versions.
unsigned ClipOwnedIn(std::string_view name) {
    if (!MayBeClipName(name)) return 0;
    const bool ascii = runtime::SkipAscii(name, 0) == name.size();
    const std::string folded = ascii ? std::string() : runtime::SimpleLowercase(name);
    unsigned versions = 0;
    for (size_t i = 0; i < std::size(kMovieVersions); ++i) {
        if (Owns(name, ascii, folded, kMovieVersions[i])) versions |= 1u << i;
    }
    return versions;
}

// A repeated name keeps its first place and spelling and takes the last value: without case,
// "A=1&b=2&a=3" gives A with 3, then b with 2. A `swfVersion` of 0 or less leaves the clip's names
// in.
std::vector<MovieVariable> MovieVariablesOf(std::string_view text, bool withoutCase, int swfVersion) {
    std::vector<MovieVariable> made;
    std::unordered_map<std::string, size_t> byName;
    ForEachMoviePair(text, [&](std::string_view, std::string_view name, std::string_view value, bool) {
        if (name.empty() || (swfVersion > 0 && ClipOwnsName(name, swfVersion))) return;
        const auto [at, fresh] =
            byName.try_emplace(withoutCase ? runtime::SimpleLowercase(name) : std::string(name), made.size());
        if (fresh) {
            made.push_back({std::string(name), std::string(value)});
        } else {
            made[at->second].value = value;
        }
    });
    return made;
}

std::vector<MovieVariable> MovieReading(std::string_view bytes, int swfVersion) {
    std::vector<MovieVariable> made =
        MovieVariablesOf(MovieFileText(bytes, swfVersion), NamesWithoutCase(swfVersion), swfVersion);
    // The name made last comes first, the order DocumentVariables uses too.
    std::reverse(made.begin(), made.end());
    return made;
}

size_t DocumentVariableCount(const VariableDocument& doc) {
    size_t count = doc.SimpleNames().size();
    // One for the header and LastIndex + 1 for the items, so an empty collection, whose LastIndex
    // is -1, counts 1. Widened first so that the sum cannot overflow an int.
    for (const int slot : doc.CollectionOrder()) count += static_cast<size_t>(int64_t{doc.Slot(slot).LastIndex} + 2);
    return count;
}

// Visits the variables numbered from `from` up to but not including `to`. A collection's header
// takes one number and its items the next ones, with the simple variables after all collections:
// three items after a header numbered 4 are 5 to 7. The views hold during the visit only.
void ForEachDocumentVariableIn(const VariableDocument& doc, TextEncoding encoding, size_t from, size_t to,
                               const std::function<void(std::string_view, std::string_view, DocumentRole)>& visit,
                               bool values) {
    std::string nameScratch, valueScratch;
    // A document's Windows-1252 text in UTF-8, converted only when it has to be.
    const auto utf8 = [encoding](std::string_view t, std::string& scratch) {
        if (encoding == TextEncoding::Utf8 || runtime::SkipAscii(t, 0) == t.size()) return t;
        // A Windows-1252 byte takes at most three bytes in UTF-8.
        scratch.resize(t.size() * 3);
        scratch.resize(static_cast<size_t>(runtime::Windows1252ToUtf8Into(scratch.data(), t) - scratch.data()));
        return std::string_view(scratch);
    };
    size_t at = 0;  // the number of the collection's header, then of each simple variable
    for (const int slot : doc.CollectionOrder()) {
        if (at >= to) return;
        const col& c = doc.Slot(slot);
        const size_t items = static_cast<size_t>(int64_t{c.LastIndex} + 1);
        // The whole collection lies before the range, so it is passed without converting its name.
        if (at + 1 + items <= from) {
            at += 1 + items;
            continue;
        }
        const std::string name(utf8(c.Name, nameScratch));
        if (at >= from) visit(name + "max", std::to_string(items), DocumentRole::Header);
        // Item k has the number at + k, so a range from 6 in a collection at 4 starts with item 2.
        // When the header is in the range too, items start at 1.
        const size_t first = from > at + 1 ? from - at : 1;
        for (size_t k = first; k <= items && at + k < to; ++k) {
            visit(name + std::to_string(k),
                  values ? utf8(c.ValueText(static_cast<int>(k)), valueScratch) : std::string_view(),
                  DocumentRole::Item);
        }
        at += 1 + items;
    }
    const auto& names = doc.SimpleNames();
    const auto& texts = doc.SimpleValues();
    // `at` is now the number of the first simple variable.
    for (size_t i = from > at ? from - at : 0; i < names.size() && at + i < to; ++i) {
        visit(utf8(names[i], nameScratch),
              values && i < texts.size() ? utf8(texts[i], valueScratch) : std::string_view(), DocumentRole::Simple);
    }
}

void ForEachDocumentVariable(const VariableDocument& doc, TextEncoding encoding,
                             const std::function<void(std::string_view, std::string_view, DocumentRole)>& visit,
                             bool values) {
    ForEachDocumentVariableIn(doc, encoding, 0, DocumentVariableCount(doc), visit, values);
}

namespace {

// Every how many pairs LineVariables keeps where one starts.
constexpr size_t kEvery = 256;

}  // namespace

// Gives nothing for a line whose variables cannot be numbered by its pairs; the caller then needs
// a document. A line is accepted when its "=" and "&" come in turn, its escapes and encoding hold,
// and complete collections come before the simple variables.
std::optional<LineVariables> LineVariables::Of(std::string_view line, TextEncoding encoding) {
    if (line.find('=') == std::string_view::npos) return std::nullopt;
    const LineIndex index = IndexLine(line);
    // Pairs in turn have one "=" more than "&". The counts alone do not prove the order, which the
    // walk below checks, but they turn down many lines early.
    if (!index.regular || index.equalsCount != index.ampersandCount + 1) return std::nullopt;
    if (encoding == TextEncoding::Utf8 && !TextsAreUtf8(line, index)) return std::nullopt;
    LineVariables walk(line, encoding);
    walk.every_.push_back(0);
    size_t pair = 0, start = 0;  // the pair's number, and where it starts
    int32_t left = 0;            // the values of the last collection still to come
    bool simple = false;         // a simple variable came
    bool equalsNext = true;
    for (size_t w = 0; w < index.equals.size(); ++w) {
        const uint64_t equals = index.equals[w];
        // Takes the separators in the order of the line: the lowest set bit is the next byte, and
        // separators & (separators - 1) clears it.
        for (uint64_t separators = equals | index.ampersands[w]; separators != 0; separators &= separators - 1) {
            const auto bit = static_cast<unsigned>(__builtin_ctzll(separators));
            const size_t at = w * 64 + bit;
            const bool isEquals = (equals >> bit) & 1;
            if (isEquals != equalsNext) return std::nullopt;
            equalsNext = !equalsNext;
            if (!isEquals) {
                start = at + 1;
                // Entry k is where pair k * 256 starts, which PairStart relies on.
                if (++pair % kEvery == 0) walk.every_.push_back(start);
                continue;
            }
            // The pairs after a header are its values whatever their names are, so one whose name
            // ends in "max" is no header here.
            if (left > 0) {
                --left;
                continue;
            }
            if (!EndsHeaderName(line, at)) {
                simple = true;
                continue;
            }
            // A header: the reader reads the collections apart from the
            // simple variables, which its document holds after them.
            if (simple || walk.collections_.size() >= static_cast<size_t>(VariableDocument::MaxSlots)) {
                return std::nullopt;
            }
            const size_t end = std::min(line.find('&', at), line.size());
            const auto count = runtime::StrToInt(line.substr(at + 1, end - at - 1));
            // A count that is no number, is negative or is above the limit leaves the line to the
            // document's reader.
            if (!count || count.value() < 0 || count.value() > VariableDocument::MaxValues) return std::nullopt;
            // The name without its "max": in "itemmax=2&item1=a&item2=b" the "=" is at 7, which
            // leaves "item", and the next two pairs are its values.
            const std::string_view written = line.substr(start, at - 3 - start);
            std::string name;
            if (encoding == TextEncoding::Windows1252) {
                name = runtime::Windows1252ToUtf8(written);
            } else {
                name.resize(written.size());
                name.resize(UnescapeRegular(name.data(), written.data(), written.size()));
            }
            walk.collections_.push_back({start, pair, count.value(), std::move(name)});
            left = count.value();
        }
    }
    // The line ended before the last collection had all its values.
    if (left > 0) return std::nullopt;
    // No "&" follows the last pair, so `pair` is still its number.
    walk.count_ = pair + 1;
    return walk;
}

// Goes from the nearest kept start over at most 255 pairs: pair 600 starts at entry 2, which is
// pair 512, and passes 88 "&". `n` must be a pair of the line.
size_t LineVariables::PairStart(size_t n) const {
    size_t p = every_[n / kEvery];
    for (size_t i = n - n % kEvery; i < n; ++i) p = line_.find('&', p) + 1;
    return p;
}

// Returns `written` itself when there is nothing to change, otherwise a view of `scratch` that
// holds until its next use.
std::string_view LineVariables::ValueOf(std::string_view written, std::string& scratch) const {
    const bool cp1252 = encoding_ == TextEncoding::Windows1252;
    const bool escaped = written.find('%') != std::string_view::npos;
    if (!escaped && (!cp1252 || runtime::SkipAscii(written, 0) == written.size())) return written;
    if (!cp1252) {
        scratch.resize(written.size());
        scratch.resize(UnescapeRegular(scratch.data(), written.data(), written.size()));
        return scratch;
    }
    // Unescaped past the room the recoding needs, then recoded at the start.
    const size_t n = written.size();
    // One buffer serves both steps: the unescaped bytes lie from n * 3 + 8 on, and recoding writes
    // at most n * 3 bytes from the front, so it cannot overwrite bytes still to be read. For two
    // bytes the room is 16 and they start at 14.
    scratch.resize(n * 4 + 8);
    char* const raw = scratch.data() + n * 3 + 8;
    const size_t bytes = escaped ? UnescapeRegular(raw, written.data(), n) : (std::memcpy(raw, written.data(), n), n);
    scratch.resize(static_cast<size_t>(runtime::Windows1252ToUtf8Into(scratch.data(), std::string_view(raw, bytes)) -
                                       scratch.data()));
    return scratch;
}

void LineVariables::ForEachIn(size_t from, size_t to, const Visit& visit, bool values) const {
    Walk(from, to, visit, values ? Values::Read : Values::Empty);
}

void LineVariables::ForEachWrittenIn(size_t from, size_t to, const Visit& visit) const {
    Walk(from, to, visit, Values::Written);
}

// A variable's number is its pair's number in the line. This agrees with ForEachDocumentVariableIn
// because Of turns down a header that comes after a simple variable.
void LineVariables::Walk(size_t from, size_t to, const Visit& visit, Values values) const {
    std::string nameScratch, valueScratch;
    const auto value = [&](std::string_view written) {
        if (values == Values::Empty) return std::string_view();
        return values == Values::Written ? written : ValueOf(written, valueScratch);
    };
    size_t at = from;
    // The collection variable `at` belongs to, or the first after it.
    auto c = std::upper_bound(collections_.begin(), collections_.end(), at,
                              [](size_t n, const Collection& c) { return n < c.first; });
    // The search finds the first collection that starts after `at`, so the one before it is the
    // one that may hold `at`.
    if (c != collections_.begin()) --c;
    for (; c != collections_.end() && at < to; ++c) {
        const size_t last = c->first + static_cast<size_t>(c->count);
        if (at > last) continue;
        size_t p = c->header;
        // Where a collection's later pairs start is not kept, so each "&" from its header on is
        // counted to reach `at`.
        for (size_t j = c->first; j < at; ++j) p = line_.find('&', p) + 1;
        std::string name = c->name;
        for (; at <= last && at < to; ++at) {
            // The pair's "=", then the "&" after it: "=" and "&" in turn.
            const size_t eq = line_.find('=', p);
            const size_t amp = std::min(line_.find('&', eq), line_.size());
            const size_t k = at - c->first;
            // Cuts the previous item's number off and keeps the buffer for the next.
            name.resize(c->name.size());
            if (k == 0) {
                visit(name + "max", std::to_string(c->count), DocumentRole::Header);
            } else {
                char digits[24];
                // An item is named by its place in the collection and not by the name written in
                // the line. 24 characters hold any size_t, which has at most 20 digits in 64 bits.
                name.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, k).ptr - digits));
                if (values == Values::Empty) {
                    visit(name, {}, DocumentRole::Item);
                } else {
                    visit(name, value(line_.substr(eq + 1, amp - eq - 1)), DocumentRole::Item);
                }
            }
            // After the last pair this lies past the end of the line, but then the count stops the
            // walk before it is used.
            p = amp + 1;
        }
    }
    // A range that ends within the collections is done, and so is a line without simple variables;
    // PairStart must not be asked for a pair past the last.
    if (at >= to || at >= count_) return;
    for (size_t p = PairStart(at); at < to && at < count_; ++at) {
        const size_t eq = line_.find('=', p);
        const size_t amp = std::min(line_.find('&', eq), line_.size());
        // The name and the value are decoded into different buffers, as both views must hold
        // during the visit.
        visit(ValueOf(line_.substr(p, eq - p), nameScratch), value(line_.substr(eq + 1, amp - eq - 1)),
              DocumentRole::Simple);
        p = amp + 1;
    }
}

std::vector<MovieVariable> DocumentVariables(const VariableDocument& doc, TextEncoding encoding) {
    std::vector<MovieVariable> variables;
    ForEachDocumentVariable(doc, encoding, [&](std::string_view name, std::string_view value, DocumentRole) {
        variables.push_back({std::string(name), std::string(value)});
    });
    std::reverse(variables.begin(), variables.end());
    return variables;
}

}  // namespace document
