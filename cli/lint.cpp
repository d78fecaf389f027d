#include "cli/lint.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/file_text.h"
#include "document/indexed_reader.h"
#include "document/variables_file.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/letter_case.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"

namespace cli {

using document::FileEncoding;
using document::TextEncoding;
using document::VariableDocument;
using runtime::QuotedText;
using runtime::Status;

namespace {

// The escape "%XX" at `at`, or -1.
int EscapeAt(std::string_view text, size_t at) {
    if (text[at] != '%' || at + 2 >= text.size()) return -1;
    const int high = runtime::HexDigit(text[at + 1]);
    const int low = runtime::HexDigit(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// True when `written` holds a byte above 0x7F, raw or escaped.
bool HasNonAscii(std::string_view written) {
    for (size_t i = 0; i < written.size(); ++i) {
        const auto c = static_cast<unsigned char>(written[i]);
        if (c >= 0x80) return true;
        if (c == '%' && EscapeAt(written, i) >= 0x80) return true;
    }
    return false;
}

// True when `text` holds a byte above 0x7F; eight bytes at a time.
bool HasHigh(std::string_view text) { return runtime::SkipAscii(text, 0) < text.size(); }

bool HasRawNonAscii(std::string_view written) { return HasHigh(written); }

// True when a player reads `written` as it is: ASCII without "%" or "+".
bool ReadAsWritten(std::string_view written) {
    return std::all_of(written.begin(), written.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '%' && c != '+';
    });
}

// The bytes a player unescapes from `written`, into `bytes`.
void UnescapeInto(std::string_view written, std::string& bytes) {
    bytes.resize(written.size());
    size_t n = 0;
    for (size_t i = 0; i < written.size();) {
        const char c = written[i];
        const int byte = c == '%' ? EscapeAt(written, i) : -1;
        if (byte >= 0) {
            bytes[n++] = static_cast<char>(byte);
            i += 3;
        } else {
            bytes[n++] = c == '+' ? ' ' : c;
            ++i;
        }
    }
    bytes.resize(n);
}

// True when a player shows U+FFFD in what it makes of `written`.
bool SeenWithReplacement(std::string_view written, std::string& scratch) {
    UnescapeInto(written, scratch);
    return runtime::FindNonUtf8(scratch) != std::string_view::npos ||
           scratch.find("\xEF\xBF\xBD") != std::string::npos;
}

// What a player makes of `written`, in `scratch` unless it reads as written.
std::string_view SeenText(std::string_view written, std::string& scratch) {
    if (ReadAsWritten(written)) return written;
    scratch = PlayerText(written);
    return scratch;
}

// What a movie made for Flash 5 makes of `written`: raw bytes above 0x7F as
// Windows-1252 characters, escapes as UTF-8 bytes.
std::string Flash5Text(std::string_view written) {
    std::string recoded;
    for (const char c : written) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            runtime::AppendUtf8(recoded, runtime::Windows1252ToUnicode(static_cast<unsigned char>(c)));
        } else {
            recoded += c;
        }
    }
    return PlayerText(recoded);
}

// A document's text as UTF-8.
std::string Utf8Text(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8 && runtime::FindNonUtf8(text) == std::string_view::npos) {
        return std::string(text);
    }
    return runtime::Windows1252ToUtf8(text);
}

constexpr size_t kValueShown = 40;

// Why escapes above 0x7F in Windows-1252 are a hazard, as the player shows
// them.
constexpr std::string_view kNonAsciiReplaced =
    "caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les lisent en UTF-8 et montrent U+FFFD à "
    "leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces lecteurs";
// Escapes that form UTF-8 may come from a file already in that form.
constexpr std::string_view kNonAsciiOther =
    "caractères non ASCII en Windows-1252 : Flash 6 et suivants et Ruffle les lisent en UTF-8 et montrent d'autres "
    "caractères à leur place ; « ondrelle-cli convert --utf8 » les écrit pour ces lecteurs (un fichier déjà en "
    "UTF-8 se vérifie par « lint --utf8 »)";
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Where a pair of the line takes its place in the document.
struct Role {
    enum class Kind : uint8_t { None, Header, Item, Simple };
    Kind kind = Kind::None;  // None: a pair the document has no variable for
    int32_t index = 0;       // the slot (Header, Item) or the simple variable
    int32_t item = 0;        // the value's number (Item)
    // The pair's name and value as written.
    std::string_view name, value;
};

// One pair of the line, as written, and its role.
struct Pair {
    std::string_view name;
    std::string_view value;
    Role role;
    // The document's value of the role is the reader's reading of `value`:
    // true for an item, and for a simple variable until a pair without "="
    // or with several has moved the simple values against their names.
    bool valueInStep = false;
};

// A part of the line that the reader's walk enters and leaves outside any
// collection, ending at an "&" or at the line's end, and what the line holds
// before it: walked on its own it reads as it does in the whole line, so that
// parts are looked at on threads of their own.
struct Part {
    size_t begin = 0, end = 0;  // offsets in the line
    uint32_t pair = 0;          // pairs a player finds before it
    size_t names = 0;           // simple names, simple values and
    size_t values = 0;          // collections the reader takes before it
    int collections = 0;
};

// The pairs of the line in order, as a player splits it, each given its
// place in the document by the reader's own walk over the line: the pair
// that starts with a simple name or a collection header is that variable,
// the pair whose first "=" the reader took for a collection's value is that
// value, and any other pair (one without "=", or one the reader passed
// over) is no variable of the document. The pair source of every pass
// below.
template <class Visit>
class PairWalk final : public document::LineVisitor {
public:
    PairWalk(std::string_view line, const VariableDocument* doc, Visit& visit, const Part& part)
        : line_(line), doc_(doc), visit_(visit), part_(part), index_(part.pair) {
        Start(0);
    }

