// Saves in a folder every user may write to, such as /tmp, with another user
// there: an attacker plants links and names before a victim saves. Both are
// users of their own (their uids need no account), taken with setpriv; the
// victim saves through save_text_file, whatever the machine's
// fs.protected_symlinks says. Root runs the tests: only root takes other
// users' identities.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/messages.h"
#include "runtime/save_names.h"

namespace fs = std::filesystem;
namespace names = runtime::save_names;

namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kVictim = 52001;
constexpr uid_t kAttacker = 52002;
const std::string kDenied = "Accès au fichier refusé";
const std::string kSecret = "secret=1";
const std::string kOld = "ancien=1";
const std::string kNew = "nouveau=2";

struct Ran {
    int status = -1;  // the exit code, or 128 and the signal
    std::string out;
};

// Runs `command` as `user`, through setpriv for anyone but root.
Ran RunAs(uid_t user, const std::vector<std::string>& command) {
    std::vector<std::string> args;
    if (user != kRoot) {
        const std::string id = std::to_string(user);
        args = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    args.insert(args.end(), command.begin(), command.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Ran ran;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ran.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return ran;
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry of a folder as what it is, whose, and what it holds: what must
// not change shows here.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string path = entry.path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::string& seen = entries[entry.path().filename().string()];
        seen = std::to_string(st.st_uid) + " ";
        if (S_ISLNK(st.st_mode)) {
            seen += "link to " + fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            seen += "folder";
        } else {
            seen += "file " + std::to_string(st.st_mode & 07777) + " " + Bytes(path);
        }
    }
    return entries;
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != kRoot) GTEST_SKIP() << "only root can take other users' identities";
        if (RunAs(kVictim, {"true"}).status != 0) GTEST_SKIP() << "setpriv cannot take another user's identity here";
        char pattern[] = "/tmp/ondrelle-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        top_ = pattern;
        ::chmod(top_.c_str(), 0755);
        // The shared folder is root's, as /tmp is.
        shared_ = top_ + "/shared";
        fs::create_directory(shared_);
        ::chmod(shared_.c_str(), 01777);
        // The victim's own folder, which nobody else may even look into,
        // with a private file, and the victim's file in the shared folder.
        home_ = top_ + "/victim";
        fs::create_directory(home_);
        Own(home_, kVictim, 0700);
        Own(Put(home_ + "/private.flv", kSecret), kVictim, 0600);
        Own(Put(shared_ + "/doc.flv", kOld), kVictim, 0640);
    }
    void TearDown() override {
        std::error_code ec;
        if (!top_.empty()) fs::remove_all(top_, ec);
    }

    static std::string Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    static void Own(const std::string& path, uid_t user, mode_t mode) {
        ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
    // What `user` does in the shared folder with a command of the system.
    static void As(uid_t user, const std::vector<std::string>& command) {
        const Ran ran = RunAs(user, command);
        ASSERT_EQ(ran.status, 0) << command[0] << " " << command.back();
    }
    static void Link(uid_t user, const std::string& to, const std::string& link) { As(user, {"ln", "-s", to, link}); }
    static void Write(uid_t user, const std::string& path, const std::string& bytes) {
        As(user, {"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", bytes, path});
    }
    // The victim's save of `path`: its message, "" when it succeeded.
    static std::string VictimSaves(const std::string& path, const std::string& text = kNew) {
        const Ran ran = RunAs(kVictim, {ONDRELLE_SAVE_TEXT_FILE, path, text});
        EXPECT_EQ(ran.status, ran.out.empty() ? 0 : 1) << path;
        return ran.out;
    }

    void ExpectPrivateFileWhole() const {
        EXPECT_EQ(Snapshot(home_), (std::map<std::string, std::string>{
                                       {"private.flv", std::to_string(kVictim) + " file 384 " + kSecret}}));
    }

    std::string top_, shared_, home_;
};

TEST_F(SharedFolder, ALinkAnotherUserPlantedIsRefusedAndNothingIsWrittenAnywhere) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // the attacker's, name -> text, in order
        const char* saved;                                        // below the shared folder
    } cases[] = {
        {"a link to the victim's private file", {{"trap.flv", "@/private.flv"}}, "trap.flv"},
        {"a link to a file the victim's folder does not hold yet", {{"trap.flv", "@/new.flv"}}, "trap.flv"},
        {"a link to a link to the private file", {{"hop", "@/private.flv"}, {"trap.flv", "hop"}}, "trap.flv"},
        {"a link to the victim's folder, the private file below it", {{"trapdir", "@"}}, "trapdir/private.flv"},
        {"a link to the victim's folder, a new file below it", {{"trapdir", "@"}}, "trapdir/new.flv"},
        {"a link to the victim's file in the shared folder", {{"trap.flv", "doc.flv"}}, "trap.flv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [link, to] : c.links) {
            Link(kAttacker, to[0] == '@' ? home_ + to.substr(1) : to, shared_ + "/" + link);
        }
        const auto before = Snapshot(shared_);

        EXPECT_EQ(VictimSaves(shared_ + "/" + c.saved), kDenied);
        ExpectPrivateFileWhole();
        EXPECT_EQ(Snapshot(shared_), before);
        EXPECT_EQ(Bytes(shared_ + "/doc.flv"), kOld);
        for (const auto& link : c.links) fs::remove(shared_ + "/" + link.first);
    }
}

