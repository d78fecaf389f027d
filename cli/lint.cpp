#include "cli/lint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "document/escaping.h"
#include "document/indexed_reader.h"
#include "document/text_encoding.h"
#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/letter_case.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"
#include "runtime/text_file.h"
#include "runtime/utf16.h"

namespace cli {

using document::DocumentRole;
using document::TextEncoding;
using runtime::QuotedText;

namespace {

constexpr size_t kVersionCount = std::size(document::kMovieVersions);
using VersionMask = uint8_t;  // bit i: document::kMovieVersions[i]
constexpr VersionMask kAllVersions = (1u << kVersionCount) - 1;
constexpr size_t kValueShown = 40;
// A reason shared by more variables than this is one line.
constexpr size_t kNamesShown = 3;

// The versions of a mask, said in French: "toutes les versions", "Flash 6
// et suivants", "Flash 6 ou avant", "Flash 7"; each version stands for those
// up to the next (8 for 8 and 9, 10 for 10 and later).
std::string VersionsText(VersionMask mask) {
    if (mask == kAllVersions) return "toutes les versions";
    const auto last = [](size_t i) {
        const int v = document::kMovieVersions[i];
        return i + 1 < kVersionCount ? document::kMovieVersions[i + 1] - 1 : v;
    };
    std::string text;
    for (size_t i = 0; i < kVersionCount;) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < kVersionCount && (mask & (1u << (j + 1)))) ++j;
        const int from = document::kMovieVersions[i];
        std::string run;
        if (j + 1 == kVersionCount) {
            run = "Flash " + std::to_string(from) + " et suivants";
        } else if (i == 0) {
            run = "Flash " + std::to_string(last(j)) + " ou avant";
        } else if (from == last(j)) {
            run = "Flash " + std::to_string(from);
        } else {
            run = "Flash " + std::to_string(from) + (last(j) == from + 1 ? " et " : " à ") + std::to_string(last(j));
        }
        text += (text.empty() ? "" : ", ") + run;
        i = j + 1;
    }
    return text;
}

// What differs, and why. The first reasons say what a movie lists otherwise;
// the causes after them say what in the file makes it so.
enum class Reason : uint8_t {
    Clip,
    Shared,
    Missing,
    Extra,
    Spelling,
    Value,
    // causes
    Cut,
    NoEquals,
    Equals,
    Plus,
    HighEscape,
    RawHigh,
    Mark,
    Utf16,
    EmptyName,
    Percent,
    ItemPosition,
};

const char* ReasonText(Reason reason) {
    switch (reason) {
        case Reason::Clip:
            return "nom que le clip possède déjà (_x, _name, __proto__…) : l'animation n'en fait pas une variable, "
                   "elle change le clip (une propriété en lecture seule reste telle quelle)";
        case Reason::Shared:
            return "le document tient plusieurs variables que l'animation voit sous ce nom : elle n'en fait qu'une, "
                   "au nom et à la place de la première, avec la valeur de la dernière";
        case Reason::Missing: return "l'animation n'a pas cette variable du document";
        case Reason::Extra: return "l'animation a cette variable, que le document n'a pas";
        case Reason::Spelling: return "l'animation écrit ce nom autrement";
        case Reason::Value: return "l'animation lit une autre valeur que le document";
        case Reason::Cut:
            return "l'éditeur arrête sa lecture au premier CR ou 0x1A, l'animation lit le fichier jusqu'au bout";
        case Reason::NoEquals: return "paire sans « = » : l'animation en fait une variable de valeur vide";
        case Reason::Equals:
            return "paire de plusieurs « = » : l'animation la coupe au premier, les autres restent dans la valeur";
        case Reason::Plus: return "« + » écrit tel quel : l'animation y lit une espace";
        case Reason::HighEscape:
            return "échappements au-delà de %7F en Windows-1252 : les animations de toutes les versions, Flash 5 "
                   "compris, les lisent en UTF-8 et montrent U+FFFD ou d'autres caractères ; « ondrelle-cli repair » "
                   "les écrit pour tous les lecteurs";
        case Reason::RawHigh:
            return "octets bruts au-delà de 0x7F : Flash 5 les lit en Windows-1252, Flash 6 et suivants en UTF-8 ; "
                   "« ondrelle-cli repair » les écrit pour tous les lecteurs";
        case Reason::Mark:
            return "le fichier commence par la marque d'ordre des octets UTF-8 : Flash 6 et suivants la lisent au "
                   "début du premier nom, Flash 5 l'ôte ; « ondrelle-cli repair » écrit le fichier sans elle";
        case Reason::Utf16:
            return "le fichier est en UTF-16 : Flash 5 le lit, Flash 6 et suivants y voient des U+FFFD et des "
                   "caractères nuls ; « ondrelle-cli repair » en fait un fichier que tous les lecteurs lisent";
        case Reason::EmptyName: return "nom vide : l'animation n'en fait pas de variable";
        case Reason::Percent:
            return "« % » ou « + » dans un nom de collection : l'éditeur le lit tel quel, l'animation le décode";
        case Reason::ItemPosition:
            return "l'éditeur prend les valeurs d'une collection par position, sans lire leurs noms : l'animation "
                   "les voit sous les noms que le fichier leur donne";
    }
    return "";
}

// What a pair of the file holds that makes a movie read it otherwise.
enum Fact : uint16_t {
    kFactCut = 1u << 0,
    kFactNoEquals = 1u << 1,
    kFactEquals = 1u << 2,
    kFactPlus = 1u << 3,
    kFactHighEscape = 1u << 4,
    kFactRawHigh = 1u << 5,
    kFactMark = 1u << 6,
    kFactUtf16 = 1u << 7,
    kFactNameEscape = 1u << 8,
};
constexpr std::pair<Fact, Reason> kFactReasons[] = {
    {kFactCut, Reason::Cut},   {kFactNoEquals, Reason::NoEquals},     {kFactEquals, Reason::Equals},
    {kFactPlus, Reason::Plus}, {kFactHighEscape, Reason::HighEscape}, {kFactRawHigh, Reason::RawHigh},
    {kFactMark, Reason::Mark}, {kFactUtf16, Reason::Utf16},
};

// The written pair's facts that the file's form does not say already, in
// one pass over its bytes.
uint16_t PairFacts(std::string_view written, bool hasEquals, bool cp1252) {
    uint16_t facts = hasEquals ? 0 : kFactNoEquals;
    bool inName = true;
    const size_t n = written.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = written[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            facts |= kFactRawHigh;
        } else if (c == '+') {
            facts |= kFactPlus;
        } else if (c == '=') {
            if (!inName) facts |= kFactEquals;
            inName = false;
        } else if (c == '%' && i + 2 < n) {
            const int byte = document::DecodeEscape(written.data() + i);
            if (byte >= 0 && inName) facts |= kFactNameEscape;
            if (byte >= 0x80 && cp1252) facts |= kFactHighEscape;
        }
    }
    return facts;
}

