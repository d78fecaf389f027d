#include "document/escaping.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Every x86-64 processor has SSE2; SSSE3 is used where the processor has it.
#if defined(__x86_64__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#define ONDRELLE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#define ONDRELLE_SSSE3 1
#endif
#endif

#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"
#include "runtime/processor.h"

namespace document {

namespace {

constexpr bool Kept(int c) {
    return (c >= 0x61 && c <= 0x7A)     // a..z
           || (c >= 0x40 && c <= 0x5A)  // @, A..Z
           || (c >= 0x2D && c <= 0x3A)  // - . / 0..9 :
           || c == 0x2A || c == 0x5F;   // * _
}

// What EscapeText writes for each byte: the byte itself, or "%" and two
// upper-case hexadecimal digits; the fourth byte is the length written. The
// four bytes are stored at once, so the output needs 3 bytes of slack.
constexpr std::array<std::array<char, 4>, 256> MakeCodes() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 4>, 256> codes{};
    for (int c = 0; c < 256; ++c) {
        if (Kept(c)) {
            codes[c] = {static_cast<char>(c), 0, 0, 1};
        } else {
            codes[c] = {'%', digits[c >> 4], digits[c & 0x0F], 3};
        }
    }
    return codes;
}
constexpr auto kCodes = MakeCodes();

// A hexadecimal digit's value as the high or the low half of a byte; 0x100
// marks a character that is not a digit, so that OR-ing the two halves of an
// escape keeps the mark.
constexpr std::array<uint16_t, 256> MakeHalf(int shift) {
    std::array<uint16_t, 256> half{};
    for (int c = 0; c < 256; ++c) {
        const int v = runtime::kHexDigits[c];
        half[c] = v < 0 ? 0x100 : static_cast<uint16_t>(v << shift);
    }
    return half;
}
constexpr auto kHigh = MakeHalf(4);
constexpr auto kLow = MakeHalf(0);
constexpr uint16_t kNotHex = 0x100;

inline unsigned char At(const char* p) { return static_cast<unsigned char>(*p); }

#if defined(ONDRELLE_SSE2)
// Bytes of v inside [lo, lo + width): shifted so the range starts at -128,
// one signed comparison tells.
inline __m128i InRange(__m128i v, int lo, int width) {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + width)));
}

inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(char* o, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v); }

// 0xFF for each escaped byte of v.
inline __m128i EscapedBytes(__m128i v) {
    __m128i kept = _mm_or_si128(InRange(v, 0x61, 26), InRange(v, 0x40, 27));
    kept = _mm_or_si128(kept, InRange(v, 0x2D, 14));
    kept = _mm_or_si128(kept, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x2A)));
    kept = _mm_or_si128(kept, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x5F)));
    return _mm_andnot_si128(kept, _mm_set1_epi8(-1));
}

// Bit i set when byte i of the 16 at p is "%".
inline unsigned PercentMask(const char* p) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), _mm_set1_epi8('%'))));
}