    void Walk() {
        // The document was read from this line: the walk does not fail.
        (void)document::WalkVariablesLine(line_, *this);
        while (true) {
            const bool last = end_ == line_.size();
            Emit();
            if (last) break;
            Start(end_ + 1);
        }
    }

    void SimpleName(size_t index, std::string_view written) override {
        if (At(written) == start_ && pair_.role.kind == Role::Kind::None) {
            pair_.role = {Role::Kind::Simple, static_cast<int32_t>(part_.names + index), 0, {}, {}};
        }
    }
    void SimpleValue(size_t index, std::string_view written) override {
        At(written);
        if (pair_.role.kind == Role::Kind::Simple && static_cast<size_t>(pair_.role.index) == part_.values + index &&
            written.data() == pair_.value.data() && written.size() == pair_.value.size() && named_) {
            pair_.valueInStep = true;
        }
    }
    void CollectionHeader(int position, std::string_view name, std::string_view, int32_t) override {
        if (At(name) == start_) pair_.role = {Role::Kind::Header, Slot(position), 0, {}, {}};
    }
    void CollectionValue(int position, int k, std::string_view written) override {
        // The value starts after its "=", which lies in the pair.
        At(written.data() - 1);
        if (named_ && written.data() == pair_.value.data()) {
            pair_.role = {Role::Kind::Item, Slot(position), k, {}, {}};
            pair_.valueInStep = true;
        }
    }

private:
    int32_t Slot(int position) const {
        return doc_->CollectionOrder()[static_cast<size_t>(part_.collections + position)];
    }
    // Moves to the pair holding the byte at `at`, handing on those before.
    size_t At(const char* at) {
        const auto offset = static_cast<size_t>(at - line_.data());
        while (offset > end_) {
            Emit();
            Start(end_ + 1);
        }
        return offset;
    }
    size_t At(std::string_view written) { return At(written.data()); }

    void Start(size_t start) {
        start_ = start;
        end_ = line_.find('&', start);
        if (end_ == std::string_view::npos) end_ = line_.size();
        const std::string_view written = line_.substr(start, end_ - start);
        const size_t eq = written.find('=');
        named_ = eq != std::string_view::npos;
        pair_ = Pair{};
        pair_.name = written.substr(0, eq);
        pair_.value = named_ ? written.substr(eq + 1) : written.substr(written.size());
    }
    // A player passes over empty pairs.
    void Emit() {
        if (end_ <= start_) return;
        pair_.role.name = pair_.name;
        pair_.role.value = pair_.value;
        visit_(index_++, static_cast<const Pair&>(pair_));
    }

    std::string_view line_;
    const VariableDocument* doc_;  // never used on a line without a header
    Visit& visit_;
    const Part& part_;
    size_t start_ = 0, end_ = 0;
    bool named_ = false;
    Pair pair_;
    uint32_t index_ = 0;
};

template <class Visit>
void WalkPairs(std::string_view line, const VariableDocument* doc, Visit&& visit) {
    const Part whole{0, line.size()};
    PairWalk<std::remove_reference_t<Visit>> walk(line, doc, visit, whole);
    walk.Walk();
}
// The pairs of one part, numbered in the whole line.
template <class Visit>
void WalkPairs(std::string_view line, const Part& part, const VariableDocument* doc, Visit&& visit) {
    PairWalk<std::remove_reference_t<Visit>> walk(line.substr(part.begin, part.end - part.begin), doc, visit, part);
    walk.Walk();
}

// Each pair's name as written, in order: what a player splits the part
// into, without the reader's walk.
template <class Visit>
void ForEachName(std::string_view part, Visit&& visit) {
    for (size_t start = 0;;) {
        size_t end = part.find('&', start);
        if (end == std::string_view::npos) end = part.size();
        if (end > start) {
            const std::string_view written = part.substr(start, end - start);
            visit(written.substr(0, written.find('=')), start);
        }
        if (end == part.size()) break;
        start = end + 1;
    }
}

// The line cut into parts of about `wanted` bytes, in order. A line
// without a collection header is cut at any "&"; otherwise at an "&" that
// the reader's walk passes outside a collection: after a simple value, or
// before a collection header.
std::vector<Part> Parts(std::string_view line, size_t wanted) {
    const size_t n = line.size();
    std::vector<Part> parts;
    if (wanted == 0 || n <= wanted) {
        parts.push_back({0, n});
        return parts;
    }
    if (line.find("max=") == std::string_view::npos) {
        // Every "=" ends a simple name, every "&" and the line's end a value.
        for (size_t begin = 0; begin < n;) {
            size_t end = begin + wanted >= n ? n : line.find('&', begin + wanted);
            if (end == std::string_view::npos) end = n;
            parts.push_back({begin, end});
            begin = end + 1;
        }
        // Its "=" and "&", counted on threads, number its texts.
        std::vector<std::pair<size_t, size_t>> counts(parts.size());
        std::atomic<size_t> next{0};
        runtime::RunInParallel(std::min(parts.size(), runtime::WorkersFor(n)), [&](size_t) {
            for (size_t k; (k = next++) < parts.size();) {
                const std::string_view text = line.substr(parts[k].begin, parts[k].end - parts[k].begin);
                counts[k] = {static_cast<size_t>(std::count(text.begin(), text.end(), '=')),
                             static_cast<size_t>(std::count(text.begin(), text.end(), '&'))};
            }
        });
        size_t names = 0, values = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            parts[k].names = names;
            parts[k].values = values;
            names += counts[k].first;
            values += counts[k].second + 1;
        }
        return parts;
    }
    // The walk, counting what it takes, notes where a part may end.
    class Cuts final : public document::LineVisitor {
    public:
        Cuts(std::string_view line, size_t wanted, std::vector<Part>& parts)
            : line_(line), wanted_(wanted), parts_(parts) {
            parts_.push_back({0, line.size()});
        }
        void SimpleName(size_t, std::string_view) override { ++names_; }
        void SimpleValue(size_t, std::string_view written) override {
            ++values_;
            const auto end = static_cast<size_t>(written.data() - line_.data()) + written.size();
            if (end < line_.size()) Cut(end);
        }
        void CollectionHeader(int position, std::string_view name, std::string_view, int32_t) override {
            const auto start = static_cast<size_t>(name.data() - line_.data());
            // After "&", not after a name's "=".
            if (start > 0 && line_[start - 1] == '&') Cut(start - 1, position);
            collections_ = position + 1;
        }

    private:
        // A part may end at the "&" at `amp`.
        void Cut(size_t amp) { Cut(amp, collections_); }
        void Cut(size_t amp, int collections) {
            Part& last = parts_.back();
            if (amp < last.begin + wanted_) return;
            last.end = amp;
            parts_.push_back({amp + 1, line_.size(), 0, names_, values_, collections});
        }
        std::string_view line_;
        size_t wanted_;
        std::vector<Part>& parts_;
        size_t names_ = 0, values_ = 0;
        int collections_ = 0;
    } cuts(line, wanted, parts);
    // The document was read from this line: the walk does not fail.
    (void)document::WalkVariablesLine(line, cuts);
    return parts;
}

