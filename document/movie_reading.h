// What a Flash movie lists after loading a variables file into a clip with
// loadVariables, measured in Ruffle for movies made as SWF 5, 6, 7, 8 and 10.
//
// The movie reads the whole file: CR, LF, 0x1A and NUL are bytes like any
// other. A movie made for SWF 5 or before first decodes the file as text: in
// the encoding of its byte-order mark (UTF-8, UTF-16 of either byte order;
// the mark dropped) or else as Windows-1252. Later movies take its bytes as
// they are. The text is cut into pairs at "&" (an empty pair is nothing) and
// each pair at its first "=" (a pair without one has an empty value); in
// names and values "+" is a space and "%XX" (two hexadecimal digits) the
// byte of that code, any other "%" stays as written, and the bytes are read
// as UTF-8, each part that is not UTF-8 becoming U+FFFD. A pair with an
// empty name, or with a name the clip owns (its properties, by version), is
// no variable. A name met again sets the variable already made, which keeps
// its place and its first spelling; names are compared without case up to
// SWF 6. The movie lists its variables from the last made to the first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/escaping.h"
#include "document/variable_document.h"

namespace document {

// The SWF versions whose movies read files differently, each standing for
// the versions up to the next: 5 (raw bytes as Windows-1252, names without
// case), 6 (raw bytes as UTF-8; tabIndex), 7 (names with case), 8 (the
// clip's filters, blendMode...), 10 (as 8).
inline constexpr int kMovieVersions[] = {5, 6, 7, 8, 10};

struct MovieVariable {
    std::string name;   // UTF-8
    std::string value;  // UTF-8
    bool operator==(const MovieVariable&) const = default;
};

// The variables a movie made for `swfVersion` lists after loading a file of
// these bytes, in the order it lists them.
std::vector<MovieVariable> MovieReading(std::string_view bytes, int swfVersion);

// The variables of a text (a MovieFileText) in the order a movie makes them
// (the first first): names told apart without case or with it, the clip's
// own names left out for `swfVersion`, or kept when it is 0.
std::vector<MovieVariable> MovieVariablesOf(std::string_view text, bool withoutCase, int swfVersion);

// A pair of the file as the movie cuts it, before any becomes a variable.
struct MoviePair {
    std::string name, value;  // UTF-8, decoded
    bool hasEquals = false;   // the pair holds "="
};
// The file's pairs in order (empty pairs left out), as a movie made for
// `swfVersion` decodes them.
std::vector<MoviePair> MoviePairs(std::string_view bytes, int swfVersion);

// Each pair of `text` (a MovieFileText) in order, empty pairs left out:
// `visit(written, name, value, hasEquals)`, `written` the pair as the text
// holds it and `name` and `value` decoded, which stay valid until the next
// call (views into `text` where decoding changes nothing).
void ForEachMoviePair(std::string_view text, const std::function<void(std::string_view written, std::string_view name,
                                                                      std::string_view value, bool hasEquals)>& visit);

// The pairs ForEachMoviePair visits, one at a time and without a callback:
// the same pairs, written, decoded and numbered alike.
class MoviePairCursor {
public:
    // From `start`, the first byte of a pair (or the text's end and past).
    explicit MoviePairCursor(std::string_view text, size_t start = 0) : text_(text), start_(start) {}
    // Moves to the next pair, empty pairs left out; false after the last.
    bool Next();
    // Next() where the caller knows the pair: the one whose value is
    // `value`, a view into the text that holds no "&". False, and nothing
    // moved, when the next pair is not that one.
    bool NextWithValue(std::string_view value);
    std::string_view written() const { return written_; }
    // The pair's value as written: after its first "=", empty without one.
    std::string_view writtenValue() const {
        return eq_ == std::string_view::npos ? written_.substr(written_.size()) : written_.substr(eq_ + 1);
    }
    // The pair's decoded name and value, valid until the next Next().
    std::string_view name();
    std::string_view value();
    bool hasEquals() const { return eq_ != std::string_view::npos; }
    // Where the pair starts in the text.
    size_t offset() const { return static_cast<size_t>(written_.data() - text_.data()); }

private:
    std::string_view text_, written_;
    size_t start_, eq_ = std::string_view::npos;
    std::string name_, value_, bytes_, valueBytes_;
    bool nameRead_ = false, valueRead_ = false;
    std::string_view nameView_, valueView_;
};

// Whether some version's clip could own `name`: false for most names, found
// without comparing (ClipOwnsName says which).
bool MayBeClipName(std::string_view name);

// The text a movie makes of a name or a value as written (already decoded
// from the file's encoding into UTF-8 for SWF 5): "+" a space, each "%XX"
// its byte, and the bytes read as UTF-8 (U+FFFD for what is not).
std::string MovieText(std::string_view written);
// The same bytes before they are read as UTF-8, into `bytes`.
void MovieBytesInto(std::string_view written, std::string& bytes);

// The text of the file a movie made for `swfVersion` splits into pairs:
// the bytes themselves from SWF 6 on; up to SWF 5 the file decoded, as UTF-8.
std::string MovieFileText(std::string_view bytes, int swfVersion);

// Whether a movie made for `swfVersion` takes `name` (UTF-8) as one of its
// clip's own names, never a variable.
bool ClipOwnsName(std::string_view name, int swfVersion);
// The versions whose clips own `name`, bit i for kMovieVersions[i], found
// with the name folded once.
unsigned ClipOwnedIn(std::string_view name);

// The clip's own names, measured in Ruffle: the properties of every clip,
// matched without case in every version; the others from the version
// `since`, without case only where every name is (up to SWF 6).
struct ClipName {
    std::string_view name;
    int since;     // the first SWF version whose movies own it
    bool anyCase;  // matched without case in every version
};
extern const ClipName kClipNames[32];

// The variables a document holds, as a movie would list them were each its
// own pair in the file: each collection's header ("NAMEmax", its count) and
// items ("NAME1"...), then the simple variables, in UTF-8 (a document's
// Windows-1252 texts converted, a UTF-8 one's bytes as they are), in the
// order a movie lists them: the last first. A simple name without a value
// has an empty one.
std::vector<MovieVariable> DocumentVariables(const VariableDocument& doc, TextEncoding encoding);

// What a variable of the document is.
enum class DocumentRole { Header, Item, Simple };
// The same variables in the document's own order (the first first), each
// handed to `visit` with its role; the texts stay valid until the next call.
// Without `values`, every value is handed empty.
void ForEachDocumentVariable(
    const VariableDocument& doc, TextEncoding encoding,
    const std::function<void(std::string_view name, std::string_view value, DocumentRole role)>& visit,
    bool values = true);

// How many variables ForEachDocumentVariable hands on, and the same walk
// over those numbered `from` to `to` (excluded) only.
size_t DocumentVariableCount(const VariableDocument& doc);
void ForEachDocumentVariableIn(
    const VariableDocument& doc, TextEncoding encoding, size_t from, size_t to,
    const std::function<void(std::string_view name, std::string_view value, DocumentRole role)>& visit,
    bool values = true);

// The same variables, found in a line without reading it into a document,
// for a line whose document is laid out as its pairs are: pairs
// "name=value" one after the other ("=" and "&" in turn, from an "=" to an
// "="), every "%" followed by two hexadecimal digits, in UTF-8 every text
// UTF-8 once unescaped, the collections first and each header followed by
// all its values. Such a line the reader cannot fail on, and variable n of
// its document is the text of pair n: a header's count read, an item's
// value (its name is the collection's and its number), a simple name and
// value unescaped. Any other line is read as a document.
class LineVariables {
public:
    // The walk of `line`, or nothing when its document is laid out otherwise.
    static std::optional<LineVariables> Of(std::string_view line, TextEncoding encoding);