// 0xFF for the last n (0..16) of sixteen bytes.
constexpr char kLastBytes[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Counts the bytes of a text of 16 bytes or more that `select` marks with
// 0xFF: a byte counter per lane, emptied into 64-bit sums before it can
// overflow. The last, partial block is the text's last 16 bytes with the
// ones already counted masked off.
template <class Select>
size_t CountMarked(const char* p, const char* end, Select select) {
    const char* const lastBlock = end - 16;
    __m128i sums = _mm_setzero_si128();
    __m128i lanes = _mm_setzero_si128();
    for (int inLanes = 0; p <= lastBlock; p += 16) {
        lanes = _mm_sub_epi8(lanes, select(p));
        if (++inLanes == 255) {
            sums = _mm_add_epi64(sums, _mm_sad_epu8(lanes, _mm_setzero_si128()));
            lanes = _mm_setzero_si128();
            inLanes = 0;
        }
    }
    if (p < end) {
        const __m128i last = Load(kLastBytes + (end - p));
        lanes = _mm_sub_epi8(lanes, _mm_and_si128(select(lastBlock), last));
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(lanes, _mm_setzero_si128()));
    return static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
#endif

size_t CountEscaped(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(ONDRELLE_SSE2)
    if (text.size() >= 16) return CountMarked(p, end, [](const char* at) { return EscapedBytes(Load(at)); });
#endif
    size_t count = 0;
    for (; p < end; ++p) count += kCodes[At(p)][3] >> 1;  // length 3 or 1
    return count;
}

size_t CountPercent(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(ONDRELLE_SSE2)
    if (text.size() >= 16) {
        return CountMarked(p, end, [](const char* at) { return _mm_cmpeq_epi8(Load(at), _mm_set1_epi8('%')); });
    }
#endif
    size_t count = 0;
    for (; p < end; ++p) count += *p == '%';
    return count;
}

// Writes the escaped form of [p, end) at o, which has room for it and 3
// bytes more; returns the end of what was written.
char* EscapeInto(char* o, const char* p, const char* end) {
    for (; p < end; ++p) {
        const auto& code = kCodes[At(p)];
        std::memcpy(o, code.data(), 4);
        o += code[3];
    }
    return o;
}

#if defined(ONDRELLE_SSSE3)
// Escaping eight bytes with one shuffle: for each mask of which of them are
// escaped, where each output byte comes from. The first source holds the
// eight bytes (escaped ones already "%") and their high digits, the second
// their low digits; 0x80 selects nothing.
struct Expansions {
    std::array<std::array<uint8_t, 16>, 256> first[2]{};  // output bytes 0..15, 16..31
    std::array<std::array<uint8_t, 16>, 256> second[2]{};
    std::array<uint8_t, 256> length{};
};
constexpr Expansions MakeExpansions() {
    Expansions e;
    for (int mask = 0; mask < 256; ++mask) {
        uint8_t first[32];
        uint8_t second[32];
        for (int j = 0; j < 32; ++j) first[j] = second[j] = 0x80;
        int j = 0;
        for (int i = 0; i < 8; ++i) {
            first[j++] = static_cast<uint8_t>(i);
            if (mask >> i & 1) {
                first[j++] = static_cast<uint8_t>(8 + i);
                second[j++] = static_cast<uint8_t>(i);
            }
        }
        for (int k = 0; k < 32; ++k) {
            e.first[k / 16][mask][k % 16] = first[k];
            e.second[k / 16][mask][k % 16] = second[k];
        }
        e.length[mask] = static_cast<uint8_t>(j);
    }
    return e;
}
constexpr Expansions kExpansions = MakeExpansions();

__attribute__((target("ssse3"))) inline __m128i Shuffle(__m128i source, const std::array<uint8_t, 16>& order) {
    return _mm_shuffle_epi8(source, _mm_loadu_si128(reinterpret_cast<const __m128i*>(order.data())));
}

// Writes the escapes of eight bytes; up to 32 bytes are stored.
__attribute__((target("ssse3"))) inline char* ExpandEight(char* o, __m128i bytesAndHigh, __m128i low, unsigned mask) {
    Store(o,
          _mm_or_si128(Shuffle(bytesAndHigh, kExpansions.first[0][mask]), Shuffle(low, kExpansions.second[0][mask])));
    Store(o + 16,
          _mm_or_si128(Shuffle(bytesAndHigh, kExpansions.first[1][mask]), Shuffle(low, kExpansions.second[1][mask])));
    return o + kExpansions.length[mask];
}

// Writes the escapes of the sixteen bytes `v`, of which `escaped` (and its
// mask) are escaped, or of their first eight only (`whole` false); the
// output needs 32 bytes of slack.
__attribute__((target("ssse3"))) inline char* EscapeBlock(char* o, __m128i v, __m128i escaped, unsigned mask,
                                                          bool whole = true) {
    const __m128i digits =
        _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i bytes = _mm_or_si128(_mm_andnot_si128(escaped, v), _mm_and_si128(escaped, _mm_set1_epi8('%')));
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    o = ExpandEight(o, _mm_unpacklo_epi64(bytes, high), low, mask & 0xFF);
    if (!whole) return o;
    return ExpandEight(o, _mm_unpackhi_epi64(bytes, high), _mm_unpackhi_epi64(low, low), mask >> 8);
}

// Writes the escapes of the first `count` (0..15) of the sixteen bytes `v`,
// of which `escaped` (and its mask) are escaped; stores as EscapeBlock does
// (the bytes past the prefix's escapes are left for the caller to
// overwrite).
__attribute__((target("ssse3"))) inline char* EscapePrefix(char* o, __m128i v, __m128i escaped, unsigned mask,
                                                           unsigned count) {
    const unsigned inPrefix = mask & ((1u << count) - 1);
    EscapeBlock(o, v, escaped, mask, count > 8);
    // Each escaped byte of an eight adds two to its expansion's length.
    return o + count + (kExpansions.length[inPrefix & 0xFF] - 8u) + (kExpansions.length[inPrefix >> 8] - 8u);
}

// Shuffle orders that move bytes s.. of a block to its front, with zeros
// after: kShifts + s.
constexpr uint8_t kShifts[48] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,
                                 12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// EscapeInto, sixteen bytes at a time; the output needs 32 bytes of slack.
// The last bytes of 16 or more, less than a block, are escaped from their
// last sixteen, shifted.
__attribute__((target("ssse3"))) char* EscapeIntoSsse3(char* o, const char* p, const char* end) {
    const char* const begin = p;
    for (; end - p >= 16; p += 16) {
        const __m128i v = Load(p);
        const __m128i escaped = EscapedBytes(v);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
        if (mask == 0) {
            Store(o, v);
            o += 16;
            continue;
        }
        o = EscapeBlock(o, v, escaped, mask);
    }
    const auto rest = static_cast<unsigned>(end - p);
    if (rest == 0 || end - begin < 16) return EscapeInto(o, p, end);
    const __m128i v = _mm_shuffle_epi8(Load(end - 16), Load(reinterpret_cast<const char*>(kShifts + 16 - rest)));
    const __m128i escaped = EscapedBytes(v);
    return EscapePrefix(o, v, escaped, static_cast<unsigned>(_mm_movemask_epi8(escaped)), rest);
}

using runtime::HasAvx512Bytes;
using runtime::HasSsse3;
#endif

#if defined(ONDRELLE_SSE2)
// Decodes the sixteen-byte blocks that start before `stop`: the kept bytes
// are copied whole, and the escapes found in a block are decoded in place.
// Reads up to 32 bytes from a block's start and writes up to 16 bytes past
// what it decodes; escapes whose digits are not hexadecimal leave a mark.
inline void DecodeBlocks(char*& o, const char*& p, const char* stop, uint16_t& marks) {
    while (p < stop) {
        unsigned mask = PercentMask(p);
        if (mask == 0) {
            Store(o, Load(p));
            o += 16;
            p += 16;
            continue;
        }
        unsigned pos = 0;  // first byte of the block not yet decoded
        do {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
            Store(o, Load(p + pos));
            o += at - pos;
            const uint16_t byte = kHigh[At(p + at + 1)] | kLow[At(p + at + 2)];
            marks |= byte;
            *o++ = static_cast<char>(byte);
            pos = at + 3;
            mask &= ~0u << pos;
        } while (mask != 0);
        if (pos < 16) {
            Store(o, Load(p + pos));
            o += 16 - pos;
            pos = 16;
        }
        p += pos;
    }
}
#endif

#if defined(ONDRELLE_SSSE3)
// Keeping the bytes of eight whose mask bit is set, in order, with one
// shuffle: their indexes first, then 0x80, which selects nothing.
struct Compactions {
    std::array<std::array<uint8_t, 16>, 256> order{};
    std::array<uint8_t, 256> count{};
};
constexpr Compactions MakeCompactions() {
    Compactions c;
    for (int mask = 0; mask < 256; ++mask) {
        int j = 0;
        for (int i = 0; i < 8; ++i) {
            if (mask >> i & 1) c.order[mask][j++] = static_cast<uint8_t>(i);
        }
        c.count[mask] = static_cast<uint8_t>(j);
        for (; j < 16; ++j) c.order[mask][j] = 0x80;
    }
    return c;
}
constexpr Compactions kCompactions = MakeCompactions();

// The value of each byte read as a hexadecimal digit, and 0xFF where it is one.
inline __m128i HexValues(__m128i v, __m128i& isHex) {
    const __m128i digit = InRange(v, '0', 10);
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = InRange(lower, 'a', 6);
    isHex = _mm_or_si128(digit, letter);
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                        _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}

// Shuffle orders that move the bytes of a block n places on, with zeros
// before: kRaises + 16 - n.
constexpr uint8_t kRaises[32] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                 0x80, 0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,    4,    5,
                                 6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

// The bytes of `bytes` whose bit of `kept` (16 bits) is set, in order, at
// the front of the result, zeros after; `count` of them. Each eight is
// squeezed by its own shuffle, and the second put after the first by a
// third: the block is whole in one register, stored at once.
__attribute__((target("ssse3"))) inline __m128i Compact(__m128i bytes, unsigned kept, unsigned& count) {
    const unsigned first = kept & 0xFF;
    const unsigned second = kept >> 8 & 0xFF;
    const __m128i low = _mm_shuffle_epi8(bytes, Load(reinterpret_cast<const char*>(kCompactions.order[first].data())));
    const __m128i highOrder =
        _mm_add_epi8(Load(reinterpret_cast<const char*>(kCompactions.order[second].data())), _mm_set1_epi8(8));
    const __m128i high = _mm_shuffle_epi8(bytes, highOrder);
    const unsigned lowCount = kCompactions.count[first];
    count = lowCount + kCompactions.count[second];
    return _mm_or_si128(low, _mm_shuffle_epi8(high, Load(reinterpret_cast<const char*>(kRaises + 16 - lowCount))));
}

// Decodes a block that holds a "%" (`starts`), given its bytes and the same
// shifted by one and by two, without a branch per escape: every byte is
// decoded as if it began an escape, the escapes' bytes replace their "%",
// and the digits are squeezed out by shuffles. Writes up to 16 bytes past
// its output. Returns how many digits its escapes took past the block.
__attribute__((target("ssse3"))) inline unsigned DecodeBlockSsse3(char*& o, __m128i v, __m128i next, __m128i second,
                                                                  unsigned starts, __m128i& bad, unsigned& misplaced) {
    const __m128i percent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
    __m128i highIsHex;
    __m128i lowIsHex;
    const __m128i high = HexValues(next, highIsHex);
    const __m128i low = HexValues(second, lowIsHex);
    bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_and_si128(highIsHex, lowIsHex), percent));
    const __m128i decoded = _mm_or_si128(_mm_slli_epi16(high, 4), low);
    const __m128i bytes = _mm_or_si128(_mm_and_si128(percent, decoded), _mm_andnot_si128(percent, v));
    const unsigned digits = (starts << 1) | (starts << 2);
    misplaced |= starts & digits;  // a "%" where a digit belongs
    unsigned count;
    Store(o, Compact(bytes, ~digits & 0xFFFFu, count));
    o += count;
    return (digits >> 16 & 1) + (digits >> 17 & 1);
}

