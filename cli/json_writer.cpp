#include "cli/json_writer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "document/indexed_reader.h"
#include "document/written_form.h"
#include "runtime/codepage.h"
#include "runtime/parallel.h"
#include "runtime/processor.h"

namespace cli {

using document::VariableDocument;

namespace {

// What one byte of a document's text becomes inside a JSON string: its
// character in UTF-8, escaped as JSON requires ("\"", "\\", and the controls
// below 0x20, as \n or \u00XX).
struct JsonByte {
    std::array<char, 7> bytes{};
    uint8_t length = 0;
};
using JsonTable = std::array<JsonByte, 256>;

JsonByte JsonEscaped(std::string_view utf8) {
    JsonByte out;
    const auto cp = static_cast<unsigned char>(utf8[0]);
    auto put = [&](const char* text) {
        for (; *text; ++text) out.bytes[out.length++] = *text;
    };
    switch (cp) {
        case '"': put("\\\""); return out;
        case '\\': put("\\\\"); return out;
        case '\b': put("\\b"); return out;
        case '\f': put("\\f"); return out;
        case '\n': put("\\n"); return out;
        case '\r': put("\\r"); return out;
        case '\t': put("\\t"); return out;
        default: break;
    }
    if (cp < 0x20) {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(cp));
        put(text);
        return out;
    }
    for (const char c : utf8) out.bytes[out.length++] = c;
    return out;
}

// Windows-1252 bytes: each its own character.
const JsonTable& Windows1252Json() {
    static const JsonTable table = [] {
        JsonTable t;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            t[b] = JsonEscaped(runtime::Windows1252ToUtf8(std::string_view(&byte, 1)));
        }
        return t;
    }();
    return table;
}

// Bytes that are UTF-8 already: only JSON's own escapes.
const JsonTable& Utf8Json() {
    static const JsonTable table = [] {
        JsonTable t;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            t[b] = b < 0x80 ? JsonEscaped(std::string_view(&byte, 1)) : JsonByte{{byte}, 1};
        }
        return t;
    }();
    return table;
}

#if defined(__x86_64__)
// The first n (1 to 16) of the Windows-1252 bytes at p, as JSON writes them
// in a string, at `out` by one squeeze: each byte's first byte (an ASCII
// byte itself, the lead of a letter of U+00A0..U+00FF in UTF-8, the "\\"
// of a two-byte escape) beside its second, the second left out for the
// bytes that have none. The bytes written, n to 2n (32 are stored), or 0
// when a byte is another (a control written \u00XX, or 0x80..0x9F).
__attribute__((target(ONDRELLE_TARGET_AVX512_BYTES))) size_t BlockAsJson(char* out, const char* p, size_t n) {
    const auto in = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<unsigned>(n)));
    const __m128i v = _mm_maskz_loadu_epi8(in, p);
    const __mmask16 quote = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('"'));
    const __mmask16 backslash = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('\\'));
    const __mmask16 bs = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('\b'));
    const __mmask16 ff = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('\f'));
    const __mmask16 nl = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('\n'));
    const __mmask16 cr = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('\r'));
    const __mmask16 tab = _mm_cmpeq_epi8_mask(v, _mm_set1_epi8('\t'));
    const __mmask16 escaped = quote | backslash | bs | ff | nl | cr | tab;
    const __mmask16 control = _mm_cmplt_epu8_mask(v, _mm_set1_epi8(0x20)) & ~escaped;
    const __mmask16 c1 =
        _mm_cmplt_epu8_mask(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0x80))), _mm_set1_epi8(0x20));
    if (((control | c1) & in) != 0) return 0;
    const __mmask16 high = _mm_movepi8_mask(v);
    const __mmask16 upper = _mm_cmpge_epu8_mask(v, _mm_set1_epi8(static_cast<char>(0xC0)));
    __m128i first = _mm_mask_blend_epi8(
        high, v,
        _mm_mask_blend_epi8(upper, _mm_set1_epi8(static_cast<char>(0xC2)), _mm_set1_epi8(static_cast<char>(0xC3))));
    first = _mm_mask_mov_epi8(first, escaped, _mm_set1_epi8('\\'));
    __m128i second = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi8(0x3F)), _mm_set1_epi8(static_cast<char>(0x80)));
    second = _mm_mask_mov_epi8(second, quote, _mm_set1_epi8('"'));
    second = _mm_mask_mov_epi8(second, backslash, _mm_set1_epi8('\\'));
    second = _mm_mask_mov_epi8(second, bs, _mm_set1_epi8('b'));
    second = _mm_mask_mov_epi8(second, ff, _mm_set1_epi8('f'));
    second = _mm_mask_mov_epi8(second, nl, _mm_set1_epi8('n'));
    second = _mm_mask_mov_epi8(second, cr, _mm_set1_epi8('r'));
    second = _mm_mask_mov_epi8(second, tab, _mm_set1_epi8('t'));
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(first, second)),
                                                  _mm_unpackhi_epi8(first, second), 1);
    const __mmask16 two = (high | escaped) & in;
    const uint32_t keep = _pdep_u32(in, 0x55555555u) | _pdep_u32(two, 0xAAAAAAAAu);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_maskz_compress_epi8(keep, pairs));
    return n + static_cast<size_t>(__builtin_popcount(two));
}
#endif

