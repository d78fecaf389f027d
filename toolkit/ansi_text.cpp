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

namespace {

// UTF-8 bytes as text, a U+FEFF at the start included: QString::fromUtf8
// takes that one for a byte-order mark and drops it.
QString FromWholeUtf8(std::string_view bytes) {
    if (!bytes.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QChar(char16_t{0xFEFF}) + QString::fromUtf8(bytes.data() + 3, static_cast<qsizetype>(bytes.size() - 3));
}

QString FromUtf8(std::string_view bytes) {
    // Bytes that are UTF-8 throughout, as a document read as UTF-8 holds,
    // go as they are; others first get the browser's replacements.
    if (runtime::FindNonUtf8(bytes) == std::string_view::npos) return FromWholeUtf8(bytes);
    std::string replaced;
    runtime::AppendUtf8Lossy(replaced, bytes);
    return FromWholeUtf8(replaced);
}

std::optional<std::string> ToUtf8(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t code_point = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code_point = QChar::surrogateToUcs4(unit, text[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            return std::nullopt;
        }
        runtime::AppendUtf8(bytes, code_point);
    }
    return bytes;
}

}  // namespace

QString TextConversion::ToText(std::string_view bytes) const {
    return encoding_ == Encoding::Utf8 ? FromUtf8(bytes) : FromAnsi(bytes);
}

std::optional<std::string> TextConversion::ToBytes(const QString& text) const {
    return encoding_ == Encoding::Utf8 ? ToUtf8(text) : ToAnsi(text);
}

}  // namespace toolkit
