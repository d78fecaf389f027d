#include "cli/json_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "runtime/parallel.h"
#include "runtime/processor.h"

namespace cli {

using runtime::Result;
using runtime::Status;

namespace {

using runtime::CodePointName;
using runtime::DecodeUtf8;
using runtime::Utf8Character;
using runtime::Utf8Fault;

// Compares the char directly, so the negative values that bytes above 0x7F take where char is
// signed are simply not digits; std::isdigit is undefined for them.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

JsonReader::JsonReader(std::string_view text) : text_(text) {
    // A byte-order mark, as some Windows editors write one, is not part of
    // the document, nor a character a text editor shows.
    if (text_.substr(0, kBom.size()) == kBom) pos_ = kBom.size();
    // Both ways of counting columns start after the mark, so the first visible character is at
    // column 1.
    origin_.at = lineStart_ = pos_;
}

// The stack of open containers starts empty: NextItem and NextKey read its top, so on this reader
// they may only follow its own EnterArray or EnterObject.
JsonReader::JsonReader(std::string_view text, Position origin)
    : text_(text), pos_(origin.at), origin_(origin), line_(origin.line), lineStart_(origin.at) {}

Status JsonReader::Malformed(size_t at, std::string_view reason) const {
    size_t line = origin_.line;
    size_t lineStart = origin_.at;
    // The origin may lie in the middle of a line, so its column is the starting point until a line
    // break resets it to 1.
    size_t column = origin_.column;
    for (size_t i = origin_.at; i < at && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            lineStart = i + 1;
            column = 1;
        }
    }
    // Characters, not bytes: a valid sequence is one character, and so is
    // each byte of an invalid one.
    for (size_t i = lineStart; i < at && i < text_.size(); ++column) {
        const Utf8Character c = DecodeUtf8(text_, i);
        i += c.fault == Utf8Fault::None ? c.length : 1;
    }
    return Status::Fail("JSON mal formé à la ligne " + std::to_string(line) + ", colonne " + std::to_string(column) +
                        " : " + std::string(reason));
}

// What stands at `at` where it has no place.
Status JsonReader::Unexpected(size_t at) const {
    if (at >= text_.size()) return Malformed(at, "fin de texte inattendue");
    const Utf8Character c = DecodeUtf8(text_, at);
    // An invalid byte is not copied into the message, which stays valid UTF-8; control characters
    // are named by number for the same reason of legibility.
    if (c.fault != Utf8Fault::None) return Malformed(at, "octet UTF-8 invalide");
    if (c.code_point < 0x20 || c.code_point == 0x7F) {
        return Malformed(at, "caractère inattendu " + CodePointName(c.code_point));
    }
    return Malformed(at, "caractère inattendu '" + std::string(text_.substr(at, c.length)) + "'");
}

// Takes the four white space characters of JSON and no others. Line breaks are counted here alone,
// which is enough for well-formed input because DecodeString refuses a raw one inside a text.
void JsonReader::SkipSpace() {
    for (; pos_ < text_.size(); ++pos_) {
        const char c = text_[pos_];
        if (c == '\n') {
            ++line_;
            lineStart_ = pos_ + 1;
            // Remembers the total so far, so that Here subtracts only the continuation bytes of
            // the current line.
            continuationsBeforeLine_ = continuations_;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            return;
        }
    }
}

// To be called once pos_ has passed the text that began at `from`. PassOverString gets the same
// count from StringEnd instead, and a text must go through only one of the two or its bytes are
// subtracted twice.
void JsonReader::CountCharacters(size_t from) {
    for (size_t i = from; i < pos_ && i < text_.size(); ++i) {
        continuations_ += (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80;
    }
}

JsonReader::Position JsonReader::Here() const {
    // Outside texts a byte that is not ASCII stops the reading at once: the
    // continuation bytes before the reader are those of its texts.
    if (!quotes_.empty()) {
        return {pos_, line_, 1 + (pos_ - lineStart_) - (ContinuationsBefore(pos_) - ContinuationsBefore(lineStart_))};
    }
    return {pos_, line_, 1 + (pos_ - lineStart_) - (continuations_ - continuationsBeforeLine_)};
}

// Takes only the white space: the value itself is left for the matching Enter or Read call. A "-"
// is enough to answer Number, and ReadNumber then checks what follows it.
Result<JsonReader::Kind> JsonReader::Peek() {
    SkipSpace();
    if (pos_ >= text_.size()) return Unexpected(pos_);
    const char c = text_[pos_];
    if (c == '{') return Kind::Object;
    if (c == '[') return Kind::Array;
    if (c == '"') return Kind::String;
    if (c == '-' || IsDigit(c)) return Kind::Number;
    for (const std::string_view literal : {"true", "false", "null"}) {
        if (c != literal[0]) continue;
        for (size_t i = 1; i < literal.size(); ++i) {
            // The fault is placed at the first letter that differs: for "trap" the "a", third
            // character, where "true" has its "u".
            if (pos_ + i >= text_.size() || text_[pos_ + i] != literal[i]) return Unexpected(pos_ + i);
        }
        return Kind::Literal;
    }
    return Unexpected(pos_);
}

Status JsonReader::EnterObject() {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '{') return Unexpected(pos_);
    ++pos_;
    // The new container expects no comma yet. NextInContainer removes this entry when it takes the
    // closing character, so each entry matches one open container.
    first_.push_back(true);
    return {};
}

Status JsonReader::EnterArray() {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '[') return Unexpected(pos_);
    ++pos_;
    first_.push_back(true);
    return {};
}

