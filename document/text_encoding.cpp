#include "document/text_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/parallel.h"
#include "runtime/processor.h"
#include "runtime/text_file.h"
#include "runtime/utf16.h"

namespace document {

using runtime::Result;
using runtime::Status;

namespace {

#if !defined(__x86_64__)
// True when none of the eight bytes is above 0x7F or "%": between
// characters, such bytes (separators included) leave the rule as it was.
bool PlainWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const uint64_t x = word ^ (kOnes * '%');
    return (word & kHigh) == 0 && ((x - kOnes) & ~x & kHigh) == 0;
}
#endif

// The bytes of one text as the reader unescapes them, checked as UTF-8 a
// byte at a time: what a sequence still needs, and the range its next byte
// must fall in.
class Utf8Check {
public:
    // False once the bytes so far cannot be UTF-8.
    inline bool Take(unsigned char byte) {
        if (byte >= 0x80) high_ = true;
        if (needed_ > 0) {
            if (byte < lower_ || byte > upper_) return false;
            lower_ = 0x80;
            upper_ = 0xBF;
            --needed_;
            return true;
        }
        if (byte < 0x80) return true;
        const runtime::Utf8Lead rule = runtime::kUtf8Leads[byte];
        if (rule.length < 2 || rule.upper == 0) return false;
        needed_ = rule.length - 1;
        lower_ = rule.lower;
        upper_ = rule.upper;
        return true;
    }
    // At the end of a text: no sequence left open.
    bool EndText() { return needed_ == 0; }
    bool SawHigh() const { return high_; }
    // A whole character above 0x7F, taken between characters.
    void SawCharacter() { high_ = true; }
    bool BetweenCharacters() const { return needed_ == 0; }

private:
    int needed_ = 0;
    unsigned char lower_ = 0x80, upper_ = 0xBF;
    bool high_ = false;
};

#if defined(__x86_64__)
// Whether each of sixteen bytes lies in [low, high], both ASCII.
inline __m128i InRange(__m128i v, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
}
inline uint32_t Bits(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }

// Sixteen bytes at p (p[0..17] readable), a bit a byte: `lead` where the
// escape of a byte C2..DF starts, `trail` where that of a byte 80..BF does,
// `other` where a raw byte above 0x7F or another "%" that may escape one
// lies; a "%" and a digit 0..7 is the escape of an ASCII byte or no escape
// at all, and counts for nothing.
// A bit a byte, for blocks of up to 32 bytes (uint32_t) or 64 (uint64_t).
template <class Word>
struct EscapeBitsOf {
    Word lead, trail, other;
};
using EscapeBits = EscapeBitsOf<uint32_t>;
__attribute__((always_inline)) inline EscapeBits EscapeBitsAt16(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i lower = _mm_set1_epi8(0x20);
    // Letters with 0x20 set: only "A".."F" and "a".."f" fall in "a".."f".
    const __m128i firstLower = _mm_or_si128(first, lower);
    const __m128i percent = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'));
    const __m128i hexSecond = _mm_or_si128(InRange(second, '0', '9'), InRange(_mm_or_si128(second, lower), 'a', 'f'));
    const __m128i escape = _mm_and_si128(percent, hexSecond);
    // C0 and C1 start only overlong forms.
    const __m128i overlong = _mm_and_si128(_mm_cmpeq_epi8(firstLower, _mm_set1_epi8('c')), InRange(second, '0', '1'));
    const __m128i lead = _mm_andnot_si128(overlong, _mm_and_si128(escape, InRange(firstLower, 'c', 'd')));
    const __m128i trail = _mm_and_si128(escape, _mm_or_si128(InRange(first, '8', '9'), InRange(firstLower, 'a', 'b')));
    const __m128i ascii = InRange(first, '0', '7');
    return {Bits(lead), Bits(trail), Bits(bytes) | Bits(_mm_andnot_si128(ascii, percent))};
}

// The same on 32 bytes at p (p[0..33] readable) at once.
__attribute__((target("avx2"), always_inline)) inline __m256i InRange32(__m256i v, char low, char high) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), v));
}
__attribute__((target("avx2"), always_inline)) inline uint32_t Bits32(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}
__attribute__((target("avx2"), always_inline)) inline EscapeBits EscapeBitsAt32(const char* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i firstLower = _mm256_or_si256(first, lower);
    const __m256i percent = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('%'));
    const __m256i hexSecond =
        _mm256_or_si256(InRange32(second, '0', '9'), InRange32(_mm256_or_si256(second, lower), 'a', 'f'));
    const __m256i escape = _mm256_and_si256(percent, hexSecond);
    const __m256i overlong =
        _mm256_and_si256(_mm256_cmpeq_epi8(firstLower, _mm256_set1_epi8('c')), InRange32(second, '0', '1'));
    const __m256i lead = _mm256_andnot_si256(overlong, _mm256_and_si256(escape, InRange32(firstLower, 'c', 'd')));
    const __m256i trail =
        _mm256_and_si256(escape, _mm256_or_si256(InRange32(first, '8', '9'), InRange32(firstLower, 'a', 'b')));
    const __m256i ascii = InRange32(first, '0', '7');
    return {Bits32(lead), Bits32(trail), Bits32(bytes) | Bits32(_mm256_andnot_si256(ascii, percent))};
}