// The value of each byte read as a hexadecimal digit, for bytes that are
// one: the low four bits of "0".."9", nine more for a letter of either case.
inline __m128i DigitValues(__m128i v) {
    const __m128i letter = _mm_cmpgt_epi8(v, _mm_set1_epi8('9'));
    return _mm_add_epi8(_mm_and_si128(v, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
}

// DecodeBlockSsse3 for regular text, in which every "%" (`starts`) has its
// two hexadecimal digits: the bytes at `kept` (16 bits) that are no digit,
// each escape's byte in place of its "%", squeezed to the front of the
// result; `count` of them.
__attribute__((target("ssse3"))) inline __m128i DecodeRegularBlock(__m128i v, __m128i next, __m128i second,
                                                                   unsigned starts, unsigned kept, unsigned& count) {
    const __m128i percent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
    const __m128i decoded = _mm_or_si128(_mm_slli_epi16(DigitValues(next), 4), DigitValues(second));
    const __m128i bytes = _mm_or_si128(_mm_and_si128(percent, decoded), _mm_andnot_si128(percent, v));
    return Compact(bytes, kept & ~((starts << 1) | (starts << 2)), count);
}

// The blocks of [p, end) that have 18 bytes from their start: their own 16
// and the two an escape at their end takes.
__attribute__((target("ssse3"))) inline void DecodeWholeBlocksSsse3(char*& o, const char*& p, const char* end,
                                                                    __m128i& bad, unsigned& misplaced) {
    while (end - p >= 18) {
        const __m128i v = Load(p);
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
        if (starts == 0) {
            Store(o, v);
            o += 16;
            p += 16;
            continue;
        }
        p += 16 + DecodeBlockSsse3(o, v, Load(p + 1), Load(p + 2), starts, bad, misplaced);
    }
}

// DecodeInto for processors with SSSE3.
__attribute__((target("ssse3"))) char* DecodeIntoSsse3(char* o, const char* p, const char* end) {
    const char* const begin = p;
    __m128i bad = _mm_setzero_si128();
    unsigned misplaced = 0;
    DecodeWholeBlocksSsse3(o, p, end, bad, misplaced);
    const auto rest = static_cast<size_t>(end - p);
    if (rest > 0 && rest < 16 && end - begin >= 16) {
        // The last bytes, shifted out of the text's last 16 so that nothing
        // past its end is read; the zeros shifted in are not "%" and come out
        // one for one, and what they added is taken back. An escape cut
        // short takes a zero for a digit and is marked bad.
        const __m128i last = Load(end - 16);
        const size_t s = 16 - rest;
        const __m128i v = _mm_shuffle_epi8(last, Load(reinterpret_cast<const char*>(kShifts + s)));
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
        if (starts == 0) {
            Store(o, v);
            o += rest;
        } else {
            const __m128i next = _mm_shuffle_epi8(last, Load(reinterpret_cast<const char*>(kShifts + s + 1)));
            const __m128i second = _mm_shuffle_epi8(last, Load(reinterpret_cast<const char*>(kShifts + s + 2)));
            DecodeBlockSsse3(o, v, next, second, starts, bad, misplaced);
            o -= s;
        }
    } else if (rest > 0) {
        // A short text, or 16 or 17 bytes left: decoded from a copy padded
        // with zeros, with the same taking back.
        char tail[48] = {};
        std::memcpy(tail, p, rest);
        const char* q = tail;
        DecodeWholeBlocksSsse3(o, q, tail + rest + 17, bad, misplaced);
        o -= q - (tail + rest);
    }
    return _mm_movemask_epi8(bad) != 0 || misplaced != 0 ? nullptr : o;
}
#endif

// Decodes [p, end), in which every "%" must have two digits, at o, which
// has room for end - p bytes and 32 more. Returns the end of what was
// written, or nothing when an escape is malformed or cut short.
char* DecodeInto(char* o, const char* p, const char* end) {
#if defined(ONDRELLE_SSSE3)
    if (HasSsse3()) return DecodeIntoSsse3(o, p, end);
#endif
    uint16_t marks = 0;
#if defined(ONDRELLE_SSE2)
    if (end - p >= 32) DecodeBlocks(o, p, end - 31, marks);
    // The last bytes are decoded from a copy padded with zeros, which are
    // not "%" and come out one for one: what they added is taken back. An
    // escape cut short takes a zero for a digit and is marked.
    char tail[64] = {};
    const auto rest = static_cast<size_t>(end - p);
    std::memcpy(tail, p, rest);
    const char* q = tail;
    DecodeBlocks(o, q, tail + rest, marks);
    o -= q - (tail + rest);
#else
    while (p < end) {
        if (*p != '%') {
            *o++ = *p++;
            continue;
        }
        if (end - p < 3) return nullptr;
        const uint16_t byte = kHigh[At(p + 1)] | kLow[At(p + 2)];
        marks |= byte;
        *o++ = static_cast<char>(byte);
        p += 3;
    }
#endif
    return marks & kNotHex ? nullptr : o;
}

// The failure for the first malformed escape of a text that has one.
runtime::Status MalformedEscape(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // The escape is read as the hexadecimal number "$" + the (up to two)
        // characters after the "%".
        const std::string_view digits = text.substr(i + 1, 2);
        const bool high = !digits.empty() && kHigh[static_cast<unsigned char>(digits[0])] != kNotHex;
        const bool low = digits.size() < 2 || kLow[static_cast<unsigned char>(digits[1])] != kNotHex;
        if (!high || !low) {
            std::string shown = "$";
            shown += digits;
            return runtime::Status::Fail(runtime::InvalidIntegerMessage(shown));
        }
        i += digits.size();
    }
    return {};
}

// Texts are converted through a buffer on the stack, a piece at a time, and
// appended to a string reserved to its exact final size: no zero-filling, no
// reallocation.
constexpr size_t kPiece = 4096;

}  // namespace