// Between the values of a container: the "," before the next one, or the
// closing character.
Result<bool> JsonReader::NextInContainer(char close) {
    SkipSpace();
    const bool first = first_.back();
    // Cleared before the value is read, so that the next call asks for a comma. When a nested
    // container closes, its parent's flag is already false and the parent asks for one too.
    first_.back() = false;
    // Accepted before any comma is looked for, which covers both an empty container and the end
    // after a value.
    if (pos_ < text_.size() && text_[pos_] == close) {
        ++pos_;
        first_.pop_back();
        return false;
    }
    // The comma that has no value after it is the one in excess: the one
    // before a closing character, or the second of two.
    const size_t comma = pos_;
    // In `[1,]` the comma is taken, "]" is found and the fault goes back to that comma, column 3.
    // In `[1,,2]` it goes to the second comma, and in `[,1]` to the first, as no comma was due.
    if (!first) {
        if (pos_ >= text_.size()) return Unexpected(pos_);
        if (text_[pos_] != ',') {
            return Malformed(pos_, close == '}' ? "',' ou '}' attendu" : "',' ou ']' attendu");
        }
        ++pos_;
        SkipSpace();
    }
    if (pos_ < text_.size() && text_[pos_] == ',') return Malformed(pos_, "virgule en trop");
    if (pos_ < text_.size() && text_[pos_] == close) return Malformed(comma, "virgule en trop");
    // The closing character of the other kind of container is refused here, before NextKey could
    // describe it as a missing key name.
    if (pos_ < text_.size() && (text_[pos_] == '}' || text_[pos_] == ']')) return Unexpected(pos_);
    // The end of the text after a comma also arrives here as true; the read that follows reports
    // it.
    return true;
}

Result<bool> JsonReader::NextKey(std::string& key) {
    auto more = NextInContainer('}');
    if (!more || !more.value()) return more;
    if (pos_ >= text_.size()) return Unexpected(pos_);
    if (text_[pos_] != '"') return Malformed(pos_, "nom de clé attendu (un texte entre guillemets)");
    // ReadStringInto appends, so the previous key has to go first; the string's memory serves
    // again from key to key. When the object closes instead, `key` is left as it was.
    key.clear();
    const size_t start = pos_;
    RUNTIME_TRY(ReadStringInto(key));
    CountCharacters(start);
    SkipSpace();
    if (pos_ >= text_.size()) return Unexpected(pos_);
    if (text_[pos_] != ':') return Malformed(pos_, "':' attendu après le nom de clé");
    // The ":" is taken here, so the caller goes straight on to the value. Keys are made UTF-8
    // whatever the encoding of the document's texts.
    ++pos_;
    return true;
}