// The bytes of a block of 32 or 64 passed by their bits: the whole block
// when it holds nothing but ASCII, escapes of ASCII and the two escapes of
// whole characters of two bytes ("%C3%A9"), else up to its first byte that
// is none of those; `high` is set when a character was passed. The digits
// of an escape are never a "%" nor above 0x7F: no character passed is cut
// at that byte.
template <class Word>
inline unsigned PassedBytes(const EscapeBitsOf<Word>& bits, bool& high) {
    constexpr unsigned kBlock = sizeof(Word) * 8;
    // A lead with its continuation three bytes on, in the block.
    const Word leads = bits.lead & (bits.trail >> 3), trails = bits.trail & (bits.lead << 3);
    const Word refused = (bits.other | bits.lead | bits.trail) & ~(leads | trails);
    const unsigned passed = refused == 0 ? kBlock : static_cast<unsigned>(std::countr_zero(refused));
    const Word before = passed == kBlock ? ~Word{0} : (Word{1} << passed) - 1;
    high |= (leads & before) != 0;
    return passed;
}

// The same bits on 64 bytes at p (p[0..65] readable), compared straight
// into masks.
using EscapeBits64 = EscapeBitsOf<uint64_t>;
__attribute__((target(ONDRELLE_TARGET_AVX512), always_inline)) inline uint64_t InRange64(__m512i v, char low,
                                                                                         char high) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(low)),
                                  _mm512_set1_epi8(static_cast<char>(high - low)));
}
__attribute__((target(ONDRELLE_TARGET_AVX512), always_inline)) inline EscapeBits64 EscapeBitsAt64(const char* p) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i first = _mm512_loadu_si512(p + 1);
    const __m512i second = _mm512_loadu_si512(p + 2);
    const __m512i lower = _mm512_set1_epi8(0x20);
    const __m512i firstLower = _mm512_or_si512(first, lower);
    const uint64_t percent = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('%'));
    const uint64_t hexSecond = InRange64(second, '0', '9') | InRange64(_mm512_or_si512(second, lower), 'a', 'f');
    const uint64_t escape = percent & hexSecond;
    const uint64_t overlong = _mm512_cmpeq_epi8_mask(firstLower, _mm512_set1_epi8('c')) & InRange64(second, '0', '1');
    const uint64_t lead = ~overlong & escape & InRange64(firstLower, 'c', 'd');
    const uint64_t trail = escape & (InRange64(first, '8', '9') | InRange64(firstLower, 'a', 'b'));
    const uint64_t ascii = InRange64(first, '0', '7');
    return {lead, trail, _mm512_movepi8_mask(bytes) | (percent & ~ascii)};
}

__attribute__((target(ONDRELLE_TARGET_AVX512))) size_t PassEscapedPairsAvx512(std::string_view run, size_t i,
                                                                              bool& high) {
    while (run.size() - i >= 66) {
        const unsigned passed = PassedBytes(EscapeBitsAt64(run.data() + i), high);
        if (passed == 0) return i;
        i += passed;
    }
    return i;
}

__attribute__((target("avx2"))) size_t PassEscapedPairsAvx2(std::string_view run, size_t i, bool& high) {
    while (run.size() - i >= 34) {
        const unsigned passed = PassedBytes(EscapeBitsAt32(run.data() + i), high);
        if (passed == 0) break;
        i += passed;
    }
    return i;
}

// From `i` of `run`, between characters: passes blocks of 32 bytes, the
// form of most texts in the UTF-8 form (PassedBytes), each from where the
// one before stopped (a character cut by the block's end starts the next),
// up to a byte no block takes or the last 33 bytes; blocks of 64 first with
// AVX-512 (`width` 64). Where it stops, a token starts between characters;
// within a block passed it may have stopped inside an escape, whose digits
// are ASCII.
size_t PassEscapedPairs(std::string_view run, size_t i, bool& high, unsigned width) {
    if (width == 64) i = PassEscapedPairsAvx512(run, i, high);
    if (width >= 32) return PassEscapedPairsAvx2(run, i, high);
    while (run.size() - i >= 34) {
        const EscapeBits a = EscapeBitsAt16(run.data() + i), b = EscapeBitsAt16(run.data() + i + 16);
        const unsigned passed =
            PassedBytes(EscapeBits{a.lead | b.lead << 16, a.trail | b.trail << 16, a.other | b.other << 16}, high);
        if (passed == 0) break;
        i += passed;
    }
    return i;
}
#endif