// What the reader makes of a text of a regular line: its escapes decoded,
// in `scratch` unless it has none.
std::string_view ReaderText(std::string_view written, std::string& scratch) {
    if (written.find('%') == std::string_view::npos) return written;
    scratch.resize(written.size());
    scratch.resize(document::UnescapeRegular(scratch.data(), written.data(), written.size()));
    return scratch;
}

// The document's side of a pair. Without a document the line is its own:
// one of simple variables only, each pair a name and its value, which the
// reader decodes as they are written (see document::PairsInTurn).
class DocumentSide {
public:
    DocumentSide(const VariableDocument* doc, TextEncoding encoding) : doc_(doc), encoding_(encoding) {}

    // The document's name of the pair, as the file holds it (before any
    // escape is written).
    std::string Name(const Role& r) const {
        switch (r.kind) {
            case Role::Kind::Header: return Utf8Text(doc_->Slot(r.index).Name, encoding_) + "max";
            case Role::Kind::Item: return Utf8Text(doc_->Slot(r.index).Name, encoding_) + std::to_string(r.item);
            case Role::Kind::Simple: {
                std::string scratch;
                return Utf8Text(doc_ ? doc_->SimpleNames()[static_cast<size_t>(r.index)] : ReaderText(r.name, scratch),
                                encoding_);
            }
            case Role::Kind::None: break;
        }
        return {};
    }

    // A simple name or an item's value as the document holds it, in its
    // encoding; the others are made by Value.
    bool Stored(const Role& r, std::string_view& text, std::string& scratch) const {
        if (r.kind == Role::Kind::Item) {
            text = doc_->Slot(r.index).ValueText(r.item);
            return true;
        }
        if (r.kind == Role::Kind::Simple && !doc_) {
            text = ReaderText(r.value, scratch);
            return true;
        }
        if (r.kind == Role::Kind::Simple) {
            const auto& values = doc_->SimpleValues();
            const auto i = static_cast<size_t>(r.index);
            text = i < values.size() ? values[i] : std::string_view();
            return true;
        }
        return false;
    }

    std::string Value(const Role& r) const {
        if (r.kind == Role::Kind::Header) return std::to_string(int64_t{doc_->Slot(r.index).LastIndex} + 1);
        std::string_view stored;
        std::string scratch;
        return Stored(r, stored, scratch) ? Utf8Text(stored, encoding_) : std::string();
    }

    // True when the name of a simple variable is stored as `written` reads:
    // the common case, found without a string.
    bool SimpleNameIs(const Role& r, std::string_view written) const {
        return r.kind == Role::Kind::Simple && ReadAsWritten(written) &&
               (!doc_ || doc_->SimpleNames()[static_cast<size_t>(r.index)] == written);
    }

    // The pair's place, said in French; a pair without one by what the
    // movie sees of it, `seenName` and `value` as written.
    std::string Describe(const Role& r, std::string_view seenName, std::string_view value) const {
        switch (r.kind) {
            case Role::Kind::Header:
                return "l'en-tête de la collection « " + QuotedText(Utf8Text(doc_->Slot(r.index).Name, encoding_)) +
                       " »";
            case Role::Kind::Item:
                return "la valeur " + std::to_string(r.item) + " de la collection « " +
                       QuotedText(Utf8Text(doc_->Slot(r.index).Name, encoding_)) + " »";
            case Role::Kind::Simple: return "la variable « " + QuotedText(Name(r)) + " »";
            case Role::Kind::None: break;
        }
        return "la paire « " + QuotedText(std::string(seenName) + "=" + PlayerText(value), kValueShown) + " »";
    }

    TextEncoding encoding() const { return encoding_; }

private:
    const VariableDocument* doc_;
    TextEncoding encoding_;
};