bool IsKeptByte(unsigned char byte) { return kCodes[byte][3] == 1; }

std::string EscapeText(std::string_view text) {
    std::string out;
    AppendEscapedText(out, text);
    return out;
}

size_t EscapedSize(std::string_view text) { return text.size() + 2 * CountEscaped(text); }

void AppendEscapedText(std::string& out, std::string_view text) {
    const size_t escaped = CountEscaped(text);
    const size_t needed = out.size() + text.size() + 2 * escaped;
    if (needed > out.capacity()) runtime::ReserveLargeText(out, std::max(needed, 2 * out.capacity()));
    if (escaped == 0) {
        out.append(text);
        return;
    }
    char buffer[3 * kPiece + 32];
#if defined(ONDRELLE_SSSE3)
    const auto escape = HasSsse3() ? EscapeIntoSsse3 : EscapeInto;
#else
    const auto escape = EscapeInto;
#endif
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const char* p = text.data() + at;
        const char* written = escape(buffer, p, p + std::min(kPiece, text.size() - at));
        out.append(buffer, static_cast<size_t>(written - buffer));
    }
}

bool IsEscapedText(std::string_view written) {
    const char* p = written.data();
    const char* const end = p + written.size();
    while (p < end) {
#if defined(ONDRELLE_SSE2)
        // Sixteen kept bytes at once.
        if (end - p >= 16 && _mm_movemask_epi8(EscapedBytes(Load(p))) == 0) {
            p += 16;
            continue;
        }
#endif
        const auto& code = kCodes[At(p)];
        if (code[3] == 1) {
            ++p;
            continue;
        }
        if (*p != '%' || end - p < 3) return false;
        const uint16_t byte = kHigh[At(p + 1)] | kLow[At(p + 2)];
        if (byte & kNotHex || std::memcmp(kCodes[byte].data(), p, 3) != 0) return false;
        p += 3;
    }
    return true;
}