bool DecodedHoldsUtf8(std::string_view run, bool& high, unsigned width, std::vector<char>& buffer);

// The rule on a part of a line that starts the line or follows a "&" or a
// "=" and ends the line or with one, a byte at a time: false when a text in
// it is not UTF-8; `high` is set when one holds a byte above 0x7F. Given a
// `buffer`, the rest of a part from a raw byte above 0x7F is decoded and
// checked at once instead (DecodedHoldsUtf8), raw UTF-8 being long runs.
bool PartHoldsUtf8Plain(std::string_view line, bool& high, unsigned width, std::vector<char>* buffer = nullptr) {
    Utf8Check check;
    const char* const data = line.data();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        if (check.BetweenCharacters()) {
#if defined(__x86_64__)
            if (n - i >= 34) {
                bool passed = false;
                const size_t stop = PassEscapedPairs(line, i, passed, width);
                if (passed) check.SawCharacter();
                if (stop != i) {
                    i = stop;
                    continue;
                }
            }
            if (buffer && static_cast<unsigned char>(data[i]) >= 0x80) {
                bool sawHigh = false;
                if (!DecodedHoldsUtf8(line.substr(i), sawHigh, width, *buffer)) return false;
                high = check.SawHigh() || sawHigh;
                return true;
            }
            // Sixteen bytes at a time up to the next "%" or byte above 0x7F.
            if (n - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                const int mask = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
                if (mask == 0) {
                    i += 16;
                    continue;
                }
                i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            }
#else
            (void)buffer;
            (void)width;
            uint64_t word;
            if (n - i >= 8 && (std::memcpy(&word, data + i, 8), PlainWord(word))) {
                i += 8;
                continue;
            }
#endif
            if (data[i] == '%' && i + 2 < n) {
                const int byte = DecodeEscape(data + i);
                // The escape of a byte below 0x80 leaves the rule as it was
                // too.
                if (byte >= 0 && byte < 0x80) {
                    i += 3;
                    continue;
                }
                // The escapes of a character of two bytes, most accented
                // letters.
                if (byte >= 0xC2 && byte <= 0xDF && i + 5 < n && data[i + 3] == '%') {
                    const int next = DecodeEscape(data + i + 3);
                    if (next >= 0x80 && next <= 0xBF) {
                        check.SawCharacter();
                        i += 6;
                        continue;
                    }
                }
            }
        }
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '&' || c == '=') {
            if (!check.EndText()) return false;
            ++i;
            continue;
        }
        if (c == '%' && i + 2 < n) {
            if (const int byte = DecodeEscape(data + i); byte >= 0) {
                if (!check.Take(static_cast<unsigned char>(byte))) return false;
                i += 3;
                continue;
            }
        }
        if (!check.Take(c)) return false;
        ++i;
    }
    high = check.SawHigh();
    return check.EndText();
}

// The rule on a run of whole texts with their separators, decoded at once
// when every "%" in it has its two digits, then checked whole: the
// separators are ASCII, which a character never holds and always ends, and
// an escape of one digit at the run's end ("%9", which the rule keeps as it
// is) decodes to ASCII too, so the run is UTF-8 exactly when each of its
// texts is. A run with another "%" takes the byte-at-a-time rule. The run
// is decoded into `buffer`, which stays in the processor's cache while it
// is checked.
bool DecodedHoldsUtf8(std::string_view run, bool& high, unsigned width, std::vector<char>& buffer) {
    if (buffer.size() < run.size() + 32) buffer.resize(run.size() + 32);
    const char* const written = UnescapeTextInto(buffer.data(), run);
    if (!written) return PartHoldsUtf8Plain(run, high, width);
    const std::string_view bytes(buffer.data(), static_cast<size_t>(written - buffer.data()));
    const size_t firstHigh = runtime::SkipAscii(bytes, 0);
    if (firstHigh == bytes.size()) return true;
    high = true;
    return runtime::FindNonUtf8(bytes.substr(firstHigh)) == std::string_view::npos;
}

