// UnescapeText on arbitrary text, against a plain decoder written from the
// rule: "%" and two hexadecimal digits of either case give that byte, one
// digit is enough at the very end of the text, anything else is copied.
//
// Properties: the same result or the same failure as the plain decoder; the
// only failure is the invalid-integer message naming "$" and the (up to two)
// characters after the "%"; the reader's decoder of whole escapes agrees;
// and EscapeText of a result, made only of kept bytes and "%" with two
// upper-case digits, unescapes to that result again. On the same bytes, and
// on what they unescape to: the UTF-8 check and the recoders between UTF-8
// and Windows-1252, those that escape as they recode too, agree with their
// plain forms. The detection of UTF-8 text (HoldsUtf8Text) on the bytes,
// alone and at each place around its 32- and 64-byte blocks of escapes,
// agrees with the rule read plainly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/escaping.h"
#include "document/text_encoding.h"
#include "fuzz_check.h"
#include "runtime/codepage.h"
#include "runtime/messages.h"

namespace {

std::optional<int> HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

struct Decoded {
    std::string text;
    std::optional<std::string> refused;  // the "$.." text of a bad escape
};

Decoded Decode(std::string_view text) {
    Decoded d;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            d.text += text[i++];
            continue;
        }
        const std::string_view after = text.substr(i + 1, 2);
        const auto high = after.empty() ? std::nullopt : HexValue(after[0]);
        const auto low = after.size() < 2 ? std::optional<int>(0) : HexValue(after[1]);
        if (!high || !low) {
            d.refused = "$" + std::string(after);
            return d;
        }
        d.text += static_cast<char>(after.size() == 2 ? *high * 16 + *low : *high);
        i += 1 + after.size();
    }
    return d;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckEscaped(std::string_view escaped) {
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%') {
            fuzz::Check(i + 2 < escaped.size() && IsUpperHex(escaped[i + 1]) && IsUpperHex(escaped[i + 2]),
                        "an escape is % and two upper-case digits", "", escaped);
            i += 2;
        } else {
            fuzz::Check(document::IsKeptByte(static_cast<unsigned char>(escaped[i])), "only kept bytes pass", "",
                        escaped);
        }
    }
}

