// Every message the core can give, in the program's own words (UTF-8).
// Texts taken from a document (Windows-1252) are converted before they are
// put into a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// "Index de liste hors limites (%d)"
std::string ListIndexMessage(int64_t index);
// "'%s' n'est pas une valeur entière correcte"; `text` is Windows-1252.
std::string InvalidIntegerMessage(std::string_view text);
// The message for a Windows-style I/O error code: 2, 3, 4, 5 have their own
// words, any other code is "Erreur E/S %d".
std::string IoMessage(int code);
// A save refused for a cause in the file's folder, in the words of error 5
// and the cause: "Accès au fichier refusé : dans ce dossier partagé, seul le
// propriétaire du fichier peut le remplacer" (a sticky folder, someone
// else's file), "Accès au fichier refusé : dans ce dossier partagé, seul le
// propriétaire du fichier peut y écrire" (a sticky folder others may write
// to, someone else's FIFO, socket or device), and "Accès au fichier refusé :
// le dossier ne permet pas d'y créer le fichier qui remplace l'ancien" (a
// file the user may write in a folder where no new file may be created).
std::string SharedFolderMessage();
std::string SharedFolderWriteMessage();
std::string FolderClosedMessage();
// "Nombre de valeurs hors limites (%d)": a collection count the document
// cannot hold.
std::string ValueCountMessage(int64_t count);
// "Trop de collections (1000 au plus)"
std::string TooManyCollectionsMessage();
// "<what> n'est pas du texte UTF-8 (octet 0x%02X)": `what` (UTF-8) names the
// text, `byte` is its first byte that is not part of a UTF-8 character.
std::string NotUtf8Message(std::string_view what, unsigned char byte);
// "Mémoire insuffisante"
std::string OutOfMemoryMessage();

// A name or a value as a message quotes it, whatever its bytes: UTF-8
// characters as they are, but for those a terminal would act on or not show
// (C0 and C1 controls, DEL, U+FEFF), which are written as the escapes of
// their bytes ("%0A", "%C2%9B", "%EF%BB%BF"), as is every byte that is not
// part of a UTF-8 character ("%FF"). At most `limit` characters, then "…".
std::string QuotedText(std::string_view bytes, size_t limit = std::string_view::npos);

}  // namespace runtime
