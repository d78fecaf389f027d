/*
 * Splits paths into names, decides from owners and mode bits whether a link may be followed or a
 * file written or replaced, and builds and recognises hidden names. A walk starts in WalkOf, and
 * FollowLink puts a link's names ahead of those still to be walked. HiddenName and IsHiddenNameOf
 * both rely on KeyOf, so a change to the key or the layout must suit both.
 */
#include "runtime/save_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace runtime::save_names {

namespace {

// Appends the names of `path` to `names`, as WalkOf describes them.
void AddNames(std::deque<std::string>& names, std::string_view path) {
    size_t at = 0;
    while (at < path.size()) {
        // Without a further slash, find gives npos, which the minimum turns into the path's end;
        // the last step then leaves `at` past it and ends the loop.
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, slash - at);
        if (!name.empty() && name != ".") names.emplace_back(name);
        at = slash + 1;
    }
    const bool folder = path == "." || path.ends_with("/") || path.ends_with("/.");
    if (folder) names.emplace_back(".");
}

constexpr std::string_view kPrefix = ".~flv.";
constexpr std::string_view kSuffix = ".tmp";
constexpr size_t kRandomDigits = 16;
// The longest name most Linux file systems take.
constexpr size_t kNameMax = 255;

// The part of a hidden name that says whose it is.
std::string KeyOf(std::string_view fileName) {
    // Names of up to 228 bytes are kept whole: 6 + 228 + 1 + 16 + 4 = 255.
    if (kPrefix.size() + fileName.size() + 1 + kRandomDigits + kSuffix.size() <= kNameMax) {
        return std::string(fileName);
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : fileName) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char key[24];
    std::snprintf(key, sizeof key, "#%016llx", static_cast<unsigned long long>(hash));
    return key;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

Walk WalkOf(std::string_view path) {
    Walk walk;
    walk.fromRoot = path.starts_with("/");
    AddNames(walk.names, path);
    return walk;
}

void FollowLink(Walk& walk, std::string_view linkText) {
    std::deque<std::string> names;
    AddNames(names, linkText);
    // With "b" left to walk, the text "../x" makes the names "..", "x", "b".
    walk.names.insert(walk.names.begin(), names.begin(), names.end());
    if (linkText.starts_with("/")) walk.fromRoot = true;
}

bool MayFollowLink(const EntryPlace& link, uid_t user) {
    // Both bits are needed: 1777 counts as shared, 0777 and 1775 do not.
    const bool shared = (link.folderMode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.owner == user || link.owner == link.folderOwner;
}

bool MayWriteInto(const EntryPlace& file, uid_t user) {
    // Group write is enough here, so 1775 counts as shared too.
    const bool shared = (file.folderMode & S_ISVTX) && (file.folderMode & (S_IWGRP | S_IWOTH));
    return !shared || file.owner == user || file.owner == file.folderOwner;
}

bool MayReplace(const EntryPlace& file, uid_t user) {
    const bool sticky = file.folderMode & S_ISVTX;
    // Root passes the sticky test but not MayWriteInto's: in root's 1777 folder, another user's
    // file is refused to it.
    return MayWriteInto(file, user) && (!sticky || user == 0 || file.owner == user || file.folderOwner == user);
}

std::string HiddenName(std::string_view fileName, std::uint64_t random) {
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    return std::string(kPrefix) + KeyOf(fileName) + "." + digits + std::string(kSuffix);
}

bool IsHiddenNameOf(std::string_view entry, std::string_view fileName) {
    const std::string head = std::string(kPrefix) + KeyOf(fileName) + ".";
    // The exact length keeps the head, digits and suffix from overlapping.
    if (entry.size() != head.size() + kRandomDigits + kSuffix.size()) return false;
    if (!entry.starts_with(head) || !entry.ends_with(kSuffix)) return false;
    for (const char c : entry.substr(head.size(), kRandomDigits)) {
        if (!IsLowerHex(c)) return false;
    }
    return true;
}

}  // namespace runtime::save_names
