#include "document/indexed_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "document/document_builder.h"
#include "document/escaping.h"
#include "document/text_walk.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"
#include "runtime/processor.h"

namespace document {

using runtime::Result;
using runtime::Status;

namespace {

// What indexing finds in a part of the line.
struct Found {
    size_t ampersands = 0;
    size_t equals = 0;
    bool regular = true;
    bool headers = false;
    // The "=" that end a header's name, as many as `room` holds.
    std::vector<size_t> headerEnds;
    size_t room = 0;
    bool allHeaderEnds = true;
};

// The "=" at `equals` ends a header's name.
void FoundHeader(Found& found, size_t equals) {
    found.headers = true;
    if (found.headerEnds.size() < found.room) {
        found.headerEnds.push_back(equals);
    } else {
        found.allHeaderEnds = false;
    }
}

// Bytes [begin, end) of the line, one at a time: separators into the two
// bitmaps (which start at zero), whether each "%" has its two digits, and
// whether some "=" follows "max".
void IndexRangePlain(std::string_view line, size_t begin, size_t end, LineIndex& index, Found& found) {
    for (size_t i = begin; i < end; ++i) {
        const char c = line[i];
        if (c == '&') {
            index.ampersands[i / 64] |= uint64_t{1} << (i % 64);
            ++found.ampersands;
        } else if (c == '=') {
            index.equals[i / 64] |= uint64_t{1} << (i % 64);
            ++found.equals;
            if (EndsHeaderName(line, i)) FoundHeader(found, i);
        } else if (c == '%' && (i + 2 >= line.size() || DecodeEscape(line.data() + i) < 0)) {
            found.regular = false;
        }
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint32_t Mask(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// 32 bits: which of the 32 bytes at p are hexadecimal digits.
__attribute__((target("avx2"))) inline uint32_t HexMask(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    return Mask(_mm256_or_si256(isDigit, isLetter));
}

// 64 bits: which of the 64 bytes at p are c.
__attribute__((target("avx2"))) inline uint64_t Bytes64(const char* p, char c) {
    const __m256i v = _mm256_set1_epi8(c);
    return Mask(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), v)) |
           uint64_t{Mask(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), v))} << 32;
}

// IndexRangePlain, 64 bytes a step while the step, the three bytes before it
// and the two digits an escape at its end may take lie inside the line;
// `begin` is a multiple of 64.
__attribute__((target("avx2,popcnt"))) void IndexRangeAvx2(std::string_view line, size_t begin, size_t end,
                                                           LineIndex& index, Found& found) {
    const char* const data = line.data();
    size_t i = begin;
    // The first step looks three bytes back for "max".
    if (i == 0) {
        const size_t first = std::min<size_t>(end, 64);
        IndexRangePlain(line, 0, first, index, found);
        i = first;
    }
    bool bad = false;
    size_t ampersands = 0;
    size_t equals = 0;
    for (; i + 64 <= end && i + 66 <= line.size(); i += 64) {
        const char* const p = data + i;
        const uint64_t amp = Bytes64(p, '&');
        const uint64_t eq = Bytes64(p, '=');
        const uint64_t starts = Bytes64(p, '%');
        if (starts != 0) {
            const uint64_t first = HexMask(p + 1) | uint64_t{HexMask(p + 33)} << 32;
            const uint64_t second = HexMask(p + 2) | uint64_t{HexMask(p + 34)} << 32;
            bad = bad || (starts & ~(first & second)) != 0;
        }
        if (eq != 0) {
            // "x" before "=" is rare: "a" and "m" are looked for only then.
            if (const uint64_t afterX = eq & Bytes64(p - 1, 'x'); afterX != 0) {
                for (uint64_t h = afterX & Bytes64(p - 2, 'a') & Bytes64(p - 3, 'm'); h != 0; h &= h - 1) {
                    FoundHeader(found, i + static_cast<size_t>(__builtin_ctzll(h)));
                }
            }
        }
        index.ampersands[i / 64] = amp;
        index.equals[i / 64] = eq;
        ampersands += static_cast<size_t>(__builtin_popcountll(amp));
        equals += static_cast<size_t>(__builtin_popcountll(eq));
    }
    found.ampersands += ampersands;
    found.equals += equals;
    found.regular = found.regular && !bad;
    IndexRangePlain(line, i, end, index, found);
}

using runtime::HasAvx2;
#endif

// The bits set in words [0, count).
size_t CountBitsPlain(const uint64_t* words, size_t count) {
    size_t bits = 0;
    for (size_t w = 0; w < count; ++w) bits += static_cast<size_t>(__builtin_popcountll(words[w]));
    return bits;
}
#if defined(__x86_64__)
__attribute__((target("popcnt"))) size_t CountBitsPopcnt(const uint64_t* words, size_t count) {
    size_t bits = 0;
    for (size_t w = 0; w < count; ++w) bits += static_cast<size_t>(__builtin_popcountll(words[w]));
    return bits;
}
#endif
size_t CountBits(const uint64_t* words, size_t count) {
#if defined(__x86_64__)
    if (HasAvx2()) return CountBitsPopcnt(words, count);
#endif
    return CountBitsPlain(words, count);
}

void IndexRange(std::string_view line, size_t begin, size_t end, LineIndex& index, Found& found) {
#if defined(__x86_64__)
    if (HasAvx2()) return IndexRangeAvx2(line, begin, end, index, found);
#endif
    IndexRangePlain(line, begin, end, index, found);
}

// A part's findings, the parts in the line's order.
void Add(LineIndex& index, const Found& found) {
    index.ampersandCount += found.ampersands;
    index.equalsCount += found.equals;
    index.regular = index.regular && found.regular;
    index.headers = index.headers || found.headers;
    index.allHeaderEnds = index.allHeaderEnds && found.allHeaderEnds;
    if (index.allHeaderEnds) {
        index.headerEnds.insert(index.headerEnds.end(), found.headerEnds.begin(), found.headerEnds.end());
    } else {
        index.headerEnds = {};
    }
}

// Room for a header's name's end every 256 bytes of a part, and a few: more
// are not kept (a line of such headers reads its own way).
size_t HeaderEndsRoom(size_t bytes) { return bytes / 256 + 16; }

// The separators of an indexed line, in order.
class Separators {
public:
    Separators(std::string_view line, const LineIndex& index)
        : size_(line.size()), ampersands_(index.ampersands.data()), equals_(index.equals.data()) {}