// One way a movie reads the file: the pairs of one decoded text, names told
// apart with or without case. Serves the versions of `versions`.
struct Family {
    bool flash5 = false;
    bool withoutCase = false;
    VersionMask versions = 0;
};

// A name as a family of movies sees it, and all it knows of it.
struct Entry {
    std::string_view name;   // the movie's first spelling
    std::string_view value;  // the movie's last value
    uint32_t pairs = 0;      // movie pairs of this name
    uint16_t facts = 0;      // of those pairs
    uint32_t docCount = 0;   // document variables of this name
    uint32_t firstDoc = 0;
    uint64_t firstPair = 0;  // the movie's order, for variables the document lacks
    uint64_t lastPair = 0;   // the pair of `value`
    // The pair whose value the movie reads, decoded only when asked; then
    // `value` is unset and differs from the document's.
    document::MoviePairCursor* valueLater = nullptr;
    // The movie reads the document's value: `value` is unset.
    bool sameValue = false;
};

// The value a movie reads of `e`'s variable.
std::string_view ValueOf(const Entry& e) { return e.valueLater ? e.valueLater->value() : e.value; }

// A document variable's value: as the document holds it, or as the line
// it is walked in writes it, read only when asked.
class EditorValue {
public:
    EditorValue(std::string_view value, const document::LineVariables* line) : value_(value), line_(line) {}
    std::string_view get() {
        if (line_) value_ = std::exchange(line_, nullptr)->ValueOf(value_, scratch_);
        return value_;
    }
    // The value as the line writes it, when it is not read yet.
    std::optional<std::string_view> written() const {
        return line_ ? std::optional<std::string_view>(value_) : std::nullopt;
    }

private:
    std::string_view value_;
    const document::LineVariables* line_;
    std::string scratch_;
};

// Whether the code page lacks a character for some byte from 0x80 to 0x9F:
// the editor then reads it as U+FFFD.
bool LacksSomeFrom80() {
    static const bool lacks = [] {
        for (int byte = 0x80; byte < 0xA0; ++byte) {
            char utf8[16];
            const char one = static_cast<char>(byte);
            const std::string_view character(
                utf8, static_cast<size_t>(runtime::Windows1252ToUtf8Into(utf8, std::string_view(&one, 1)) - utf8));
            if (character == "\xEF\xBF\xBD") return true;
        }
        return false;
    }();
    return lacks;
}

// MovieReadsAlike without a value, 16 bytes at a time: the written value's
// facts, or false where it must be read a byte at a time (an escape from
// %80 to %9F where the code page lacks some of those), `unknown` where the
// movie may read it otherwise than the editor in a way the facts do not say.
bool ReadsAlikeByBlocks(std::string_view written, bool cp1252, uint16_t& facts, bool& unknown) {
#if defined(__x86_64__)
    const auto in = [](__m128i v, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
    };
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    const auto hex = [&](__m128i d) {
        return _mm_movemask_epi8(_mm_or_si128(in(d, '0', '9'), in(_mm_or_si128(d, lowerCase), 'a', 'f')));
    };
    int plus = 0, equals = 0, high = 0;
    // The block at q, whose escapes have their digits in it or in the 2
    // bytes after: false where the bytes say the movie may read otherwise.
    const auto block = [&](const char* q) __attribute__((always_inline)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        plus |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
        equals |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
        const int escapes = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')));
        if (_mm_movemask_epi8(v) != 0) return false;
        if (escapes == 0) return true;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
        if ((escapes & hex(first) & hex(second)) != escapes) return false;
        high |= (escapes & _mm_movemask_epi8(in(first, '8', '9'))) << 16;
        high |= escapes & _mm_movemask_epi8(in(_mm_or_si128(first, lowerCase), 'a', 'f'));
        return true;
    };
    const char* const p = written.data();
    const size_t n = written.size();
    size_t i = 0;
    for (; i + 18 <= n; i += 16) {
        if (!block(p + i)) {
            unknown = true;
            return true;
        }
    }
    // The rest, and zeros after it: no escape's digit, no separator.
    char rest[48] = {};
    if (n > i) std::memcpy(rest, p + i, n - i);
    for (size_t k = 0; i + k < n; k += 16) {
        if (!block(rest + k)) {
            unknown = true;
            return true;
        }
    }
    if (high != 0 && !cp1252) {
        unknown = true;
        return true;
    }
    if (high >> 16 != 0 && LacksSomeFrom80()) return false;
    if (high != 0) facts |= kFactHighEscape;
    if (plus != 0) facts |= kFactPlus;
    if (equals != 0) facts |= kFactEquals;
    return true;
#else
    (void)written, (void)cp1252, (void)facts, (void)unknown;
    return false;
#endif
}