// The names a movie's clip owns, measured in Ruffle: a pair of such a name
// sets the clip's property (or, read-only, is dropped) and never becomes a
// variable.
struct ClipName {
    std::string_view name;
    int since;     // the first Flash version whose movies own it
    bool anyCase;  // matched without case in every version, not only up to Flash 6
};
constexpr ClipName kClipNames[] = {
    {"_x", 5, true},           {"_y", 5, true},          {"_xscale", 5, true},       {"_yscale", 5, true},
    {"_currentframe", 5, true}, {"_totalframes", 5, true}, {"_alpha", 5, true},       {"_visible", 5, true},
    {"_width", 5, true},       {"_height", 5, true},     {"_rotation", 5, true},     {"_target", 5, true},
    {"_framesloaded", 5, true}, {"_name", 5, true},      {"_droptarget", 5, true},   {"_url", 5, true},
    {"_highquality", 5, true}, {"_focusrect", 5, true},  {"_soundbuftime", 5, true}, {"_quality", 5, true},
    {"_xmouse", 5, true},      {"_ymouse", 5, true},     {"__proto__", 5, false},    {"_lockroot", 5, false},
    {"tabIndex", 6, false},    {"blendMode", 8, false},  {"cacheAsBitmap", 8, false}, {"filters", 8, false},
    {"opaqueBackground", 8, false}, {"scale9Grid", 8, false}, {"scrollRect", 8, false}, {"transform", 8, false},
};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Why the clip's own name `seen` is no variable, or nothing.
std::string ClipNameReason(std::string_view seen) {
    // Every pair passes here: most names have no clip name's length.
    static constexpr auto kLengths = [] {
        std::array<bool, 32> lengths{};
        for (const ClipName& clip : kClipNames) lengths[clip.name.size()] = true;
        return lengths;
    }();
    if (seen.size() >= kLengths.size() || !kLengths[seen.size()]) return {};
    for (const ClipName& clip : kClipNames) {
        if (!EqualIgnoringAsciiCase(seen, clip.name)) continue;
        const bool exact = seen == clip.name;
        std::string versions;
        if (clip.anyCase) {
            if (!exact) versions = ", aux majuscules près, dans toutes les versions de Flash";
        } else if (exact) {
            if (clip.since > 5) versions = " pour les animations faites pour Flash " + std::to_string(clip.since) + " et suivants";
        } else if (clip.since <= 6) {
            // Only movies that take names without case see it here.
            versions = clip.since == 6 ? ", aux majuscules près, pour les animations faites pour Flash 6"
                                       : ", aux majuscules près, pour les animations faites pour Flash 6 ou avant";
        } else {
            return {};
        }
        const std::string own = "« " + std::string(clip.name) + " »";
        if (clip.name == "__proto__") {
            return own + " est le prototype du clip" + versions +
                   " : l'animation n'en fait pas une variable, elle change le prototype du clip";
        }
        return own + " est une propriété du clip" + versions +
               " : l'animation n'en fait pas une variable, elle change le clip (une propriété en lecture seule "
               "reste telle quelle)";
    }
    return {};
}

// A 64-bit hash of a name folded as movies made for Flash 6 or before fold
// it; names that fold alike hash alike.
uint64_t FoldedHash(std::string_view seen) {
    std::string folded;
    if (HasRawNonAscii(seen)) {
        folded = runtime::SimpleLowercase(seen);
        seen = folded;
    }
    uint64_t h = 0x9E3779B97F4A7C15u ^ seen.size();
    for (const char c : seen) {
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        h = (h ^ byte) * 0x100000001B3u;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

// The folded names of the line, each once: a flat table of their hashes,
// open addressing, grown as names come, so that its size follows the names
// the line holds, not its pairs.
class NameTable {
public:
    NameTable() { Resize(256); }

    // Room for `n` more names without growing, and their slots fetched
    // ahead: a line of a million names looks them up out of the caches.
    void Prepare(const uint64_t* hashes, size_t n) {
        while ((used_ + n) * 2 > hashes_.size()) Resize(hashes_.size() * 2);
        for (size_t j = 0; j < n; ++j) {
            const size_t i = Home(hashes[j] | (hashes[j] == 0));
            __builtin_prefetch(&hashes_[i]);
            __builtin_prefetch(&marks_[i]);
        }
    }
    // The slot of `hash`, taken when new; after Prepare.
    uint32_t Insert(uint64_t hash) {
        hash |= hash == 0;
        size_t i = Home(hash);
        while (hashes_[i] != 0 && hashes_[i] != hash) i = (i + 1) & mask_;
        if (hashes_[i] == 0) {
            hashes_[i] = hash;
            ++used_;
        }
        return static_cast<uint32_t>(i);
    }
    // The slot of `hash`, which the table holds.
    uint32_t Find(uint64_t hash) const {
        hash |= hash == 0;
        size_t i = Home(hash);
        while (hashes_[i] != hash) i = (i + 1) & mask_;
        return static_cast<uint32_t>(i);
    }
    // What the caller keeps of each slot.
    uint32_t& Mark(uint32_t slot) { return marks_[slot]; }
    uint32_t Mark(uint32_t slot) const { return marks_[slot]; }
    template <class Visit>
    void ForEachMark(Visit&& visit) {
        for (size_t i = 0; i < hashes_.size(); ++i) {
            if (hashes_[i] != 0) visit(marks_[i]);
        }
    }
    // Counts `n` names of these hashes, `counts[j]` of each: a mark of 1
    // for one, 2 for more; whether one has more.
    bool Count(const uint64_t* hashes, const uint32_t* counts, size_t n) {
        Prepare(hashes, n);
        bool shared = false;
        for (size_t j = 0; j < n; ++j) {
            uint32_t& mark = Mark(Insert(hashes[j]));
            mark = std::min<uint32_t>(2, mark + counts[j]);
            shared = shared || mark == 2;
        }
        return shared;
    }
    // One name, in a table small enough for the caches.
    void CountOne(uint64_t hash) {
        if ((used_ + 1) * 2 > hashes_.size()) Resize(hashes_.size() * 2);
        uint32_t& mark = Mark(Insert(hash));
        mark = std::min<uint32_t>(2, mark + 1);
    }
    size_t size() const { return used_; }
    // Room for `n` names in all.
    void Reserve(size_t n) {
        size_t size = hashes_.size();
        while (n * 2 > size) size *= 2;
        if (size > hashes_.size()) Resize(size);
    }
    // Every name held, as Count takes them.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (size_t i = 0; i < hashes_.size(); ++i) {
            if (hashes_[i] != 0) visit(hashes_[i], marks_[i]);
        }
    }

private:
    size_t Home(uint64_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15u) >> shift_); }
    void Resize(size_t size) {
        std::vector<uint64_t> hashes = std::move(hashes_);
        std::vector<uint32_t> marks = std::move(marks_);
        hashes_.assign(size, 0);
        marks_.assign(size, 0);
        mask_ = size - 1;
        shift_ = 64;
        for (size_t s = size; s > 1; s >>= 1) --shift_;
        for (size_t j = 0; j < hashes.size(); ++j) {
            if (hashes[j] == 0) continue;
            size_t i = Home(hashes[j]);
            while (hashes_[i] != 0) i = (i + 1) & mask_;
            hashes_[i] = hashes[j];
            marks_[i] = marks[j];
        }
    }

    std::vector<uint64_t> hashes_;  // 0: a free slot
    std::vector<uint32_t> marks_;
    size_t mask_ = 0;
    unsigned shift_ = 64;
    size_t used_ = 0;
};

