// Real file faults met by the variables file's save and open: a full disk, a
// read-only disk, missing permissions, another instance holding the file,
// vanished files and folders, links, permission bits and devices. Whatever
// the fault, the message is the one of its error code, the old file keeps
// every byte, no temporary file stays in the folder and the document is as it
// was.
//
// Faults that need a private mount (a small or read-only disk) or another
// user run in a forked child, whose namespace and identity end with it; where
// the machine refuses them, the test is skipped and says why. Saves that are
// killed or held within a memory limit run in a program of their own
// (save_variables_file, save_text_file), with the threads of their own
// process.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "document/variable_document.h"
#include "document/variables_file.h"
#include "runtime/messages.h"
#include "runtime/save_names.h"
#include "runtime/text_file.h"

namespace fs = std::filesystem;
using document::VariableDocument;
using runtime::Status;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr int kChildSkipped = 77;
constexpr int kCannotKillAtRename = 3;  // save_text_file --killed-at-rename
int g_skipPipe = -1;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// The names in a folder, sorted: a temporary left behind shows here.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

VariableDocument Sample() {
    VariableDocument doc;
    const int slot = doc.CreateCollection("fruits").value();
    EXPECT_TRUE(doc.SetLastIndex(slot, 1).ok());
    EXPECT_TRUE(doc.SetValue(slot, 1, "pomme").ok());
    EXPECT_TRUE(doc.SetValue(slot, 2, "poire").ok());
    doc.AddSimpleVariable("titre", "Bonjour \xE0 tous");
    doc.AddSimpleVariable("n", "3");
    return doc;
}
const std::string kSampleLine = "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3";

// A document whose file is about `bytes` long.
VariableDocument Large(size_t bytes) {
    VariableDocument doc;
    doc.AddSimpleVariable("v", std::string(bytes, 'x'));
    return doc;
}

// The file an older save left, which a failed save must keep byte for byte.
const std::string kOldLine = "ancienmax=1&ancien1=%E9t%E9&garde=oui";

// --- a save in a process of its own -------------------------------------------

// Starts save_variables_file with `args` (see there), its output into `out`
// when given, else nowhere: a save with the process's own threads, as the
// editor's, where a forked copy of this process would lack them. A save the
// test kills checks no leaks at its exit, which the kill may interrupt.
pid_t StartSave(const std::vector<std::string>& args, int* out = nullptr) {
    std::vector<std::string> command = {ONDRELLE_SAVE_VARIABLES_FILE};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) environment.emplace_back(*variable);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (out ? "" : ":detect_leaks=0"));
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (out && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int to = out ? fds[1] : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(to, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (out) {
        ::close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

struct SaveRun {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
};

// Runs save_variables_file to its end.
SaveRun RunSave(const std::vector<std::string>& args) {
    int out = -1;
    const pid_t pid = StartSave(args, &out);
    SaveRun run;
    if (pid < 0) return run;
    char buffer[512];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(out);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// --- running a fault in a child process ------------------------------------

// In the child: ends it, and the test is skipped with `why`.
[[noreturn]] void SkipChild(const std::string& why) {
    if (::write(g_skipPipe, why.data(), why.size()) < 0) {
        // The parent then skips without a reason.
    }
    std::fflush(stdout);
    ::_exit(kChildSkipped);
}

// Runs `body` in a forked child. The child prints its own failures as they
// happen; the parent fails when there were any, and skips when the child
// could not set up the fault.
void InChild(const std::function<void()>& body) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        g_skipPipe = fds[1];
        body();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(fds[1]);
    std::string why;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        why.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kChildSkipped) GTEST_SKIP() << why;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
}

std::string Why(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

bool WriteProcFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// In the child: a mount namespace of its own, so what it mounts is seen by
// nobody else and goes away with it. An unprivileged user gets one inside a
// user namespace of its own, where the machine allows that.
void EnterPrivateMounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            SkipChild("no private mount namespace on this machine (" + Why("unshare") + ")");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            SkipChild("no private user and mount namespace on this machine (" + Why("unshare") + ")");
        }
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            SkipChild("cannot map the user into a user namespace");
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        SkipChild("cannot make the mounts private (" + Why("mount") + ")");
    }
}

