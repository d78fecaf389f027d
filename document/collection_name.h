// The characters a collection name may not hold. The editor's file writes
// collection names as they are, unescaped (see variables_file.h), so a name
// is only as safe as its characters.
#pragma once

#include <string_view>

#include "document/escaping.h"
#include "runtime/status.h"

namespace document {

enum class CollectionNameRule {
    // What a file can hold and read back as the same name: no "&" or "=",
    // which end a name, no CR or 0x1A, which end the line. The command line
    // (build, and convert into the editor's form) keeps to it, so that every
    // file that reads can be written again; lint names what a movie reads
    // otherwise.
    Readable,
    // What the new-collection dialog lets a user make: also no "%" or "+",
    // which a movie decodes in the name, and no control character (C0, DEL
    // and the five bytes Windows-1252 gives to C1 controls; in UTF-8 every
    // C1 control, U+0080 to U+009F), which a line of text does not show.
    Typed,
};

// Fails with the rule's own message on the first character `name` (in
// `encoding`) may not hold. A control is named by its code, which in UTF-8
// is the character's, not one of its bytes: a UTF-8 name is checked
// character by character, so that the bytes after the first of a character
// are never taken for controls.
runtime::Status CheckCollectionName(std::string_view name, CollectionNameRule rule,
                                    TextEncoding encoding = TextEncoding::Windows1252);

}  // namespace document