// The pairs that share a name for some movie, found without a string per
// pair: each pair's folded name hashed once into a table of the names, and
// only the pairs whose hash another pair shares looked at again.
class SharedNames {
public:
    struct Report {
        uint32_t pair;
        int order;  // 0: one name; 1: one name up to case
        Hazard hazard;
    };

    SharedNames(std::string_view line, const VariableDocument* doc, const DocumentSide& side,
                std::string_view firstNamePrefix)
        : line_(line), doc_(doc), side_(side), prefix_(firstNamePrefix) {}

    // The reports, in pair order; numbers the pairs of each part.
    std::vector<Report> Find(std::vector<Part>& parts) {
        // A slot's mark: 1 for one pair, 2 for more, then 3 + the number of
        // their run once it has one. Each part counts its names in a table
        // of its own, on a thread of its own, then the tables are merged.
        // The tables are merged on threads too, each thread the names of
        // its share of the hashes.
        const size_t workers = std::min(parts.size(), runtime::WorkersFor(line_.size()));
        std::vector<NameTable> names(workers);
        const auto share = [&](uint64_t hash) { return static_cast<size_t>((hash | (hash == 0)) % workers); };
        // A part's tables, one a share.
        std::vector<std::vector<NameTable>> ofPart(parts.size() > 1 ? parts.size() : 0);
        std::vector<char> sharedIn(workers);
        std::vector<uint32_t> pairs(parts.size());
        std::atomic<size_t> next{0};
        const size_t first = line_.find_first_not_of('&');
        runtime::RunInParallel(workers, [&](size_t) {
            std::string scratch;
            std::array<uint64_t, 64> batch;
            std::array<uint32_t, 64> ones;
            ones.fill(1);
            for (size_t k; (k = next++) < parts.size();) {
                const std::string_view part = line_.substr(parts[k].begin, parts[k].end - parts[k].begin);
                uint32_t count = 0;
                if (parts.size() == 1) {
                    // One part, which counts into the table of all.
                    size_t batched = 0;
                    bool shared = false;
                    ForEachName(part, [&](std::string_view name, size_t start) {
                        ++count;
                        batch[batched++] = FoldedHash(Seen(start == first, name, scratch));
                        if (batched < batch.size()) return;
                        shared = names[0].Count(batch.data(), ones.data(), batched) || shared;
                        batched = 0;
                    });
                    sharedIn[0] = names[0].Count(batch.data(), ones.data(), batched) || shared;
                } else {
                    std::vector<NameTable>& tables = ofPart[k];
                    tables.resize(workers);
                    ForEachName(part, [&](std::string_view name, size_t start) {
                        ++count;
                        const uint64_t hash = FoldedHash(Seen(parts[k].begin + start == first, name, scratch));
                        tables[share(hash)].CountOne(hash);
                    });
                }
                pairs[k] = count;
            }
        });
        uint32_t before = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            parts[k].pair = before;
            before += pairs[k];
        }
        runtime::RunInParallel(ofPart.empty() ? 0 : workers, [&](size_t w) {
            size_t all = 0;
            for (const std::vector<NameTable>& tables : ofPart) all += tables[w].size();
            names[w].Reserve(all);
            std::array<uint64_t, 64> hashes;
            std::array<uint32_t, 64> counts;
            size_t batched = 0;
            bool shared = false;
            for (std::vector<NameTable>& tables : ofPart) {
                tables[w].ForEach([&](uint64_t hash, uint32_t mark) {
                    hashes[batched] = hash;
                    counts[batched++] = mark;
                    if (batched < hashes.size()) return;
                    shared = names[w].Count(hashes.data(), counts.data(), batched) || shared;
                    batched = 0;
                });
                tables[w] = NameTable();
            }
            sharedIn[w] = names[w].Count(hashes.data(), counts.data(), batched) || shared;
        });
        ofPart.clear();
        if (std::find(sharedIn.begin(), sharedIn.end(), 1) == sharedIn.end()) return {};
        // Each shared name is given its run: 3 + its number among those of
        // its share, which come after those of the shares before.
        std::vector<uint32_t> firstRun(workers + 1);
        runtime::RunInParallel(workers, [&](size_t w) {
            uint32_t runs = 0;
            names[w].ForEachMark([&](uint32_t& mark) {
                if (mark == 2) mark = 3 + runs++;
            });
            firstRun[w + 1] = runs;
        });
        for (size_t w = 0; w < workers; ++w) firstRun[w + 1] += firstRun[w];
        // Each part takes its pairs into runs of its own, merged in order.
        std::vector<std::unordered_map<uint32_t, Run>> runsOfPart(parts.size());
        next = 0;
        runtime::RunInParallel(workers, [&](size_t) {
            std::string scratch;
            for (size_t k; (k = next++) < parts.size();) {
                std::unordered_map<uint32_t, Run>& runs = runsOfPart[k];
                uint32_t lastRun = UINT32_MAX;
                Run* last = nullptr;
                WalkPairs(line_, parts[k], doc_, [&](uint32_t i, const Pair& p) {
                    const std::string_view seen = Seen(i, p, scratch);
                    const uint64_t hash = FoldedHash(seen);
                    const size_t w = share(hash);
                    const uint32_t mark = std::as_const(names[w]).Mark(names[w].Find(hash));
                    if (mark < 3) return;
                    const uint32_t run = firstRun[w] + mark - 3;
                    if (run != lastRun) last = &runs[run], lastRun = run;
                    Take(*last, i, p, seen);
                });
            }
        });
        names.clear();
        std::vector<Run> byRun(firstRun[workers]);
        for (std::unordered_map<uint32_t, Run>& runs : runsOfPart) {
            for (auto& [run, taken] : runs) Merge(byRun[run], std::move(taken));
            runs = {};
        }