// In the child: a fresh tmpfs at `dir` with the given mount options.
void MountTmpfs(const std::string& dir, const std::string& options) {
    if (::mount("ondrelle-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        SkipChild("cannot mount a tmpfs (" + Why("mount") + ")");
    }
}

// In the child: from here on an unprivileged user, when the tests run as
// root (root passes every permission check).
void BecomeUnprivileged() {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
        SkipChild("cannot become the user nobody (" + Why("setuid") + ")");
    }
}

class FileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrelle-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // An unprivileged child must reach its own folders below.
        ::chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        // Folders a case left without permissions are opened up first.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(dir_, ec);
    }

    // A new folder below the test's own, reachable by every user.
    std::string Folder(const std::string& name) const {
        const std::string path = dir_ + "/" + name;
        fs::create_directories(path);
        ::chmod(path.c_str(), 0777);
        return path;
    }

    std::string dir_;
};

// --- a full disk -------------------------------------------------------------

struct FullDiskCase {
    const char* name;
    const char* options;  // of the small tmpfs
    bool oldFile;
    size_t textBytes;
    bool roomForASmallFile;  // afterwards
};

TEST_F(FileFaults, FullDiskFailsWith112AndKeepsTheOldFile) {
    const FullDiskCase cases[] = {
        {"the disk fills in the middle of the text, over an old file", "size=64k", true, 256 << 10, true},
        {"the disk fills in the middle of the text, new file", "size=64k", false, 256 << 10, true},
        {"no room left even for the temporary file", "size=64k,nr_inodes=2", true, 16, false},
    };
    InChild([&] {
        EnterPrivateMounts();
        int i = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string disk = Folder("disk" + std::to_string(i++));
            MountTmpfs(disk, c.options);
            const std::string file = disk + "/vars.flv";
            if (c.oldFile) Put(file, kOldLine);
            const VariableDocument doc = Large(c.textBytes);
            const VariableDocument before = doc;

            EXPECT_EQ(document::SaveVariablesFile(doc, file, document::TextEncoding::Windows1252).message(),
                      "Erreur E/S 112");
            EXPECT_EQ(doc, before);
            if (c.oldFile) {
                EXPECT_EQ(Bytes(file), kOldLine);
                EXPECT_EQ(Listing(disk), std::vector<std::string>{"vars.flv"});
            } else {
                EXPECT_EQ(Listing(disk), std::vector<std::string>{});
            }
            // What the failed save took is given back: a small file fits.
            if (c.roomForASmallFile) {
                EXPECT_EQ(document::SaveVariablesFile(Sample(), file, document::TextEncoding::Windows1252).message(),
                          "");
                EXPECT_EQ(Bytes(file), kSampleLine);
            }
        }
    });
}

// A save begun ahead reserves the room of its temporary file on a disk that
// may not hold it: the reservation goes as far as the disk lets it, and the
// save then fails or succeeds as it would have without it, keeping the old
// file, giving back all it took on failure and, on success, the room beyond
// the text.
struct ReservedRoomCase {
    const char* name;
    size_t oldBytes;   // 0: no old file
    size_t textBytes;  // written in pieces of 1 MiB
    size_t failAfter;  // the writer fails once it has handed this much; 0: never
    const char* message;
};

// The bytes free on the disk `dir` is on.
size_t FreeBytes(const std::string& dir) {
    struct statvfs fs {};
    return ::statvfs(dir.c_str(), &fs) == 0 ? static_cast<size_t>(fs.f_bavail) * fs.f_frsize : 0;
}

// The processors this process may run on: a save is begun ahead on two or
// more only.
size_t Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set)) : 1;
}

