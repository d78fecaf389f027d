/*
 * Exercises the reading, writing and ahead-of-time saving of text files on real files, and checks
 * the bytes, the failure messages and what stays behind afterwards. The fixture gives a test its
 * own temporary directory, so a count of the entries there shows a leftover temporary file. Leaks
 * of descriptors are found by listing /proc/self/fd before and after the saves, once the replaced
 * files are closed. A save begun ahead is followed through its unnamed file, which the helpers
 * find in that same listing. Two tests fork and start a helper program, to look at a save from a
 * process of its own.
 */
#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TextFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        // The path is copied into dir_ before the array goes out of scope.
        char pattern[] = "/tmp/ondrelle-textfile-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // A file that cannot be opened reads as an empty string, so a comparison with "" does not show
    // by itself that the file exists.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement: the bytes are in the file
        // when Put returns. An old file of that name is truncated first.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Counts what stands directly in the directory; a folder counts as one, whatever it holds.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(TextFile, FirstLineStopsAtCrOrEofByteAndKeepsLf) {
    // The literal with \x1A is cut in two because a hex escape takes in the hex digits that follow
    // it, and the "b" of "b=2" is one. The NUL case gives its length, 3, since the literal alone
    // would end at the NUL.
    struct Case {
        std::string bytes, line;
    } cases[] = {
        {"", ""},
        {"a=1", "a=1"},
        {"a=1\r\nb=2", "a=1"},
        {"a=1\nb=2\n", "a=1\nb=2\n"},
        {"a=1\x1A"
         "b=2",
         "a=1"},
        {"a\x1A\rb", "a"},
        {"a\rb\x1A", "a"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        Put(Path("f.flv"), c.bytes);
        const auto r = runtime::ReadFirstLine(Path("f.flv"));
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.value(), c.line);
    }
}

TEST_F(TextFile, LongLineHasNoLimit) {
    const std::string big(9u << 20, 'x');  // larger than one read chunk
    // The CR stands at offset 9437184, so the search has to go on past the first chunk, and "tail"
    // must not come back.
    Put(Path("big.flv"), big + "\rtail");
    const auto r = runtime::ReadFirstLine(Path("big.flv"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), big);
}

TEST_F(TextFile, ReadInPartsGivesTheLineReadFirstLineGives) {
    // Large files, read by several threads: the first CR or 0x1A in any
    // part, at a part's bounds, or none; and the small files as above.
    const size_t size = 40u << 20;
    std::vector<std::pair<std::string, std::string>> files;
    files.push_back({"none", std::string(size, 'a')});
    // With a size of 41943040 these are the first byte, the two sides of offset 5242880, a place
    // just past the middle, and the last byte.
    for (const size_t at : {size_t{0}, size / 8 - 1, size / 8, size / 2 + 3, size - 1}) {
        for (const char end : {'\r', '\x1A'}) {
            std::string bytes(size, 'b');
            bytes[at] = end;
            bytes[size - 2] = '\r';  // a later end never wins
            files.push_back({std::to_string(at) + (end == '\r' ? "cr" : "eof"), bytes});
        }
    }
    files.push_back({"small", "a=1\r\nb"});
    files.push_back({"empty", ""});
    for (const auto& [name, bytes] : files) {
        Put(Path("f.flv"), bytes);
        // The expected line is what ReadFirstLine finds, not what `at` says: for at = size - 1,
        // the CR at size - 2 comes first and the line is 41943038 bytes long.
        const auto expected = runtime::ReadFirstLine(Path("f.flv"));
        const auto got = runtime::ReadFirstLineBytes(Path("f.flv"));
        ASSERT_TRUE(got.ok()) << name << ": " << got.message();
        EXPECT_EQ(got.value().size, expected.value().size()) << name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, up to
        // 40 MiB each.
        EXPECT_TRUE(std::string_view(got.value().data, got.value().size) == expected.value()) << name;
    }
    EXPECT_EQ(runtime::ReadFirstLineBytes(Path("absent.flv")).message(), "Fichier introuvable");
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(runtime::ReadFirstLineBytes(Path("folder")).message(), "Accès au fichier refusé");
}

