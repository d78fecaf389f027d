#include "document/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "document/variables_file.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/parallel.h"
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

// The rule on a part of a line that starts the line or follows a "&" or a
// "=" and ends the line or with one, a byte at a time: false when a text in
// it is not UTF-8; `high` is set when one holds a byte above 0x7F.
bool PartHoldsUtf8Plain(std::string_view line, bool& high) {
    Utf8Check check;
    const char* const data = line.data();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        if (check.BetweenCharacters()) {
#if defined(__x86_64__)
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

// The same on runs of whole texts with their separators, each decoded at
// once when every "%" in it has its two digits, then checked whole: the
// separators are ASCII, which a character never holds and always ends, and
// an escape of one digit at the line's end ("%9", which the rule keeps as it
// is) decodes to ASCII too, so the run is UTF-8 exactly when each of its
// texts is. A run with another "%" takes the byte-at-a-time rule.
bool PartHoldsUtf8(std::string_view part, bool& high) {
    constexpr size_t kRun = size_t{64} << 10;
    // Each run is decoded into the same memory, which stays in the
    // processor's cache while the run is checked.
    std::vector<char> buffer;
    for (size_t t = 0; t < part.size();) {
        const size_t separator = t + kRun >= part.size() ? std::string_view::npos : part.find_first_of("&=", t + kRun);
        const size_t end = separator == std::string_view::npos ? part.size() : separator + 1;
        const std::string_view run = part.substr(t, end - t);
        t = end;
        if (buffer.size() < run.size() + 32) buffer.resize(run.size() + 32);
        const char* const written = UnescapeTextInto(buffer.data(), run);
        if (!written) {
            bool sawHigh = false;
            if (!PartHoldsUtf8Plain(run, sawHigh)) return false;
            high = high || sawHigh;
            continue;
        }
        const std::string_view bytes(buffer.data(), static_cast<size_t>(written - buffer.data()));
        const size_t firstHigh = runtime::SkipAscii(bytes, 0);
        if (firstHigh == bytes.size()) continue;
        high = true;
        if (runtime::FindNonUtf8(std::string_view(bytes).substr(firstHigh)) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// A long line in parts at once, each from just after a separator, where the
// rule starts afresh.
bool HoldsUtf8Text(std::string_view line) {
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
        utf8[w] = PartHoldsUtf8(line.substr(starts[w], starts[w + 1] - starts[w]), sawHigh);
        high[w] = sawHigh;
    });
    return std::find(utf8.begin(), utf8.end(), 0) == utf8.end() && std::find(high.begin(), high.end(), 1) != high.end();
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