TEST_F(FileFaults, ASaveBegunAheadWhoseRoomTheDiskCannotHoldFailsOnlyWhenItsTextDoesNot) {
    if (Processors() < 2) GTEST_SKIP() << "one processor: no save is begun ahead";
    constexpr size_t kMiB = size_t{1} << 20;
    constexpr size_t kDisk = 16 * kMiB;
    const ReservedRoomCase cases[] = {
        // A new file's room is its hint, 64 MiB: the reservation fills the
        // disk.
        {"a new file whose room fills the disk, a text that fits", 0, 6 * kMiB, 0, ""},
        {"a new file whose room fills the disk, a text that does not fit", 0, 20 * kMiB, 0, "Erreur E/S 112"},
        {"a new file whose writer fails halfway", 0, 12 * kMiB, 5 * kMiB, "stopped"},
        // The old file's room is its size, 9 MiB, where 7 MiB are left.
        {"an old file's room beyond what is left, a text that fits", 9 * kMiB, 6 * kMiB + 5, 0, ""},
        {"an old file's room beyond what is left, a text that does not fit", 9 * kMiB, 8 * kMiB, 0, "Erreur E/S 112"},
        {"an old file, a writer that fails halfway", 9 * kMiB, 6 * kMiB, 3 * kMiB, "stopped"},
        {"an old file, an empty text", 9 * kMiB, 0, 0, ""},
    };
    InChild([&] {
        EnterPrivateMounts();
        int i = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string disk = Folder("room" + std::to_string(i++));
            MountTmpfs(disk, "size=16m");
            const std::string file = disk + "/vars.flv";
            const std::string old(c.oldBytes, 'o');
            if (c.oldBytes) Put(file, old, 0640);
            const size_t before = FreeBytes(disk);
            ASSERT_EQ(before + c.oldBytes, kDisk);

            Status saved;
            {
                const runtime::SaveAhead ahead(file, 64 * kMiB);
                saved = runtime::WriteTextFileFrom(file, [&](const runtime::TextSink& sink) {
                    // Before its first piece the save lets the reservation
                    // go on: it goes until the disk has less than a part left.
                    bool full = false;
                    for (int wait = 0; wait < 3000 && !(full = FreeBytes(disk) < 4 * kMiB); ++wait) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    EXPECT_TRUE(full) << "the save begun ahead reserved no room: " << FreeBytes(disk) << " bytes free";
                    const std::string piece(kMiB, 't');
                    for (size_t done = 0; done < c.textBytes;) {
                        if (c.failAfter && done >= c.failAfter) return Status::Fail("stopped");
                        const size_t n = std::min(kMiB, c.textBytes - done);
                        if (!sink(std::string_view(piece).substr(0, n))) break;
                        done += n;
                    }
                    return Status{};
                });
            }
            EXPECT_EQ(saved.message(), c.message);
            if (saved.ok()) {
                EXPECT_EQ(Bytes(file), std::string(c.textBytes, 't'));
                EXPECT_EQ(ModeOf(file) & 07777, c.oldBytes ? 0640u : 0666u & ~CurrentUmask());
                EXPECT_EQ(Listing(disk), std::vector<std::string>{"vars.flv"});
            } else if (c.oldBytes) {
                EXPECT_EQ(Bytes(file), old);
                EXPECT_EQ(Listing(disk), std::vector<std::string>{"vars.flv"});
            } else {
                EXPECT_EQ(Listing(disk), std::vector<std::string>{});
            }
            // What the save took beyond its file is given back once the
            // replaced file is closed.
            runtime::WaitForReplacedFilesClosed();
            const size_t kept = saved.ok() ? (c.textBytes + 4095) / 4096 * 4096 : c.oldBytes;
            EXPECT_EQ(FreeBytes(disk), kDisk - kept);
        }
    });
}

// --- a read-only disk --------------------------------------------------------

TEST_F(FileFaults, ReadOnlyDiskRefusesSavesWith19AndStillOpens) {
    InChild([&] {
        EnterPrivateMounts();
        const std::string disk = Folder("disk");
        MountTmpfs(disk, "size=1m");
        const std::string file = disk + "/vars.flv";
        Put(file, kSampleLine);
        if (::mount("ondrelle-test", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) !=
            0) {
            SkipChild("cannot remount the tmpfs read-only (" + Why("mount") + ")");
        }

        EXPECT_EQ(document::SaveVariablesFile(Large(100), file, document::TextEncoding::Windows1252).message(),
                  "Erreur E/S 19");
        EXPECT_EQ(Bytes(file), kSampleLine);
        EXPECT_EQ(
            document::SaveVariablesFile(Sample(), disk + "/new.flv", document::TextEncoding::Windows1252).message(),
            "Erreur E/S 19");
        EXPECT_EQ(Listing(disk), std::vector<std::string>{"vars.flv"});

        VariableDocument doc;
        EXPECT_EQ(document::OpenVariablesFile(doc, file, document::TextEncoding::Windows1252).message(), "");
        EXPECT_EQ(doc, Sample());
    });
}

// --- permissions, as a user the permission bits apply to ----------------------

