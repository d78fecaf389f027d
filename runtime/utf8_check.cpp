// Whether bytes are UTF-8, found for a long run 64 bytes at a time with
// vector code (SSSE3, or AVX2 where the processor has it), beside the plain
// loop the tests compare it with.
//
// The vector check looks at each byte with the one before it: three
// sixteen-entry tables, indexed by the high half of the byte before, its
// low half and the high half of the byte itself, each give the faults that
// pair could be (a lead without its continuation, a continuation without
// its lead, an overlong form, a surrogate, a value past U+10FFFF), and
// their AND the faults the pair is. A continuation two or three bytes after
// a lead of three or four bytes is required apart. A block whose check
// finds a fault, and the last bytes, are then read again a character at a
// time from the start of the character the block begins in, which finds
// the offset.
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "runtime/codepage.h"
#include "runtime/processor.h"

namespace runtime {

namespace {

#if defined(__x86_64__)
// The faults a byte pair can be, one bit each.
constexpr uint8_t kTooShort = 1 << 0;      // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF 80..BF
constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;     // C0..C1 80..BF
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;      // a continuation after a continuation
// The faults whose first byte is told by its high half alone.
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

#define ONDRELLE_TABLE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)                                                \
    static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d), static_cast<char>(e),     \
        static_cast<char>(f), static_cast<char>(g), static_cast<char>(h), static_cast<char>(i), static_cast<char>(j), \
        static_cast<char>(k), static_cast<char>(l), static_cast<char>(m), static_cast<char>(n), static_cast<char>(o), \
        static_cast<char>(p)

// By the high half of the byte before.
alignas(16) constexpr char kFirstHigh[16] = {
    ONDRELLE_TABLE(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
                   kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // a continuation
                   kTooShort | kOverlong2,                                                          // C0..CF
                   kTooShort,                                                                       // D0..DF
                   kTooShort | kOverlong3 | kSurrogate,                                             // E0..EF
                   kTooShort | kTooLarge | kTooLarge1000 | kOverlong4)};                            // F0..FF
// By the low half of the byte before.
alignas(16) constexpr char kFirstLow[16] = {
    ONDRELLE_TABLE(kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // _0
                   kCarry | kOverlong2,                            // _1
                   kCarry, kCarry,                                 // _2, _3
                   kCarry | kTooLarge,                             // _4
                   kCarry | kTooLarge | kTooLarge1000,             // _5
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                   kCarry | kTooLarge | kTooLarge1000,                                        // _6.._C
                   kCarry | kTooLarge | kTooLarge1000 | kSurrogate,                           // _D
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000)};  // _E, _F
// By the high half of the byte itself.
alignas(16) constexpr char kSecondHigh[16] = {
    ONDRELLE_TABLE(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // ASCII
                   kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,             // 80..8F
                   kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                              // 90..9F
                   kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                              // A0..AF
                   kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                              // B0..BF
                   kTooShort, kTooShort, kTooShort, kTooShort)};                                            // C0..FF
#undef ONDRELLE_TABLE

// The faults of sixteen bytes `in`, the sixteen before them `before`.
__attribute__((target("ssse3"))) inline __m128i Faults16(__m128i in, __m128i before) {
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i prev1 = _mm_alignr_epi8(in, before, 15);
    const __m128i prev2 = _mm_alignr_epi8(in, before, 14);
    const __m128i prev3 = _mm_alignr_epi8(in, before, 13);
    const __m128i firstHigh = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kFirstHigh)),
                                               _mm_and_si128(_mm_srli_epi16(prev1, 4), low4));
    const __m128i firstLow =
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kFirstLow)), _mm_and_si128(prev1, low4));
    const __m128i secondHigh = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kSecondHigh)),
                                                _mm_and_si128(_mm_srli_epi16(in, 4), low4));
    const __m128i pairs = _mm_and_si128(_mm_and_si128(firstHigh, firstLow), secondHigh);
    // A byte two after E0..FF or three after F0..FF must be a continuation:
    // bit 7 says so, which the pair tables set for continuations after a
    // continuation (kTwoConts) and nowhere else.
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(must, pairs);
}