        std::vector<Report> reports;
        for (const Run& run : byRun) {
            for (const Folded& folded : run.folded) {
                uint32_t total = 0;
                Members all;
                for (const Exact& exact : folded.exact) {
                    total += exact.members.count;
                    if (exact.members.count > 1) {
                        reports.push_back({exact.members.first[0].pair, 0,
                                           {exact.name, std::to_string(exact.members.count) +
                                                            " paires portent ce nom pour le lecteur (" +
                                                            Roles(exact.members) + ") ; il ne garde que la dernière"}});
                    }
                    all.Merge(exact.members);
                }
                if (folded.exact.size() > 1) {
                    const Exact& first = *std::min_element(
                        folded.exact.begin(), folded.exact.end(),
                        [](const Exact& a, const Exact& b) { return a.members.first[0].pair < b.members.first[0].pair; });
                    reports.push_back({all.first[0].pair, 1,
                                       {first.name, std::to_string(total) +
                                                        " paires portent ce nom aux majuscules près (" + Roles(all) +
                                                        ") ; les animations faites pour Flash 6 ou avant ne les "
                                                        "distinguent pas et gardent la dernière"}});
                }
            }
        }
        std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
            return a.pair != b.pair ? a.pair < b.pair : a.order < b.order;
        });
        return reports;
    }

private:
    // A name a million pairs share still makes a line one can read: the
    // first pairs, then the last, the one the movie keeps.
    static constexpr size_t kFirstShown = 9;
    struct Member {
        uint32_t pair;
        Role role;
        std::string_view value;  // as written, for a pair without a role
        std::string seen;        // kept only for a pair without a role
    };
    struct Members {
        uint32_t count = 0;
        std::vector<Member> first;  // at most kFirstShown
        Member last{};

        void Add(const Member& m) {
            if (first.size() < kFirstShown) first.push_back(m);
            last = m;
            ++count;
        }
        void Merge(const Members& other) {
            if (other.count == 0) return;
            std::vector<Member> merged;
            std::merge(first.begin(), first.end(), other.first.begin(), other.first.end(), std::back_inserter(merged),
                       [](const Member& a, const Member& b) { return a.pair < b.pair; });
            merged.resize(std::min(merged.size(), kFirstShown));
            first = std::move(merged);
            if (count == 0 || other.last.pair > last.pair) last = other.last;
            count += other.count;
        }
    };
    struct Exact {
        std::string name;  // as the movie sees it
        Members members;
    };
    struct Folded {
        std::string folded;
        std::vector<Exact> exact;
    };
    struct Run {
        std::vector<Folded> folded;
    };

    std::string_view Seen(uint32_t i, const Pair& p, std::string& scratch) const {
        return Seen(i == 0, p.name, scratch);
    }
    std::string_view Seen(bool first, std::string_view name, std::string& scratch) const {
        if (first && !prefix_.empty()) {
            scratch = std::string(prefix_) + PlayerText(name);
            return scratch;
        }
        return SeenText(name, scratch);
    }

    // Adds the pairs of `from` to those of `into`.
    static void Merge(Run& into, Run&& from) {
        for (Folded& f : from.folded) {
            auto g = std::find_if(into.folded.begin(), into.folded.end(),
                                  [&](const Folded& x) { return x.folded == f.folded; });
            if (g == into.folded.end()) {
                into.folded.push_back(std::move(f));
                continue;
            }
            for (Exact& e : f.exact) {
                auto x = std::find_if(g->exact.begin(), g->exact.end(), [&](const Exact& y) { return y.name == e.name; });
                if (x == g->exact.end()) {
                    g->exact.push_back(std::move(e));
                } else {
                    x->members.Merge(e.members);
                }
            }
        }
    }

    void Take(Run& run, uint32_t i, const Pair& p, std::string_view seen) {
        const Member member{i, p.role, p.value, p.role.kind == Role::Kind::None ? std::string(seen) : std::string()};
        // Most pairs of a run share one spelling: found without folding.
        for (Folded& f : run.folded) {
            for (Exact& e : f.exact) {
                if (e.name == seen) return e.members.Add(member);
            }
        }
        const std::string folded = runtime::SimpleLowercase(seen);
        auto f = std::find_if(run.folded.begin(), run.folded.end(), [&](const Folded& x) { return x.folded == folded; });
        if (f == run.folded.end()) f = run.folded.insert(run.folded.end(), Folded{folded, {}});
        auto e = std::find_if(f->exact.begin(), f->exact.end(), [&](const Exact& x) { return x.name == seen; });
        if (e == f->exact.end()) e = f->exact.insert(f->exact.end(), Exact{std::string(seen), {}});
        e->members.Add(member);
    }

    std::string Roles(const Members& members) const {
        std::string roles;
        const auto add = [&](const Member& m) {
            roles += (roles.empty() ? "" : ", ") + side_.Describe(m.role, m.seen, m.value);
        };
        for (const Member& m : members.first) add(m);
        if (members.count > kFirstShown + 1) roles += ", …";
        if (members.count > kFirstShown) add(members.last);
        return roles;
    }

    std::string_view line_;
    const VariableDocument* doc_;
    const DocumentSide& side_;
    std::string_view prefix_;
};

