#include "document/indexed_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "document/escaping.h"
#include "document/parallel.h"
#include "runtime/integer.h"
#include "runtime/messages.h"

namespace document {

using runtime::Result;
using runtime::Status;

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Bytes [begin, end) of the line, one at a time: separators into `bits`
// (which start at zero), and whether each "%" has its two digits.
void IndexRangePlain(std::string_view line, size_t begin, size_t end, uint64_t* bits, size_t& count, bool& regular) {
    for (size_t i = begin; i < end; ++i) {
        const char c = line[i];
        if (c == '&' || c == '=') {
            bits[i / 64] |= uint64_t{1} << (i % 64);
            ++count;
        } else if (c == '%' && (i + 2 >= line.size() || !IsHex(line[i + 1]) || !IsHex(line[i + 2]))) {
            regular = false;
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

// IndexRangePlain, 64 bytes a step while the step and the two digits an
// escape at its end may take lie inside the line; `begin` is a multiple of 64.
__attribute__((target("avx2"))) void IndexRangeAvx2(std::string_view line, size_t begin, size_t end, uint64_t* bits,
                                                    size_t& count, bool& regular) {
    const char* const data = line.data();
    const __m256i amp = _mm256_set1_epi8('&');
    const __m256i eq = _mm256_set1_epi8('=');
    const __m256i percent = _mm256_set1_epi8('%');
    size_t i = begin;
    size_t found = 0;
    bool bad = false;
    for (; i + 64 <= end && i + 66 <= line.size(); i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        const uint64_t seps =
            Mask(_mm256_or_si256(_mm256_cmpeq_epi8(a, amp), _mm256_cmpeq_epi8(a, eq))) |
            uint64_t{Mask(_mm256_or_si256(_mm256_cmpeq_epi8(b, amp), _mm256_cmpeq_epi8(b, eq)))} << 32;
        const uint64_t starts = Mask(_mm256_cmpeq_epi8(a, percent)) | uint64_t{Mask(_mm256_cmpeq_epi8(b, percent))} << 32;
        if (starts != 0) {
            const uint64_t first = HexMask(data + i + 1) | uint64_t{HexMask(data + i + 33)} << 32;
            const uint64_t second = HexMask(data + i + 2) | uint64_t{HexMask(data + i + 34)} << 32;
            bad = bad || (starts & ~(first & second)) != 0;
        }
        bits[i / 64] = seps;
        found += static_cast<size_t>(__builtin_popcountll(seps));
    }
    count += found;
    if (bad) regular = false;
    IndexRangePlain(line, i, end, bits, count, regular);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void IndexRange(std::string_view line, size_t begin, size_t end, uint64_t* bits, size_t& count, bool& regular) {
#if defined(__x86_64__)
    if (HasAvx2()) return IndexRangeAvx2(line, begin, end, bits, count, regular);
#endif
    IndexRangePlain(line, begin, end, bits, count, regular);
}

// The separators of an indexed line, in order.
class Separators {
public:
    Separators(std::string_view line, const LineIndex& index) : line_(line), bits_(index.separators.data()) {}

    // The first separator at or after `from`, or the end of the line.
    size_t Next(size_t from) const {
        if (from >= line_.size()) return line_.size();
        size_t word = from / 64;
        uint64_t bits = bits_[word] & (~uint64_t{0} << (from % 64));
        const size_t words = (line_.size() + 63) / 64;
        while (bits == 0) {
            if (++word >= words) return line_.size();
            bits = bits_[word];
        }
        return word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    }
    // The first `c` ("&" or "=") at or after `from`, or the end of the line.
    size_t NextOf(char c, size_t from) const {
        size_t i = Next(from);
        while (i < line_.size() && line_[i] != c) i = Next(i + 1);
        return i;
    }

private:
    std::string_view line_;
    const uint64_t* bits_;
};

// The serial walk: the collection rules over the index, the texts appended
// as they lie in the line (still escaped), to be decoded afterwards.
class Walk {
public:
    Walk(std::string_view line, const LineIndex& index, VariableDocument& doc)
        : line_(line), separators_(line, index), doc_(doc) {}

    Status Run() {
        const size_t n = line_.size();
        size_t tokenStart = 0;
        size_t i = separators_.Next(0);
        while (i < n) {
            const size_t length = i - tokenStart;
            if (line_[i] == '=' && length >= 3 && line_.compare(i - 3, 3, "max") == 0) {
                auto end = Collection(line_.substr(tokenStart, length - 3), i + 1);
                if (!end) return end.status();
                // The "&" the collection ended on is its own, not a value's end.
                tokenStart = std::min(end.value() + 1, n);
                i = separators_.Next(tokenStart);
                continue;
            }
            if (line_[i] == '=') {
                AppendText(tokenStart, length, [&](auto text) { doc_.AppendSimpleName(text); });
            } else {
                AppendText(tokenStart, length, [&](auto text) { doc_.AppendSimpleValue(text); });
            }
            tokenStart = i + 1;
            i = separators_.Next(tokenStart);
        }
        if (n > 0) AppendText(tokenStart, n - tokenStart, [&](auto text) { doc_.AppendSimpleValue(text); });
        return {};
    }

private:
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

    Result<size_t> Collection(std::string_view name, size_t at) {
        auto created = doc_.CreateCollection(std::string(name));
        if (!created) return created.status();
        const int slot = created.value();
        RUNTIME_TRY(doc_.SetLastIndex(slot, 0));

        size_t pos = separators_.NextOf('&', at);
        auto count = runtime::StrToInt(line_.substr(at, pos - at));
        if (!count) return count.status();
        const int32_t n = count.value();
        if (n > VariableDocument::MaxValues || n == INT32_MIN) return Status::Fail(runtime::ValueCountMessage(n));
        RUNTIME_TRY(doc_.SetLastIndex(slot, n - 1));
        doc_.ReserveValues(slot, n);
        for (int k = 1; k <= n; ++k) {
            const size_t eq = separators_.NextOf('=', pos);
            if (eq == line_.size()) {
                // The values from k on stay empty.
                pos = eq;
                break;
            }
            pos = separators_.NextOf('&', eq + 1);
            AppendText(eq + 1, pos - eq - 1, [&](auto text) {
                if constexpr (std::is_same_v<decltype(text), SharedText>) {
                    doc_.AppendValue(slot, text);
                } else {
                    (void)doc_.SetValue(slot, k, text);
                }
            });
        }
        return pos;
    }

    std::string_view line_;
    Separators separators_;
    VariableDocument& doc_;
};

}  // namespace

LineIndex IndexLinePlain(std::string_view line) {
    LineIndex index;
    index.separators.assign((line.size() + 63) / 64, 0);
    IndexRangePlain(line, 0, line.size(), index.separators.data(), index.count, index.regular);
    return index;
}

LineIndex IndexLine(std::string_view line) {
    LineIndex index;
    index.separators.assign((line.size() + 63) / 64, 0);
    const size_t workers = WorkersFor(line.size());
    if (workers == 1) {
        IndexRange(line, 0, line.size(), index.separators.data(), index.count, index.regular);
        return index;
    }
    // Shares of whole 64-byte words, so that no two threads write one word.
    const size_t share = (line.size() / workers + 63) / 64 * 64;
    std::vector<size_t> counts(workers, 0);
    std::vector<char> regular(workers, 1);
    RunInParallel(workers, [&](size_t w) {
        const size_t begin = std::min(line.size(), w * share);
        const size_t end = w + 1 == workers ? line.size() : std::min(line.size(), begin + share);
        bool ok = true;
        IndexRange(line, begin, end, index.separators.data(), counts[w], ok);
        regular[w] = ok;
    });
    for (size_t w = 0; w < workers; ++w) {
        index.count += counts[w];
        index.regular = index.regular && regular[w];
    }
    return index;
}

Status ReadIndexedLine(std::string_view line, const LineIndex& index, char* decoded, std::shared_ptr<const void> owner,
                       VariableDocument& doc) {
    doc.ShareText(std::move(owner), decoded);
    // At most one name and one value per separator, and a last value:
    // reserved once, touched only as they fill.
    doc.ReserveSimple(index.count + 1, index.count + 1);
    const Status walked = Walk(line, index, doc).Run();

    // Whatever the walk ended on, what it read is decoded: 64Ki texts a
    // task, taken by the threads in turn.
    struct Task {
        TextList* list;
        size_t begin;
        size_t end;
    };
    constexpr size_t kTexts = size_t{1} << 16;
    std::vector<Task> tasks;
    doc.ForEachTextList([&](TextList& list) {
        for (size_t b = 0; b < list.size(); b += kTexts) tasks.push_back({&list, b, std::min(list.size(), b + kTexts)});
    });
    std::atomic<size_t> next{0};
    RunInParallel(WorkersFor(line.size()), [&](size_t) {
        for (size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks.size();) {
            tasks[t].list->ShrinkShared(tasks[t].begin, tasks[t].end, [&](size_t offset, size_t length) {
                return UnescapeRegular(decoded + offset, line.data() + offset, length);
            });
        }
    });
    return walked;
}

}  // namespace document