Result<bool> JsonReader::NextItem() { return NextInContainer(']'); }

Result<std::string> JsonReader::ReadString() {
    std::string out;
    RUNTIME_TRY(AppendString(out));
    return out;
}

// On a fault inside the text, `out` keeps what was decoded before it, after its earlier content; a
// caller that goes on using `out` must cut it back itself.
Status JsonReader::AppendString(std::string& out, std::optional<char32_t>* refused) {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '"') return Unexpected(pos_);
    const size_t start = pos_;
    RUNTIME_TRY(ReadStringInto(out, refused));
    CountCharacters(start);
    return {};
}

Status JsonReader::DecodeStringAt(size_t at, char*& out, std::optional<char32_t>* refused) {
    // Texts may be decoded in any order, since the cursor is simply placed. The line and
    // continuation counters are not updated, so Here does not apply afterwards, but faults are
    // still located because Malformed counts from origin_; `at` must therefore not lie before it.
    pos_ = at - 1;  // the opening quote
    return DecodeString(out, refused);
}

namespace {

// A character in Windows-1252, or left out, the first such one kept.
void PutWindows1252(char*& out, char32_t cp, std::optional<char32_t>& refused) {
    if (const auto byte = runtime::UnicodeToWindows1252(cp)) {
        *out++ = static_cast<char>(*byte);
    } else if (!refused) {
        // Nothing here empties `refused`: a caller who wants the first character of each text must
        // reset it between texts.
        refused = cp;
    }
}

}  // namespace

// From `from`, the first byte of a text, to its closing quote, or to the
// end: the byte after a backslash is passed over. Adds the continuation
// bytes of UTF-8 seen to `continuations`.
size_t JsonReader::StringEnd(size_t from, size_t& continuations) const {
    const char* const data = text_.data();
    const size_t size = text_.size();
    size_t pos = from;
    size_t follow = 0;
    for (;;) {
#if defined(__x86_64__)
        // The continuation bytes are counted in the lanes of `counts`, each
        // below 256.
        const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        __m128i counts = _mm_setzero_si128();
        for (unsigned blocks = 0; pos + 32 <= size && blocks < 254; blocks += 2) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16));
            const unsigned quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, _mm_set1_epi8('"')))) |
                                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, _mm_set1_epi8('"'))))
                                        << 16;
            const unsigned backslashes =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, _mm_set1_epi8('\\')))) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, _mm_set1_epi8('\\')))) << 16;
            // Lone backslashes, none the block's last, escape the byte after
            // them: the block goes on past them.
            unsigned stop = quotes | backslashes;
            if (backslashes != 0 && (backslashes & (backslashes << 1)) == 0 && (backslashes & 0x80000000u) == 0) {
                stop = quotes & ~(backslashes << 1);
            }
            // Signed: 0x80..0xBF are the bytes below -64.
            __m128i c0 = _mm_cmplt_epi8(v0, _mm_set1_epi8(-64));
            __m128i c1 = _mm_cmplt_epi8(v1, _mm_set1_epi8(-64));
            if (stop != 0) {
                const int n = __builtin_ctz(stop);
                c0 = _mm_and_si128(c0, _mm_cmplt_epi8(lane, _mm_set1_epi8(static_cast<char>(n))));
                c1 = _mm_and_si128(c1, _mm_cmplt_epi8(lane, _mm_set1_epi8(static_cast<char>(n - 16))));
                counts = _mm_sub_epi8(_mm_sub_epi8(counts, c0), c1);
                pos += static_cast<size_t>(n);
                break;
            }
            counts = _mm_sub_epi8(_mm_sub_epi8(counts, c0), c1);
            pos += 32;
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        follow += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        if (pos + 32 <= size && data[pos] != '"' && data[pos] != '\\') continue;
#endif
        while (pos < size && data[pos] != '"' && data[pos] != '\\') {
            follow += (static_cast<unsigned char>(data[pos]) & 0xC0) == 0x80;
            ++pos;
        }
        if (pos >= size || data[pos] == '"') {
            continuations += follow;
            return pos;
        }
        // A backslash and the byte it escapes.
        pos = std::min(pos + 2, size);
    }
}

