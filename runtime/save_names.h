// How a save names what it touches: the names a path is walked through, the
// links it may follow on the way, the files it may write into or replace at
// its end, and the hidden name under which a new file waits to take the old
// one's place. Pure functions of their arguments, so
// that they are tested without any file. Internal to the runtime.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace runtime::save_names {

// A path as the names it is walked through, one folder at a time. "." and
// empty names are dropped but for a last ".", which a path ending in "/" or
// "/." has: such a path names a folder, never a file to write. ".." is a name
// like any other.
struct Walk {
    // The next name is looked up from the root, not from the folder the walk
    // has reached (or, at the start, the working folder).
    bool fromRoot = false;
    std::deque<std::string> names;
};
Walk WalkOf(std::string_view path);

// A link met at the name just taken from `walk`: what its text names is
// walked first, from the root when the text is absolute (else from the
// link's own folder), then what was left.
void FollowLink(Walk& walk, std::string_view linkText);

// Where an entry lies: its owner, and the owner and mode of its folder.
struct EntryPlace {
    uid_t owner = 0;
    uid_t folderOwner = 0;
    mode_t folderMode = 0;
};
// Whether `user` may follow the link, as a kernel that protects links has it:
// in a sticky folder that every user may write to, only a link of the user's
// own or of the folder's owner is followed, by root too; elsewhere any link.
bool MayFollowLink(const EntryPlace& link, uid_t user);
// Whether `user` may open the file to write into it (a FIFO, a socket, a
// device, a regular file), as a kernel that protects FIFOs and regular files
// has it at its strictest: in a sticky folder that others (its group or
// every user) may write to, only a file of the user's own or of the folder's
// owner, for root too; elsewhere any file its permission bits allow.
bool MayWriteInto(const EntryPlace& file, uid_t user);
// Whether `user` may put a new file in the place of the regular file: what
// MayWriteInto allows, and in a sticky folder only the file's owner, the
// folder's or root, whom alone the kernel lets rename over it.
bool MayReplace(const EntryPlace& file, uid_t user);

// The hidden name a save of `fileName` gives its new file in the file's
// folder, before the rename that puts it in the old one's place. `random`
// makes it a name nobody can take first; the file's own name (or, when that
// would make the name too long, a hash of it) makes what a killed save leaves
// recognisable as that file's.
std::string HiddenName(std::string_view fileName, std::uint64_t random);
// Whether `entry`, a name in a folder, is one HiddenName gives `fileName`.
bool IsHiddenNameOf(std::string_view entry, std::string_view fileName);

}  // namespace runtime::save_names
