/*
 * Checks the rules a save follows for names and owners, on plain values alone: paths, user numbers
 * and folder modes come from tables, so no file is made and no other user is needed. A path
 * becomes a queue of names taken from the front, and a link met on the way puts its own names
 * before those left. Whether a link may be followed, or a file written or replaced, is judged from
 * the entry's owner, its folder's owner and mode, and the user. Hidden names are made and then
 * recognised again from the file's name.
 */
#include "runtime/save_names.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

namespace names = runtime::save_names;

std::vector<std::string> Names(const names::Walk& walk) { return {walk.names.begin(), walk.names.end()}; }

TEST(SaveNames, APathIsWalkedNameByNameAndOneEndingInASlashNamesAFolder) {
    // Doubled slashes and a "." in the middle drop out, but ".." stays, because what it leads to
    // depends on whether the name before it is a link. A slash at the end leaves a last ".", so
    // "a/" cannot pass for a file named a.
    struct Case {
        const char* path;
        bool fromRoot;
        std::vector<std::string> names;
    } cases[] = {
        {"f.flv", false, {"f.flv"}},
        {"/tmp/f.flv", true, {"tmp", "f.flv"}},
        {"//tmp///./f.flv", true, {"tmp", "f.flv"}},
        {"a/../f.flv", false, {"a", "..", "f.flv"}},
        {"a/", false, {"a", "."}},
        {"a/.", false, {"a", "."}},
        {"/", true, {"."}},
        {".", false, {"."}},
    };
    for (const auto& c : cases) {
        const names::Walk walk = names::WalkOf(c.path);
        EXPECT_EQ(walk.fromRoot, c.fromRoot) << c.path;
        EXPECT_EQ(Names(walk), c.names) << c.path;
    }
}

TEST(SaveNames, ALinksTextIsWalkedBeforeWhatWasLeft) {
    struct Case {
        const char* text;
        bool fromRoot;
        std::vector<std::string> names;
    } cases[] = {
        {"other.flv", false, {"other.flv", "rest"}},
        {"../up/x", false, {"..", "up", "x", "rest"}},
        {"/home/v/dir", true, {"home", "v", "dir", "rest"}},
        {"dir/", false, {"dir", ".", "rest"}},
    };
    for (const auto& c : cases) {
        names::Walk walk = names::WalkOf("link/rest");
        walk.names.pop_front();  // the link, just taken
        // The walk holds only "rest" here. A text of "../up/x" makes it "..", "up", "x", "rest",
        // and a text that begins with a slash turns fromRoot on although the walk began as a
        // relative one.
        names::FollowLink(walk, c.text);
        EXPECT_EQ(walk.fromRoot, c.fromRoot) << c.text;
        EXPECT_EQ(Names(walk), c.names) << c.text;
    }
}

TEST(SaveNames, InASharedStickyFolderOnlyTheUsersOrTheFolderOwnersLinksAreFollowed) {
    constexpr uid_t kRoot = 0, kVictim = 2001, kAttacker = 2002;
    // A link is refused only when the folder is both sticky (01000) and writable by every user
    // (0002), and the link belongs to neither the user nor the folder's owner. So 01775 and 0777
    // let it through, while root is refused in /tmp like anyone else.
    struct Case {
        const char* name;
        uid_t linkOwner, folderOwner;
        mode_t folderMode;
        uid_t user;
        bool follows;
    } cases[] = {
        {"another user's link in /tmp", kAttacker, kRoot, 01777, kVictim, false},
        {"another user's link in /tmp, followed by root", kAttacker, kRoot, 01777, kRoot, false},
        {"the user's own link in /tmp", kVictim, kRoot, 01777, kVictim, true},
        {"the folder owner's link in /tmp", kRoot, kRoot, 01777, kVictim, true},
        {"a link of the owner of a shared folder of a user", kAttacker, kAttacker, 01777, kVictim, true},
        {"a sticky folder only its group may write to", kAttacker, kRoot, 01775, kVictim, true},
        {"a folder every user may write to, not sticky", kAttacker, kRoot, 0777, kVictim, true},
        {"another user's link in their own folder", kAttacker, kAttacker, 0755, kVictim, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            names::MayFollowLink({c.linkOwner, c.folderOwner, static_cast<mode_t>(S_IFDIR | c.folderMode)}, c.user),
            c.follows)
            << c.name;
    }
}

