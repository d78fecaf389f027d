// The characters a collection name may not hold. The editor's file writes
// collection names as they are, unescaped (see variables_file.h), so a name
// is only as safe as its characters.
#pragma once

#include <string_view>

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
    // and the five bytes Windows-1252 gives to C1 controls), which a line of
    // text does not show.
    Typed,
};

// Fails with the rule's own message on the first character `name`
// (Windows-1252) may not hold.
runtime::Status CheckCollectionName(std::string_view name, CollectionNameRule rule);

}  // namespace document