TEST_F(FileFaults, MissingPermissionsAreAccessDenied) {
    const std::string locked = Folder("locked");  // no write permission
    const std::string open = Folder("open");
    const std::string hidden = Folder("hidden");  // no permission at all
    Put(locked + "/vars.flv", kOldLine, 0666);
    Put(open + "/unreadable.flv", kOldLine, 0200);
    Put(open + "/readonly.flv", kOldLine, 0444);
    Put(hidden + "/vars.flv", kOldLine, 0666);
    for (const std::string& path : {locked, open, hidden, locked + "/vars.flv", open + "/unreadable.flv",
                                    open + "/readonly.flv", hidden + "/vars.flv"}) {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
        }
    }
    ::chmod(locked.c_str(), 0555);
    ::chmod(hidden.c_str(), 0);

    InChild([&] {
        BecomeUnprivileged();
        const std::string denied = "Accès au fichier refusé";
        {
            SCOPED_TRACE("a folder without write permission: the old file stays, nothing is added");
            EXPECT_EQ(document::SaveVariablesFile(Sample(), locked + "/vars.flv", document::TextEncoding::Windows1252)
                          .message(),
                      runtime::FolderClosedMessage());
            EXPECT_EQ(document::SaveVariablesFile(Sample(), locked + "/new.flv", document::TextEncoding::Windows1252)
                          .message(),
                      denied);
            EXPECT_EQ(Bytes(locked + "/vars.flv"), kOldLine);
            EXPECT_EQ(Listing(locked), std::vector<std::string>{"vars.flv"});
        }
        {
            SCOPED_TRACE("a file without write permission");
            EXPECT_EQ(document::SaveVariablesFile(Sample(), open + "/readonly.flv", document::TextEncoding::Windows1252)
                          .message(),
                      denied);
            EXPECT_EQ(Bytes(open + "/readonly.flv"), kOldLine);
        }
        {
            SCOPED_TRACE("a folder that may not even be looked into");
            EXPECT_EQ(document::SaveVariablesFile(Sample(), hidden + "/vars.flv", document::TextEncoding::Windows1252)
                          .message(),
                      denied);
            VariableDocument doc = Sample();
            EXPECT_EQ(
                document::OpenVariablesFile(doc, hidden + "/vars.flv", document::TextEncoding::Windows1252).message(),
                denied);
            EXPECT_EQ(doc, Sample());
        }
        {
            SCOPED_TRACE("a file without read permission");
            VariableDocument doc = Sample();
            EXPECT_EQ(document::OpenVariablesFile(doc, open + "/unreadable.flv", document::TextEncoding::Windows1252)
                          .message(),
                      denied);
            EXPECT_EQ(doc, Sample());
            EXPECT_EQ(runtime::ReadFirstLine(open + "/unreadable.flv").message(), denied);
        }
        EXPECT_EQ(Listing(open), (std::vector<std::string>{"readonly.flv", "unreadable.flv"}));
    });
    // Read back as root or owner, the old files are whole.
    ::chmod(hidden.c_str(), 0755);
    EXPECT_EQ(Bytes(hidden + "/vars.flv"), kOldLine);
}

// --- another instance holding the file ------------------------------------------

struct LockCase {
    const char* name;
    int lock;
    const char* openMessage;
};

TEST_F(FileFaults, FileHeldByAnotherInstanceIsError32) {
    const LockCase cases[] = {
        {"another instance writes the file: neither open nor save", LOCK_EX, "Erreur E/S 32"},
        {"another instance reads the file: open, but no save", LOCK_SH, ""},
    };
    const std::string file = dir_ + "/vars.flv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(file, kSampleLine);
        // Another open file description, as another process would have.
        const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, c.lock | LOCK_NB), 0);

        VariableDocument doc = Large(10);
        EXPECT_EQ(document::OpenVariablesFile(doc, file, document::TextEncoding::Windows1252).message(), c.openMessage);
        EXPECT_EQ(doc, *c.openMessage ? Large(10) : Sample());
        EXPECT_EQ(document::SaveVariablesFile(Large(10), file, document::TextEncoding::Windows1252).message(),
                  "Erreur E/S 32");
        EXPECT_EQ(Bytes(file), kSampleLine);
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"vars.flv"});

        // Once the other instance lets go, the save goes through.
        ::close(other);
        EXPECT_EQ(document::SaveVariablesFile(Large(10), file, document::TextEncoding::Windows1252).message(), "");
        EXPECT_EQ(Bytes(file), "v=xxxxxxxxxx");
    }
}

// --- names that do not lead to a file -----------------------------------------

struct NameCase {
    const char* name;
    const char* path;  // below the test's folder, which holds the file "vars.flv" and the folder "sub"
    const char* openMessage;
    const char* saveMessage;
};