    using Visit = std::function<void(std::string_view name, std::string_view value, DocumentRole role)>;
    size_t count() const { return count_; }
    // ForEachDocumentVariableIn of the line's document.
    void ForEachIn(size_t from, size_t to, const Visit& visit, bool values = true) const;
    // The same with each value as the line writes it, a view into the line
    // that ValueOf reads, but a header's count, handed on as read.
    void ForEachWrittenIn(size_t from, size_t to, const Visit& visit) const;
    // A value as written in the line, as the document holds it: unescaped,
    // and from Windows-1252 in UTF-8, in `scratch` where that changes it.
    std::string_view ValueOf(std::string_view written, std::string& scratch) const;

private:
    enum class Values : uint8_t { Empty, Read, Written };
    void Walk(size_t from, size_t to, const Visit& visit, Values values) const;
    struct Collection {
        size_t header;     // where its header's pair starts
        size_t first;      // the number of its header's variable
        int32_t count;     // its values
        std::string name;  // UTF-8
    };
    LineVariables(std::string_view line, TextEncoding encoding) : line_(line), encoding_(encoding) {}
    // Where pair n starts.
    size_t PairStart(size_t n) const;

    std::string_view line_;
    TextEncoding encoding_;
    std::vector<Collection> collections_;
    size_t count_ = 0;
    std::vector<size_t> every_;  // where pair k * kEvery starts
};

// Whether movies of `swfVersion` take names without case.
inline bool NamesWithoutCase(int swfVersion) { return swfVersion <= 6; }

}  // namespace document