// The offset of the first 64-byte block from `from` whose check finds a
// fault, or the start of the last bytes too few for a block; `from` is the
// start of the text or follows a byte below 0x80.
__attribute__((target("ssse3"))) size_t FirstFaultyBlockSsse3(const char* data, size_t from, size_t n) {
    __m128i before = _mm_setzero_si128();
    size_t i = from;
    for (; n - i >= 64; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48));
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        // ASCII after bytes that leave no character open.
        if (_mm_movemask_epi8(any) == 0 && (_mm_movemask_epi8(before) & 0xE000) == 0) {
            before = d;
            continue;
        }
        __m128i faults = Faults16(a, before);
        faults = _mm_or_si128(faults, Faults16(b, a));
        faults = _mm_or_si128(faults, Faults16(c, b));
        faults = _mm_or_si128(faults, Faults16(d, c));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) return i;
        before = d;
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i Lookup(const char* table, __m256i index) {
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table))),
                               index);
}

// Faults16 on 32 bytes.
__attribute__((target("avx2"))) inline __m256i Faults32(__m256i in, __m256i before) {
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    // The 32 bytes shifted by one, two, three, the last of `before` first.
    const __m256i shifted = _mm256_permute2x128_si256(before, in, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(in, shifted, 15);
    const __m256i prev2 = _mm256_alignr_epi8(in, shifted, 14);
    const __m256i prev3 = _mm256_alignr_epi8(in, shifted, 13);
    const __m256i firstHigh = Lookup(kFirstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4));
    const __m256i firstLow = Lookup(kFirstLow, _mm256_and_si256(prev1, low4));
    const __m256i secondHigh = Lookup(kSecondHigh, _mm256_and_si256(_mm256_srli_epi16(in, 4), low4));
    const __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must, pairs);
}

__attribute__((target("avx2"))) size_t FirstFaultyBlockAvx2(const char* data, size_t from, size_t n) {
    __m256i before = _mm256_setzero_si256();
    size_t i = from;
    for (; n - i >= 64; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0 &&
            (static_cast<uint32_t>(_mm256_movemask_epi8(before)) & 0xE0000000u) == 0) {
            before = b;
            continue;
        }
        const __m256i faults = _mm256_or_si256(Faults32(a, before), Faults32(b, a));
        if (!_mm256_testz_si256(faults, faults)) return i;
        before = b;
    }
    return i;
}

using runtime::HasAvx2;
using runtime::HasSsse3;
#endif

}  // namespace

size_t FindNonUtf8Plain(std::string_view text) {
    for (size_t i = SkipAscii(text, 0); i < text.size(); i = SkipAscii(text, i)) {
        // The characters of two bytes, most accented letters, at once: C2..DF
        // and a continuation byte are always a character.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        const size_t length = DecodeUtf8(text, i).length;
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

namespace {

enum class Vector { None, Ssse3, Avx2 };

Vector Best() {
#if defined(__x86_64__)
    if (HasAvx2()) return Vector::Avx2;
    if (HasSsse3()) return Vector::Ssse3;
#endif
    return Vector::None;
}

size_t FindNonUtf8With(std::string_view text, Vector vector) {
    // The vector check starts after a byte below 0x80, where no character
    // is open.
    const size_t from = SkipAscii(text, 0);
#if defined(__x86_64__)
    if (text.size() - from >= 64 && vector != Vector::None) {
        const size_t block = vector == Vector::Avx2 ? FirstFaultyBlockAvx2(text.data(), from, text.size())
                                                    : FirstFaultyBlockSsse3(text.data(), from, text.size());
        // Back to the last byte before the block that is no continuation,
        // within three: the check finds a fault at the byte after the one
        // that starts it, and a character left open by a lead up to three
        // bytes back. The bytes before that are UTF-8.
        size_t start = block;
        for (size_t back = 1; back <= 3 && back <= block - from; ++back) {
            if ((static_cast<unsigned char>(text[block - back]) & 0xC0) != 0x80) {
                start = block - back;
                break;
            }
        }
        const size_t found = FindNonUtf8Plain(text.substr(start));
        return found == std::string_view::npos ? found : start + found;
    }
#endif
    const size_t found = FindNonUtf8Plain(text.substr(from));
    return found == std::string_view::npos ? found : from + found;
}

}  // namespace

size_t FindNonUtf8(std::string_view text) {
    static const Vector best = Best();
    return FindNonUtf8With(text, best);
}

size_t FindNonUtf8Sixteen(std::string_view text) {
#if defined(__x86_64__)
    if (HasSsse3()) return FindNonUtf8With(text, Vector::Ssse3);
#endif
    return FindNonUtf8With(text, Vector::None);
}

}  // namespace runtime