TEST_F(TextFile, ReadFailuresCarryTheirMessage) {
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(runtime::ReadFirstLine(Path("absent.flv")).message(), "Fichier introuvable");
    // A missing folder has its own message, although open gives ENOENT here just as for a missing
    // file in a folder that exists.
    EXPECT_EQ(runtime::ReadFirstLine(Path("nowhere/absent.flv")).message(), "Nom de fichier incorrect");
    EXPECT_EQ(runtime::ReadFirstLine(Path("folder")).message(), "Accès au fichier refusé");
    EXPECT_EQ(runtime::ReadFirstLine("").message(), "Nom de fichier incorrect");
}

TEST_F(TextFile, WriteReplacesTheWholeFileWithNoTerminator) {
    Put(Path("f.flv"), "an older and longer content");
    ASSERT_TRUE(runtime::WriteTextFile(Path("f.flv"), "a=1").ok());
    EXPECT_EQ(Bytes(Path("f.flv")), "a=1");
    ASSERT_TRUE(runtime::WriteTextFile(Path("f.flv"), "").ok());
    EXPECT_EQ(Bytes(Path("f.flv")), "");
    EXPECT_EQ(Entries(), 1u);  // no temporary left behind
}

// The descriptors this process has open, once the saves of this test and of
// every earlier one have closed those of the files they replaced.
size_t OpenDescriptors() {
    runtime::WaitForReplacedFilesClosed();
    // The listing includes the descriptor the iterator itself has open, one in each count, so a
    // count has a meaning only when compared with another.
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(TextFile, ReplacedFileIsReleasedWithItsLockAndItsReadersKeepItsBytes) {
    const std::string file = Path("f.flv");
    Put(file, "the old content");
    // Plays a program that had the file open before the saves. It stays open to the end of the
    // test and is part of `before`.
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const size_t before = OpenDescriptors();

    SCOPED_TRACE("a save that fails keeps the old file and gives its lock back at once");
    // The writer hands over some text before it fails, so the save has something to throw away.
    EXPECT_FALSE(runtime::WriteTextFileFrom(file, [](const runtime::TextSink& sink) {
                     sink("half");
                     return runtime::Status::Fail("stopped");
                 }).ok());
    EXPECT_EQ(Bytes(file), "the old content");
    EXPECT_EQ(OpenDescriptors(), before);
    // flock conflicts between two opens of a file even within one process, so this would fail if
    // the save still held its lock. The lock is given back right after, or the next save would
    // find the file locked.
    EXPECT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
    ::flock(reader, LOCK_UN);

    SCOPED_TRACE("a save that succeeds");
    ASSERT_TRUE(runtime::WriteTextFile(file, "a=1").ok());
    EXPECT_EQ(Bytes(file), "a=1");
    EXPECT_EQ(Entries(), 1u);
    // The replaced file is not touched: who still has it open reads it whole.
    char old[32] = {};
    // The old text is 15 bytes long. The buffer starts as zeros, so what is read ends with a NUL
    // and can be compared as a string below.
    EXPECT_EQ(::pread(reader, old, sizeof old, 0), 15);
    EXPECT_EQ(std::string_view(old), "the old content");
    // Its lock went with its name: the next save does not see it.
    ASSERT_TRUE(runtime::WriteTextFile(file, "a=2").ok());
    EXPECT_EQ(Bytes(file), "a=2");
    // The descriptors the saves held on the replaced files are closed.
    EXPECT_EQ(OpenDescriptors(), before);
    ::close(reader);
}

TEST_F(TextFile, ProcessEndingRightAfterASaveLeavesTheNewFile) {
    const std::string file = Path("f.flv");
    Put(file, "the old content");
    // A program of its own, which saves and returns from main: this test's
    // process has threads a forked copy would not have.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does nothing but exec. If that fails, _exit ends it without running the cleanup of
    // the test program it was copied from, and 127 makes the status check below fail.
    if (child == 0) {
        ::execl(ONDRELLE_SAVE_TEXT_FILE, ONDRELLE_SAVE_TEXT_FILE, file.c_str(), "a=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Bytes(file), "a=1");
    EXPECT_EQ(Entries(), 1u);
}

// --- saves begun ahead ---------------------------------------------------------

constexpr size_t kMiB = size_t{1} << 20;

// The processors this process may run on: a save is begun ahead on two or
// more only.
size_t Processors() {
    // Reads the affinity mask, not the number of processors in the machine. If the call fails the
    // answer is 1, and the tests of saves begun ahead are skipped.
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set)) : 1;
}

// The descriptors this process holds on unnamed files made in `dir`.
std::vector<int> UnnamedFilesIn(const fs::path& dir) {
    std::vector<int> fds;
    // Linux shows a file opened without a name as its directory, "/#", its inode number and "
    // (deleted)", for example "/tmp/x/#1234 (deleted)".
    const std::string prefix = dir.string() + "/#";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string to = fs::read_symlink(entry.path(), ec).string();
        // Another thread may close a descriptor between the listing and the reading of its link.
        // The error then leaves that entry out.
        if (!ec && to.starts_with(prefix) && to.ends_with(" (deleted)"))
            fds.push_back(std::stoi(entry.path().filename()));
    }
    return fds;
}