char* UnescapeTextInto(char* out, std::string_view text) {
    const size_t n = text.size();
    if (n == 0) return out;
    // At the very end, "%" and a single digit is a whole escape, and a "%"
    // alone is malformed.
    if (text[n - 1] == '%') return nullptr;
    const bool shortLast = n >= 2 && text[n - 2] == '%';
    uint16_t last = 0;
    if (shortLast) {
        last = kLow[At(text.data() + n - 1)];
        if (last & kNotHex) return nullptr;
    }
    const std::string_view body = text.substr(0, shortLast ? n - 2 : n);
    char* written = DecodeInto(out, body.data(), body.data() + body.size());
    if (written && shortLast) *written++ = static_cast<char>(last);
    return written;
}

runtime::Result<std::string> UnescapeText(std::string_view text) {
    char buffer[kPiece + 32];
    if (text.size() <= kPiece) {
        // A name or a value: decoded in one piece, then allocated once at
        // its exact size.
        const char* written = UnescapeTextInto(buffer, text);
        if (!written) return MalformedEscape(text);
        return std::string(buffer, static_cast<size_t>(written - buffer));
    }
    const size_t n = text.size();
    if (text[n - 1] == '%') return MalformedEscape(text);
    const bool shortLast = text[n - 2] == '%';
    uint16_t last = 0;
    if (shortLast) {
        last = kLow[At(text.data() + n - 1)];
        if (last & kNotHex) return MalformedEscape(text);
    }
    const std::string_view body = text.substr(0, shortLast ? n - 2 : n);

    // A long text goes piece by piece into a string reserved to its exact
    // size: each escape is three characters for one byte.
    const size_t escapes = CountPercent(body);
    if (2 * escapes > body.size()) return MalformedEscape(text);
    std::string out;
    runtime::ReserveLargeText(out, body.size() - 2 * escapes + shortLast);
    for (size_t at = 0; at < body.size();) {
        size_t end = std::min(body.size(), at + kPiece);
        // A piece never ends inside an escape.
        if (end < body.size()) {
            if (body[end - 1] == '%') {
                end -= 1;
            } else if (body[end - 2] == '%') {
                end -= 2;
            }
        }
        const char* written = DecodeInto(buffer, body.data() + at, body.data() + end);
        if (!written) return MalformedEscape(text);
        out.append(buffer, static_cast<size_t>(written - buffer));
        at = end;
    }
    if (shortLast) out += static_cast<char>(last);
    return out;
}

size_t UnescapeRegularPlain(char* out, const char* in, size_t n) {
    char* o = out;
    const char* p = in;
    const char* const end = in + n;
    while (p < end) {
        if (*p != '%') {
            *o++ = *p++;
            continue;
        }
        *o++ = static_cast<char>(kHigh[At(p + 1)] | kLow[At(p + 2)]);
        p += 3;
    }
    return static_cast<size_t>(o - out);
}

#if defined(ONDRELLE_SSSE3)
namespace {

// Sixteen bytes at a time, each block decoded in one register and stored
// whole: the output never runs ahead of the input, so that it may be the
// input, and a store of sixteen bytes at the output stays within the
// sixteen bytes of input read. The last bytes, less than a block, are
// decoded from the text's last sixteen bytes, those already decoded left
// out; no escape crosses the text's end. `n` is 16 or more.
__attribute__((target("ssse3"))) size_t UnescapeRegularSsse3(char* out, const char* in, size_t n) {
    char* o = out;
    const char* p = in;
    const char* const end = in + n;
    while (end - p >= 18) {
        const __m128i v = Load(p);
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
        if (starts == 0) {
            Store(o, v);
            o += 16;
            p += 16;
            continue;
        }
        unsigned count;
        Store(o, DecodeRegularBlock(v, Load(p + 1), Load(p + 2), starts, 0xFFFFu, count));
        o += count;
        // An escape at byte 14 takes one digit past the block, at byte 15
        // two; there is never a "%" at both.
        p += 16 + (starts >> 14);
    }
    if (end - p == 17) {
        // One byte, or one escape, brings the rest within the last block.
        if (*p == '%') {
            *o++ = static_cast<char>(kHigh[At(p + 1)] | kLow[At(p + 2)]);
            p += 3;
        } else {
            *o++ = *p++;
        }
    }
    const auto rest = static_cast<unsigned>(end - p);
    if (rest == 0) return static_cast<size_t>(o - out);
    const __m128i last = Load(end - 16);
    const unsigned from = (0xFFFFu << (16 - rest)) & 0xFFFFu;
    const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, _mm_set1_epi8('%')))) & from;
    unsigned count;
    const __m128i decoded =
        DecodeRegularBlock(last, _mm_srli_si128(last, 1), _mm_srli_si128(last, 2), starts, from, count);
    if (n - static_cast<size_t>(o - out) >= 16) {
        // Sixteen bytes from the output on are still the text's.
        Store(o, decoded);
    } else {
        alignas(16) char tail[16];
        Store(tail, decoded);
        std::memcpy(o, tail, count);
    }
    return static_cast<size_t>(o - out) + count;
}