TEST_F(FileFaults, NamesThatLeadToNoFileFailWithTheirMessage) {
    const NameCase cases[] = {
        {"a file that disappeared before the read", "gone.flv", "Fichier introuvable", nullptr},
        {"a missing folder", "nowhere/vars.flv", "Nom de fichier incorrect", "Nom de fichier incorrect"},
        {"a file where a folder should be", "vars.flv/x.flv", "Nom de fichier incorrect", "Nom de fichier incorrect"},
        {"a folder given as the file", "sub", "Accès au fichier refusé", "Accès au fichier refusé"},
    };
    Put(dir_ + "/vars.flv", kOldLine);
    fs::create_directory(dir_ + "/sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.path;
        Put(dir_ + "/gone.flv", kSampleLine);  // chosen in the dialog, then removed
        fs::remove(dir_ + "/gone.flv");

        VariableDocument doc = Sample();
        EXPECT_EQ(document::OpenVariablesFile(doc, path, document::TextEncoding::Windows1252).message(), c.openMessage);
        EXPECT_EQ(doc, Sample());
        if (c.saveMessage) {
            EXPECT_EQ(document::SaveVariablesFile(doc, path, document::TextEncoding::Windows1252).message(),
                      c.saveMessage);
        }
        EXPECT_EQ(Bytes(dir_ + "/vars.flv"), kOldLine);
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"sub", "vars.flv"}));
        EXPECT_EQ(Listing(dir_ + "/sub"), std::vector<std::string>{});
        EXPECT_TRUE(S_ISDIR(ModeOf(dir_ + "/sub")));
    }
}

// --- symbolic links ---------------------------------------------------------------

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it points to, made in order
    const char* target;                                      // the file finally written, below the test's folder
};

TEST_F(FileFaults, SaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const LinkCase cases[] = {
        {"a relative link into another folder", {{"vars.flv", "real/target.flv"}}, "real/target.flv"},
        {"an absolute link", {{"vars.flv", "@/real/target.flv"}}, "real/target.flv"},
        {"a link to a link", {{"real/hop.flv", "target.flv"}, {"vars.flv", "real/hop.flv"}}, "real/target.flv"},
        {"a link to a file not there yet", {{"vars.flv", "real/new.flv"}}, "real/new.flv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/real");
        Put(dir_ + "/real/target.flv", kOldLine);
        for (const auto& [link, to] : c.links) {
            const std::string pointed = to[0] == '@' ? dir_ + to.substr(1) : to;
            fs::create_symlink(pointed, dir_ + "/" + link);
        }
        const auto before = Listing(dir_ + "/real");

        ASSERT_EQ(
            document::SaveVariablesFile(Sample(), dir_ + "/vars.flv", document::TextEncoding::Windows1252).message(),
            "");
        EXPECT_EQ(Bytes(dir_ + "/" + c.target), kSampleLine);
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ + "/" + link)) << link;
            EXPECT_EQ(fs::read_symlink(dir_ + "/" + link).string(), to[0] == '@' ? dir_ + to.substr(1) : to);
        }
        auto after = before;
        const std::string written = fs::path(c.target).filename().string();
        if (std::find(after.begin(), after.end(), written) == after.end()) {
            after.push_back(written);
            std::sort(after.begin(), after.end());
        }
        EXPECT_EQ(Listing(dir_ + "/real"), after);
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"real", "vars.flv"}));

        VariableDocument doc;
        EXPECT_EQ(document::OpenVariablesFile(doc, dir_ + "/vars.flv", document::TextEncoding::Windows1252).message(),
                  "");
        EXPECT_EQ(doc, Sample());
    }
}

TEST_F(FileFaults, ASaveThroughOneHardLinkGivesThatNameTheNewFileAndTheOthersKeepTheOldOne) {
    const std::string file = dir_ + "/vars.flv";
    Put(file, kOldLine);
    fs::create_hard_link(file, dir_ + "/other.flv");
    ASSERT_EQ(document::SaveVariablesFile(Sample(), file, document::TextEncoding::Windows1252).message(), "");
    EXPECT_EQ(Bytes(file), kSampleLine);
    EXPECT_EQ(Bytes(dir_ + "/other.flv"), kOldLine);
    EXPECT_EQ(fs::hard_link_count(file), 1u);
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"other.flv", "vars.flv"}));
}

