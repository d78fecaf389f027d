#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TextFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrelle-textfile-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(TextFile, FirstLineStopsAtCrOrEofByteAndKeepsLf) {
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
        const auto expected = runtime::ReadFirstLine(Path("f.flv"));
        const auto got = runtime::ReadFirstLineBytes(Path("f.flv"));
        ASSERT_TRUE(got.ok()) << name << ": " << got.message();
        EXPECT_EQ(got.value().size, expected.value().size()) << name;
        EXPECT_TRUE(std::string_view(got.value().data, got.value().size) == expected.value()) << name;
    }
    EXPECT_EQ(runtime::ReadFirstLineBytes(Path("absent.flv")).message(), "Fichier introuvable");
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(runtime::ReadFirstLineBytes(Path("folder")).message(), "Accès au fichier refusé");
}

TEST_F(TextFile, ReadFailuresCarryTheirMessage) {
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(runtime::ReadFirstLine(Path("absent.flv")).message(), "Fichier introuvable");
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
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(TextFile, ReplacedFileIsReleasedWithItsLockAndItsReadersKeepItsBytes) {
    const std::string file = Path("f.flv");
    Put(file, "the old content");
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const size_t before = OpenDescriptors();

    SCOPED_TRACE("a save that fails keeps the old file and gives its lock back at once");
    EXPECT_FALSE(runtime::WriteTextFileFrom(file, [](const runtime::TextSink& sink) {
                     sink("half");
                     return runtime::Status::Fail("stopped");
                 }).ok());
    EXPECT_EQ(Bytes(file), "the old content");
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
    ::flock(reader, LOCK_UN);

    SCOPED_TRACE("a save that succeeds");
    ASSERT_TRUE(runtime::WriteTextFile(file, "a=1").ok());
    EXPECT_EQ(Bytes(file), "a=1");
    EXPECT_EQ(Entries(), 1u);
    // The replaced file is not touched: who still has it open reads it whole.
    char old[32] = {};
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

TEST_F(TextFile, WriteFailuresLeaveNothingBehind) {
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(runtime::WriteTextFile(Path("nowhere/f.flv"), "a=1").message(), "Nom de fichier incorrect");
    EXPECT_EQ(runtime::WriteTextFile(Path("folder"), "a=1").message(), "Accès au fichier refusé");
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(TextFile, DeviceIsWrittenInPlace) {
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