// JSON text through a buffer of a fixed size, handed to the sink whenever
// it fills.
class JsonWriter {
public:
    // `utf8`: the texts are UTF-8, whose bytes above 0x7F JSON takes as they
    // are.
    JsonWriter(const runtime::TextSink& sink, const JsonTable& table, bool utf8)
        : sink_(sink), table_(table), utf8_(utf8) {}

    void Raw(std::string_view text) {
        if (used_ + text.size() > kSize) Flush();
        if (text.size() > kSize) {
            ok_ = ok_ && sink_(text);
            return;
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Number(int64_t n) { Raw(std::to_string(n)); }

    // A document's text as a JSON string, quotes included.
    void Text(std::string_view text) {
        Raw("\"");
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            // Sixteen bytes at most, each stored as 7 bytes, of which up to
            // 6 are kept.
            if (used_ + 16 * 7 > kSize) Flush();
            const char* const stop = end - p >= 16 ? p + 16 : end;
#if defined(__x86_64__)
            // French text: ASCII, accented letters, line ends and quotes, a
            // block or a text's last bytes at once.
            if (!utf8_ && runtime::HasAvx512Bytes()) {
                if (const size_t written = BlockAsJson(buffer_ + used_, p, static_cast<size_t>(stop - p))) {
                    used_ += written;
                    p = stop;
                    continue;
                }
            }
            if (stop - p == 16) {
                // The bytes before the first that JSON does not take as it
                // is are copied at once, that byte goes through the table,
                // and the next block starts just after it.
                const unsigned special = utf8_ ? SpecialUtf8x16(p) : Special16(p);
                std::memcpy(buffer_ + used_, p, 16);
                if (special == 0) {
                    used_ += 16;
                    p = stop;
                    continue;
                }

                const auto plain = static_cast<unsigned>(__builtin_ctz(special));
                used_ += plain;
                p += plain;
                const JsonByte& out = table_[static_cast<unsigned char>(*p++)];
                std::memcpy(buffer_ + used_, out.bytes.data(), out.bytes.size());
                used_ += out.length;
                continue;
            }
#endif
            for (; p < stop; ++p) {
                const JsonByte& out = table_[static_cast<unsigned char>(*p)];
                std::memcpy(buffer_ + used_, out.bytes.data(), out.bytes.size());
                used_ += out.length;
            }
        }
        Raw("\"");
    }

    // Hands on what is left; false when the sink stopped the writing.
    bool Finish() {
        Flush();
        return ok_;
    }

private:
    static constexpr size_t kSize = size_t{64} << 10;

#if defined(__x86_64__)
    // A bit for each of sixteen bytes that JSON does not take as it is:
    // all but 0x20..0x7F, and '"' and '\\'.
    static unsigned Special16(const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));  // signed: not 0x80..0xFF either
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, printable))) ^ 0xFFFFu;
    }
    // The same for UTF-8 bytes, which JSON takes from 0x20 to 0xFF.
    static unsigned SpecialUtf8x16(const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, special)));
    }