namespace {

// The quotes and backslashes among n <= 64 bytes, a bit each, and how many
// of them are continuation bytes of UTF-8.
struct Scan64 {
    uint64_t quotes = 0;
    uint64_t backslashes = 0;
    size_t continuations = 0;
};

Scan64 ScanPlain(const char* p, size_t n) {
    Scan64 scan;
    for (size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        scan.quotes |= uint64_t{byte == '"'} << i;
        scan.backslashes |= uint64_t{byte == '\\'} << i;
        scan.continuations += (byte & 0xC0) == 0x80;
    }
    return scan;
}

// The quotes of 64 bytes that no backslash escapes. `escaped` says whether
// the first byte is escaped (by a backslash before the 64), and then whether
// the byte after them is. As StringEnd reads them, each run of backslashes
// escapes by pairs from its start: its backslashes at an odd distance from
// the start are escaped, and so is the byte after the run when its length
// is odd. Adding the backslashes to the starts of the runs that start at an
// odd bit carries those runs past their end: what is left is the runs that
// start at an even bit, whose escaped bytes are the odd bits.
inline uint64_t Unescaped(uint64_t quotes, uint64_t backslashes, bool& escaped) {
    constexpr uint64_t kEven = 0x5555555555555555;
    const uint64_t before = escaped ? 1 : 0;
    backslashes &= ~before;
    const uint64_t follows = backslashes << 1 | before;  // after a backslash
    const uint64_t oddStarts = backslashes & ~kEven & ~follows;
    uint64_t evenRuns = 0;
    escaped = __builtin_add_overflow(oddStarts, backslashes, &evenRuns);
    const uint64_t taken = (kEven ^ (evenRuns << 1)) & follows;
    return quotes & ~taken;
}

// The bytes [0, size) at p, 64 a word from word `first`: quotes[w] their
// unescaped quotes, counts[w / 8] added their continuation bytes.
void QuoteWordsPlain(const char* p, size_t size, size_t first, uint64_t* quotes, size_t* counts, bool& escaped) {
    for (size_t w = first; w * 64 < size; ++w) {
        const Scan64 scan = ScanPlain(p + w * 64, std::min<size_t>(64, size - w * 64));
        quotes[w] = Unescaped(scan.quotes, scan.backslashes, escaped);
        counts[w / 8] += scan.continuations;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint64_t Mask64(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

__attribute__((target("avx2,popcnt"))) void QuoteWordsAvx2(const char* p, size_t size, uint64_t* quotes, size_t* counts,
                                                           bool& escaped) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    // Signed: 0x80..0xBF are the bytes below -64.
    const __m256i continuation = _mm256_set1_epi8(-64);
    size_t w = 0;
    for (; w * 64 + 64 <= size; ++w) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w * 64));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w * 64 + 32));
        const uint64_t q = Mask64(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
        const uint64_t b = Mask64(_mm256_cmpeq_epi8(low, backslash), _mm256_cmpeq_epi8(high, backslash));
        const uint64_t c = Mask64(_mm256_cmpgt_epi8(continuation, low), _mm256_cmpgt_epi8(continuation, high));
        quotes[w] = Unescaped(q, b, escaped);
        counts[w / 8] += static_cast<size_t>(__builtin_popcountll(c));
    }
    QuoteWordsPlain(p, size, w, quotes, counts, escaped);
}

using runtime::HasAvx2;
#endif

void QuoteWords(const char* p, size_t size, uint64_t* quotes, size_t* counts, bool& escaped) {
#if defined(__x86_64__)
    if (HasAvx2()) return QuoteWordsAvx2(p, size, quotes, counts, escaped);
#endif
    QuoteWordsPlain(p, size, 0, quotes, counts, escaped);
}

}  // namespace