TEST_F(FileFaults, ASaveToTheNameOfAnOpenDescriptorReplacesTheFileItHolds) {
    // /dev/stdout of a command whose output goes to a file: the kernel's
    // link, whose reported size is short of a long path.
    const std::string file = Folder(std::string(200, 'd')) + "/" + std::string(200, 'f') + ".flv";
    Put(file, kOldLine);
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(document::SaveVariablesFile(Sample(), "/proc/self/fd/" + std::to_string(held),
                                          document::TextEncoding::Windows1252)
                  .message(),
              "");
    ::close(held);
    EXPECT_EQ(Bytes(file), kSampleLine);
    EXPECT_EQ(Listing(fs::path(file).parent_path().string()), std::vector<std::string>{fs::path(file).filename()});
}

// --- permission bits and owner --------------------------------------------------

TEST_F(FileFaults, SaveKeepsTheOldFilesBitsAndANewFileFollowsTheUmask) {
    const std::string file = dir_ + "/vars.flv";
    for (const mode_t bits : {0640, 0600, 0604, 0755, 0666}) {
        SCOPED_TRACE(bits);
        Put(file, kOldLine, bits);
        ASSERT_EQ(document::SaveVariablesFile(Sample(), file, document::TextEncoding::Windows1252).message(), "");
        EXPECT_EQ(ModeOf(file) & 07777, bits);
        EXPECT_TRUE(S_ISREG(ModeOf(file)));
    }
    for (const mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        fs::remove(file);
        const mode_t previous = ::umask(mask);
        const auto saved = document::SaveVariablesFile(Sample(), file, document::TextEncoding::Windows1252);
        ::umask(previous);
        ASSERT_EQ(saved.message(), "");
        EXPECT_EQ(ModeOf(file) & 07777, 0666 & ~mask);
    }
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"vars.flv"});
}

TEST_F(FileFaults, RootSavingAnotherUsersFileGivesItBackToItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can save a file owned by someone else";
    const std::string file = dir_ + "/vars.flv";
    Put(file, kOldLine, 0640);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(document::SaveVariablesFile(Sample(), file, document::TextEncoding::Windows1252).message(), "");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// --- devices and pipes, written in place ---------------------------------------------

// Whether a save of `file` left a hidden name of its own beside it.
bool NoTemporaryBeside(const std::string& file) {
    const fs::path path(file);
    for (const auto& name : Listing(path.parent_path().string())) {
        if (runtime::save_names::IsHiddenNameOf(name, path.filename().string())) return false;
    }
    return true;
}

TEST_F(FileFaults, DevicesAreWrittenInPlace) {
    struct DeviceCase {
        const char* path;
        const char* message;
    } cases[] = {
        {"/dev/full", "Erreur E/S 112"},
        {"/dev/null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (!S_ISCHR(ModeOf(c.path))) GTEST_SKIP() << c.path << " is not a device on this machine";
        EXPECT_EQ(document::SaveVariablesFile(Sample(), c.path, document::TextEncoding::Windows1252).message(),
                  c.message);
        EXPECT_EQ(document::SaveVariablesFile(Large(256 << 10), c.path, document::TextEncoding::Windows1252).message(),
                  c.message);
        EXPECT_TRUE(S_ISCHR(ModeOf(c.path)));
        EXPECT_TRUE(NoTemporaryBeside(c.path));
    }
}

TEST_F(FileFaults, APipeIsWrittenInPlaceAndOneNobodyReadsFailsAtOnce) {
    const std::string fifo = dir_ + "/pipe.flv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(document::SaveVariablesFile(Sample(), fifo, document::TextEncoding::Windows1252).message(),
              "Erreur E/S 21");

    // A reader is there before the save (the held descriptor) and reads all
    // the save writes, which is more than a pipe holds at once.
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    });
    const VariableDocument doc = Large(1 << 20);
    EXPECT_EQ(document::SaveVariablesFile(doc, fifo, document::TextEncoding::Windows1252).message(), "");
    reader.join();
    ::close(held);
    EXPECT_EQ(received, "v=" + std::string(1 << 20, 'x'));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"pipe.flv"});
}

// --- pipes read as pipes --------------------------------------------------------------

TEST_F(FileFaults, AFifoIsReadOnceItsWriterComesAndToItsEnd) {
    const std::string fifo = dir_ + "/late.flv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The writer comes after the read has begun, finds it waiting, and writes
    // in two parts.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "a=la", 4), 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(::write(fd, "te", 2), 2);
        ::close(fd);
    });
    VariableDocument doc = Sample();
    EXPECT_EQ(document::OpenVariablesFile(doc, fifo, document::TextEncoding::Windows1252).message(), "");
    writer.join();
    VariableDocument expected;
    expected.AddSimpleVariable("a", "late");
    EXPECT_EQ(doc, expected);
}