// UnescapeRegularSsse3 with AVX-512 for bytes: a block's bytes that are
// no digit squeezed to its front by one instruction (VPCOMPRESSB).
__attribute__((target(ONDRELLE_TARGET_AVX512_BYTES))) size_t UnescapeRegularAvx512(char* out, const char* in,
                                                                                   size_t n) {
    char* o = out;
    const char* p = in;
    const char* const end = in + n;
    const auto decode = [](__m128i v, __m128i next, __m128i second, unsigned starts, unsigned kept, unsigned& count)
        __attribute__((target(ONDRELLE_TARGET_AVX512_BYTES))) {
        const __m128i decoded = _mm_or_si128(_mm_slli_epi16(DigitValues(next), 4), DigitValues(second));
        const __m128i bytes = _mm_mask_mov_epi8(v, static_cast<__mmask16>(starts), decoded);
        const unsigned left = kept & ~((starts << 1) | (starts << 2));
        count = static_cast<unsigned>(__builtin_popcount(left));
        return _mm_maskz_compress_epi8(static_cast<__mmask16>(left), bytes);
    };
    while (end - p >= 18) {
        const __m128i v = Load(p);
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
        if (starts == 0) {
            Store(o, v);
            o += 16;
            p += 16;
            continue;
        }
        unsigned count;
        Store(o, decode(v, Load(p + 1), Load(p + 2), starts, 0xFFFFu, count));
        o += count;
        p += 16 + (starts >> 14);
    }
    if (end - p == 17) {
        if (*p == '%') {
            *o++ = static_cast<char>(kHigh[At(p + 1)] | kLow[At(p + 2)]);
            p += 3;
        } else {
            *o++ = *p++;
        }
    }
    const auto rest = static_cast<unsigned>(end - p);
    if (rest == 0) return static_cast<size_t>(o - out);
    const __m128i last = Load(end - 16);
    const unsigned from = (0xFFFFu << (16 - rest)) & 0xFFFFu;
    const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, _mm_set1_epi8('%')))) & from;
    unsigned count;
    const __m128i decoded = decode(last, _mm_srli_si128(last, 1), _mm_srli_si128(last, 2), starts, from, count);
    _mm_mask_storeu_epi8(o, static_cast<__mmask16>(_bzhi_u32(0xFFFFu, count)), decoded);
    return static_cast<size_t>(o - out) + count;
}

}  // namespace
#endif

namespace {

// What each Windows-1252 byte is in the UTF-8 form: the escapes of its
// character's UTF-8 bytes, or the byte itself when it is kept; the last of
// the sixteen bytes is the length, the sixteen stored at once.
using Utf8Escape = std::array<char, 16>;
const std::array<Utf8Escape, 256>& Utf8Escapes() {
    static const auto table = [] {
        std::array<Utf8Escape, 256> escapes{};
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            char utf8[3 + 8];
            const char* const recoded = runtime::Windows1252ToUtf8Into(utf8, {&byte, 1});
            char written[3 * 3 + 3];
            const char* const end = EscapeInto(written, utf8, recoded);
            const auto length = static_cast<size_t>(end - written);
            std::memcpy(escapes[b].data(), written, length);
            escapes[b][15] = static_cast<char>(length);
        }
        return escapes;
    }();
    return table;
}

// Each byte of [p, end) as Utf8Escapes has it, sixteen bytes stored a byte.
char* EscapeAsUtf8Bytes(char* o, const char* p, const char* end, const std::array<Utf8Escape, 256>& escapes) {
    for (; p < end; ++p) {
        const Utf8Escape& e = escapes[At(p)];
        std::memcpy(o, e.data(), 16);
        o += e[15];
    }
    return o;
}

#if defined(ONDRELLE_SSSE3)
// Sixteen bytes at a time: a block of kept bytes is stored whole, a block of
// ASCII escaped as EscapeIntoSsse3 escapes it, and only a block that holds a
// byte above 0x7F goes through the table.
__attribute__((target("ssse3"))) char* EscapeAsUtf8Ssse3(char* o, const char* p, const char* end) {
    const auto& escapes = Utf8Escapes();
    for (; end - p >= 16; p += 16) {
        const __m128i v = Load(p);
        const __m128i escaped = EscapedBytes(v);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
        if (mask == 0) {
            Store(o, v);
            o += 16;
            continue;
        }
        if (_mm_movemask_epi8(v) != 0) {
            o = EscapeAsUtf8Bytes(o, p, p + 16, escapes);
            continue;
        }
        o = EscapeBlock(o, v, escaped, mask);
    }
    return EscapeAsUtf8Bytes(o, p, end, escapes);
}
#endif

}  // namespace

char* EscapeWindows1252AsUtf8Into(char* out, std::string_view text) {
    const char* const p = text.data();
#if defined(ONDRELLE_SSSE3)
    if (text.size() >= 16 && HasSsse3()) return EscapeAsUtf8Ssse3(out, p, p + text.size());
#endif
    return EscapeAsUtf8Bytes(out, p, p + text.size(), Utf8Escapes());
}