// What a name or a value holding raw bytes above 0x7F gives each movie, or
// nothing when every movie sees the same.
template <class IsUtf8File>
std::string RawBytesReason(const Pair& p, std::string_view seenName, bool marked, TextEncoding encoding,
                           IsUtf8File utf8File) {
    const std::string later = std::string(seenName) + "=" + PlayerText(p.value);
    // After the mark, movies made for Flash 5 read the file as UTF-8 too.
    if (marked) return {};
    const std::string flash5 = Flash5Text(p.name) + "=" + Flash5Text(p.value);
    if (flash5 == later) return {};
    std::string reason = "octets bruts au-delà de 0x7F : les animations faites pour Flash 5 lisent « " +
                         QuotedText(flash5, kValueShown) + " » (Windows-1252), celles faites pour Flash 6 et "
                         "suivants « " + QuotedText(later, kValueShown) + " » (UTF-8)";
    if (encoding == TextEncoding::Utf8) return reason + " ; « ondrelle-cli convert --utf8 » les échappe pour tous les lecteurs";
    if (utf8File()) {
        return reason + " ; le fichier est en UTF-8 : « ondrelle-cli lint --utf8 » le vérifie et « ondrelle-cli "
                        "convert --utf8 » en échappe les octets pour tous les lecteurs";
    }
    return reason + " ; « ondrelle-cli convert --utf8 » les écrit pour tous les lecteurs";
}

}  // namespace

std::string PlayerText(std::string_view written) {
    std::string bytes;
    UnescapeInto(written, bytes);
    if (runtime::FindNonUtf8(bytes) == std::string_view::npos) return bytes;
    std::string out;
    runtime::AppendUtf8Lossy(out, bytes);
    return out;
}