    // The first separator at or after `from`, or the end of the line.
    size_t Next(size_t from) const {
        return Find(from, [&](size_t w) { return ampersands_[w] | equals_[w]; });
    }
    size_t NextAmpersand(size_t from) const {
        return Find(from, [&](size_t w) { return ampersands_[w]; });
    }
    size_t NextEquals(size_t from) const {
        return Find(from, [&](size_t w) { return equals_[w]; });
    }
    bool IsEquals(size_t i) const { return equals_[i / 64] >> (i % 64) & 1; }
    bool IsSeparator(size_t i) const { return (ampersands_[i / 64] | equals_[i / 64]) >> (i % 64) & 1; }
    // The "=" in bytes [from, to).
    size_t EqualsIn(size_t from, size_t to) const { return CountIn(equals_, from, to); }
    size_t AmpersandsIn(size_t from, size_t to) const { return CountIn(ampersands_, from, to); }

private:
    template <class Word>
    size_t Find(size_t from, Word word) const {
        if (from >= size_) return size_;
        size_t w = from / 64;
        uint64_t bits = word(w) & (~uint64_t{0} << (from % 64));
        const size_t words = (size_ + 63) / 64;
        while (bits == 0) {
            if (++w >= words) return size_;
            bits = word(w);
        }
        return w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    }
    // The bits of word at / 64 below bit at % 64.
    static size_t Partial(const uint64_t* bits, size_t at) {
        if (at % 64 == 0) return 0;
        return static_cast<size_t>(__builtin_popcountll(bits[at / 64] & ((uint64_t{1} << (at % 64)) - 1)));
    }
    static size_t CountIn(const uint64_t* bits, size_t from, size_t to) {
        return CountBits(bits + from / 64, to / 64 - from / 64) + Partial(bits, to) - Partial(bits, from);
    }

    size_t size_;
    const uint64_t* ampersands_;
    const uint64_t* equals_;
};

// How far the serial walk has gone, for the threads that decode behind it:
// the slots whose values are all appended, and whether the walk has ended.
class WalkProgress {
public:
    // Slots a helper takes at once, and the walk wakes sleepers once for.
    static constexpr int kSlotBatch = 16;