off_t SizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Waits until the save begun ahead has made its one unnamed file in `dir`
// and reserved `room` bytes in it; its descriptor, or -1.
int ReservedIn(const fs::path& dir, off_t room) {
    // 3000 waits of 10 ms give the other thread about 30 seconds. The size has to match too, so a
    // file that is made but not yet reserved is not taken for ready.
    for (int wait = 0; wait < 3000; ++wait) {
        const std::vector<int> fds = UnnamedFilesIn(dir);
        if (fds.size() == 1 && SizeOf(fds[0]) == room) return fds[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// A text in pieces of random sizes, as a writer hands them.
std::vector<std::string> Pieces(const std::string& text, std::mt19937& random) {
    std::vector<std::string> pieces;
    std::uniform_int_distribution<size_t> size(0, 3 * kMiB);
    for (size_t at = 0; at < text.size();) {
        // A draw of 0 gives an empty piece and the loop goes on. The last piece is cut to what is
        // left: a text of 1 MiB + 3 with a first draw of 2 MiB is a single piece. An empty text
        // gives no piece.
        const size_t n = std::min(size(random), text.size() - at);
        pieces.push_back(text.substr(at, n));
        at += n;
    }
    return pieces;
}

TEST_F(TextFile, ASaveBegunAheadWritesOverItsRoomAndTheFileIsExactlyTheText) {
    if (Processors() < 2) GTEST_SKIP() << "one processor: no save is begun ahead";
    struct Case {
        const char* name;
        size_t oldBytes;  // 0: no old file
        bool oldFile;
        size_t hint;
        size_t textBytes;
    } cases[] = {
        {"a new file, a text shorter than its room", 0, false, 16 * kMiB, kMiB + 3},
        {"a new file, a text longer than its room", 0, false, 8 * kMiB, 11 * kMiB + 1},
        {"a new file, an empty text", 0, false, 8 * kMiB, 0},
        {"an old file, whose size is the room", 12 * kMiB + 7, true, 8 * kMiB, 5},
        {"an old file, a text just its size", 9 * kMiB, true, 64 * kMiB, 9 * kMiB},
        {"an empty old file, the hint is the room", 0, true, 10 * kMiB, 2 * kMiB},
    };
    // A fixed seed, so that a failing case can be run again with the same text and pieces.
    std::mt19937 random(2027);
    const std::string file = Path("f.flv"), reference = Path("reference.flv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::remove(reference);
        if (c.oldFile) {
            Put(file, std::string(c.oldBytes, 'o'));
            Put(reference, std::string(c.oldBytes, 'o'));
            // Both files get mode 0640, so the comparison of permissions below covers a mode set
            // on the old file.
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            fs::permissions(reference, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        std::string text(c.textBytes, '\0');
        for (char& byte : text) byte = static_cast<char>('a' + random() % 26);
        const std::vector<std::string> pieces = Pieces(text, random);
        const auto writer = [&](const runtime::TextSink& sink) {
            for (const std::string& piece : pieces) sink(piece);
            return runtime::Status{};
        };
        // The size of the old file goes before the hint: 12 MiB + 7 with a hint of 8 MiB reserves
        // 12 MiB + 7. The hint counts when the old file is empty or absent.
        const size_t room = c.oldBytes ? c.oldBytes : c.hint;
        {
            const runtime::SaveAhead ahead(file, c.hint);
            // Without this wait the save could start before the unnamed file exists, and the check
            // inside the writer would depend on timing.
            const int reserved = ReservedIn(dir_, static_cast<off_t>(room));
            ASSERT_GE(reserved, 0) << "no unnamed file of " << room << " bytes";
            // The check runs inside the writer, while the save is under way: the same single
            // descriptor shows that the reserved file is the one being written.
            ASSERT_TRUE(runtime::WriteTextFileFrom(file, [&](const runtime::TextSink& sink) {
                            // The save took the file made ahead, and made none of its own.
                            EXPECT_EQ(UnnamedFilesIn(dir_), std::vector<int>{reserved});
                            return writer(sink);
                        }).ok());
            EXPECT_EQ(UnnamedFilesIn(dir_), std::vector<int>{});
        }
        // The same save without one begun ahead: the same file.
        ASSERT_TRUE(runtime::WriteTextFileFrom(reference, writer).ok());
        // Room that the text does not fill must be cut off: 5 bytes written over 12 MiB + 7 leave
        // a file of 5 bytes.
        EXPECT_EQ(fs::file_size(file), text.size());
        EXPECT_TRUE(Bytes(file) == text);
        EXPECT_EQ(fs::status(file).permissions(), fs::status(reference).permissions());
        EXPECT_EQ(Entries(), 2u);
    }
}

TEST_F(TextFile, ASaveBegunAheadLocksNothingAndWhatFailsOrIsNotTakenLeavesNothing) {
    if (Processors() < 2) GTEST_SKIP() << "one processor: no save is begun ahead";
    const std::string file = Path("f.flv");
    const std::string old = "the old content";
    Put(file, old);
    const size_t descriptors = OpenDescriptors();
    fs::create_directory(dir_ / "folder");
    {
        SCOPED_TRACE("a writer that fails halfway");
        {
            const runtime::SaveAhead ahead(file, 16 * kMiB);
            // The old file is not empty, so the room is its 15 bytes and not the 16 MiB of the
            // hint. The 9 MiB written next run far past it.
            ASSERT_GE(ReservedIn(dir_, static_cast<off_t>(old.size())), 0);
            EXPECT_EQ(runtime::WriteTextFileFrom(file,
                                                 [](const runtime::TextSink& sink) {
                                                     sink(std::string(9 * kMiB, 'x'));
                                                     return runtime::Status::Fail("stopped");
                                                 })
                          .message(),
                      "stopped");
            EXPECT_EQ(UnnamedFilesIn(dir_), std::vector<int>{});
        }
        EXPECT_EQ(Bytes(file), old);
    }
    {
        SCOPED_TRACE("never taken, or taken by the save of another name");
        {
            const runtime::SaveAhead ahead(file, 16 * kMiB);
            ASSERT_GE(ReservedIn(dir_, static_cast<off_t>(old.size())), 0);
            EXPECT_TRUE(runtime::WriteTextFile(Path("other.flv"), "a=1").ok());
            // The save of the other name leaves the reserved file alone. It goes when `ahead` is
            // destroyed at the end of the block.
            EXPECT_EQ(UnnamedFilesIn(dir_).size(), 1u);
        }
        EXPECT_EQ(UnnamedFilesIn(dir_), std::vector<int>{});
        EXPECT_EQ(Bytes(file), old);
        EXPECT_EQ(Bytes(Path("other.flv")), "a=1");
        fs::remove(Path("other.flv"));
    }
    {
        SCOPED_TRACE("names that lead to no file fail as they would");
        for (const auto& [name, message] :
             {std::pair<std::string, std::string>{"nowhere/f.flv", "Nom de fichier incorrect"},
              {"folder", "Accès au fichier refusé"}}) {
            // No wait for a reservation here, since these names lead to no file to replace. The
            // save must give the message it gives without a SaveAhead.
            const runtime::SaveAhead ahead(Path(name), 16 * kMiB);
            EXPECT_EQ(runtime::WriteTextFile(Path(name), "a=1").message(), message);
        }
        EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    }
    {
        SCOPED_TRACE("another instance reads the file while the save is begun, then writes it");
        const int other = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        {
            const runtime::SaveAhead ahead(file, 16 * kMiB);
            ASSERT_GE(ReservedIn(dir_, static_cast<off_t>(old.size())), 0);
            // The save begun ahead holds no lock on the file.
            EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
            // The lock just taken through `other` is still held, so the save is refused. 32 is the
            // code WindowsErrorCode gives for EWOULDBLOCK.
            EXPECT_EQ(runtime::WriteTextFile(file, "a=1").message(), "Erreur E/S 32");
            EXPECT_EQ(UnnamedFilesIn(dir_), std::vector<int>{});
        }
        EXPECT_EQ(Bytes(file), old);
        ::close(other);
    }
    EXPECT_EQ(Entries(), 2u);  // the file and the folder
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(TextFile, OnOneProcessorNoSaveIsBegunAhead) {
    // A program of its own, on one processor: no thread but its own once the
    // save is begun ahead, and the save as any other.
    const std::string file = Path("f.flv");
    Put(file, "the old content");
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (::sched_getaffinity(0, sizeof mine, &mine) != 0) ::_exit(126);
        // Keeps the first processor this process may use, since another could be refused. The mask
        // lasts through the exec, so the helper starts on one processor.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(126);
        ::dup2(err[1], STDERR_FILENO);
        ::execl(ONDRELLE_SAVE_TEXT_FILE, ONDRELLE_SAVE_TEXT_FILE, "--ahead", "67108864", file.c_str(), "a=1",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    std::string said;
    char buffer[256];
    // The read ends once no write end is open: the parent has just closed its own, the exec closes
    // the child's original, and the copy on stderr goes when the helper ends. Reading before
    // waitpid also keeps a full pipe from blocking the helper.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "threads 1\n");
    EXPECT_EQ(Bytes(file), "a=1");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(TextFile, WriteFailuresLeaveNothingBehind) {
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(runtime::WriteTextFile(Path("nowhere/f.flv"), "a=1").message(), "Nom de fichier incorrect");
    EXPECT_EQ(runtime::WriteTextFile(Path("folder"), "a=1").message(), "Accès au fichier refusé");
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(TextFile, DeviceIsWrittenInPlace) {
    // A write to /dev/full fails with ENOSPC, which maps to 112.
    EXPECT_EQ(runtime::WriteTextFile("/dev/full", "a=1").message(), "Erreur E/S 112");
    EXPECT_TRUE(runtime::WriteTextFile("/dev/null", "a=1").ok());
}

TEST(WindowsErrorCode, MapsAsAWindowsUserWouldSeeIt) {
    const std::pair<int, int> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},       {ENFILE, 4},   {EACCES, 5},
        {EPERM, 5},  {EISDIR, 5},  {EROFS, 19},       {EWOULDBLOCK, 32}, {ENOSPC, 112}, {EPIPE, 109},
    };
    for (const auto& [err, code] : cases) EXPECT_EQ(runtime::WindowsErrorCode(err), code) << err;
}

}  // namespace