void JsonReader::ReadFindingQuotes(size_t partBytes, const std::function<void()>& read) {
    const size_t size = text_.size();
    if (size == 0) return read();
    partBytes_ = std::max<size_t>(512, partBytes / 512 * 512);
    partCount_ = (size + partBytes_ - 1) / partBytes_;
    parts_ = std::make_unique<QuotePart[]>(partCount_);
    quotes_.resize((size + 63) / 64);  // each word written by its part
    continuationsBefore_.assign((size + 511) / 512 + 1, 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> done{false};
    // Two at least, so that a thread finds parts ahead of the reading.
    const size_t workers = std::min(partCount_ + 1, std::max<size_t>(2, runtime::WorkersFor(size)));
    runtime::RunInParallel(workers, [&](size_t worker) {
        if (worker == 0) {
            read();
            done.store(true, std::memory_order_relaxed);
            return;
        }
        for (size_t k; !done.load(std::memory_order_relaxed) &&
                       (k = next.fetch_add(1, std::memory_order_relaxed)) < partCount_;) {
            int free = kFree;
            if (parts_[k].state.compare_exchange_strong(free, kTaken, std::memory_order_relaxed)) FindPart(k);
        }
    });
}

void JsonReader::FindPart(size_t k) const {
    const size_t begin = k * partBytes_;
    const size_t end = std::min(text_.size(), begin + partBytes_);
    QuotePart& part = parts_[k];
    while (begin + part.leading < end && text_[begin + part.leading] == '\\') ++part.leading;
    bool escapes = false;
    QuoteWords(text_.data() + begin, end - begin, quotes_.data() + begin / 64,
               continuationsBefore_.data() + begin / 512, escapes);
    part.escapes = escapes;
    part.state.store(kFound, std::memory_order_release);
}

void JsonReader::SettleQuotes(size_t at) const {
    while (settled_ < partCount_ && settledEnd_ <= at) {
        const size_t k = settled_;
        QuotePart& part = parts_[k];
        // The part is found here unless a thread has taken it, and then
        // found as soon as that thread is done with it.
        int free = kFree;
        if (part.state.compare_exchange_strong(free, kTaken, std::memory_order_relaxed)) {
            FindPart(k);
        } else {
            while (part.state.load(std::memory_order_acquire) != kFound) std::this_thread::yield();
        }
        const size_t begin = k * partBytes_;
        const size_t end = std::min(text_.size(), begin + partBytes_);
        // An escaped first byte turns around which of the leading
        // backslashes escape, and so the byte after them.
        if (escapedNext_ && begin + part.leading < end && text_[begin + part.leading] == '"') {
            quotes_[(begin + part.leading) / 64] ^= uint64_t{1} << ((begin + part.leading) % 64);
        }
        escapedNext_ = begin + part.leading == end ? (part.leading % 2 == 1) != escapedNext_ : part.escapes;
        const size_t lastBlock = k + 1 == partCount_ ? continuationsBefore_.size() : end / 512;
        for (size_t b = begin / 512; b < lastBlock; ++b) {
            continuationsSettled_ += std::exchange(continuationsBefore_[b], continuationsSettled_);
        }
        settled_ = k + 1;
        settledEnd_ = end;
    }
}

size_t JsonReader::ContinuationsBefore(size_t at) const {
    SettleQuotes(at);
    const size_t block = at / 512;
    size_t count = continuationsBefore_[block];
    for (size_t i = block * 512; i < at; ++i) count += (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80;
    return count;
}

Status JsonReader::ReadStringInto(std::string& out, std::optional<char32_t>* refused) {
    // Room for the text as it is written and the sixteen bytes DecodeString
    // may store past it.
    size_t ignored = 0;
    const size_t written = (quotes_.empty() ? StringEnd(pos_ + 1, ignored) : NextQuote(pos_ + 1)) - pos_;
    const size_t old = out.size();
    out.resize(old + written + 16);
    char* end = out.data() + old;
    const Status decoded = DecodeString(end, refused);
    out.resize(static_cast<size_t>(end - out.data()));
    return decoded;
}

Status JsonReader::DecodeString(char*& out, std::optional<char32_t>* refused) {
    ++pos_;  // the opening quote
    const char* const data = text_.data();
    const size_t size = text_.size();
    char* o = out;
    for (;;) {
        // Plain bytes sixteen at a time, stored whole: those before the
        // first that is not plain are kept.
#if defined(__x86_64__)
        while (pos_ + 16 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos_));
            // Signed: bytes at or above 0x80 are below 0x20 too.
            const __m128i stop = _mm_or_si128(
                _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            if (const int mask = _mm_movemask_epi8(stop)) {
                const auto n = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                o += n;
                pos_ += n;
                break;
            }
            o += 16;
            pos_ += 16;
        }
#endif
        while (pos_ < size) {
            const auto byte = static_cast<unsigned char>(data[pos_]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
            *o++ = static_cast<char>(byte);
            ++pos_;
        }
        out = o;
        if (pos_ >= size) return Malformed(pos_, "fin de texte inattendue dans un texte");
        const auto byte = static_cast<unsigned char>(data[pos_]);
        if (byte == '"') {
            ++pos_;
            return {};
        }
        if (byte == '\\') {
            RUNTIME_TRY(ReadEscape(o, refused));
            continue;
        }
        if (byte < 0x20) {
            return Malformed(pos_, "caractère de contrôle " + CodePointName(byte) +
                                       " dans un texte (à écrire sous la forme \\u" + CodePointName(byte).substr(2) +
                                       ")");
        }
        // Two bytes, U+0080..U+07FF, the accented letters of most texts:
        // always whole and shortest when the lead is 0xC2..0xDF. U+00A0..
        // U+00FF are the Windows-1252 bytes of the same number.
        if (byte >= 0xC2 && byte <= 0xDF && pos_ + 1 < size &&
            (static_cast<unsigned char>(data[pos_ + 1]) & 0xC0) == 0x80) {
            const auto next = static_cast<unsigned char>(data[pos_ + 1]);
            if (refused == nullptr) {
                o[0] = static_cast<char>(byte);
                o[1] = static_cast<char>(next);
                o += 2;
            } else if (byte == 0xC3 || (byte == 0xC2 && next >= 0xA0)) {
                *o++ = static_cast<char>(byte == 0xC3 ? 0xC0 | (next & 0x3F) : next);
            } else {
                PutWindows1252(o, static_cast<char32_t>((byte & 0x1F) << 6 | (next & 0x3F)), *refused);
            }
            pos_ += 2;
            continue;
        }
        const Utf8Character c = DecodeUtf8(text_, pos_);
        switch (c.fault) {
            case Utf8Fault::None: break;
            case Utf8Fault::Invalid: return Malformed(pos_, "octet UTF-8 invalide");
            case Utf8Fault::Incomplete: return Malformed(pos_, "séquence UTF-8 incomplète");
            case Utf8Fault::Overlong: return Malformed(pos_, "forme trop longue d'un caractère UTF-8");
            case Utf8Fault::Surrogate:
                return Malformed(pos_, "demi-codet " + CodePointName(c.code_point) + " codé en UTF-8");
            case Utf8Fault::TooLarge: return Malformed(pos_, "caractère au-delà de U+10FFFF");
        }
        if (refused == nullptr) {
            std::memcpy(o, data + pos_, c.length);
            o += c.length;
        } else {
            PutWindows1252(o, c.code_point, *refused);
        }
        pos_ += c.length;
    }
}

Status JsonReader::ReadEscape(char*& out, std::optional<char32_t>* refused) {
    const size_t at = pos_;
    if (pos_ + 1 >= text_.size()) return Malformed(pos_ + 1, "fin de texte inattendue dans un texte");
    const char c = text_[pos_ + 1];
    pos_ += 2;
    switch (c) {
        case '"': *out++ = '"'; return {};
        case '\\': *out++ = '\\'; return {};
        case '/': *out++ = '/'; return {};
        case 'b': *out++ = '\b'; return {};
        case 'f': *out++ = '\f'; return {};
        case 'n': *out++ = '\n'; return {};
        case 'r': *out++ = '\r'; return {};
        case 't': *out++ = '\t'; return {};
        case 'u': break;
        default: {
            const Utf8Character shown = DecodeUtf8(text_, at + 1);
            if (shown.fault != Utf8Fault::None || shown.code_point < 0x20) {
                return Malformed(at, "échappement inconnu");
            }
            return Malformed(at, "échappement inconnu '\\" + std::string(text_.substr(at + 1, shown.length)) + "'");
        }
    }
    auto unit = ReadHex4(at);
    if (!unit) return unit.status();
    char32_t cp = unit.value();
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Malformed(at, "demi-codet " + CodePointName(cp) + " isolé");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // A high surrogate takes the low one of the next escape.
        if (text_.substr(pos_, 2) != "\\u") return Malformed(at, "demi-codet " + CodePointName(cp) + " isolé");
        const size_t lowAt = pos_;
        pos_ += 2;
        auto low = ReadHex4(lowAt);
        if (!low) return low.status();
        if (low.value() < 0xDC00 || low.value() > 0xDFFF) {
            return Malformed(at, "demi-codet " + CodePointName(cp) + " isolé");
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low.value() - 0xDC00);
    }
    if (refused == nullptr) {
        out = runtime::PutUtf8(out, cp);
    } else {
        PutWindows1252(out, cp, *refused);
    }
    return {};
}

// The four hexadecimal digits of a \u escape that starts at `at`.
Result<unsigned> JsonReader::ReadHex4(size_t at) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
        // The end of the text counts as a bad digit here and is told apart below, where it gets
        // its own message and position. Four digits keep the value at or below 0xFFFF.
        const int digit = pos_ < text_.size() ? runtime::HexDigit(text_[pos_]) : -1;
        if (digit < 0) {
            if (pos_ >= text_.size()) return Malformed(pos_, "fin de texte inattendue dans un texte");
            return Malformed(at, "\\u attend quatre chiffres hexadécimaux");
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// Stops at the first character that cannot continue the number and leaves it to the next call. A
// fraction or exponent is checked but not applied: 2.75 gives value 2 with `integral` false, and
// so even 1.0 is not integral.
Result<JsonReader::Integer> JsonReader::ReadNumber() {
    SkipSpace();
    const size_t start = pos_;
    Integer number;
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size() || !IsDigit(text_[pos_])) return Malformed(start, "nombre mal formé");
    // A zero may stand alone or before "." or an exponent, so 0 and -0.5 pass while 01 and -01 do
    // not.
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])) {
        return Malformed(start, "nombre mal formé (zéro en tête)");
    }
    // Digits beyond 64 bits saturate: such a count is out of any limit.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; pos_ < text_.size() && IsDigit(text_[pos_]); ++pos_) {
        const int digit = text_[pos_] - '0';
        if (negative) {
            // Negative numbers are built downwards, as the lowest value has no positive
            // counterpart. The test comes before the multiplication, since signed overflow is
            // undefined: at 922337203685477580 a digit 7 gives exactly kMax, and an 8 saturates.
            // Once at an end, the value stays there.
            value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
        } else {
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        }
    }
    number.integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ >= text_.size() || !IsDigit(text_[pos_])) return Malformed(start, "nombre mal formé");
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        number.integral = false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size() || !IsDigit(text_[pos_])) return Malformed(start, "nombre mal formé");
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        number.integral = false;
    }
    number.value = value;
    return number;
}

// For use after the outermost value, since the reader does not itself notice that the document is
// complete.
Status JsonReader::End() {
    SkipSpace();
    if (pos_ < text_.size()) return Malformed(pos_, "texte après la fin du document");
    return {};
}

}  // namespace cli