namespace {

// The escape of the Windows-1252 byte of each character of the UTF-8 text
// [p, end), one character a step: its code's four bytes stored at once.
char* EscapeAsWindows1252Steps(char* o, const char*& p, const char* stop, const char* end, bool& replaced) {
    while (p < stop) {
        const unsigned char byte = At(p) < 0x80 ? At(p++) : runtime::Utf8ToWindows1252At(p, end, replaced);
        const auto& code = kCodes[byte];
        std::memcpy(o, code.data(), 4);
        o += code[3];
    }
    return o;
}

#if defined(ONDRELLE_SSSE3)
// The first `limit` (1..16) of the sixteen bytes `v` of UTF-8, the others
// zeros, when they are ASCII and whole characters of U+00A0..U+00FF (C2
// A0..C2 BF, C3 80..C3 BF), whose Windows-1252 byte is their number, but
// for a lead C2 or C3 at the last of sixteen, whose character the next
// block starts: each character's byte at the place of its first byte
// (`recoded`), and a bit for each byte that is a character's, as far as
// the bytes taken (`kept`). Returns how many bytes of `v` it took; 0 for
// any other block.
__attribute__((target("ssse3"))) inline unsigned RecodeLatinBlock(__m128i v, unsigned limit, __m128i& recoded,
                                                                  unsigned& kept) {
    const __m128i c2 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)));
    const __m128i c3 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC3)));
    const __m128i leads = _mm_or_si128(c2, c3);
    const auto leadBits = static_cast<unsigned>(_mm_movemask_epi8(leads));
    // Signed: 0x80..0xBF are the bytes below -64.
    const auto followBits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(-64)))));
    const auto highBits = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Each byte after a lead, and only those, continues it; no other byte
    // above 0x7F. A lead at the last of sixteen bytes is left out.
    const __m128i next = _mm_srli_si128(v, 1);
    const auto lowAfterC2 = static_cast<unsigned>(_mm_movemask_epi8(
                                _mm_and_si128(c2, _mm_cmplt_epi8(next, _mm_set1_epi8(static_cast<char>(-96)))))) &
                            0x7FFFu;
    if (((leadBits << 1) & 0xFFFFu) != followBits || (leadBits | followBits) != highBits || lowAfterC2 != 0) {
        return 0;
    }
    const unsigned taken = limit - (leadBits >> 15);
    // At each lead its character's byte: 0x80 or 0xC0 and the low bits of
    // the byte after it.
    const __m128i top = _mm_or_si128(_mm_set1_epi8(static_cast<char>(0x80)), _mm_and_si128(c3, _mm_set1_epi8(0x40)));
    const __m128i byte = _mm_or_si128(top, _mm_and_si128(next, _mm_set1_epi8(0x3F)));
    recoded = _mm_or_si128(_mm_andnot_si128(leads, v), _mm_and_si128(leads, byte));
    kept = ~followBits & ((1u << taken) - 1);
    return taken;
}

// RecodeLatinBlock's bytes, without those that continued a character,
// written at `o` as EscapeIntoSsse3 escapes them; 0, having written
// nothing, for a block it does not take.
__attribute__((target("ssse3"))) inline unsigned EscapeLatinBlock(char*& o, __m128i v, unsigned limit) {
    __m128i recoded;
    unsigned kept;
    const unsigned taken = RecodeLatinBlock(v, limit, recoded, kept);
    if (taken == 0) return 0;
    unsigned count;
    const __m128i bytes = Compact(recoded, kept, count);
    const __m128i escaped = EscapedBytes(bytes);
    o = EscapePrefix(o, bytes, escaped, static_cast<unsigned>(_mm_movemask_epi8(escaped)), count);
    return taken;
}

// Sixteen bytes at a time: a block of ASCII is escaped as EscapeIntoSsse3
// escapes it, and so is a block of ASCII and accented letters of U+00A0..
// U+00FF once recoded; in any other block with a byte above 0x7F, the ASCII
// before that byte is escaped so too, the character it starts recoded and
// escaped, and the next block starts just after that character. The last
// bytes, less than a block, are taken from the text's last sixteen bytes
// the same way, or a character at a time when they hold another character.
// The text has 16 bytes or more.
__attribute__((target("ssse3"))) char* EscapeAsWindows1252Ssse3(char* o, const char* p, const char* end,
                                                                bool& replaced) {
    while (end - p >= 16) {
        const __m128i v = Load(p);
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0) {
            if (const unsigned taken = EscapeLatinBlock(o, v, 16)) {
                p += taken;
                continue;
            }
            const __m128i escaped = EscapedBytes(v);
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
            const auto ascii = static_cast<unsigned>(__builtin_ctz(high));
            if (ascii > 0) o = EscapePrefix(o, v, escaped, mask, ascii);
            p += ascii;
            const auto& code = kCodes[runtime::Utf8ToWindows1252At(p, end, replaced)];
            std::memcpy(o, code.data(), 4);
            o += code[3];
            continue;
        }
        const __m128i escaped = EscapedBytes(v);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
        p += 16;
        if (mask == 0) {
            Store(o, v);
            o += 16;
            continue;
        }
        o = EscapeBlock(o, v, escaped, mask);
    }
    const auto rest = static_cast<unsigned>(end - p);
    if (rest == 0) return o;
    const __m128i v = _mm_shuffle_epi8(Load(end - 16), Load(reinterpret_cast<const char*>(kShifts + 16 - rest)));
    if (_mm_movemask_epi8(v) == 0) {
        const __m128i escaped = EscapedBytes(v);
        return EscapePrefix(o, v, escaped, static_cast<unsigned>(_mm_movemask_epi8(escaped)), rest);
    }
    if (EscapeLatinBlock(o, v, rest) != 0) return o;
    return EscapeAsWindows1252Steps(o, p, end, end, replaced);
}

// Where each byte of three blocks goes to lay them out a byte of each in
// turn: the bytes of the first at 0, 3, 6.., of the second at 1, 4, 7..
constexpr std::array<uint8_t, 64> MakeInterleave() {
    std::array<uint8_t, 64> order{};
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 3; ++k) order[3 * i + k] = static_cast<uint8_t>(16 * k + i);
    }
    return order;
}
constexpr auto kInterleave = MakeInterleave();