    // The walk has passed the first `slots` slots.
    void Passed(int slots) {
        read_.store(slots, std::memory_order_seq_cst);
        if (slots % kSlotBatch == 0) Wake();
    }
    void End() {
        done_.store(true, std::memory_order_seq_cst);
        Wake();
    }
    // The slots passed once `slots` are or the walk has ended, whichever
    // comes first.
    int AwaitPassed(int slots) {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (Ready(slots)) return read_.load(std::memory_order_acquire);
            Pause();
        }
        for (;;) {
            const uint32_t seen = wakes_.load(std::memory_order_acquire);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            // Looked at after counting itself, so that a walk that moves on
            // meanwhile either sees the sleeper or is seen.
            if (Ready(slots)) {
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
                return read_.load(std::memory_order_acquire);
            }
            wakes_.wait(seen, std::memory_order_acquire);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

private:
    // About a few microseconds: a batch that is almost passed is waited for
    // awake.
    static constexpr int kSpins = 256;

    bool Ready(int slots) const {
        return read_.load(std::memory_order_seq_cst) >= slots || done_.load(std::memory_order_seq_cst);
    }
    void Wake() {
        if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
        wakes_.fetch_add(1, std::memory_order_release);
        wakes_.notify_all();
    }
    static void Pause() {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<int> read_{0};
    std::atomic<bool> done_{false};
    std::atomic<int> sleepers_{0};
    std::atomic<uint32_t> wakes_{0};
};

// The name of the collection whose header's name is bytes [offset, offset +
// length) of the line, "max" left out. In UTF-8 the name is escaped; the
// line's escapes are whole and its texts UTF-8 (the caller has checked).
std::string CollectionName(std::string_view line, size_t offset, size_t length, TextEncoding encoding) {
    std::string name(line.substr(offset, length));
    if (encoding == TextEncoding::Utf8) name.resize(UnescapeRegular(name.data(), name.data(), name.size()));
    return name;
}

// The serial walk's texts: appended as they lie in the line (still
// escaped), to be decoded afterwards; collection names, short, are taken at
// once.
class IndexedTexts {
public:
    // `read` counts the slots whose values are all appended, for the
    // threads that decode them meanwhile.
    IndexedTexts(std::string_view line, DocumentBuilder& build, TextEncoding encoding, WalkProgress& read)
        : line_(line), build_(build), doc_(build.document()), encoding_(encoding), read_(read) {}

    Status Name(size_t offset, size_t length) {
        AppendText(offset, length, [&](auto text) { Simple(text, true); });
        return {};
    }
    Status Value(size_t offset, size_t length) {
        AppendText(offset, length, [&](auto text) { Simple(text, false); });
        return {};
    }
    Result<int> Header(size_t offset, size_t length) {
        auto created = doc_.CreateCollection(CollectionName(line_, offset, length, encoding_));
        if (!created) return created.status();
        RUNTIME_TRY(doc_.SetLastIndex(created.value(), 0));
        return created;
    }
    Status Count(int slot, int32_t n, size_t, size_t) {
        RUNTIME_TRY(doc_.SetLastIndex(slot, n - 1));
        doc_.ReserveValues(slot, n);
        return {};
    }
    Status Item(int slot, int k, size_t offset, size_t length) {
        AppendText(offset, length, [&](auto text) {
            if constexpr (std::is_same_v<decltype(text), SharedText>) {
                build_.AppendValue(slot, text);
            } else {
                (void)doc_.SetValue(slot, k, text);
            }
        });
        return {};
    }
    // However the collection ends, its values are then all there.
    void Ended(int slot) { read_.Passed(slot + 1); }

private:
    void Simple(SharedText text, bool name) { name ? build_.AppendSimpleName(text) : build_.AppendSimpleValue(text); }
    void Simple(std::string_view text, bool name) { name ? doc_.AppendSimpleName(text) : doc_.AppendSimpleValue(text); }

    // A text too long for an entry to place is decoded at once, apart.
    template <class Append>
    void AppendText(size_t offset, size_t length, Append append) {
        if (length <= TextList::kMaxSharedLength) {
            append(SharedText{offset, length});
            return;
        }
        std::string text(length, '\0');
        text.resize(UnescapeRegular(text.data(), line_.data() + offset, length));
        append(std::string_view(text));
    }

    std::string_view line_;
    DocumentBuilder& build_;
    VariableDocument& doc_;
    TextEncoding encoding_;
    WalkProgress& read_;
};

// Gives the memory of words [first, end) of the index's bitmaps back to the
// system, whole pages only: nothing reads them again. Returns where the
// words still held start.
size_t ReleaseWords(LineIndex& index, size_t first, size_t end) {
    constexpr uintptr_t kPage = 4096;
    // The two bitmaps have their own alignments: each is released on its
    // own pages, and the words after the earlier of their last pages stay
    // for the next time.
    size_t held = end;
    for (LineIndex::Bits* bits : {&index.ampersands, &index.equals}) {
        const auto start = reinterpret_cast<uintptr_t>(bits->data());
        const uintptr_t from = (start + first * sizeof(uint64_t) + kPage - 1) & ~(kPage - 1);
        const uintptr_t to = (start + end * sizeof(uint64_t)) & ~(kPage - 1);
        if (to <= from) return first;
        (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        held = std::min(held, static_cast<size_t>((to - start) / sizeof(uint64_t)));
    }
    return held;
}

// Words of the bitmaps (a line's 2 MiB) given back at once.
constexpr size_t kReleaseWords = size_t{1} << 15;

// The separators for a walk that only goes forward: the bitmaps' words
// behind the offsets it asks about are given back as it goes.
class ReleasingSeparators {
public:
    ReleasingSeparators(std::string_view line, LineIndex& index) : index_(index), separators_(line, index) {}

    size_t Next(size_t from) const { return separators_.Next(Passed(from)); }
    size_t NextAmpersand(size_t from) const { return separators_.NextAmpersand(Passed(from)); }
    size_t NextEquals(size_t from) const { return separators_.NextEquals(Passed(from)); }
    bool IsEquals(size_t i) const { return separators_.IsEquals(i); }

private:
    size_t Passed(size_t from) const {
        if (from / 64 >= held_ + kReleaseWords) held_ = ReleaseWords(index_, held_, from / 64);
        return from;
    }

    LineIndex& index_;
    Separators separators_;
    mutable size_t held_ = 0;
};

// A line without a collection header: every text is a name when "=" ends it
// and a value when "&" or the end of the line does, so the line reads in
// parts at once. Each part starts after a separator near its share's bound,
// knows from the index how many names and values come before it, and decodes
// each text into its place as it finds it.
void ReadSimpleLine(std::string_view line, LineIndex& index, char* decoded, DocumentBuilder& doc) {
    const size_t n = line.size();
    const Separators separators(line, index);
    doc.ResizeSimpleForPlacing(index.equalsCount, n == 0 ? 0 : index.ampersandCount + 1);
    if (n == 0) return;
    const size_t workers = runtime::WorkersFor(n);
    std::vector<size_t> starts(workers + 1, n);
    starts[0] = 0;
    for (size_t w = 1; w < workers; ++w) {
        starts[w] = std::max(starts[w - 1], std::min(n, separators.Next(w * (n / workers)) + 1));
    }
    // The names and values before each part, counted before any part
    // starts giving its bitmaps' words back.
    std::vector<size_t> names(workers + 1, 0), values(workers + 1, 0);
    runtime::RunInParallel(workers, [&](size_t w) {
        names[w + 1] = separators.EqualsIn(starts[w], starts[w + 1]);
        values[w + 1] = separators.AmpersandsIn(starts[w], starts[w + 1]);
    });
    for (size_t w = 1; w < workers; ++w) {
        names[w] += names[w - 1];
        values[w] += values[w - 1];
    }
    // Texts too long for an entry, put in their place afterwards.
    struct Long {
        bool name;
        size_t index;
        SharedText text;
    };
    std::vector<std::vector<Long>> longs(workers);
    runtime::RunInParallel(workers, [&](size_t w) {
        // A part reads the texts that start in it; the last one also the
        // empty text after a separator that ends the line.
        const bool last = w + 1 == workers;
        if (last && starts[w] == n && !separators.IsSeparator(n - 1)) return;
        size_t name = names[w];
        size_t value = values[w];
        // The words a part reads from its first byte's on; the one it shares
        // with the part before is kept, and words past its walk are another
        // part's.
        size_t held = starts[w] / 64 + 1;
        for (size_t t = starts[w]; last || t < starts[w + 1];) {
            if (t / 64 >= held + kReleaseWords) held = ReleaseWords(index, held, t / 64);
            const size_t i = separators.Next(t);
            const bool isName = i < n && separators.IsEquals(i);
            const size_t at = isName ? name++ : value++;
            if (i - t > TextList::kMaxSharedLength) {
                // Empty till it is kept apart.
                isName ? doc.PlaceSimpleName(at, {}) : doc.PlaceSimpleValue(at, {});
                longs[w].push_back({isName, at, {t, i - t}});
            } else {
                const SharedText text{t, UnescapeRegular(decoded + t, line.data() + t, i - t)};
                isName ? doc.PlaceSimpleName(at, text) : doc.PlaceSimpleValue(at, text);
            }
            if (i == n) break;
            t = i + 1;
        }
    });
    doc.EndSimplePlacing();
    for (const auto& part : longs) {
        for (const Long& l : part) {
            std::string text(l.text.length, '\0');
            text.resize(UnescapeRegular(text.data(), line.data() + l.text.offset, l.text.length));
            (void)(l.name ? doc.document().SetSimpleName(static_cast<int>(l.index), text)
                          : doc.document().SetSimpleValue(static_cast<int>(l.index), text));
        }
    }
}

// Whether the separators of bytes [begin, end) of an indexed line are "="
// and "&" in turn, counted on from `odd` (the separators before `begin`
// are odd in number): each odd one an "=", each even one an "&". The
// parity of the separators up to a byte is found a word at a time.
bool InTurnIn(const LineIndex& index, size_t begin, size_t end, bool odd) {
    if (begin == end) return true;
    uint64_t before = odd ? ~uint64_t{0} : 0;  // the separators before this word are odd in number
    for (size_t w = begin / 64; w <= (end - 1) / 64; ++w) {
        uint64_t in = ~uint64_t{0};
        if (w == begin / 64) in &= ~uint64_t{0} << (begin % 64);
        if (w == (end - 1) / 64 && end % 64 != 0) in &= (uint64_t{1} << (end % 64)) - 1;
        const uint64_t equals = index.equals[w] & in;
        const uint64_t all = (index.ampersands[w] & in) | equals;
        uint64_t parity = all;
        for (unsigned shift = 1; shift < 64; shift *= 2) parity ^= parity << shift;
        parity ^= before;
        if ((all & parity) != equals) return false;
        before = parity >> 63 ? ~uint64_t{0} : 0;
    }
    return true;
}

// Whether the line's separators are "=" and "&" in turn from an "=" to an
// "=", the words in parts on the threads (InTurnIn), each part counting on
// from the parity of the separators in the parts before it.
bool SeparatorsInTurn(const LineIndex& index) {
    if (index.equalsCount != index.ampersandCount + 1) return false;
    const size_t words = index.equals.size();
    const size_t parts = runtime::WorkersFor(words * 64);
    const auto bound = [&](size_t part) { return words * part / parts; };
    std::vector<size_t> before(parts + 1, 0);
    if (parts > 1) {
        runtime::RunInParallel(parts - 1, [&](size_t part) {
            const size_t from = bound(part), count = bound(part + 1) - from;
            before[part + 1] =
                CountBits(index.equals.data() + from, count) + CountBits(index.ampersands.data() + from, count);
        });
        for (size_t part = 1; part < parts; ++part) before[part] += before[part - 1];
    }
    std::atomic<bool> inTurn{true};
    runtime::RunInParallel(parts, [&](size_t part) {
        if (!InTurnIn(index, bound(part) * 64, bound(part + 1) * 64, before[part] % 2 != 0)) {
            inTurn.store(false, std::memory_order_relaxed);
        }
    });
    return inTurn.load();
}

// A line whose separators are "=" and "&" in turn (see SeparatorsInTurn) is
// pairs "name=value", pair j (from 0) the texts around its j-th "=". The walk then
// takes a header's pair and the pairs of its values after it, and every
// other pair as a simple name and value, so the line reads in parts at once:
// each part finds the pairs among its own whose name ends in "max", which
// are few; one thread settles which of them are headers (a pair that the
// values of a collection before it take is a value, whatever its name) and
// makes their collections; then each part decodes every text of its pairs
// into its place. A line this cannot read exactly as the walk reads it (not
// in turn, a count that does not read, or values that run past the line's
// end) is left to the walk: false, the document untouched. The index holds
// every header's end (allHeaderEnds).
bool ReadPairsInParts(std::string_view line, LineIndex& index, char* decoded, DocumentBuilder& doc,
                      TextEncoding encoding) {
    const size_t n = line.size();
    const Separators separators(line, index);
    const size_t workers = runtime::WorkersFor(n);
    // Parts of at least 64 KiB, several a thread, taken in turn.
    const size_t parts = std::clamp<size_t>(n >> 16, 1, 4 * workers);
    std::vector<size_t> starts(parts + 1, n);
    starts[0] = 0;
    for (size_t p = 1; p < parts; ++p) {
        starts[p] = std::max(starts[p - 1], std::min(n, separators.NextAmpersand(p * (n / parts)) + 1));
    }
    // A pair whose name ends in "max": its "=", and where its name starts.
    struct Candidate {
        size_t pair;
        size_t nameStart;
        size_t equals;
    };
    std::vector<size_t> firstPair(parts + 1, 0);
    std::atomic<bool> inTurn{true};
    // The pairs that start in each part, and whether its separators are in
    // turn from its start, which follows an "&" (the part before ends on
    // its own "&").
    runtime::RunPartsInTurn(workers, parts, [&](size_t p) {
        const size_t begin = starts[p], end = starts[p + 1];
        if (begin == end) return;
        firstPair[p + 1] = separators.AmpersandsIn(begin, end) + (end == n ? 1 : 0);
        if (!InTurnIn(index, begin, end, false)) inTurn.store(false, std::memory_order_relaxed);
    });
    if (!inTurn.load()) return false;
    for (size_t p = 1; p <= parts; ++p) firstPair[p] += firstPair[p - 1];
    const size_t pairs = firstPair[parts];
    // The pairs whose name ends in "max", each with its "=" and where its
    // name starts: after the "&" before it, found in the ampersands' words
    // back from it, or at its part's start.
    std::vector<std::vector<Candidate>> candidates(parts);
    const std::vector<size_t>& ends = index.headerEnds;
    runtime::RunPartsInTurn(workers, parts, [&](size_t p) {
        const size_t begin = starts[p], end = starts[p + 1];
        size_t pair = firstPair[p];
        size_t at = begin;  // the pairs before `pair` end before it
        for (auto e = std::lower_bound(ends.begin(), ends.end(), begin); e != ends.end() && *e < end; ++e) {
            pair += separators.AmpersandsIn(at, *e);
            at = *e;
            size_t nameStart = begin;
            for (size_t w = *e / 64 + 1; w-- > begin / 64;) {
                uint64_t amp = index.ampersands[w];
                if (w == *e / 64) amp &= (uint64_t{1} << (*e % 64)) - 1;
                if (amp != 0) {
                    nameStart = std::max(begin, w * 64 + 64 - static_cast<size_t>(__builtin_clzll(amp)));
                    break;
                }
            }
            candidates[p].push_back({pair, nameStart, *e});
        }
    });
    // The headers: a candidate is one unless a collection before it takes
    // its pair. Collection c takes pairs [header, last].
    struct Block {
        size_t header;
        size_t last;
        size_t nameStart;
        size_t nameLength;
        int32_t count;
        int slot = 0;
    };
    std::vector<Block> blocks;
    size_t free = 0;  // the first pair no collection takes
    for (const auto& part : candidates) {
        for (const Candidate& c : part) {
            if (c.pair < free) continue;
            const size_t countEnd = separators.NextAmpersand(c.equals + 1);
            const auto count = runtime::StrToInt(line.substr(c.equals + 1, countEnd - c.equals - 1));
            if (!count) return false;
            const int32_t values = count.value();
            if (values > VariableDocument::MaxValues || values == INT32_MIN) return false;
            const size_t last = c.pair + static_cast<size_t>(std::max(values, 0));
            if (last >= pairs || blocks.size() == VariableDocument::MaxSlots) return false;
            blocks.push_back({c.pair, last, c.nameStart, c.equals - 3 - c.nameStart, values});
            free = last + 1;
        }
    }
    // Nothing can fail from here.
    VariableDocument& read = doc.document();
    for (Block& b : blocks) {
        b.slot = read.CreateCollection(CollectionName(line, b.nameStart, b.nameLength, encoding)).value();
        (void)read.SetLastIndex(b.slot, 0);
        (void)read.SetLastIndex(b.slot, b.count - 1);
        doc.ResizeValuesForPlacing(b.slot, b.last - b.header);
    }
    // The simple pairs before each part: its pairs before it, less those
    // the collections take.
    std::vector<size_t> simpleBefore(parts, 0);
    size_t taken = 0;  // by the collections before blocks[b]
    size_t b = 0;
    for (size_t p = 0; p < parts; ++p) {
        const size_t at = firstPair[p];
        for (; b < blocks.size() && blocks[b].last < at; ++b) taken += blocks[b].last - blocks[b].header + 1;
        const size_t partly = b < blocks.size() && blocks[b].header < at ? at - blocks[b].header : 0;
        simpleBefore[p] = at - taken - partly;
    }
    for (; b < blocks.size(); ++b) taken += blocks[b].last - blocks[b].header + 1;
    const size_t simple = pairs - taken;
    // A line whose last pair a collection takes ends in an empty simple
    // value, after it: as the walk reads the end of a non-empty line.
    const bool endsInCollection = !blocks.empty() && blocks.back().last == pairs - 1;
    doc.ResizeSimpleForPlacing(simple, simple + (endsInCollection ? 1 : 0));
    if (endsInCollection) doc.PlaceSimpleValue(simple, {n, 0});
    // Texts too long for an entry, put in their place afterwards.
    struct Long {
        int slot;  // -1: simple name, -2: simple value
        size_t index;
        SharedText text;
    };
    std::vector<std::vector<Long>> longs(parts);
    runtime::RunPartsInTurn(workers, parts, [&](size_t p) {
        size_t j = firstPair[p];
        size_t s = simpleBefore[p];
        size_t b = static_cast<size_t>(
            std::partition_point(blocks.begin(), blocks.end(), [&](const Block& block) { return block.last < j; }) -
            blocks.begin());
        const auto place = [&](int slot, size_t at, size_t offset, size_t length) {
            if (length > TextList::kMaxSharedLength) {
                longs[p].push_back({slot, at, {offset, length}});
                length = 0;  // empty till it is kept apart
            } else {
                length = UnescapeRegular(decoded + offset, line.data() + offset, length);
            }
            const SharedText text{offset, length};
            if (slot == -1) {
                doc.PlaceSimpleName(at, text);
            } else if (slot == -2) {
                doc.PlaceSimpleValue(at, text);
            } else {
                doc.PlaceValue(slot, at, text);
            }
        };
        // The words a part reads from its first byte's on; the one it shares
        // with the part before is kept.
        size_t held = starts[p] / 64 + 1;
        for (size_t t = starts[p]; t < starts[p + 1]; ++j) {
            if (t / 64 >= held + kReleaseWords) held = ReleaseWords(index, held, t / 64);
            const size_t equals = separators.Next(t);
            const size_t end = separators.Next(equals + 1);
            while (b < blocks.size() && blocks[b].last < j) ++b;
            if (b < blocks.size() && blocks[b].header <= j) {
                if (j > blocks[b].header) place(blocks[b].slot, j - blocks[b].header - 1, equals + 1, end - equals - 1);
            } else {
                place(-1, s, t, equals - t);
                place(-2, s++, equals + 1, end - equals - 1);
            }
            if (end == n) break;
            t = end + 1;
        }
    });
    doc.EndSimplePlacing();
    for (const Block& b : blocks) doc.EndValuesPlacing(b.slot);
    for (const auto& part : longs) {
        for (const Long& l : part) {
            std::string text(l.text.length, '\0');
            text.resize(UnescapeRegular(text.data(), line.data() + l.text.offset, l.text.length));
            const int at = static_cast<int>(l.index);
            (void)(l.slot == -1   ? read.SetSimpleName(at, text)
                   : l.slot == -2 ? read.SetSimpleValue(at, text)
                                  : read.SetValue(l.slot, at + 1, text));
        }
    }
    return true;
}

}  // namespace

LineIndex IndexLinePlain(std::string_view line) {
    LineIndex index;
    index.ampersands.assign((line.size() + 63) / 64, 0);
    index.equals.assign(index.ampersands.size(), 0);
    Found found;
    found.room = HeaderEndsRoom(line.size());
    IndexRangePlain(line, 0, line.size(), index, found);
    Add(index, found);
    return index;
}

LineIndex IndexLine(std::string_view line) {
    LineIndex index;
    // Not zeroed here: each part zeroes its own words as it indexes them,
    // on its thread, so that the bitmaps' fresh memory is touched once and
    // at once.
    index.ampersands.resize((line.size() + 63) / 64);
    index.equals.resize(index.ampersands.size());
    const size_t workers = runtime::WorkersFor(line.size());
    // Parts of whole 64-byte words, so that no two threads write one word,
    // and several a thread, taken in turn, so that a thread that starts late
    // takes fewer.
    constexpr size_t kPart = size_t{1} << 20;
    const size_t parts = workers == 1 ? 1 : (line.size() + kPart - 1) / kPart;
    const size_t part = workers == 1 ? line.size() : kPart;
    std::vector<Found> found(parts);
    runtime::RunPartsInTurn(workers, parts, [&](size_t p) {
        const size_t begin = std::min(line.size(), p * part);
        const size_t end = std::min(line.size(), begin + part);
        found[p].room = HeaderEndsRoom(end - begin);
        const size_t firstWord = begin / 64, words = (end + 63) / 64 - firstWord;
        if (words > 0) {
            std::memset(index.ampersands.data() + firstWord, 0, words * sizeof(uint64_t));
            std::memset(index.equals.data() + firstWord, 0, words * sizeof(uint64_t));
        }
        IndexRange(line, begin, end, index, found[p]);
    });
    for (const Found& f : found) Add(index, f);
    return index;
}

Status ReadIndexedLine(std::string_view line, LineIndex index, char* decoded, std::shared_ptr<const void> owner,
                       VariableDocument& read, TextEncoding encoding) {
    DocumentBuilder doc(read);
    doc.ShareText(std::move(owner), decoded);
    if (!index.headers) {
        ReadSimpleLine(line, index, decoded, doc);
        return {};
    }
    if (index.allHeaderEnds && index.equalsCount == index.ampersandCount + 1 &&
        ReadPairsInParts(line, index, decoded, doc, encoding)) {
        return {};
    }
    // At most a name per "=" and a value per "&", and a last value:
    // reserved once, touched only as they fill.
    doc.ReserveSimple(index.equalsCount, index.ampersandCount + 1);
    doc.ReserveSlots();
    const auto decode = [&](size_t offset, size_t length) {
        return UnescapeRegular(decoded + offset, line.data() + offset, length);
    };

    // This thread walks; the others decode the collections it has passed,
    // kSlotBatch at a time, taking the batches in turn. A helper that finds
    // its batch not yet passed spins a little, then sleeps till the walk
    // has passed a whole batch or ended: woken once a batch, not once a
    // collection, and never spinning for the length of the walk. Decoding a
    // collection costs a few times walking it: more helpers than keep up
    // with the walk would only contend for the memory they and the walk
    // share.
    constexpr size_t kDecoders = 4;
    const size_t workers = runtime::WorkersFor(line.size());
    WalkProgress progress;
    const ReleasingSeparators separators(line, index);
    std::atomic<int> claimed{0};
    Status walked;
    runtime::RunInParallel(std::min(workers, 1 + kDecoders), [&](size_t worker) {
        if (worker == 0) {
            IndexedTexts texts(line, doc, encoding, progress);
            walked = WalkTexts(line, separators, texts);
            progress.End();
            return;
        }
        for (;;) {
            const int first = claimed.fetch_add(WalkProgress::kSlotBatch, std::memory_order_relaxed);
            const int read = progress.AwaitPassed(first + WalkProgress::kSlotBatch);
            if (first >= read) return;  // the walk has ended before this batch
            for (int slot = first; slot < std::min(read, first + WalkProgress::kSlotBatch); ++slot) {
                doc.ForSlotValues(slot, [&](TextList& list) { list.ShrinkShared(0, list.size(), decode); });
            }
        }
    });
    // On one thread, the slots are decoded now; then the simple lists, 64Ki
    // texts a task, taken by the threads in turn.
    struct Task {
        TextList* list;
        size_t begin;
        size_t end;
    };
    constexpr size_t kTexts = size_t{1} << 16;
    std::vector<Task> tasks;
    const auto split = [&](TextList& list) {
        for (size_t b = 0; b < list.size(); b += kTexts) tasks.push_back({&list, b, std::min(list.size(), b + kTexts)});
    };
    if (workers == 1) {
        for (int slot = 0; slot < read.NextSlot(); ++slot) doc.ForSlotValues(slot, split);
    }
    doc.ForSimpleLists(split);
    runtime::RunPartsInTurn(workers, tasks.size(),
                            [&](size_t t) { tasks[t].list->ShrinkShared(tasks[t].begin, tasks[t].end, decode); });
    return walked;
}

bool TextsAreUtf8(std::string_view line, const LineIndex& index) {
    const size_t n = line.size();
    if (n == 0) return true;
    const Separators separators(line, index);
    const size_t workers = runtime::WorkersFor(n);
    std::vector<size_t> starts(workers + 1, n);
    starts[0] = 0;
    for (size_t w = 1; w < workers; ++w) {
        starts[w] = std::max(starts[w - 1], std::min(n, separators.Next(w * (n / workers)) + 1));
    }
    // Runs of whole texts with their separators, decoded at once: escapes
    // never reach past a separator (a regular line), and separators are
    // ASCII, which a character never holds and always ends, so the run is
    // UTF-8 exactly when each of its texts is.
    constexpr size_t kRun = size_t{64} << 10;
    std::atomic<bool> utf8{true};
    runtime::RunInParallel(workers, [&](size_t w) {
        std::string scratch;
        for (size_t t = starts[w]; t < starts[w + 1] && utf8.load(std::memory_order_relaxed);) {
            const size_t end = std::min(starts[w + 1], std::min(n, separators.Next(std::min(n, t + kRun)) + 1));
            std::string_view run = line.substr(t, end - t);
            if (run.find('%') != std::string_view::npos) {
                scratch.resize(run.size());
                scratch.resize(UnescapeRegular(scratch.data(), run.data(), run.size()));
                run = scratch;
            }
            if (runtime::FindNonUtf8(run) != std::string_view::npos) utf8.store(false, std::memory_order_relaxed);
            t = end;
        }
    });
    return utf8.load();
}

bool PairsInTurn(std::string_view line, TextEncoding encoding) {
    // A line that starts with a collection header has one: not indexed for
    // nothing.
    const size_t first = line.find('=');
    if (first == std::string_view::npos || EndsHeaderName(line, first)) return false;
    const LineIndex index = IndexLine(line);
    if (index.headers || !index.regular || !SeparatorsInTurn(index)) return false;
    return encoding == TextEncoding::Windows1252 || TextsAreUtf8(line, index);
}

std::vector<size_t> PartStarts(std::string_view line, size_t part) {
    std::vector<size_t> starts{0};
    while (starts.back() < line.size()) {
        const size_t next = starts.back() + part;
        const size_t amp = next >= line.size() ? std::string_view::npos : line.find('&', next);
        starts.push_back(amp == std::string_view::npos ? line.size() : amp + 1);
    }
    return starts;
}

}  // namespace document