TEST_F(SharedFolder, LinksOfTheUserOrOfTheFoldersOwnerAreFollowedAndKept) {
    struct Case {
        const char* name;
        uid_t owner;
        const char* link;  // to the victim's folder, or its private file
        const char* saved;
    } cases[] = {
        {"the victim's own link to the private file", kVictim, "mine.flv", "mine.flv"},
        {"the victim's own link to the folder", kVictim, "mine", "mine/private.flv"},
        {"the shared folder's owner's link to the private file", kRoot, "roots.flv", "roots.flv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = shared_ + "/" + c.link;
        const std::string to = fs::path(c.saved).has_parent_path() ? home_ : home_ + "/private.flv";
        Link(c.owner, to, link);

        EXPECT_EQ(VictimSaves(shared_ + "/" + c.saved), "");
        EXPECT_EQ(Bytes(home_ + "/private.flv"), kNew);
        EXPECT_EQ(fs::read_symlink(link).string(), to);
        struct stat st {};
        ASSERT_EQ(::stat((home_ + "/private.flv").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kVictim);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(Snapshot(home_).size(), 1u);
        fs::remove(link);
        Put(home_ + "/private.flv", kSecret);
    }
    EXPECT_EQ(Snapshot(shared_).size(), 1u);  // doc.flv alone
}

TEST_F(SharedFolder, NamesAnotherUserTookFirstNeverStopASaveAndAreNeverTouched) {
    // The attacker takes names a save of doc.flv or of new.flv might give
    // its new file, and the names the save gave before, as a file, a folder
    // and a link to the victim's private file.
    for (const std::string& file : {std::string("doc.flv"), std::string("new.flv")}) {
        Write(kAttacker, shared_ + "/" + names::HiddenName(file, 1), "attacker");
        As(kAttacker, {"mkdir", shared_ + "/" + names::HiddenName(file, 2)});
        Link(kAttacker, home_ + "/private.flv", shared_ + "/" + names::HiddenName(file, 3));
    }
    Write(kAttacker, shared_ + "/.~flv022e2d47.tmp", "attacker");
    const auto planted = Snapshot(shared_);

    for (const std::string& text : {std::string("a=1"), std::string("b=2")}) {
        EXPECT_EQ(VictimSaves(shared_ + "/doc.flv", text), "");
        EXPECT_EQ(Bytes(shared_ + "/doc.flv"), text);
    }
    EXPECT_EQ(VictimSaves(shared_ + "/new.flv"), "");
    EXPECT_EQ(Bytes(shared_ + "/new.flv"), kNew);

    auto after = Snapshot(shared_);
    EXPECT_EQ(after.erase("doc.flv") + after.erase("new.flv"), 2u);
    auto expected = planted;
    expected.erase("doc.flv");
    EXPECT_EQ(after, expected);
    ExpectPrivateFileWhole();
}

TEST_F(SharedFolder, TheNextSaveRemovesOnlyTheUsersOwnLeftoversOfThatFile) {
    // What saves killed between their link and their rename left: the
    // victim's of doc.flv, the victim's of another file, the attacker's.
    const std::string own = names::HiddenName("doc.flv", 7);
    const std::string otherFiles = names::HiddenName("other.flv", 8);
    const std::string attackers = names::HiddenName("doc.flv", 9);
    Write(kVictim, shared_ + "/" + own, "a=0");
    Write(kVictim, shared_ + "/" + otherFiles, "o=0");
    Write(kAttacker, shared_ + "/" + attackers, "x=0");
    auto expected = Snapshot(shared_);
    expected.erase(own);
    expected.erase("doc.flv");

    EXPECT_EQ(VictimSaves(shared_ + "/doc.flv"), "");
    EXPECT_EQ(Bytes(shared_ + "/doc.flv"), kNew);
    auto after = Snapshot(shared_);
    after.erase("doc.flv");
    EXPECT_EQ(after, expected);
}

TEST_F(SharedFolder, AnotherUsersFileThereIsNotReplacedAndTheRefusalSaysWhy) {
    // The attacker's file, which anyone may write: a sticky folder still
    // lets nobody but its owner replace it.
    Write(kAttacker, shared_ + "/theirs.flv", kOld);
    As(kAttacker, {"chmod", "666", shared_ + "/theirs.flv"});
    const auto before = Snapshot(shared_);

    EXPECT_EQ(VictimSaves(shared_ + "/theirs.flv"), runtime::SharedFolderMessage());
    EXPECT_EQ(Snapshot(shared_), before);
}

}  // namespace
