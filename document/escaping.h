// The percent escaping of names and values in a variables file.
//
// Kept bytes pass unchanged: "a".."z", "@" and "A".."Z", "-" "." "/" "0".."9"
// ":", "*" and "_". Every other byte, NUL included, becomes "%" and two
// upper-case hexadecimal digits of its code.
//
// The escaping works on bytes, whatever they encode: a document's texts are
// Windows-1252 bytes ("é" is the escape "%E9") or, for the players that read
// escapes as UTF-8, UTF-8 bytes ("é" is "%C3%A9"). TextEncoding says which.
#pragma once

#include <string>
#include <string_view>

#include "runtime/status.h"

namespace document {

// The encoding of a document's texts, and with it the form of its file.
// Windows1252 is the editor's format: collection names are written as they
// are. Utf8 is the form Flash 6 and later players and Ruffle read: every
// name goes through the escaping, collection names included, and every text
// read back must be UTF-8.
enum class TextEncoding { Windows1252, Utf8 };

// True for the bytes EscapeText copies unchanged.
bool IsKeptByte(unsigned char byte);

std::string EscapeText(std::string_view text);
// Appends EscapeText(text) to `out`.
void AppendEscapedText(std::string& out, std::string_view text);
// The length of EscapeText(text), found without building it.
size_t EscapedSize(std::string_view text);
// Writes EscapeText(text) at `out`, which has room for 3 bytes a byte of
// text and 32 more; returns the end of what was written.
char* EscapeTextInto(char* out, std::string_view text);

// Whether `written` is EscapeText of the text it decodes to: each kept byte
// as it is, each other one as "%" and its two upper-case digits.
bool IsEscapedText(std::string_view written);

// EscapeTextInto for a text written in the other encoding than its own, each
// character recoded as it is escaped. Windows-1252 bytes as the escapes of
// their characters' UTF-8 bytes: `out` has room for 9 bytes a byte of text
// and 32 more.
char* EscapeWindows1252AsUtf8Into(char* out, std::string_view text);
// UTF-8 text as the escapes of its characters' Windows-1252 bytes: `out` has
// room for 3 bytes a byte of text and 32 more. The text must be UTF-8 and
// hold only characters the code page has (see
// runtime::UnicodeToWindows1252); anything else is written as "?" and sets
// `replaced`.
char* EscapeUtf8AsWindows1252Into(char* out, std::string_view text, bool& replaced);
// The same with the sixteen-byte shuffles of processors without AVX-512:
// the tests compare both with the text recoded, then escaped.
char* EscapeUtf8AsWindows1252IntoSixteen(char* out, std::string_view text, bool& replaced);

// Undoes EscapeText: "%" and two hexadecimal digits of either case give the
// byte of that code; at the very end of the text one digit is enough ("%9").
// "+" stays "+". A "%" not followed by hexadecimal digits fails with
// "'$..' n'est pas une valeur entière correcte", the dollar sign followed by
// the (up to two) characters after the "%".
runtime::Result<std::string> UnescapeText(std::string_view text);
// UnescapeText into `out`, which has room for text.size() bytes and 32 more:
// the end of what was written, or nothing where UnescapeText fails.
char* UnescapeTextInto(char* out, std::string_view text);

// UnescapeText for a text in which every "%" is followed by two hexadecimal
// digits (the reader has checked): decodes the n bytes at `in` to `out`,
// which may be `in` itself, writing nothing outside out[0, n) and reading
// nothing outside in[0, n). Returns the decoded length.
size_t UnescapeRegular(char* out, const char* in, size_t n);
// The same a byte at a time: the reference the tests compare with.
size_t UnescapeRegularPlain(char* out, const char* in, size_t n);
// The same with the sixteen-byte shuffles of processors without AVX-512,
// for the tests to compare too.
size_t UnescapeRegularSixteen(char* out, const char* in, size_t n);

}  // namespace document