TEST(SaveNames, InAStickyFolderOthersMayWriteToOnlyTheUsersOrTheFolderOwnersFilesAreWrittenOrReplaced) {
    constexpr uid_t kRoot = 0, kVictim = 2001, kAttacker = 2002;
    struct Case {
        const char* name;
        uid_t fileOwner, folderOwner;
        mode_t folderMode;
        uid_t user;
        // Writing into the file and renaming over it are judged apart. In root's 01755 folder the
        // victim may write into another user's file, since nobody else can plant one there, but
        // not replace it, as the sticky bit leaves that to the owner of the file or folder. Unlike
        // for links, write permission for the group alone (01770) is enough to refuse.
        bool writes, replaces;
    } cases[] = {
        {"another user's file in /tmp", kAttacker, kRoot, 01777, kVictim, false, false},
        {"another user's file in /tmp, saved by root", kAttacker, kRoot, 01777, kRoot, false, false},
        {"the user's own file in /tmp", kVictim, kRoot, 01777, kVictim, true, true},
        {"the folder owner's file in /tmp: written, but only its owner renames over it", kRoot, kRoot, 01777, kVictim,
         true, false},
        {"another user's file in a sticky folder its group may write to", kAttacker, kRoot, 01770, kVictim, false,
         false},
        {"another user's file in a shared folder of the user's own", kAttacker, kVictim, 01777, kVictim, false, false},
        {"another user's file in a sticky folder of the user's own nobody else may write", kAttacker, kVictim, 01755,
         kVictim, true, true},
        {"another user's file in a sticky folder of root's nobody else may write", kAttacker, kRoot, 01755, kVictim,
         true, false},
        {"the owner's file in a shared folder of another user's", kAttacker, kAttacker, 01777, kVictim, true, false},
        {"another user's file in a folder every user may write to, not sticky", kAttacker, kRoot, 0777, kVictim, true,
         true},
    };
    for (const auto& c : cases) {
        const names::EntryPlace file{c.fileOwner, c.folderOwner, static_cast<mode_t>(S_IFDIR | c.folderMode)};
        EXPECT_EQ(names::MayWriteInto(file, c.user), c.writes) << c.name;
        EXPECT_EQ(names::MayReplace(file, c.user), c.replaces) << c.name;
    }
}

TEST(SaveNames, HiddenNamesAreHiddenDifferentEachTimeAndSayWhoseTheyAre) {
    // Too long to be kept whole: 240 characters, a leading dot and an ending of 20 make 261, over
    // the 255 checked below. The hidden name must still tell this file from the one with an "x"
    // added.
    const std::string longName(240, 'n');
    for (const std::string& file : {std::string("doc.flv"), std::string("a.b-c d.flv"), longName}) {
        SCOPED_TRACE(file.substr(0, 20));
        std::set<std::string> seen;
        for (const std::uint64_t random : {0ull, 1ull, 0x0123456789abcdefull, ~0ull}) {
            const std::string hidden = names::HiddenName(file, random);
            EXPECT_TRUE(seen.insert(hidden).second) << hidden;
            EXPECT_EQ(hidden[0], '.');
            EXPECT_LE(hidden.size(), 255u);
            EXPECT_EQ(hidden.find('/'), std::string::npos);
            EXPECT_TRUE(names::IsHiddenNameOf(hidden, file)) << hidden;
            EXPECT_FALSE(names::IsHiddenNameOf(hidden, file + "x")) << hidden;
            EXPECT_FALSE(names::IsHiddenNameOf(hidden, "other.flv")) << hidden;
        }
        EXPECT_FALSE(names::IsHiddenNameOf(file, file));
    }
    // A name that only looks like one: the file itself, another file's, or
    // a name spelt by hand around the file's name.
    const std::string doc = names::HiddenName("doc.flv", 42);
    // The name ends in 16 digits and ".tmp", 20 characters in all; this takes the digits alone.
    const std::string digits = doc.substr(doc.size() - 20, 16);
    // In order: another file's name, one character too many, no leading dot, the ending in
    // capitals, capitals among the 16 characters, and only 15 digits.
    for (const std::string& other :
         {names::HiddenName("doc.flv2", 42), doc + "x", doc.substr(1), doc.substr(0, doc.size() - 4) + ".TMP",
          doc.substr(0, doc.size() - 20) + "0123456789ABCDEF.tmp",
          doc.substr(0, doc.size() - 20) + digits.substr(1) + ".tmp"}) {
        EXPECT_FALSE(names::IsHiddenNameOf(other, "doc.flv")) << other;
    }
}

}  // namespace