// The escapes of the bytes of the sixteen `v` that `kept` marks, in order,
// as EscapeIntoSsse3 writes them, stored at once and nothing past them:
// each byte laid out with the two digits of its code (the byte "%" where it
// is escaped), then the bytes not kept and the digits of those not escaped
// squeezed out.
__attribute__((target(ONDRELLE_TARGET_AVX512_BYTES))) inline char* EscapeWide(char* o, __m128i v, unsigned kept) {
    constexpr uint64_t kThirds = 0x249249249249u;  // bit 3i for i < 16
    const auto escaped = static_cast<__mmask16>(static_cast<unsigned>(_mm_movemask_epi8(EscapedBytes(v))) & kept);
    const __m128i digits =
        _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i bytes = _mm_mask_mov_epi8(v, escaped, _mm_set1_epi8('%'));
    const __m512i three = _mm512_inserti32x4(_mm512_inserti32x4(_mm512_zextsi128_si512(bytes), high, 1), low, 2);
    const __m512i laid = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_loadu_si512(kInterleave.data()), three);
    // Each kept byte's first place, and the two after it where it is
    // escaped.
    const uint64_t escapes = _pdep_u64(escaped, kThirds);
    const uint64_t places = _pdep_u64(kept, kThirds) | escapes << 1 | escapes << 2;
    const auto length = static_cast<unsigned>(__builtin_popcountll(places));
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~uint64_t{0}, length), _mm512_maskz_compress_epi8(places, laid));
    return o + length;
}

// EscapeIntoSsse3 with AVX-512 for bytes (EscapeWide); the text has 16
// bytes or more.
__attribute__((target(ONDRELLE_TARGET_AVX512_BYTES))) char* EscapeIntoAvx512(char* o, const char* p, const char* end) {
    for (; end - p >= 16; p += 16) o = EscapeWide(o, Load(p), 0xFFFFu);
    const auto rest = static_cast<unsigned>(end - p);
    if (rest == 0) return o;
    // The last bytes, the last of the text's last sixteen.
    return EscapeWide(o, Load(end - 16), 0xFFFFu << (16 - rest) & 0xFFFFu);
}

// EscapeAsWindows1252Ssse3 with AVX-512 for bytes: a block's bytes that
// continued a character squeezed out as its escapes are (EscapeWide).
__attribute__((target(ONDRELLE_TARGET_AVX512_BYTES))) char* EscapeAsWindows1252Avx512(char* o, const char* p,
                                                                                      const char* end, bool& replaced) {
    __m128i recoded;
    unsigned kept;
    while (end - p >= 16) {
        const __m128i v = Load(p);
        if (const unsigned taken = RecodeLatinBlock(v, 16, recoded, kept)) {
            o = EscapeWide(o, recoded, kept);
            p += taken;
            continue;
        }
        const auto ascii = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(v))));
        o = EscapeWide(o, v, _bzhi_u32(0xFFFFu, ascii));
        p += ascii;
        const auto& code = kCodes[runtime::Utf8ToWindows1252At(p, end, replaced)];
        std::memcpy(o, code.data(), 4);
        o += code[3];
    }
    const auto rest = static_cast<unsigned>(end - p);
    if (rest == 0) return o;
    const __m128i v = _mm_shuffle_epi8(Load(end - 16), Load(reinterpret_cast<const char*>(kShifts + 16 - rest)));
    if (RecodeLatinBlock(v, rest, recoded, kept) == 0) return EscapeAsWindows1252Steps(o, p, end, end, replaced);
    return EscapeWide(o, recoded, kept);
}
#endif

}  // namespace

char* EscapeUtf8AsWindows1252Into(char* out, std::string_view text, bool& replaced) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(ONDRELLE_SSSE3)
    if (text.size() >= 16 && HasAvx512Bytes()) return EscapeAsWindows1252Avx512(out, p, end, replaced);
#endif
    return EscapeUtf8AsWindows1252IntoSixteen(out, text, replaced);
}

char* EscapeUtf8AsWindows1252IntoSixteen(char* out, std::string_view text, bool& replaced) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(ONDRELLE_SSSE3)
    if (text.size() >= 16 && HasSsse3()) return EscapeAsWindows1252Ssse3(out, p, end, replaced);
#endif
    return EscapeAsWindows1252Steps(out, p, end, end, replaced);
}

char* EscapeTextInto(char* out, std::string_view text) {
#if defined(ONDRELLE_SSSE3)
    if (text.size() >= 16 && HasAvx512Bytes()) return EscapeIntoAvx512(out, text.data(), text.data() + text.size());
    if (text.size() >= 16 && HasSsse3()) return EscapeIntoSsse3(out, text.data(), text.data() + text.size());
#endif
    return EscapeInto(out, text.data(), text.data() + text.size());
}

size_t UnescapeRegular(char* out, const char* in, size_t n) {
#if defined(ONDRELLE_SSSE3)
    if (n >= 16 && HasAvx512Bytes()) return UnescapeRegularAvx512(out, in, n);
#endif
    return UnescapeRegularSixteen(out, in, n);
}

size_t UnescapeRegularSixteen(char* out, const char* in, size_t n) {
#if defined(ONDRELLE_SSSE3)
    if (n >= 16 && HasSsse3()) return UnescapeRegularSsse3(out, in, n);
#endif
    if (n >= 8 && n <= 16) {
        // A short text without escapes, most names, copied as two words
        // that may overlap, both read before either is written.
        constexpr uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
        uint64_t first, last;
        std::memcpy(&first, in, 8);
        std::memcpy(&last, in + n - 8, 8);
        const uint64_t a = first ^ (kOnes * '%'), b = last ^ (kOnes * '%');
        if ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighBits) return UnescapeRegularPlain(out, in, n);
        std::memcpy(out, &first, 8);
        std::memcpy(out + n - 8, &last, 8);
        return n;
    }
    return UnescapeRegularPlain(out, in, n);
}

}  // namespace document