#endif

    void Flush() {
        if (used_ > 0) ok_ = ok_ && sink_(std::string_view(buffer_, used_));
        used_ = 0;
    }

    const runtime::TextSink& sink_;
    const JsonTable& table_;
    bool utf8_;
    char buffer_[kSize];
    size_t used_ = 0;
    bool ok_ = true;
};

// The names or the values of the pairs of `part` of a line
// document::PairsInTurn holds, from the start of a pair to the end of the
// line (`lineEnds`) or just after an "&", as JSON strings, each after a ","
// but the line's first (`first`). `scratch` holds a text's decoded bytes.
void WritePairTexts(JsonWriter& out, std::string_view part, bool lineEnds, bool names, bool first,
                    std::string& scratch) {
    document::WalkPairTexts(part, lineEnds, [&](std::string_view text, bool name) {
        if (name != names) return true;
        if (!first) out.Raw(",");
        first = false;
        if (text.find('%') != std::string_view::npos) {
            scratch.resize(text.size());
            scratch.resize(document::UnescapeRegular(scratch.data(), text.data(), text.size()));
            text = scratch;
        }
        out.Text(text);
        return true;
    });
}

}  // namespace

bool WriteDocumentJson(const VariableDocument& doc, const runtime::TextSink& sink, document::TextEncoding encoding) {
    // Every text is UTF-8 once converted from the code page, or as the reader
    // of the UTF-8 form checked it.
    const bool utf8 = encoding == document::TextEncoding::Utf8;
    const JsonTable& table = utf8 ? Utf8Json() : Windows1252Json();
    // Large: the buffer lives on the heap.
    const auto out = std::make_unique<JsonWriter>(sink, table, utf8);
    // The parts of the JSON that can be made on their own: each collection,
    // then runs of the simple names, then runs of the simple values.
    constexpr size_t kRun = size_t{1} << 12;
    const auto& order = doc.CollectionOrder();
    const auto& names = doc.SimpleNames();
    const auto& values = doc.SimpleValues();
    const size_t nameRuns = (names.size() + kRun - 1) / kRun;
    const size_t parts = order.size() + nameRuns + (values.size() + kRun - 1) / kRun;
    const auto writePart = [&](JsonWriter& to, size_t part) {
        if (part < order.size()) {
            const document::col& c = doc.Slot(order[part]);
            to.Raw(part == 0 ? "{\"name\":" : ",{\"name\":");
            to.Text(c.Name);
            to.Raw(",\"lastIndex\":");
            to.Number(c.LastIndex);
            to.Raw(",\"values\":[");
            for (int k = 1; k <= c.LastIndex + 1; ++k) {
                if (k > 1) to.Raw(",");
                to.Text(c.ValueText(k));
            }
            to.Raw("]}");
            return;
        }
        const size_t run = part - order.size();
        const bool ofNames = run < nameRuns;
        const document::TextList& texts = ofNames ? names : values;
        const size_t first = (ofNames ? run : run - nameRuns) * kRun;
        for (size_t i = first; i < std::min(texts.size(), first + kRun); ++i) {
            if (i > 0) to.Raw(",");
            to.Text(texts[i]);
        }
    };
    // What comes between the lists, written as the parts reach them.
    static constexpr const char* kListStarts[] = {"{\"collections\":[", "],\"simpleNames\":[", "],\"simpleValues\":["};
    size_t listsStarted = 0;
    const auto startLists = [&](size_t upTo) {
        for (; listsStarted <= upTo; ++listsStarted) out->Raw(kListStarts[listsStarted]);
    };
    const auto listOf = [&](size_t part) -> size_t {
        if (part < order.size()) return 0;
        return part - order.size() < nameRuns ? 1 : 2;
    };
    size_t texts = 2 * names.size();
    for (const int slot : order) texts += doc.Slot(slot).Values.size() + 1;
    // About 50 bytes a text, as the file's writer counts: a small document
    // is written on this thread.
    const size_t workers = runtime::WorkersFor(50 * texts);
    if (workers == 1) {
        for (size_t part = 0; part < parts; ++part) {
            startLists(listOf(part));
            writePart(*out, part);
        }
    } else {
        // A large one in rounds on the threads, each part into a text of its
        // own, kept with its writer for the later rounds, handed on in order.
        struct Made {
            std::string text;
            runtime::TextSink into = [this](std::string_view piece) {
                text.append(piece);
                return true;
            };
            JsonWriter writer;
            Made(const JsonTable& table, bool utf8) : writer(into, table, utf8) {}
        };
        const size_t round = 4 * workers;
        std::vector<std::unique_ptr<Made>> made(runtime::RoundSlots(parts, round));
        for (auto& slot : made) slot = std::make_unique<Made>(table, utf8);
        runtime::MakeInRounds(
            parts, round, workers,
            [&](size_t part, size_t slot) {
                Made& m = *made[slot];
                m.text.clear();
                writePart(m.writer, part);
                m.writer.Finish();
            },
            [&](size_t part, size_t slot) {
                startLists(listOf(part));
                out->Raw(made[slot]->text);
                return true;
            });
    }
    startLists(2);
    out->Raw("]}");
    return out->Finish();
}

