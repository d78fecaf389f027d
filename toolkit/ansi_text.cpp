#include "toolkit/ansi_text.h"

#include "runtime/codepage.h"

namespace toolkit {

QString FromAnsi(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char byte : bytes) {
        // Windows-1252 lies entirely in the basic plane: one code unit each.
        text.append(QChar(static_cast<char16_t>(runtime::Windows1252ToUnicode(byte))));
    }
    return text;
}

std::optional<std::string> ToAnsi(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (QChar unit : text) {
        // A surrogate is half of a character outside the basic plane, which
        // the code page cannot hold.
        if (unit.isSurrogate()) return std::nullopt;
        const auto byte = runtime::UnicodeToWindows1252(unit.unicode());
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

bool IsAnsi(const QString& text) { return ToAnsi(text).has_value(); }

// Windows-1252 is the one encoding so far.
QString TextConversion::ToText(std::string_view bytes) const { return FromAnsi(bytes); }

std::optional<std::string> TextConversion::ToBytes(const QString& text) const { return ToAnsi(text); }

}  // namespace toolkit
