// Saves in a folder every user may write to, such as /tmp, with another user
// there: an attacker plants links, names, FIFOs with their reader, sockets,
// devices and files before a victim saves. Both are users of their own
// (their uids need no account), taken with setpriv; the victim saves through
// save_text_file, whatever the machine's fs.protected_symlinks,
// fs.protected_fifos and fs.protected_regular say. Root runs the tests: only
// root takes other users' identities.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

// A command of `user`'s that runs on while the test goes on (through setpriv
// for anyone but root), its standard output in `out`.
struct Running {
    pid_t pid = -1;
    int out = -1;
};

Running Start(uid_t user, const std::vector<std::string>& command) {
    std::vector<std::string> args;
    if (user != kRoot) {
        const std::string id = std::to_string(user);
        args = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    return {pid, out[0]};
}

// Waits for the command's end: what it printed, and how it ended.
Ran Finish(const Running& running) {
    Ran ran;
    char buffer[512];
    for (ssize_t n; (n = ::read(running.out, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ran.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(running.out);
    int status = 0;
    if (running.pid < 0 || ::waitpid(running.pid, &status, 0) != running.pid) return ran;
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Runs `command` as `user` to its end.
Ran RunAs(uid_t user, const std::vector<std::string>& command) { return Finish(Start(user, command)); }

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A reader of `user`'s reading a FIFO to its end (cat), already past its open
// when Start returns: a writer of the test's own lets it through and stays
// until Received, so that whoever opens the FIFO for writing meanwhile finds
// a reader and the reader sees the end only then.
class FifoReader {
public:
    bool Start(uid_t user, const std::string& fifo) {
        cat_ = ::Start(user, {"cat", fifo});
        for (int i = 0; i < 1000 && writer_ < 0; ++i) {
            writer_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer_ < 0) ::usleep(10000);  // cat is not in its open yet
        }
        return writer_ >= 0;
    }
    // What the reader got, once the test's writer has gone.
    std::string Received() {
        ::close(writer_);
        writer_ = -1;
        return Finish(cat_).out;
    }
    ~FifoReader() {
        if (writer_ >= 0) (void)Received();
    }

private:
    Running cat_;
    int writer_ = -1;
};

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
        } else if (!S_ISREG(st.st_mode)) {
            seen += "special " + std::to_string(st.st_mode);  // a FIFO is not read: that would wait for a writer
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
    // A save of `path` by `user`: its message, "" when it succeeded.
    // `ahead`: the save is begun ahead, for a text of 64 MiB.
    static std::string Saves(uid_t user, const std::string& path, const std::string& text = kNew, bool ahead = false) {
        const Ran ran =
            RunAs(user, ahead ? std::vector<std::string>{ONDRELLE_SAVE_TEXT_FILE, "--ahead", "67108864", path, text}
                              : std::vector<std::string>{ONDRELLE_SAVE_TEXT_FILE, path, text});
        EXPECT_EQ(ran.status, ran.out.empty() ? 0 : 1) << path;
        return ran.out;
    }
    static std::string VictimSaves(const std::string& path, const std::string& text = kNew) {
        return Saves(kVictim, path, text);
    }

    void ExpectPrivateFileWhole() const {
        EXPECT_EQ(
            Snapshot(home_),
            (std::map<std::string, std::string>{{"private.flv", std::to_string(kVictim) + " file 384 " + kSecret}}));
    }

    std::string top_, shared_, home_;
};

TEST_F(SharedFolder, ALinkAnotherUserPlantedIsRefusedAndNothingIsWrittenAnywhere) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // the attacker's, name -> text, in order
        const char* saved;                                       // below the shared folder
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

        for (const bool ahead : {false, true}) {
            EXPECT_EQ(Saves(kVictim, shared_ + "/" + c.saved, kNew, ahead), kDenied) << ahead;
            ExpectPrivateFileWhole();
            EXPECT_EQ(Snapshot(shared_), before) << ahead;
            EXPECT_EQ(Bytes(shared_ + "/doc.flv"), kOld) << ahead;
        }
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

TEST_F(SharedFolder, TheNextSaveRemovesTheLeftoverOfTheUsersKilledSaveAndNothingElse) {
    // The victim's saves of doc.flv and of other.flv are killed as they
    // rename their new file into place; the attacker has planted names of
    // doc.flv's leftovers, and so has the victim, by hand.
    Own(Put(shared_ + "/other.flv", kOld), kVictim, 0640);
    const std::string attackers = names::HiddenName("doc.flv", 9);
    const std::string byHand = names::HiddenName("doc.flv", 7);
    Write(kAttacker, shared_ + "/" + attackers, "x=0");
    Write(kVictim, shared_ + "/" + byHand, "a=0");
    for (const char* file : {"other.flv", "doc.flv"}) {
        const Ran killed = RunAs(kVictim, {ONDRELLE_SAVE_TEXT_FILE, "--killed-at-rename", shared_ + "/" + file, kNew});
        if (killed.status == 3) GTEST_SKIP() << "no seccomp filter to kill a save at its rename on this machine";
        ASSERT_EQ(killed.status, 128 + SIGSYS) << file;
    }
    EXPECT_EQ(Bytes(shared_ + "/doc.flv"), kOld);
    EXPECT_EQ(Bytes(shared_ + "/other.flv"), kOld);
    // Each killed save left its whole new file, the old one's bits, under a
    // hidden name of its own.
    auto before = Snapshot(shared_);
    EXPECT_EQ(before[attackers], std::to_string(kAttacker) + " file 420 x=0");
    EXPECT_EQ(before[byHand], std::to_string(kVictim) + " file 420 a=0");
    std::vector<std::string> leftovers;
    for (const auto& [name, seen] : before) {
        if (name.starts_with(".~flv.") && seen == std::to_string(kVictim) + " file 416 " + kNew) {
            leftovers.push_back(name);
        }
    }
    ASSERT_EQ(leftovers.size(), 2u);
    const std::string docs = names::IsHiddenNameOf(leftovers[0], "doc.flv") ? leftovers[0] : leftovers[1];
    ASSERT_TRUE(names::IsHiddenNameOf(docs, "doc.flv"));

    EXPECT_EQ(VictimSaves(shared_ + "/doc.flv", "b=2"), "");
    EXPECT_EQ(Bytes(shared_ + "/doc.flv"), "b=2");
    auto after = Snapshot(shared_);
    EXPECT_EQ(after.erase("doc.flv") + before.erase("doc.flv") + before.erase(docs), 3u);
    EXPECT_EQ(after, before);
}

// A sticky folder others may write to, as the kernel protects FIFOs and
// regular files at its strictest, whatever this machine says: no save
// writes into someone else's file there, or puts its own in that file's
// place, root's neither.
TEST_F(SharedFolder, AnotherUsersFifoSocketDeviceOrFileThereGetsNothing) {
    enum Kind { kFifo, kSocket, kDevice, kFile };
    struct Case {
        const char* name;
        Kind kind;
        uid_t saver;
        bool victimsFolder;  // a shared folder of the victim's, not root's
        std::string message;
    } cases[] = {
        {"a FIFO a reader waits on", kFifo, kVictim, false, runtime::SharedFolderWriteMessage()},
        {"a FIFO a reader waits on, saved by root", kFifo, kRoot, false, runtime::SharedFolderWriteMessage()},
        {"a FIFO in a shared folder of the victim's own", kFifo, kVictim, true, runtime::SharedFolderWriteMessage()},
        {"a socket", kSocket, kVictim, false, runtime::SharedFolderWriteMessage()},
        {"a device", kDevice, kRoot, false, runtime::SharedFolderWriteMessage()},
        {"a file anyone may write", kFile, kVictim, false, runtime::SharedFolderMessage()},
        {"a file anyone may write, saved by root", kFile, kRoot, false, runtime::SharedFolderMessage()},
        {"a file anyone may write in a shared folder of the victim's own", kFile, kVictim, true,
         runtime::SharedFolderMessage()},
    };
    const std::string victims = top_ + "/victims-shared";
    fs::create_directory(victims);
    Own(victims, kVictim, 01777);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.victimsFolder ? victims : shared_;
        const std::string path = folder + "/theirs.flv";
        switch (c.kind) {
            case kFifo: As(kAttacker, {"mkfifo", "-m", "622", path}); break;
            case kSocket: {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
                Own(path, kAttacker, 0666);
                break;
            }
            case kDevice:
                ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);  // as /dev/null
                Own(path, kAttacker, 0666);
                break;
            case kFile:
                Write(kAttacker, path, kOld);
                As(kAttacker, {"chmod", "666", path});
                break;
        }
        FifoReader reader;
        if (c.kind == kFifo) {
            ASSERT_TRUE(reader.Start(kAttacker, path));
        }
        const auto before = Snapshot(folder);

        // The same refusal for a save begun ahead, which made nothing there.
        for (const bool ahead : {false, true}) {
            EXPECT_EQ(Saves(c.saver, path, kNew, ahead), c.message) << ahead;
            EXPECT_EQ(Snapshot(folder), before) << ahead;
        }
        if (c.kind == kFifo) {
            EXPECT_EQ(reader.Received(), "");
        }
        fs::remove(path);
    }
    ExpectPrivateFileWhole();
}

TEST_F(SharedFolder, TheUsersOwnFifoIsWrittenInPlaceForItsReader) {
    // In the victim's own folder and in the shared one: a FIFO of the
    // victim's is written as everywhere else, for the victim's reader.
    for (const std::string& folder : {home_, shared_}) {
        SCOPED_TRACE(folder);
        const std::string fifo = folder + "/mine.flv";
        As(kVictim, {"mkfifo", "-m", "600", fifo});
        FifoReader reader;
        ASSERT_TRUE(reader.Start(kVictim, fifo));

        EXPECT_EQ(VictimSaves(fifo), "");
        EXPECT_EQ(reader.Received(), kNew);
        EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
        fs::remove(fifo);
    }
    ExpectPrivateFileWhole();
}

}  // namespace