// The UTF-8 check and the recoders on `bytes`, alone and at each place
// around a 64-byte block of ASCII or of UTF-8, against the plain loop and
// the character-at-a-time rule.
void CheckUtf8(std::string_view bytes) {
    for (const size_t shift : {size_t{0}, size_t{1}, size_t{31}, size_t{63}, size_t{64}}) {
        for (const char* filler : {"a", "\xC3\xA9"}) {
            std::string text;
            while (text.size() < shift) text += filler;
            text.append(bytes).append(bytes);
            const size_t plain = runtime::FindNonUtf8Plain(text);
            fuzz::Check(runtime::FindNonUtf8(text) == plain, "the vector check finds what the plain loop finds", "",
                        text);
            fuzz::Check(runtime::FindNonUtf8Sixteen(text) == plain,
                        "the sixteen-byte check finds what the plain loop finds", "", text);
        }
    }
    size_t bad = std::string_view::npos, refused = std::string_view::npos;
    std::string back;
    for (size_t i = 0; i < bytes.size();) {
        const runtime::Utf8Character c = runtime::DecodeUtf8(bytes, i);
        if (c.length == 0 && bad == std::string_view::npos) bad = i;
        const auto byte = c.length == 0 ? std::nullopt : runtime::UnicodeToWindows1252(c.code_point);
        if (!byte && refused == std::string_view::npos) refused = i;
        back += byte ? static_cast<char>(*byte) : '?';
        i += c.length == 0 ? 1 : c.length;
    }
    fuzz::Check(runtime::FindNonUtf8Plain(bytes) == bad, "the plain check finds the first fault", "", bytes);
    fuzz::Check(runtime::FindNotWindows1252(bytes) == refused, "the first character the code page lacks", "", bytes);
    std::string got(bytes.size() + 8, '\0');
    bool replaced = false;
    got.resize(static_cast<size_t>(runtime::Utf8ToWindows1252Into(got.data(), bytes, replaced) - got.data()));
    fuzz::Check(got == back, "UTF-8 recoded as each character recodes", back, got);
    fuzz::Check(replaced == (refused != std::string_view::npos), "a replaced character is told", "", bytes);
    std::string utf8;
    for (const unsigned char c : bytes) runtime::AppendUtf8(utf8, runtime::Windows1252ToUnicode(c));
    got.assign(3 * bytes.size() + 8, '\0');
    got.resize(static_cast<size_t>(runtime::Windows1252ToUtf8Into(got.data(), bytes) - got.data()));
    fuzz::Check(got == utf8, "Windows-1252 recoded as each byte recodes", utf8, got);
    // The recoders that escape as they recode: the escape of the recoded
    // text, from each place around the sixteen-byte blocks.
    for (const size_t shift : {size_t{0}, size_t{1}, size_t{15}}) {
        for (const char* filler : {"a", "\xC3\xA9"}) {
            std::string prefix;
            while (prefix.size() < shift) prefix += filler;
            const std::string both = prefix + std::string(bytes);
            got.assign(9 * both.size() + 32, '\0');
            got.resize(static_cast<size_t>(document::EscapeWindows1252AsUtf8Into(got.data(), both) - got.data()));
            std::string whole;
            for (const unsigned char c : both) runtime::AppendUtf8(whole, runtime::Windows1252ToUnicode(c));
            fuzz::Check(got == document::EscapeText(whole), "Windows-1252 escaped as its UTF-8 is escaped",
                        document::EscapeText(whole), got);
            // Bytes that are no UTF-8 too: each fault is one "?", as the
            // recoder of a character at a time writes it.
            bool escapedReplaced = false;
            got.assign(3 * both.size() + 32, '\0');
            got.resize(static_cast<size_t>(document::EscapeUtf8AsWindows1252Into(got.data(), both, escapedReplaced) -
                                           got.data()));
            std::string recoded(both.size() + 8, '\0');
            bool recodedReplaced = false;
            recoded.resize(static_cast<size_t>(runtime::Utf8ToWindows1252Into(recoded.data(), both, recodedReplaced) -
                                               recoded.data()));
            fuzz::Check(got == document::EscapeText(recoded), "UTF-8 escaped as its recoded bytes are escaped",
                        document::EscapeText(recoded), got);
            fuzz::Check(escapedReplaced == recodedReplaced, "a character replaced as it is escaped is told", "", both);
            bool sixteenReplaced = false;
            got.assign(3 * both.size() + 32, '\0');
            got.resize(static_cast<size_t>(
                document::EscapeUtf8AsWindows1252IntoSixteen(got.data(), both, sixteenReplaced) - got.data()));
            fuzz::Check(got == document::EscapeText(recoded),
                        "UTF-8 escaped with sixteen-byte shuffles as its recoded bytes are escaped",
                        document::EscapeText(recoded), got);
            fuzz::Check(sixteenReplaced == recodedReplaced,
                        "a character replaced as it is escaped with sixteen-byte shuffles is told", "", both);
        }
    }
}

// The rule of HoldsUtf8Text read plainly: each text between "&" and "="
// unescaped on its own ("%" and two hexadecimal digits within the text),
// then checked whole; true when every text is UTF-8 and one holds a byte
// above 0x7F.
bool HoldsUtf8Plain(std::string_view line) {
    bool high = false;
    size_t start = 0;
    for (size_t end = 0; end <= line.size(); ++end) {
        if (end < line.size() && line[end] != '&' && line[end] != '=') continue;
        const std::string_view text = line.substr(start, end - start);
        std::string bytes;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) && HexValue(text[i + 2])) {
                bytes += static_cast<char>(*HexValue(text[i + 1]) * 16 + *HexValue(text[i + 2]));
                i += 2;
            } else {
                bytes += text[i];
            }
        }
        for (const char c : bytes) high = high || static_cast<unsigned char>(c) >= 0x80;
        if (runtime::FindNonUtf8Plain(bytes) != std::string_view::npos) return false;
        start = end + 1;
    }
    return high;
}