void FindHazards(std::string_view line, const VariableDocument* doc, TextEncoding encoding,
                 const document::DetectedEncoding& found, std::string_view linePrefix,
                 const std::function<void(std::string_view)>& write) {
    const DocumentSide side(doc, encoding);
    const bool marked = found.encoding == FileEncoding::Utf8 && found.mark > 0;
    // The mark, kept by movies made for Flash 6 and later, starts the first name.
    const std::string_view firstNamePrefix = marked ? kMark : std::string_view();
    // A long line is looked at in parts, each on a thread, several parts a
    // thread so that one slow part holds none back.
    const size_t workers = runtime::WorkersFor(line.size());
    std::vector<Part> parts = Parts(line, workers > 1 ? line.size() / (workers * 16) : 0);
    const std::vector<SharedNames::Report> shared = SharedNames(line, doc, side, firstNamePrefix).Find(parts);
    // Whether the file is UTF-8, looked at only for raw bytes.
    std::once_flag utf8Looked;
    bool utf8File = false;
    const auto isUtf8File = [&] {
        std::call_once(utf8Looked, [&] {
            utf8File = encoding == TextEncoding::Windows1252 && document::HoldsUtf8Text(line);
        });
        return utf8File;
    };

    if (found.mark == 2) {
        std::string first;
        WalkPairs(line, doc, [&](uint32_t i, const Pair& p) {
            if (i == 0) first = PlayerText(p.name);
        });
        std::string text;
        AppendHazardLine(text, linePrefix, first,
                         std::string("le fichier est en ") + document::EncodingName(found.encoding) +
                             " : les animations faites pour Flash 5 le lisent, celles faites pour Flash 6 et suivants "
                             "y voient des U+FFFD et des caractères nuls ; « ondrelle-cli convert --utf8 » en fait un "
                             "fichier que tous les lecteurs lisent");
        write(text);
    }

    // Each part's hazards go out once the parts before it have gone, by
    // whichever thread finishes that part or the one before.
    std::vector<std::optional<std::string>> done(parts.size());
    // The texts of parts gone out, kept for the next parts: a million
    // hazards are written into memory touched once, not into fresh pages.
    std::vector<std::string> spare;
    size_t reported = 0;
    std::mutex reporting;
    std::atomic<size_t> nextPart{0};
    runtime::RunInParallel(std::min(parts.size(), workers), [&](size_t) {
        std::string nameScratch, valueScratch, bytesScratch, storedScratch;
        for (size_t k; (k = nextPart++) < parts.size();) {
            std::string lines;
            {
                const std::lock_guard<std::mutex> lock(reporting);
                if (!spare.empty()) {
                    lines = std::move(spare.back());
                    spare.pop_back();
                }
            }
            auto nextShared = std::lower_bound(shared.begin(), shared.end(), parts[k].pair,
                                               [](const SharedNames::Report& r, uint32_t pair) { return r.pair < pair; });
            const auto report = [&](std::string_view name, std::string_view reason) {
                AppendHazardLine(lines, linePrefix, name, reason);
            };
            WalkPairs(line, parts[k], doc, [&](uint32_t i, const Pair& p) {
                std::string_view seenName = SeenText(p.name, nameScratch);
                if (i == 0 && marked) {
                    nameScratch = std::string(kMark) + PlayerText(p.name);
                    seenName = nameScratch;
                    report(nameScratch,
                           "le fichier commence par la marque d'ordre des octets UTF-8 : les animations faites pour "
                           "Flash 6 et suivants la lisent au début de ce nom et n'ont pas de variable « " +
                               QuotedText(PlayerText(p.name)) +
                               " » ; celles faites pour Flash 5 l'ôtent ; « ondrelle-cli convert --utf8 » écrit le "
                               "fichier sans elle");
                }
                for (; nextShared != shared.end() && nextShared->pair == i; ++nextShared) {
                    report(nextShared->hazard.name, nextShared->hazard.reason);
                }
                if (const std::string clip = ClipNameReason(seenName); !clip.empty()) {
                    report(seenName, clip);
                    return;
                }
                // A UTF-16 file holds characters, not bytes: movies made for Flash 5
                // read them, and convert --utf8 escapes them for the others.
                // The document's text of the value is what the reader unescaped of
                // it, when the pair is its value alone: the bytes the player reads,
                // found without unescaping them again.
                std::string_view stored;
                const bool storedIsRead = p.valueInStep && side.Stored(p.role, stored, storedScratch);
                if (!storedIsRead) {
                    UnescapeInto(p.value, valueScratch);
                    stored = valueScratch;
                }
                const bool raw = found.mark != 2 && (HasRawNonAscii(p.name) || HasRawNonAscii(p.value));
                if (raw) {
                    const std::string reason = RawBytesReason(p, seenName, marked, encoding, isUtf8File);
                    if (!reason.empty()) report(seenName, reason);
                    // After a mark the Windows-1252 document is compared as any other.
                    if (encoding == TextEncoding::Windows1252 && !marked) return;
                }
                if (encoding == TextEncoding::Windows1252 && !raw && (HasNonAscii(p.name) || HasHigh(stored))) {
                    const bool replaced = SeenWithReplacement(p.name, bytesScratch) ||
                                          runtime::FindNonUtf8(stored) != std::string_view::npos ||
                                          stored.find("\xEF\xBF\xBD") != std::string_view::npos;
                    report(seenName, replaced ? kNonAsciiReplaced : kNonAsciiOther);
                    return;
                }
                if (p.role.kind == Role::Kind::None) return;
                if (!(i == 0 && marked) && !side.SimpleNameIs(p.role, p.name)) {
                    const std::string documentName = side.Name(p.role);
                    if (seenName != documentName) {
                        std::string reason = "le document nomme cette variable « " + QuotedText(documentName) +
                                             " », écrite « " + QuotedText(Utf8Text(p.name, encoding)) + " » dans le fichier";
                        if (p.role.kind != Role::Kind::Simple && encoding == TextEncoding::Windows1252) {
                            reason += " ; « ondrelle-cli convert --utf8 » échappe les noms de collection";
                        }
                        report(seenName, reason);
                        return;
                    }
                }
                // Without "+", the player reads the value as the reader did, when
                // both read it in UTF-8 or it is ASCII.
                if (storedIsRead && p.value.find('+') == std::string_view::npos &&
                    (encoding == TextEncoding::Utf8 || !HasHigh(stored))) {
                    return;
                }
                const std::string_view seenValue = SeenText(p.value, valueScratch);
                const std::string documentValue = side.Value(p.role);
                if (seenValue != documentValue) {
                    report(seenName, "le lecteur reçoit « " + QuotedText(seenValue, kValueShown) +
                                                       " » et le document tient « " +
                                                       QuotedText(documentValue, kValueShown) + " »");
                }
            });
            const std::lock_guard<std::mutex> lock(reporting);
            done[k] = std::move(lines);
            for (; reported < parts.size() && done[reported]; ++reported) {
                if (!done[reported]->empty()) write(*done[reported]);
                done[reported]->clear();
                spare.push_back(std::move(*done[reported]));
                done[reported].reset();
            }
        }
    });
}

Status LintFile(const std::string& fileName, TextEncoding encoding, std::string_view prefix,
                const std::function<void(std::string_view)>& write) {
    auto read = ReadFileText(fileName);
    if (!read) return read.status();
    const FileText& text = read.value();
    // A UTF-16 file's text is read as the UTF-8 that convert --utf8 makes of it.
    if (text.found.mark == 2) encoding = TextEncoding::Utf8;
    const std::string_view line(text.line.data, text.line.size);
    if (document::PairsInTurn(line, encoding)) {
        FindHazards(line, nullptr, encoding, text.found, prefix, write);
        return {};
    }
    VariableDocument doc;
    // Without "%" the reader's decoding leaves every text as it is: the
    // texts are decoded in the line itself, which the document then shares,
    // and the line stays as the file holds it.
    if (line.find('%') == std::string_view::npos) {
        RUNTIME_TRY(document::ReadVariablesLine(text.line, doc, encoding));
    } else {
        RUNTIME_TRY(document::ReadVariablesText(line, doc, encoding));
    }
    FindHazards(line, &doc, encoding, text.found, prefix, write);
    return {};
}

namespace {

// A UTF-8 text as a JSON string, quotes included: JSON's own escapes for
// "\"", "\\" and the controls below 0x20, every other byte as it is.
void AppendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string MovieReadingJson(const std::vector<document::MovieVariable>& variables) {
    std::string json = "{\"variables\": [";
    for (size_t i = 0; i < variables.size(); ++i) {
        if (i > 0) json += ", ";
        json += '[';
        AppendJsonString(json, variables[i].name);
        json += ", ";
        AppendJsonString(json, variables[i].value);
        json += ']';
    }
    json += "]}\n";
    return json;
}

void AppendHazardLine(std::string& lines, std::string_view prefix, std::string_view name, std::string_view reason) {
    lines += prefix;
    lines += QuotedText(name);
    lines += " : ";
    lines += reason;
    lines += '\n';
}

}  // namespace cli