TEST_F(FileFaults, APipeIsReadUpToItsFirstCrWithoutWaitingForItsEnd) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string line = "v=" + std::string(1 << 20, 'x');  // more than a pipe holds at once
    std::atomic<bool> readDone{false};
    std::thread writer([&] {
        const std::string bytes = line + "\rnot read";
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
        // The writer keeps its end open until the read is over, or gives up.
        for (int i = 0; i < 1000 && !readDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(readDone) << "the read waited for the end of the pipe";
        ::close(fds[1]);
    });
    const auto read = runtime::ReadFirstLineFrom(fds[0]);
    readDone = true;
    writer.join();
    ASSERT_EQ(read.message(), "");
    EXPECT_EQ(read.value(), line);
    ::close(fds[0]);
}

TEST_F(FileFaults, APipeWhoseReaderLeavesFailsWith109AndTheProgramGoesOn) {
    const std::string fifo = dir_ + "/pipe.flv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The only reader takes a few bytes of a text larger than the pipe and
    // goes; SIGPIPE keeps its default action, which would end this test.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread leaving([&] {
        pollfd p{reader, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        char some[16];
        EXPECT_GT(::read(reader, some, sizeof some), 0);
        ::close(reader);
    });
    EXPECT_EQ(document::SaveVariablesFile(Large(4 << 20), fifo, document::TextEncoding::Windows1252).message(),
              "Erreur E/S 109");
    leaving.join();
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"pipe.flv"});
}

// --- saves killed at any moment -----------------------------------------------------------

TEST_F(FileFaults, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileAndNothingElse) {
    const std::string file = dir_ + "/vars.flv";
    // Two large documents saved in turn over each other, each by a process
    // of its own.
    const size_t size = 8u << 20;
    const std::vector<std::string> saves[] = {{file, "v", "x", std::to_string(size)},
                                              {file, "w", "y", std::to_string(size)}};
    const std::string texts[] = {"v=" + std::string(size, 'x'), "w=" + std::string(size, 'y')};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunSave(saves[0]).out, "save: \n");
    const auto saveTime = std::chrono::steady_clock::now() - start;

    std::mt19937 random(14);
    int interrupted = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::string before = Bytes(file);
        const int next = before == texts[0] ? 1 : 0;
        const pid_t pid = StartSave(saves[next]);
        ASSERT_GE(pid, 0);
        // Anywhere from the start of the save to a little after its end.
        std::uniform_int_distribution<long long> moment(0, saveTime.count() * 3 / 2);
        std::this_thread::sleep_for(std::chrono::steady_clock::duration(moment(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            ++interrupted;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // No system call links a file over an existing name: a save killed
        // in the two calls between its link and its rename leaves the whole
        // new text under the file's hidden name, which the next save of the
        // file removes. Nothing else may stay.
        std::vector<std::string> names = Listing(dir_);
        if (names.size() == 2 && runtime::save_names::IsHiddenNameOf(names[0], "vars.flv")) {
            const std::string hidden = Bytes(dir_ + "/" + names[0]);
            EXPECT_TRUE(hidden == texts[0] || hidden == texts[1]) << names[0] << " holds " << hidden.size() << " bytes";
            names.erase(names.begin());
        }
        EXPECT_EQ(names, std::vector<std::string>{"vars.flv"});
        const std::string after = Bytes(file);
        EXPECT_TRUE(after == texts[0] || after == texts[1]) << "the file holds " << after.size() << " bytes";
        if (WIFEXITED(status)) {
            EXPECT_EQ(after, texts[next]);
        }
    }
    EXPECT_GT(interrupted, 0) << "no save was killed before its end";
    ASSERT_EQ(RunSave(saves[0]).out, "save: \n");
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"vars.flv"});
}