void CheckDetection(std::string_view bytes) {
    for (const size_t shift : {size_t{0}, size_t{1}, size_t{29}, size_t{31}, size_t{33}, size_t{63}, size_t{65}}) {
        for (const char* filler : {"a", "%C3%A9", "%20"}) {
            std::string line;
            while (line.size() < shift) line += filler;
            line.append(bytes).append(bytes);
            const bool holds = HoldsUtf8Plain(line);
            fuzz::Check(document::HoldsUtf8Text(line) == holds,
                        "the detection of UTF-8 text agrees with the plain rule", "", line);
            fuzz::Check(document::HoldsUtf8TextSixteen(line) == holds,
                        "the sixteen-byte detection agrees with the plain rule", "", line);
            fuzz::Check(document::HoldsUtf8TextThirtyTwo(line) == holds,
                        "the 32-byte detection agrees with the plain rule", "", line);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckUtf8(text);
    CheckDetection(text);
    const auto got = document::UnescapeText(text);
    const Decoded want = Decode(text);
    if (want.refused) {
        fuzz::Check(!got.ok(), "a bad escape fails", *want.refused, got.ok() ? got.value() : "");
        fuzz::Check(got.message() == runtime::InvalidIntegerMessage(*want.refused),
                    "a bad escape fails with the invalid-integer message",
                    runtime::InvalidIntegerMessage(*want.refused), got.message());
        return 0;
    }
    fuzz::Check(got.ok(), "good escapes unescape", want.text, got.message());
    fuzz::Check(got.value() == want.text, "unescaped as the rule says", want.text, got.value());

    const std::string escaped = document::EscapeText(got.value());
    CheckEscaped(escaped);
    std::string into(3 * got.value().size() + 32, '\0');
    into.resize(static_cast<size_t>(document::EscapeTextInto(into.data(), got.value()) - into.data()));
    fuzz::Check(into == escaped, "EscapeTextInto writes what EscapeText gives", escaped, into);
    // The reader's decoder for texts whose escapes are all whole, in place
    // and into a buffer of its own, on EscapeText's output and on the input
    // when every "%" there has its two digits.
    for (const std::string_view regular : {std::string_view(escaped), text}) {
        bool whole = true;
        for (size_t i = regular.find('%'); whole && i != std::string_view::npos; i = regular.find('%', i + 1)) {
            whole = i + 2 < regular.size() && HexValue(regular[i + 1]) && HexValue(regular[i + 2]);
        }
        if (!whole) continue;
        const std::string expected = Decode(regular).text;
        std::string inPlace(regular);
        inPlace.resize(document::UnescapeRegular(inPlace.data(), inPlace.data(), inPlace.size()));
        fuzz::Check(inPlace == expected, "the regular decoder in place decodes as the rule says", expected, inPlace);
        std::string apart(regular.size(), '\0');
        apart.resize(document::UnescapeRegularPlain(apart.data(), regular.data(), regular.size()));
        fuzz::Check(apart == expected, "the plain regular decoder decodes as the rule says", expected, apart);
        // Into a buffer of its own, as long as the text, so that the address
        // sanitizer sees a store past its end.
        std::string own(regular.size(), '\0');
        own.resize(document::UnescapeRegular(own.data(), regular.data(), regular.size()));
        fuzz::Check(own == expected, "the regular decoder into a buffer decodes as the rule says", expected, own);
        std::string sixteen(regular.size(), '\0');
        sixteen.resize(document::UnescapeRegularSixteen(sixteen.data(), regular.data(), regular.size()));
        fuzz::Check(sixteen == expected, "the sixteen-byte regular decoder decodes as the rule says", expected,
                    sixteen);
    }
    CheckUtf8(got.value());
    const auto back = document::UnescapeText(escaped);
    fuzz::Check(back.ok(), "an escaped text unescapes", escaped, back.message());
    fuzz::Check(back.value() == got.value(), "unescape after escape gives the text back", got.value(), back.value());
    return 0;
}
