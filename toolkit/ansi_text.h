// The crossing between Qt's Unicode text and a document's bytes. Every
// control that shows or takes a document text is given a TextConversion and
// converts through it; nothing else converts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace toolkit {

// Windows-1252 bytes as Qt text. Every byte has a character, so this never
// fails.
QString FromAnsi(std::string_view bytes);

// Qt text as Windows-1252 bytes; nothing when a character has no byte in the
// code page (the text is refused, never approximated).
std::optional<std::string> ToAnsi(const QString& text);

// Whether every character of `text` has a Windows-1252 byte.
bool IsAnsi(const QString& text);

// How one document's bytes read as text, and what text it can hold: a value
// that the document's owner hands to every control and list model showing
// its texts, so that they all read the bytes alike. A document's texts are
// Windows-1252 bytes, which hold 256 characters, or UTF-8 bytes, which hold
// every Unicode character.
class TextConversion {
public:
    enum class Encoding { Windows1252, Utf8 };

    TextConversion() = default;
    explicit TextConversion(Encoding encoding) : encoding_(encoding) {}
    Encoding encoding() const { return encoding_; }

    // The bytes as text; bytes that do not read in the encoding still show,
    // each as some character (in UTF-8, U+FFFD for each fault, as a
    // browser's decoder reads them), so this never fails.
    QString ToText(std::string_view bytes) const;
    // The text as bytes; nothing when a character has no bytes in the
    // encoding. UTF-8 refuses only half of a surrogate pair, which is no
    // character.
    std::optional<std::string> ToBytes(const QString& text) const;
    // Whether every character of `text` has bytes in the encoding.
    bool Holds(const QString& text) const { return ToBytes(text).has_value(); }

    friend bool operator==(const TextConversion&, const TextConversion&) = default;

private:
    Encoding encoding_ = Encoding::Windows1252;
};

}  // namespace toolkit