TEST_F(FileFaults, ASaveKilledAtItsRenameLeavesItsNewFileWhichTheNextSaveRemoves) {
    // The save that is killed records its hidden name on the old file where
    // the file system keeps extended attributes; on one that does not
    // (ramfs), the next save looks through the folder instead. The old file
    // has a second name, which keeps its text and no record.
    InChild([&] {
        EnterPrivateMounts();
        for (const bool attributes : {true, false}) {
            SCOPED_TRACE(attributes ? "extended attributes" : "no extended attributes");
            const std::string folder = Folder(attributes ? "kept" : "ramfs");
            if (!attributes && ::mount("none", folder.c_str(), "ramfs", MS_NOSUID | MS_NODEV, nullptr) != 0) {
                SkipChild("cannot mount a ramfs (" + Why("mount") + ")");
            }
            const std::string file = folder + "/vars.flv";
            Put(file, kOldLine, 0640);
            fs::create_hard_link(file, folder + "/other.flv");
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl(ONDRELLE_SAVE_TEXT_FILE, ONDRELLE_SAVE_TEXT_FILE, "--killed-at-rename", file.c_str(), "a=1",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotKillAtRename) {
                SkipChild("no seccomp filter to kill a save at its rename on this machine");
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
            std::vector<std::string> names = Listing(folder);
            ASSERT_EQ(names.size(), 3u);
            EXPECT_TRUE(runtime::save_names::IsHiddenNameOf(names[0], "vars.flv")) << names[0];
            EXPECT_EQ(Bytes(folder + "/" + names[0]), "a=1");
            EXPECT_EQ(ModeOf(folder + "/" + names[0]) & 07777, 0640u);
            EXPECT_EQ(Bytes(file), kOldLine);

            EXPECT_EQ(runtime::WriteTextFile(file, "b=2").message(), "");
            EXPECT_EQ(Listing(folder), (std::vector<std::string>{"other.flv", "vars.flv"}));
            EXPECT_EQ(Bytes(file), "b=2");
            EXPECT_EQ(Bytes(folder + "/other.flv"), kOldLine);
            char record[256];
            EXPECT_LT(::getxattr((folder + "/other.flv").c_str(), "user.ondrelle.hidden-name", record, sizeof record),
                      0);
        }
    });
}

TEST_F(FileFaults, ASaveWithoutProcReplacesTheFileAllTheSame) {
    // Unnamed files are linked through /proc; without it, another way is
    // taken, and the result is the same.
    const std::string file = dir_ + "/vars.flv";
    Put(file, kOldLine, 0640);
    InChild([&] {
        EnterPrivateMounts();
        MountTmpfs("/proc", "size=16k");
        EXPECT_EQ(document::SaveVariablesFile(Sample(), file, document::TextEncoding::Windows1252).message(), "");
        EXPECT_EQ(
            document::SaveVariablesFile(Sample(), dir_ + "/new.flv", document::TextEncoding::Windows1252).message(),
            "");
    });
    if (IsSkipped()) return;
    EXPECT_EQ(Bytes(file), kSampleLine);
    EXPECT_EQ(ModeOf(file) & 07777, 0640u);
    EXPECT_EQ(Bytes(dir_ + "/new.flv"), kSampleLine);
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"new.flv", "vars.flv"}));
}

// --- out of memory -----------------------------------------------------------------------------

TEST_F(FileFaults, AnOpenBeyondTheMemoryFailsWithItsMessageAndASaveNeedsNoMemoryForTheText) {
    const std::string big = dir_ + "/big.flv";
    std::string pairs;
    for (int i = 0; i < (8 << 20); ++i) pairs += "a=b&";
    Put(big, pairs);
    pairs = std::string();
    const std::string file = dir_ + "/vars.flv";
    Put(file, kOldLine);
    // A process of its own, with at most 48 MiB of address space beyond its
    // document of 64 MiB: the open needs more and fails, leaving its document
    // as it was; the text goes to the file as it is made, never whole, so
    // that the save of a document larger than the memory left succeeds.
    const std::string limit = std::to_string(48 << 20);
    const size_t large = 64 << 20;
    const SaveRun beyond = RunSave({"--memory-beyond", limit, "--open", big, file, "v", "x", std::to_string(large)});
    if (beyond.exitCode == 77) GTEST_SKIP() << "the address space cannot be limited here (or under AddressSanitizer)";
    EXPECT_EQ(beyond.out, "open: Mémoire insuffisante\nkept\nsave: \n");
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), large + 2);
    // Within the limit, both work.
    Put(file, kOldLine);
    EXPECT_EQ(RunSave({"--memory-beyond", limit, "--open", file, file, "n", "3", "1"}).out,
              "open: \nchanged\nsave: \n");
    EXPECT_EQ(Bytes(file), "n=3");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"big.flv", "vars.flv"}));
}

}  // namespace