// The rule on a part in runs of whole texts with their separators, each
// passed through PartHoldsUtf8Plain with a buffer: escaped text block by
// block, raw text decoded and checked at once.
bool PartHoldsUtf8(std::string_view part, bool& high, unsigned width) {
    constexpr size_t kRun = size_t{64} << 10;
    std::vector<char> buffer;
    for (size_t t = 0; t < part.size();) {
        const size_t separator = t + kRun >= part.size() ? std::string_view::npos : part.find_first_of("&=", t + kRun);
        const size_t end = separator == std::string_view::npos ? part.size() : separator + 1;
        bool sawHigh = false;
        if (!PartHoldsUtf8Plain(part.substr(t, end - t), sawHigh, width, &buffer)) return false;
        high = high || sawHigh;
        t = end;
    }
    return true;
}

// A long line in parts at once, each from just after a separator, where the
// rule starts afresh; `width`: blocks of escaped bytes of 16, of 32 with
// AVX2, of 64 with AVX-512 for bytes.
bool HoldsUtf8TextWith(std::string_view line, unsigned width) {
    const size_t n = line.size();
    const size_t workers = runtime::WorkersFor(n);
    std::vector<size_t> starts(workers + 1, n);
    starts[0] = 0;
    for (size_t w = 1; w < workers; ++w) {
        const size_t separator = line.find_first_of("&=", std::max(starts[w - 1], w * (n / workers)));
        starts[w] = separator == std::string_view::npos ? n : separator + 1;
    }
    std::vector<char> utf8(workers, 1), high(workers, 0);
    runtime::RunInParallel(workers, [&](size_t w) {
        bool sawHigh = false;
        utf8[w] = PartHoldsUtf8(line.substr(starts[w], starts[w + 1] - starts[w]), sawHigh, width);
        high[w] = sawHigh;
    });
    return std::find(utf8.begin(), utf8.end(), 0) == utf8.end() && std::find(high.begin(), high.end(), 1) != high.end();
}

}  // namespace

bool HoldsUtf8Text(std::string_view line) {
#if defined(__x86_64__)
    static const unsigned width = runtime::HasAvx512() ? 64 : runtime::HasAvx2() ? 32 : 16;
    return HoldsUtf8TextWith(line, width);
#else
    return HoldsUtf8TextWith(line, 16);
#endif
}

bool HoldsUtf8TextSixteen(std::string_view line) { return HoldsUtf8TextWith(line, 16); }

bool HoldsUtf8TextThirtyTwo(std::string_view line) {
#if defined(__x86_64__)
    return HoldsUtf8TextWith(line, runtime::HasAvx2() ? 32 : 16);
#else
    return HoldsUtf8TextWith(line, 16);
#endif
}

DetectedEncoding DetectEncoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {FileEncoding::Utf8, 3};
    if (bytes.starts_with("\xFF\xFE")) return {FileEncoding::Utf16LittleEndian, 2};
    if (bytes.starts_with("\xFE\xFF")) return {FileEncoding::Utf16BigEndian, 2};
    return {HoldsUtf8Text(bytes) ? FileEncoding::Utf8 : FileEncoding::Windows1252, 0};
}

TextEncoding DocumentEncoding(FileEncoding encoding) {
    return encoding == FileEncoding::Windows1252 ? TextEncoding::Windows1252 : TextEncoding::Utf8;
}

const char* EncodingName(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::Utf8: return "UTF-8";
        case FileEncoding::Utf16LittleEndian: return "UTF-16 petit-boutiste";
        case FileEncoding::Utf16BigEndian: return "UTF-16 gros-boutiste";
        case FileEncoding::Windows1252: break;
    }
    return "Windows-1252";
}

Result<TextEncoding> OpenVariablesFileInItsEncoding(VariableDocument& doc, const std::string& fileName) {
    auto line = runtime::ReadFirstLineBytes(fileName);
    if (!line) return line.status();
    runtime::LineBytes bytes = std::move(line).value();
    const DetectedEncoding found = DetectEncoding({bytes.data, bytes.size});
    const TextEncoding encoding = DocumentEncoding(found.encoding);
    if (found.encoding == FileEncoding::Utf16LittleEndian || found.encoding == FileEncoding::Utf16BigEndian) {
        // Its line was cut at a byte 0x0D or 0x1A, which UTF-16 holds within
        // other characters: the file once more, whole, as UTF-8 text.
        auto decoded = runtime::ReadUtf16FirstLine(fileName, found.encoding == FileEncoding::Utf16BigEndian);
        if (!decoded) return decoded.status();
        bytes = std::move(decoded).value();
    } else {
        bytes.data += found.mark;
        bytes.size -= found.mark;
    }
    VariableDocument fresh;
    // A file UTF-8 by its bytes has had its texts found UTF-8 already.
    RUNTIME_TRY(encoding == TextEncoding::Utf8 && found.mark == 0
                    ? ReadUtf8VariablesLine(std::move(bytes), fresh)
                    : ReadVariablesLine(std::move(bytes), fresh, encoding));
    doc.Swap(fresh);
    return encoding;
}

}  // namespace document