bool WritePairsJson(std::string_view line, const runtime::TextSink& sink, document::TextEncoding encoding) {
    const bool utf8 = encoding == document::TextEncoding::Utf8;
    const JsonTable& table = utf8 ? Utf8Json() : Windows1252Json();
    const auto out = std::make_unique<JsonWriter>(sink, table, utf8);
    // The names, then the values, in parts of the line made on the threads
    // in rounds, each into a text of its own kept for the later rounds,
    // handed on in order.
    constexpr size_t kPart = size_t{1} << 20;
    const std::vector<size_t> starts = document::PartStarts(line, kPart);
    const size_t lineParts = starts.size() - 1;
    const size_t workers = runtime::WorkersFor(line.size());
    const size_t round = workers;
    const size_t slots = runtime::RoundSlots(2 * lineParts, round);
    std::vector<std::string> made(slots), scratch(slots);
    out->Raw("{\"collections\":[],\"simpleNames\":[");
    runtime::MakeInRounds(
        2 * lineParts, round, workers,
        [&](size_t part, size_t slot) {
            const bool names = part < lineParts;
            const size_t at = names ? part : part - lineParts;
            std::string& text = made[slot];
            text.clear();
            const runtime::TextSink into = [&text](std::string_view piece) {
                text.append(piece);
                return true;
            };
            const auto writer = std::make_unique<JsonWriter>(into, table, utf8);
            const size_t end = starts[at + 1];
            WritePairTexts(*writer, line.substr(starts[at], end - starts[at]), end == line.size(), names, at == 0,
                           scratch[slot]);
            writer->Finish();
        },
        [&](size_t part, size_t slot) {
            if (part == lineParts) out->Raw("],\"simpleValues\":[");
            out->Raw(made[slot]);
            return true;
        });
    if (lineParts == 0) out->Raw("],\"simpleValues\":[");
    out->Raw("]}");
    return out->Finish();
}

std::string DocumentToJson(const VariableDocument& doc, document::TextEncoding encoding) {
    std::string json;
    WriteDocumentJson(
        doc,
        [&](std::string_view piece) {
            json.append(piece);
            return true;
        },
        encoding);
    return json;
}

}  // namespace cli
