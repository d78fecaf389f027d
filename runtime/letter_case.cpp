#include "runtime/letter_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "runtime/codepage.h"

namespace runtime {

namespace {

// Capitals from `first` to `last`, every `stride`-th one, whose lowercase is
// `delta` code points away.
struct CaseRun {
    char16_t first, last;
    int32_t delta;
    uint8_t stride;
};

// The capitals beyond ASCII that movies fold, in order: those of Unicode's
// first versions (Latin-1, Latin Extended-A and -B, Greek, Cyrillic,
// Armenian, Latin Extended Additional, Greek Extended, letterlike signs,
// Roman numerals, circled and fullwidth letters) to their simple lowercase,
// and the Georgian capitals U+10A0 to U+10C5 to the letters of
// today's alphabet (U+10D0 to U+10F5), as those versions did. Capitals given
// a lowercase later ("Ȼ", "Ϸ", "Ӏ", "Ԁ", "ẞ", Latin Extended-C and -D,
// Glagolitic, Coptic, Cherokee) stay as they are.
constexpr CaseRun kRuns[] = {
    {0x00C0, 0x00D6, 32, 1},    {0x00D8, 0x00DE, 32, 1},    {0x0100, 0x012E, 1, 2},    {0x0130, 0x0130, -199, 1},
    {0x0132, 0x0136, 1, 2},     {0x0139, 0x0147, 1, 2},     {0x014A, 0x0176, 1, 2},    {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017D, 1, 2},     {0x0181, 0x0181, 210, 1},   {0x0182, 0x0184, 1, 2},    {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},     {0x0189, 0x018A, 205, 1},   {0x018B, 0x018B, 1, 1},    {0x018E, 0x018E, 79, 1},
    {0x018F, 0x018F, 202, 1},   {0x0190, 0x0190, 203, 1},   {0x0191, 0x0191, 1, 1},    {0x0193, 0x0193, 205, 1},
    {0x0194, 0x0194, 207, 1},   {0x0196, 0x0196, 211, 1},   {0x0197, 0x0197, 209, 1},  {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},   {0x019D, 0x019D, 213, 1},   {0x019F, 0x019F, 214, 1},  {0x01A0, 0x01A4, 1, 2},
    {0x01A6, 0x01A6, 218, 1},   {0x01A7, 0x01A7, 1, 1},     {0x01A9, 0x01A9, 218, 1},  {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 218, 1},   {0x01AF, 0x01AF, 1, 1},     {0x01B1, 0x01B2, 217, 1},  {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},   {0x01B8, 0x01B8, 1, 1},     {0x01BC, 0x01BC, 1, 1},    {0x01C4, 0x01C4, 2, 1},
    {0x01C5, 0x01C5, 1, 1},     {0x01C7, 0x01C7, 2, 1},     {0x01C8, 0x01C8, 1, 1},    {0x01CA, 0x01CA, 2, 1},
    {0x01CB, 0x01DB, 1, 2},     {0x01DE, 0x01EE, 1, 2},     {0x01F1, 0x01F1, 2, 1},    {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, -97, 1},   {0x01F7, 0x01F7, -56, 1},   {0x01F8, 0x021E, 1, 2},    {0x0222, 0x0232, 1, 2},
    {0x0386, 0x0386, 38, 1},    {0x0388, 0x038A, 37, 1},    {0x038C, 0x038C, 64, 1},   {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},    {0x03A3, 0x03AB, 32, 1},    {0x03D8, 0x03EE, 1, 2},    {0x03F4, 0x03F4, -60, 1},
    {0x0400, 0x040F, 80, 1},    {0x0410, 0x042F, 32, 1},    {0x0460, 0x0480, 1, 2},    {0x048A, 0x04BE, 1, 2},
    {0x04C1, 0x04C3, 1, 2},     {0x04C7, 0x04C7, 1, 1},     {0x04CB, 0x04CB, 1, 1},    {0x04D0, 0x04F8, 1, 2},
    {0x0531, 0x0556, 48, 1},    {0x10A0, 0x10C5, 48, 1},    {0x1E00, 0x1E94, 1, 2},    {0x1EA0, 0x1EF8, 1, 2},
    {0x1F08, 0x1F0F, -8, 1},    {0x1F18, 0x1F1D, -8, 1},    {0x1F28, 0x1F2F, -8, 1},   {0x1F38, 0x1F3F, -8, 1},
    {0x1F48, 0x1F4D, -8, 1},    {0x1F59, 0x1F5F, -8, 2},    {0x1F68, 0x1F6F, -8, 1},   {0x1F88, 0x1F8F, -8, 1},
    {0x1F98, 0x1F9F, -8, 1},    {0x1FA8, 0x1FAF, -8, 1},    {0x1FB8, 0x1FB9, -8, 1},   {0x1FBA, 0x1FBB, -74, 1},
    {0x1FBC, 0x1FBC, -9, 1},    {0x1FC8, 0x1FCB, -86, 1},   {0x1FCC, 0x1FCC, -9, 1},   {0x1FD8, 0x1FD9, -8, 1},
    {0x1FDA, 0x1FDB, -100, 1},  {0x1FE8, 0x1FE9, -8, 1},    {0x1FEA, 0x1FEB, -112, 1}, {0x1FEC, 0x1FEC, -7, 1},
    {0x1FF8, 0x1FF9, -128, 1},  {0x1FFA, 0x1FFB, -126, 1},  {0x1FFC, 0x1FFC, -9, 1},   {0x2126, 0x2126, -7517, 1},
    {0x212A, 0x212A, -8383, 1}, {0x212B, 0x212B, -8262, 1}, {0x2160, 0x216F, 16, 1},   {0x24B6, 0x24CF, 26, 1},
    {0xFF21, 0xFF3A, 32, 1},
};

}  // namespace

char32_t SimpleLowercase(char32_t code_point) {
    if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z' ? code_point + ('a' - 'A') : code_point;
    if (code_point > 0xFFFF) return code_point;
    const auto run = std::upper_bound(std::begin(kRuns), std::end(kRuns), code_point,
                                      [](char32_t c, const CaseRun& r) { return c < r.first; });
    if (run == std::begin(kRuns)) return code_point;
    const CaseRun& r = *std::prev(run);
    if (code_point > r.last || (code_point - r.first) % r.stride != 0) return code_point;
    return static_cast<char32_t>(static_cast<int32_t>(code_point) + r.delta);
}

std::string SimpleLowercase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const Utf8Character c = DecodeUtf8(utf8, i);
        if (c.length == 0) {
            out += utf8[i++];
            continue;
        }
        AppendUtf8(out, SimpleLowercase(c.code_point));
        i += c.length;
    }
    return out;
}

}  // namespace runtime