// Whether a movie reads a pair's written value, in ASCII, as `value`,
// found in one pass over the written bytes without decoding them, when the
// editor reads them as `value` (without `value`, when the document's value
// is the one the line writes there: LineVariables::ValueOf of them);
// unknown when the editor does not (the document's value comes from
// elsewhere), or for a byte above 0x7F, a
// malformed escape, or an escape above %7F in UTF-8. The readings differ only
// at a "+" (a space for the movie) and at an escape above %7F in
// Windows-1252: the editor makes each such byte a character other than
// U+FFFD, the movie fewer characters of them, or U+FFFD. Unless unknown,
// `facts` are the value's, as PairFacts finds them.
enum class Alike : uint8_t { Yes, No, Unknown };
Alike MovieReadsAlike(std::string_view written, std::optional<std::string_view> read, bool cp1252, uint16_t& facts) {
    facts = 0;
    size_t j = 0;
    const bool given = read.has_value();
    const std::string_view value = read.value_or(std::string_view());
    const size_t n = written.size(), m = value.size();
    if (!given) {
        bool unknown = false;
        if (ReadsAlikeByBlocks(written, cp1252, facts, unknown)) {
            if (unknown) return Alike::Unknown;
            return facts & (kFactPlus | kFactHighEscape) ? Alike::No : Alike::Yes;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = written[i];
        if (c != '%') {
            if (static_cast<unsigned char>(c) >= 0x80 || (given && (j == m || value[j] != c))) return Alike::Unknown;
            if (c == '+') facts |= kFactPlus;
            if (c == '=') facts |= kFactEquals;
            ++j;
            continue;
        }
        const int byte = i + 2 < n ? document::DecodeEscape(written.data() + i) : -1;
        if (byte < 0) return Alike::Unknown;
        i += 2;
        if (byte < 0x80) {
            if (given && (j == m || static_cast<unsigned char>(value[j]) != byte)) return Alike::Unknown;
            ++j;
            continue;
        }
        if (!cp1252) return Alike::Unknown;
        facts |= kFactHighEscape;
        // The code page's character: Latin-1's from 0xA0.
        if (byte >= 0xA0) {
            if (given && (m - j < 2 || value[j] != static_cast<char>(0xC0 | (byte >> 6)) ||
                          value[j + 1] != static_cast<char>(0x80 | (byte & 0x3F)))) {
                return Alike::Unknown;
            }
            j += 2;
            continue;
        }
        char utf8[16];
        const char one = static_cast<char>(byte);
        const std::string_view character(
            utf8, static_cast<size_t>(runtime::Windows1252ToUtf8Into(utf8, std::string_view(&one, 1)) - utf8));
        if (character == "\xEF\xBF\xBD" || (given && value.substr(j, character.size()) != character)) {
            return Alike::Unknown;
        }
        j += character.size();
    }
    if (given && j != m) return Alike::Unknown;
    return facts & (kFactPlus | kFactHighEscape) ? Alike::No : Alike::Yes;
}

// Where a pair with a name starts in a text, and how many pairs (empty
// ones left out) come before it.
struct PairStart {
    size_t offset;
    uint64_t index;
};
// The pairs of a long text counted in chunks, on the threads, to find the
// start of any of them without walking the text from its start.
class PairStarts {
public:
    explicit PairStarts(std::string_view text) : text_(text) {
        if (text.empty()) return;
        // Chunks of at most kChunk bytes, that finding a start walks little.
        const size_t chunks = std::max(runtime::WorkersFor(text.size()), text.size() / kChunk + 1);
        ends_.resize(chunks);
        named_.assign(chunks + 1, 0);
        pairs_.assign(chunks + 1, 0);
        for (size_t c = 0; c < chunks; ++c) ends_[c] = text.size() * (c + 1) / chunks;
        runtime::RunInParallel(
            chunks, [&](size_t c) { Walk(c, std::numeric_limits<uint64_t>::max(), named_[c + 1], pairs_[c + 1]); });
        for (size_t c = 0; c < chunks; ++c) {
            named_[c + 1] += named_[c];
            pairs_[c + 1] += pairs_[c];
        }
    }
    // The start of the pair with a name numbered `k` (from 0), if there is one.
    std::optional<PairStart> At(uint64_t k) const {
        if (ends_.empty()) return k == 0 ? std::optional<PairStart>(PairStart{0, 0}) : std::nullopt;
        const size_t c = static_cast<size_t>(std::upper_bound(named_.begin(), named_.end(), k) - named_.begin());
        if (c > ends_.size()) return std::nullopt;
        uint64_t named = 0, pairs = 0;
        const size_t offset = Walk(c - 1, k - named_[c - 1], named, pairs);
        return PairStart{offset, pairs_[c - 1] + pairs};
    }

private:
    static constexpr size_t kChunk = size_t{256} << 10;
    // Counts the pairs starting in chunk `c`, up to the one with a name
    // numbered `stop` in it, and returns where that one starts.
    size_t Walk(size_t c, uint64_t stop, uint64_t& namedOut, uint64_t& pairsOut) const {
        const size_t begin = c == 0 ? 0 : ends_[c - 1], end = ends_[c];
        // Counted here, not where the threads' counts lie side by side.
        uint64_t named = namedOut, pairs = pairsOut;
        size_t found = end;
        for (size_t p = begin; p < end;) {
            if (p == 0 || text_[p - 1] == '&') {
                if (text_[p] != '&') {
                    if (text_[p] != '=') {
                        if (named == stop) {
                            found = p;
                            break;
                        }
                        ++named;
                    }
                    ++pairs;
                }
            }
            const size_t amp = text_.find('&', p);
            if (amp == std::string_view::npos || amp + 1 >= end) break;
            p = amp + 1;
        }
        namedOut = named;
        pairsOut = pairs;
        return found;
    }
    std::string_view text_;
    std::vector<size_t> ends_;
    std::vector<uint64_t> named_, pairs_;  // before each chunk, then in all
};

// Whether a name might fold: read without case, names may differ.
bool Foldable(std::string_view name) {
    if (runtime::SkipAscii(name, 0) < name.size()) return runtime::SimpleLowercase(name) != name;
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Names some of which may be a name asked about: none, when MayHold says so.
class NameFilter {
public:
    void Add(std::string_view name) { bits_[Hash(name)] = true; }
    bool MayHold(std::string_view name) const { return bits_[Hash(name)]; }

private:
    static size_t Hash(std::string_view name) {
        if (name.empty()) return 0;
        const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
        const size_t n = name.size();
        return (n * 40503 + at(0) * 131 + at(n - 1) * 8191 + at(n / 2) * 31 + (n > 1 ? at(n - 2) : 0)) & 0xFFFF;
    }
    std::vector<bool> bits_ = std::vector<bool>(0x10000);
};

class Reading {
public:
    Reading(std::string_view text, const Family& family, bool cp1252, size_t cut, uint16_t fileFacts, bool marked)
        : text_(text), family_(family), cp1252_(cp1252), cut_(cut), fileFacts_(fileFacts), marked_(marked) {}

    // Every pair of the text.
    void ReadAll() {
        // Room for the pairs' names, as many as the pairs at most: reserved
        // up to a bound, as names may repeat.
        entries_.reserve(
            std::min<size_t>(static_cast<size_t>(std::count(text_.begin(), text_.end(), '&')) + 1, size_t{1} << 16));
        document::MoviePairCursor pair(text_);
        for (uint64_t i = 0; pair.Next(); ++i) Add(i, pair);
    }
    // What pair `i` of the text holds.
    // With `valueFacts`, those of its value, only its name is looked at.
    uint16_t Facts(uint64_t i, document::MoviePairCursor& pair, std::optional<uint16_t> valueFacts = {}) const {
        const std::string_view written = pair.written();
        // The mark, and a UTF-16 file's bytes, are said on their own.
        std::string_view own = i == 0 && marked_ ? written.substr(3) : written;
        if (valueFacts) own.remove_suffix(pair.writtenValue().size());
        uint16_t facts = PairFacts(own, pair.hasEquals(), cp1252_) | valueFacts.value_or(0) | fileFacts_;
        if (fileFacts_ & kFactUtf16) facts &= static_cast<uint16_t>(~kFactRawHigh);
        if (pair.offset() + written.size() > cut_) facts |= kFactCut;
        if (i == 0 && marked_) facts |= kFactMark;
        return facts;
    }
    // Pair `i` of the text, in any order.
    void Add(uint64_t i, document::MoviePairCursor& pair) {
        const std::string_view name = pair.name();
        if (name.empty()) return;
        const uint16_t facts = Facts(i, pair);
        Entry& e = Find(name);
        if (e.pairs == 0 || i < e.firstPair) {
            e.name = Keep(name, text_);
            e.firstPair = i;
        }
        if (e.pairs == 0 || i > e.lastPair) {
            e.value = Keep(pair.value(), text_);
            e.lastPair = i;
        }
        e.facts |= facts;
        ++e.pairs;
    }
    // What `other`, a reading of the same text and family, found: as if its
    // pairs and variables had been added here. Its texts are kept where
    // they lie: `other` must last as long as this reading.
    void Take(Reading& other) {
        foldable_ = foldable_ || other.foldable_;
        for (auto& [key, o] : other.entries_) {
            Entry& e = entries_.try_emplace(key).first->second;
            if (o.pairs > 0) {
                if (e.pairs == 0 || o.firstPair < e.firstPair) {
                    e.name = o.name;
                    e.firstPair = o.firstPair;
                }
                if (e.pairs == 0 || o.lastPair > e.lastPair) {
                    e.value = o.value;
                    e.lastPair = o.lastPair;
                }
                e.facts |= o.facts;
                e.pairs += o.pairs;
            }
            if (o.docCount > 0) {
                if (e.docCount == 0 || o.firstDoc < e.firstDoc) e.firstDoc = o.firstDoc;
                e.docCount += o.docCount;
            }
        }
    }
    // The document's variable `at` of this name.
    void AddDocument(std::string_view name, uint32_t at) {
        Entry& e = Find(name);
        if (e.docCount++ == 0 || at < e.firstDoc) e.firstDoc = at;
    }

    Entry& Find(std::string_view name) {
        if (!foldable_) foldable_ = Foldable(name);
        const std::string_view key = Key(name);
        auto [at, fresh] = entries_.try_emplace(key);
        if (fresh) {
            // A new key must outlive the text it was found in.
            const std::string_view kept = Keep(key, text_);
            if (kept.data() != key.data()) {
                auto node = entries_.extract(at);
                node.key() = kept;
                at = entries_.insert(std::move(node)).position;
            }
        }
        return at->second;
    }
    Entry* Lookup(std::string_view name) {
        const auto at = entries_.find(Key(name));
        return at == entries_.end() ? nullptr : &at->second;
    }
    const Family& family() const { return family_; }
    // Whether a name met might fold: read without case, names may differ.
    bool foldable() const { return foldable_; }
    std::unordered_map<std::string_view, Entry>& entries() { return entries_; }

private:
    // The name as the family tells names apart: folded without case, in
    // `scratch_` unless it has no capital.
    std::string_view Key(std::string_view name) {
        if (!family_.withoutCase || !Foldable(name)) return name;
        scratch_ = runtime::SimpleLowercase(name);
        return scratch_;
    }
    // A view that lasts: into the text, or a copy of its own.
    std::string_view Keep(std::string_view view, std::string_view text) {
        const std::less_equal<const char*> atOrBefore;
        if (atOrBefore(text.data(), view.data()) && atOrBefore(view.data() + view.size(), text.data() + text.size())) {
            return view;
        }
        return Own(view);
    }
    std::string_view Own(std::string_view view) { return owned_.emplace_back(view); }

    std::string_view text_;
    Family family_;
    bool cp1252_;
    size_t cut_;
    uint16_t fileFacts_;
    bool marked_;
    std::unordered_map<std::string_view, Entry> entries_;
    std::deque<std::string> owned_;
    std::string scratch_;
    bool foldable_ = false;
};

// The hazards found, gathered by reason and versions as they come; each
// group keeps its first few variables whole.
class Report {
public:
    Report(std::string_view prefix, bool every, const std::function<void(std::string_view)>& write)
        : prefix_(prefix), every_(every), write_(write) {}

    // `position` orders the lines: a variable's place in the document, or
    // after them, in the file.
    // `detail()` gives what the line says of this variable alone, asked
    // only when the line is written.
    template <class Detail>
    void Add(uint64_t position, std::string_view name, Reason reason, VersionMask versions, const Detail& detail) {
        found_ = true;
        if (every_) {
            std::string line;
            AppendHazardLine(line, prefix_, name, Line(reason, versions, detail()));
            Out(line);
            return;
        }
        int32_t& at = index_[static_cast<size_t>(reason) * (kAllVersions + 1) + versions];
        if (at < 0) {
            at = static_cast<int32_t>(groups_.size());
            groups_.push_back({reason, versions, 0, {}});
        }
        Group& g = groups_[static_cast<size_t>(at)];
        ++g.count;
        if (g.first.size() < kNamesShown + 1) g.first.push_back({position, std::string(name), detail()});
    }

    // What `other` gathered after what this one did, as if added here.
    void Take(Report& other) {
        found_ = found_ || other.found_;
        for (Group& g : other.groups_) {
            int32_t& at = index_[static_cast<size_t>(g.reason) * (kAllVersions + 1) + g.versions];
            if (at < 0) {
                at = static_cast<int32_t>(groups_.size());
                groups_.push_back({g.reason, g.versions, 0, {}});
            }
            Group& mine = groups_[static_cast<size_t>(at)];
            mine.count += g.count;
            for (Member& m : g.first) {
                if (mine.first.size() < kNamesShown + 1) mine.first.push_back(std::move(m));
            }
        }
    }

    // Writes what was gathered, in the order of the variables: a group of
    // many at the place of its first.
    void Finish() {
        std::vector<std::tuple<uint64_t, Reason, std::string>> out;
        for (const Group& g : groups_) {
            if (g.count <= kNamesShown + 1) {
                for (const Member& m : g.first) {
                    std::string line;
                    AppendHazardLine(line, prefix_, m.name, Line(g.reason, g.versions, m.detail));
                    out.emplace_back(m.position, g.reason, std::move(line));
                }
                continue;
            }
            std::string line(prefix_);
            line += std::to_string(g.count) + " variables (";
            for (size_t i = 0; i < kNamesShown; ++i) line += (i ? ", « " : "« ") + QuotedText(g.first[i].name) + " »";
            line += "…) : ";
            line += Line(g.reason, g.versions, {});
            line += '\n';
            out.emplace_back(g.first[0].position, g.reason, std::move(line));
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        std::string lines;
        for (const auto& [position, reason, line] : out) lines += line;
        if (!lines.empty()) Out(lines);
    }
    void Out(std::string_view lines) { write_(lines); }
    bool found() const { return found_; }

private:
    static std::string Line(Reason reason, VersionMask versions, std::string_view detail) {
        std::string line = ReasonText(reason);
        if (!detail.empty()) line += " ; " + std::string(detail);
        return line + " (" + VersionsText(versions) + ")";
    }
    struct Member {
        uint64_t position;
        std::string name, detail;
    };
    struct Group {
        Reason reason;
        VersionMask versions;
        size_t count;
        std::vector<Member> first;
    };
    std::string_view prefix_;
    bool every_;
    const std::function<void(std::string_view)>& write_;
    // The group of each reason and versions, or -1.
    std::array<int32_t, (static_cast<size_t>(Reason::ItemPosition) + 1) * (kAllVersions + 1)> index_ = [] {
        std::array<int32_t, (static_cast<size_t>(Reason::ItemPosition) + 1) * (kAllVersions + 1)> a{};
        a.fill(-1);
        return a;
    }();
    std::vector<Group> groups_;
    bool found_ = false;
};

std::string Quoted(std::string_view text) { return "« " + QuotedText(text, kValueShown) + " »"; }

// What `find` finds in each part of a long text, on the threads: the
// results, part by part, and where each part starts.
template <class Find>
auto FindInParts(std::string_view text, Find find) {
    const size_t parts = runtime::WorkersFor(text.size());
    std::vector<decltype(find(text))> found(parts);
    std::vector<size_t> starts(parts + 1);
    for (size_t c = 0; c <= parts; ++c) starts[c] = text.size() * c / parts;
    runtime::RunInParallel(parts,
                           [&](size_t c) { found[c] = find(text.substr(starts[c], starts[c + 1] - starts[c])); });
    return std::make_pair(std::move(found), std::move(starts));
}

// The first CR or 0x1A of a text, or npos.
size_t FirstCut(std::string_view text) {
    const auto [found, starts] =
        FindInParts(text, [](std::string_view part) { return std::min(part.find('\r'), part.find('\x1A')); });
    for (size_t c = 0; c < found.size(); ++c) {
        if (found[c] != std::string_view::npos) return starts[c] + found[c];
    }
    return std::string_view::npos;
}

// Whether every byte of a text is below 0x80.
bool AllAscii(std::string_view text) {
    // A byte for each part, not a bit: the threads write their own.
    const auto found = FindInParts(text, [](std::string_view part) {
                           return static_cast<uint8_t>(runtime::SkipAscii(part, 0) == part.size());
                       }).first;
    return std::all_of(found.begin(), found.end(), [](uint8_t ascii) { return ascii != 0; });
}

// The editor's line of the file: its first line without its mark, a UTF-16
// file decoded, as "Ouvrir" reads it.
struct EditorLine {
    std::string utf16;  // the decoded text of a UTF-16 file
    std::string_view line;
    size_t cut = 0;  // the file's first CR or 0x1A, or npos
    document::DetectedEncoding found;
    runtime::Status status;
};
EditorLine ReadEditorLine(std::string_view bytes) {
    EditorLine e;
    const size_t end = FirstCut(bytes);
    e.cut = end;
    const std::string_view first = bytes.substr(0, end);
    e.found = document::DetectEncoding(first);
    if (e.found.mark == 2) {
        auto text =
            runtime::Utf16LineToUtf8(bytes.substr(2), e.found.encoding == document::FileEncoding::Utf16BigEndian);
        if (!text) {
            e.status = text.status();
            return e;
        }
        e.utf16 = std::move(text).value();
        e.line = e.utf16;
        return e;
    }
    e.line = first.substr(e.found.mark);
    return e;
}

// Where the editor's reader fails with `message` on `line`: the first pair
// whose name, value or count fails so, as the movie reads that text.
std::optional<std::pair<std::string, std::string>> RefusedAt(std::string_view line, const std::string& message) {
    for (size_t start = 0; start <= line.size();) {
        size_t end = line.find('&', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view pair = line.substr(start, end - start);
        const size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        const auto fails = [&](std::string_view text) {
            const auto read = document::UnescapeText(text);
            return !read && read.message() == message;
        };
        const bool header = document::EndsInMax(name);
        // A message that names the variable: "Le nom « x »", "La valeur de « x »".
        const auto named = [&] {
            const auto read = document::UnescapeText(name);
            return read && message.find("« " + QuotedText(read.value()) + " »") != std::string::npos;
        };
        if (fails(name) || fails(value) || (header && runtime::InvalidIntegerMessage(value) == message) || named()) {
            const std::string seenName = document::MovieText(name);
            return std::make_pair(seenName, document::MovieText(fails(name) ? name : value));
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The parts of LintWalk: none for the tables alone, or as the threads and
// the file's length say.
constexpr size_t kTablesOnly = 0;
constexpr size_t kAsThreadsSay = std::numeric_limits<size_t>::max();

bool LintWalk(std::string_view bytes, const LintOptions& options, std::string_view prefix,
              const std::function<void(std::string_view)>& write, size_t partsAsked) {
    Report report(prefix, options.every, write);
    const EditorLine editor = ReadEditorLine(bytes);
    const TextEncoding encoding =
        options.utf8 || editor.found.mark == 2 ? TextEncoding::Utf8 : document::DocumentEncoding(editor.found.encoding);
    const bool cp1252 = encoding == TextEncoding::Windows1252;
    runtime::Status read = editor.status;
    // A line whose document is laid out as its pairs are is walked in the
    // line itself; any other is read as a document, and so is every line
    // for the tables alone, the reference.
    const std::optional<document::LineVariables> inLine =
        read && partsAsked != kTablesOnly ? document::LineVariables::Of(editor.line, encoding) : std::nullopt;
    document::VariableDocument doc;
    if (read && !inLine && editor.line.find('%') == std::string_view::npos && editor.utf16.empty()) {
        // Without "%" the reader decodes nothing: the document shares the
        // file's bytes, which it leaves as they are.
        char* const data = const_cast<char*>(editor.line.data());
        runtime::LineBytes line{std::shared_ptr<void>(std::shared_ptr<void>(), data), data, editor.line.size()};
        read = document::ReadVariablesLine(std::move(line), doc, encoding);
    } else if (read && !inLine) {
        read = document::ReadVariablesText(editor.line, doc, encoding);
    }
    using Visit = std::function<void(std::string_view, std::string_view, DocumentRole)>;
    // The document's variables in its order, as ForEachDocumentVariable
    // gives them; those numbered `from` to `to` only.
    const auto eachVariableIn = [&](size_t from, size_t to, const Visit& visit, bool values) {
        if (inLine) return inLine->ForEachIn(from, to, visit, values);
        document::ForEachDocumentVariableIn(doc, encoding, from, to, visit, values);
    };
    const auto eachVariable = [&](const Visit& visit, bool values) {
        eachVariableIn(0, std::numeric_limits<size_t>::max(), visit, values);
    };
    if (!read) {
        auto at = RefusedAt(editor.line, read.message());
        // A file refused as a whole (UTF-16 cut short): its first pair, as
        // the movies that read UTF-16 read it.
        if (!at) {
            const auto pairs = document::MoviePairs(bytes, 5);
            if (!pairs.empty()) at = std::make_pair(pairs.front().name, pairs.front().value);
        }
        std::string line;
        if (at) {
            AppendHazardLine(
                line, prefix, at->first,
                "le lecteur lit " + Quoted(at->second) + " ; l'éditeur refuse le fichier : " + read.message());
        } else {
            AppendHazardLine(line, prefix, "", "l'éditeur refuse le fichier : " + read.message());
        }
        report.Out(line);
        return false;
    }

    // The movies' readings: SWF 5's decoded text, and the file's bytes for
    // the later ones; without a byte above 0x7F both are the same text.
    const bool ascii = AllAscii(bytes);
    const std::string flash5Text = ascii ? std::string() : document::MovieFileText(bytes, 5);
    const std::string_view text5 = ascii ? bytes : std::string_view(flash5Text);
    const auto cutOf = [](std::string_view text) { return std::min(text.find('\r'), text.find('\x1A')); };
    const bool utf16 = editor.found.mark == 2;
    const bool marked = editor.found.mark == 3;
    std::deque<Reading> readings;
    const auto readAs = [&](bool flash5, bool withoutCase) {
        const std::string_view text = flash5 ? text5 : bytes;
        // SWF 5 reads UTF-16 and drops the mark; the later ones do not.
        Reading& r = readings.emplace_back(text, Family{flash5, withoutCase, 0}, cp1252,
                                           flash5 && !ascii ? cutOf(text) : editor.cut,
                                           !flash5 && utf16 ? kFactUtf16 : 0, !flash5 && marked);
        r.ReadAll();
        // The document's variables, counted in the reading.
        uint32_t at = 0;
        eachVariable([&](std::string_view name, std::string_view, DocumentRole) { r.AddDocument(name, at++); }, false);
        return readings.size() - 1;
    };
    // The pairs of `pair`'s text that have a name, numbered as Reading does;
    // the next one first taken as the pair of `value` (see
    // MoviePairCursor::NextWithValue), where the walk in the line gives it.
    const auto nextNamed = [&](document::MoviePairCursor& pair, uint64_t& next, uint64_t& i,
                               std::string_view value = {}) {
        if (inLine && !value.empty() && pair.NextWithValue(value)) {
            i = next++;
            if (!pair.name().empty()) return true;
        }
        while (pair.Next()) {
            i = next++;
            if (!pair.name().empty()) return true;
        }
        return false;
    };
    // An ASCII file whose names none folds is read alike by every version:
    // one reading, walked beside the document. The pairs that name the
    // document's variable of their place, whose name no other variable or
    // pair has, need no table; only the others go into `readings[0]`.
    bool aligned = false;
    NameFilter rareNames;  // the movie's names that no variable of the document has
    // The document's variables are walked in parts, on the threads.
    const size_t variableCount = inLine ? inLine->count() : document::DocumentVariableCount(doc);
    // On several threads, many parts each, taken as each thread is free and
    // from the last (see inParts): the parts' variables differ in their cost.
    const size_t workers = runtime::WorkersFor(bytes.size());
    const size_t partCount =
        options.every || !ascii
            ? 1
            : std::max<size_t>(1, std::min(partsAsked == kAsThreadsSay ? (workers > 1 ? workers * 16 : 1) : partsAsked,
                                           variableCount));
    // Runs pass(j) for every part, the last parts first: the variables that
    // cost the most, those whose names the movies read otherwise than the
    // editor, are most often a document's simple variables, which come after
    // its collections; started first, their parts end with the others.
    const auto inParts = [&](const auto& pass) {
        runtime::RunInParallel(partCount, [&](size_t j) { pass(partCount - 1 - j); });
    };
    const PairStarts pairStarts(partCount > 1 ? bytes : std::string_view());
    // The movie's pairs from the one of the document's variable `from`: the
    // cursor before it, its number, and whether there is one.
    struct PairsFrom {
        document::MoviePairCursor pair;
        uint64_t next;
        bool more;
    };
    const auto pairsFrom = [&](size_t from) {
        const std::optional<PairStart> first = pairStarts.At(from);
        return PairsFrom{document::MoviePairCursor(bytes, first ? first->offset : bytes.size() + 1),
                         first ? first->index : 0, first.has_value()};
    };
    // Each part, on a thread of its own: the rare pairs and variables
    // in a table of its own, the names it met.
    struct Part {
        size_t from = 0, to = 0;      // the document's variables
        std::optional<Reading> rare;  // kept to the end: the whole table holds its texts
        std::vector<std::string> collections;
        std::unordered_set<std::string> simples;
        bool folds = false;
        bool doomed = false;  // a name folds or is given twice: the tables read the file
        std::optional<Report> report;
    };
    std::vector<Part> parts(partCount);
    for (size_t j = 0; j < partCount; ++j) {
        parts[j].from = variableCount * j / partCount;
        parts[j].to = j + 1 == partCount ? std::numeric_limits<size_t>::max() : variableCount * (j + 1) / partCount;
    }
    if (ascii && partsAsked != kTablesOnly) {
        Reading& rare = readings.emplace_back(bytes, Family{false, false, 0}, cp1252, editor.cut, 0, false);
        // The document's names, to know them all apart: a collection's item
        // is its name and digits, its header its name and "max".
        std::unordered_set<std::string> collections, simples;
        bool folds = false, apart = true;
        const auto firstPass = [&](size_t j) {
            Part& part = parts[j];
            Reading& mine =
                partCount == 1 ? rare : part.rare.emplace(bytes, Family{false, false, 0}, cp1252, editor.cut, 0, false);
            auto [pair, next, more] = pairsFrom(part.from);
            uint64_t i = 0;
            size_t at = part.from;
            const auto visit = [&](std::string_view name, std::string_view written, DocumentRole role) {
                const uint32_t d = static_cast<uint32_t>(at++);
                if (part.doomed) return;
                part.folds = part.folds || Foldable(name);
                if (role == DocumentRole::Header) {
                    part.collections.emplace_back(name.substr(0, name.size() - 3));
                } else if (role == DocumentRole::Simple && !part.simples.emplace(name).second) {
                    part.doomed = true;
                }
                more = more && nextNamed(pair, next, i, written);
                if (more) {
                    // A pair of the variable's name folds as the name does.
                    const bool same = pair.name() == name;
                    part.folds = part.folds || (!same && Foldable(pair.name()));
                    part.doomed = part.doomed || part.folds;
                    if (same) return;
                    mine.Add(i, pair);
                }
                mine.AddDocument(name, d);
            };
            // In a line, each value as written, where its pair lies.
            if (inLine) {
                inLine->ForEachWrittenIn(part.from, part.to, visit);
            } else {
                eachVariableIn(part.from, part.to, visit, false);
            }
            if (j + 1 < partCount || part.doomed) return;
            while (more && nextNamed(pair, next, i)) {
                part.folds = part.folds || Foldable(pair.name());
                mine.Add(i, pair);
            }
        };
        inParts(firstPass);
        for (Part& part : parts) {
            folds = folds || part.folds;
            apart = apart && !part.doomed;
            for (std::string& name : part.collections) apart = collections.insert(std::move(name)).second && apart;
            for (auto node = part.simples.begin(); node != part.simples.end();) {
                apart = simples.insert(part.simples.extract(node++)).inserted && apart;
            }
            if (part.rare) rare.Take(*part.rare);
            part.collections = {};
            part.simples = {};
        }
        // A collection's name and digits, or its name and "max".
        const auto collectionsOwn = [&](std::string_view name, bool header) {
            if (header && document::EndsInMax(name) &&
                collections.contains(std::string(name.substr(0, name.size() - 3)))) {
                return true;
            }
            for (size_t n = name.size(); n > 0 && name[n - 1] >= '0' && name[n - 1] <= '9'; --n) {
                if (collections.contains(std::string(name.substr(0, n - 1)))) return true;
            }
            return false;
        };
        for (const std::string& name : collections) apart = apart && !collectionsOwn(name, false);
        for (const std::string& name : simples) apart = apart && !collectionsOwn(name, true);
        aligned = apart && !folds;
        // Whether a rare pair names a variable of the document whose own
        // pair named it: only then are the pairs walked again.
        bool joined = false;
        for (const auto& [key, e] : rare.entries()) {
            if (e.docCount > 0) continue;
            rareNames.Add(key);
            joined = joined || simples.contains(std::string(key)) || collectionsOwn(key, true);
        }
        if (aligned && joined) {
            // The pairs that name their variable, where a rare pair has
            // that name too, join it.
            document::MoviePairCursor pair(bytes);
            uint64_t next = 0, i = 0;
            bool more = true;
            uint32_t at = 0;
            eachVariable(
                [&](std::string_view name, std::string_view, DocumentRole) {
                    const uint32_t d = at++;
                    more = more && nextNamed(pair, next, i);
                    if (more && pair.name() == name && rareNames.MayHold(name) && rare.Lookup(name)) {
                        rare.Add(i, pair);
                        rare.AddDocument(name, d);
                    }
                },
                false);
        }
        if (!aligned) readings.clear();
    }
    // Version i reads as readings[familyOf[i]]: the names with case first;
    // without case only when some name might fold, else as with case.
    std::array<size_t, kVersionCount> familyOf{};
    std::array<std::optional<size_t>, 4> built;  // by flash5 * 2 + withoutCase
    for (const bool withoutCase : {false, true}) {
        if (aligned) break;
        for (size_t i = 0; i < kVersionCount; ++i) {
            const int v = document::kMovieVersions[i];
            if (document::NamesWithoutCase(v) != withoutCase) continue;
            const bool flash5 = v <= 5 && !ascii;
            std::optional<size_t>& k = built[(flash5 ? 2 : 0) + (withoutCase ? 1 : 0)];
            if (!k && withoutCase) {
                const std::optional<size_t>& exact = built[flash5 ? 2 : 0];
                if (exact && !readings[*exact].foldable()) k = exact;
            }
            if (!k) k = readAs(flash5, withoutCase);
            familyOf[i] = *k;
        }
    }

    // Each document variable against each version: what differs, the
    // versions alike merged, and the details said only where they are shown.
    struct Found {
        Reason reason;
        const Entry* entry;
        VersionMask versions;
    };
    const auto sameDetail = [](const Found& f, Reason reason, const Entry* e) {
        if (f.reason != reason) return false;
        if (reason == Reason::Value) return f.entry == e || ValueOf(*f.entry) == ValueOf(*e);
        if (reason == Reason::Spelling) return f.entry->name == e->name;
        return true;
    };
    uint32_t index = 0;  // after the judging, the number of the document's variables
    const auto judge = [&](uint32_t at, std::string_view name, EditorValue& value, DocumentRole role,
                           std::array<Entry*, 3> looked, Report& report) {
        std::array<Found, 32> found;
        size_t count = 0;
        uint16_t causes = 0;
        VersionMask causeVersions = 0;
        const bool maybeClip = document::MayBeClipName(name);
        const unsigned clipOwned = maybeClip ? document::ClipOwnedIn(name) : 0;
        // One reading for every version of an ASCII file, and no clip's
        // name: every version finds the same, said once for all.
        const bool alike = aligned && !maybeClip;
        for (size_t i = 0; i < (alike ? 1 : kVersionCount); ++i) {
            const VersionMask bit = alike ? kAllVersions : static_cast<VersionMask>(1u << i);
            Entry*& e = looked[familyOf[i]];
            if (!e) e = readings[familyOf[i]].Lookup(name);
            const auto add = [&](Reason reason, bool cause = true) {
                size_t k = 0;
                while (k < count && !sameDetail(found[k], reason, e)) ++k;
                if (k == count) found[count++] = {reason, e, 0};
                found[k].versions |= bit;
                if (cause) {
                    causes |= e->facts;
                    causeVersions |= bit;
                }
            };
            if (name.empty()) {
                add(Reason::Missing, false);
                add(Reason::EmptyName, false);
                continue;
            }
            if (clipOwned >> i & 1) {
                add(Reason::Clip);
                continue;
            }
            if (e->docCount > 1) {
                if (e->firstDoc == at) add(Reason::Shared);
                continue;
            }
            if (e->pairs == 0) {
                add(Reason::Missing, false);
                if (role != DocumentRole::Simple && name.find_first_of("%+") != std::string_view::npos) {
                    add(Reason::Percent, false);
                } else if (role == DocumentRole::Item) {
                    add(Reason::ItemPosition, false);
                }
                if (at == 0 && marked && i > 0) add(Reason::Mark, false);
                if (utf16 && i > 0) add(Reason::Utf16, false);
                continue;
            }
            if (e->name != name) add(Reason::Spelling);
            if (!e->sameValue && (e->valueLater || e->value != value.get())) add(Reason::Value);
        }
        if (count == 0) return;
        for (const auto& [fact, reason] : kFactReasons) {
            if (!(causes & fact)) continue;
            size_t k = 0;
            while (k < count && found[k].reason != reason) ++k;
            if (k == count) found[count++] = {reason, nullptr, 0};
            found[k].versions |= causeVersions;
        }
        std::sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count),
                  [](const Found& a, const Found& b) { return a.reason < b.reason; });
        for (size_t k = 0; k < count; ++k) {
            const Found& f = found[k];
            report.Add(at, name, f.reason, f.versions, [&]() -> std::string {
                switch (f.reason) {
                    case Reason::Shared: return "le document en tient " + std::to_string(f.entry->docCount);
                    case Reason::Spelling: return "elle l'écrit " + Quoted(f.entry->name);
                    case Reason::Value:
                        return "le lecteur lit " + Quoted(ValueOf(*f.entry)) + " et le document tient " +
                               Quoted(value.get());
                    default: return {};
                }
            });
        }
    };
    if (!aligned) {
        eachVariable(
            [&](std::string_view name, std::string_view text, DocumentRole role) {
                EditorValue value(text, nullptr);
                judge(index, name, value, role, {}, report);
                ++index;
            },
            true);
    } else {
        Reading& rare = readings[0];
        const auto secondPass = [&](size_t j) {
            Part& part = parts[j];
            Report& mine = partCount == 1 ? report : part.report.emplace(prefix, false, write);
            auto [pair, next, more] = pairsFrom(part.from);
            uint64_t i = 0;
            size_t at = part.from;
            const auto visit = [&](std::string_view name, std::string_view text, DocumentRole role) {
                const uint32_t d = static_cast<uint32_t>(at++);
                // In a line, a header's count is read; every other value is
                // as written.
                EditorValue value(text, inLine && role != DocumentRole::Header ? &*inLine : nullptr);
                more = more && nextNamed(pair, next, i, text);
                std::array<Entry*, 3> looked{};
                Entry own;
                if (more && pair.name() == name && !(rareNames.MayHold(name) && (looked[0] = rare.Lookup(name)))) {
                    own.name = pair.name();
                    uint16_t valueFacts = 0;
                    // The pair that writes the document's value: the movie
                    // and the editor read the same bytes.
                    const std::string_view written = pair.writtenValue();
                    const std::optional<std::string_view> held = value.written();
                    const bool same = held && held->data() == written.data() && held->size() == written.size();
                    const Alike alike =
                        MovieReadsAlike(written, same ? std::nullopt : std::optional<std::string_view>(value.get()),
                                        cp1252, valueFacts);
                    if (alike == Alike::Yes) {
                        own.sameValue = true;
                    } else if (alike == Alike::No) {
                        own.valueLater = &pair;
                    } else {
                        own.value = pair.value();
                    }
                    own.pairs = 1;
                    // What the pair holds matters only where it differs.
                    if (alike == Alike::No || (alike == Alike::Unknown && own.value != value.get()) ||
                        document::MayBeClipName(name)) {
                        own.facts = alike == Alike::Unknown ? rare.Facts(i, pair) : rare.Facts(i, pair, valueFacts);
                    }
                    own.docCount = 1;
                    own.firstDoc = d;
                    own.firstPair = own.lastPair = i;
                    looked[0] = &own;
                }
                judge(d, name, value, role, looked, mine);
            };
            if (inLine) {
                inLine->ForEachWrittenIn(part.from, part.to, visit);
            } else {
                eachVariableIn(part.from, part.to, visit, true);
            }
            if (j + 1 == partCount) index = static_cast<uint32_t>(at);
        };
        inParts(secondPass);
        for (Part& part : parts) {
            if (part.report) report.Take(*part.report);
        }
    }

    // What the movies list that the document lacks, in the order of the
    // file, each with the versions it concerns.
    struct Extra {
        uint64_t firstPair;
        size_t firstVersion = kVersionCount;  // of the movies that list it, the first
        // Each reason and detail once, in their order once all are found.
        std::vector<std::pair<std::pair<Reason, std::string>, VersionMask>> hazards;
        void Mark(Reason reason, std::string detail, VersionMask versions) {
            for (auto& [hazard, mask] : hazards) {
                if (hazard.first == reason && hazard.second == detail) {
                    mask |= versions;
                    return;
                }
            }
            hazards.push_back({{reason, std::move(detail)}, versions});
        }
    };
    std::map<std::string, Extra> extras;  // by the movie's name
    // Each reading once, for the versions it serves.
    std::array<VersionMask, kVersionCount> servedBy{};
    for (size_t i = 0; i < kVersionCount; ++i) servedBy[familyOf[i]] |= static_cast<VersionMask>(1u << i);
    for (size_t f = 0; f < kVersionCount; ++f) {
        if (servedBy[f] == 0) continue;
        for (auto& [key, e] : readings[f].entries()) {
            if (e.docCount > 0 || e.pairs == 0) continue;
            const auto versions = static_cast<VersionMask>(servedBy[f] & ~document::ClipOwnedIn(e.name));
            if (versions == 0) continue;
            Extra& at = extras[std::string(e.name)];
            const auto first = static_cast<size_t>(__builtin_ctz(versions));
            if (first < at.firstVersion) {
                at.firstVersion = first;
                at.firstPair = e.firstPair;
            }
            at.Mark(Reason::Extra, "elle y lit " + Quoted(e.value), versions);
            for (const auto& [fact, reason] : kFactReasons) {
                if (e.facts & fact) at.Mark(reason, {}, versions);
            }
            // Nothing in its pair says why: a collection's name or item the
            // editor read otherwise.
            if ((e.facts & ~kFactNameEscape) == 0)
                at.Mark(e.facts ? Reason::Percent : Reason::ItemPosition, {}, versions);
        }
    }
    std::vector<std::pair<const std::string*, const Extra*>> ordered;
    for (auto& [name, extra] : extras) {
        std::sort(extra.hazards.begin(), extra.hazards.end());
        ordered.emplace_back(&name, &extra);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->firstPair < b.second->firstPair; });
    for (const auto& [name, extra] : ordered) {
        for (const auto& hazard : extra->hazards) {
            const std::string& detail = hazard.first.second;
            report.Add(index + extra->firstPair, *name, hazard.first.first, hazard.second, [&] { return detail; });
        }
    }
    report.Finish();
    return !report.found();
}

}  // namespace

bool LintBytes(std::string_view bytes, const LintOptions& options, std::string_view prefix,
               const std::function<void(std::string_view)>& write) {
    return LintWalk(bytes, options, prefix, write, kAsThreadsSay);
}

bool LintBytesPlain(std::string_view bytes, const LintOptions& options, std::string_view prefix,
                    const std::function<void(std::string_view)>& write) {
    return LintWalk(bytes, options, prefix, write, kTablesOnly);
}

bool LintBytesInParts(std::string_view bytes, const LintOptions& options, std::string_view prefix,
                      const std::function<void(std::string_view)>& write, size_t parts) {
    return LintWalk(bytes, options, prefix, write, std::max<size_t>(parts, 1));
}

void AppendHazardLine(std::string& lines, std::string_view prefix, std::string_view name, std::string_view reason) {
    lines += prefix;
    lines += QuotedText(name);
    lines += " : ";
    lines += reason;
    lines += '\n';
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

}  // namespace cli
