// The one crossing between Qt's Unicode text and the document's
// Windows-1252 bytes. Every control that shows or takes a document text goes
// through here; nothing else converts.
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

}  // namespace toolkit
