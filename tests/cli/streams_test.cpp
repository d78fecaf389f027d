// Standard input, output and error: "-" reads standard input as a pipe (and
// a FIFO is read as one), messages are written whole, and an output that
// cannot be written is a failure, silent when its reader has gone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli_runner.h"

namespace {

using namespace std::string_literals;
using cli::testing::DataFile;
using cli::testing::ReadFile;
using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::RunOptions;
using cli::testing::TempFolder;
using cli::testing::WriteFile;

TEST(StandardInput, IsReadByDumpAndCheckUpToTheFirstCr) {
    const auto dumped = RunCli({"dump", "-"}, "fruitsmax=1&fruits1=pomme&n=3\r\nz=9");
    EXPECT_EQ(dumped.exitCode, 0) << dumped;
    EXPECT_EQ(dumped.out, R"({"collections":[{"name":"fruits","lastIndex":0,"values":["pomme"]}],)"
                          R"("simpleNames":["n"],"simpleValues":["3"]})"
                          "\n");
    const auto checked = RunCli({"check", "-"}, ReadFile(DataFile("typical.flv")) + "\r\nsecond line");
    EXPECT_EQ(checked.exitCode, 0) << checked;
    EXPECT_EQ(checked.out, "identique (70 octets)\n");
    const auto empty = RunCli({"check", "-"});
    EXPECT_EQ(empty.out, "identique (0 octet)\n") << empty;
}

TEST(Fifo, IsWaitedForUntilItsWriterComes) {
    TempFolder folder;
    const std::string fifo = (folder / "late.flv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The writer opens the FIFO once the command waits on it, then takes
    // its time before writing.
    std::thread writer([&] {
        int fd = -1;
        for (int i = 0; i < 1000 && fd < 0; ++i) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(fd, 0) << "the command never opened the FIFO";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(::write(fd, "a=late", 6), 6);
        ::close(fd);
    });
    const auto run = RunCli({"dump", fifo});
    writer.join();
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.out, R"({"collections":[],"simpleNames":["a"],"simpleValues":["late"]})"
                       "\n");
}

// A pipe left in non-blocking mode is waited for like any other.
TEST(NonBlockingPipes, AreReadAndWrittenWhole) {
    TempFolder folder;
    std::string values;
    for (int i = 0; i < 200000; ++i) values += i == 0 ? "\"valeur\"" : ",\"valeur\"";
    const std::string json = R"({"simpleNames": ["a"], "simpleValues": [)" + values + "]}";
    RunOptions nonBlocking;
    nonBlocking.nonBlocking = true;
    const auto built = RunCli({"build", "-", (folder / "out.flv").string()}, json, nonBlocking);
    EXPECT_EQ(built.exitCode, 0) << built;
    EXPECT_EQ(ReadFile(folder / "out.flv"), "a=valeur");

    std::string line;
    for (int i = 0; i < 200000; ++i) line += "nom" + std::to_string(i) + "=valeur&";
    line.pop_back();
    WriteFile(folder / "big.flv", line);
    const auto dumped = RunCli({"dump", (folder / "big.flv").string()}, {}, nonBlocking);
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    EXPECT_GT(dumped.out.size(), line.size());
}

// Standard input left non-blocking by the parent, whose writer comes late:
// the command waits for the text instead of failing at the first empty read.
TEST(NonBlockingPipes, WhoseWriterComesLateAreWaitedFor) {
    TempFolder folder;
    RunOptions late;
    late.nonBlocking = true;
    late.inputDelayMs = 300;
    const auto dumped = RunCli({"dump", "-"}, "a=late", late);
    EXPECT_EQ(dumped.exitCode, 0) << dumped;
    EXPECT_EQ(dumped.out, R"({"collections":[],"simpleNames":["a"],"simpleValues":["late"]})"
                          "\n");
    const auto checked = RunCli({"check", "-"}, "a=late", late);
    EXPECT_EQ(checked.out, "identique (6 octets)\n") << checked;
    const auto linted = RunCli({"lint", "-"}, "a=late", late);
    EXPECT_EQ(linted.exitCode, 0) << linted;
    const auto converted = RunCli({"convert", "--utf8", "-", (folder / "out.flv").string()}, "t=%E0", late);
    EXPECT_EQ(converted.exitCode, 0) << converted;
    EXPECT_EQ(ReadFile(folder / "out.flv"), "t=%C3%A0");
}

// /dev/stdout names the pipe through /proc, whose link is no path: the pipe
// is written in place, as any pipe named directly.
TEST(StandardOutput, NamedAsAFileThatIsAPipeIsWrittenInPlace) {
    TempFolder folder;
    WriteFile(folder / "in.json", R"({"simpleNames": ["a"], "simpleValues": ["b"]})");
    const auto built = RunCli({"build", (folder / "in.json").string(), "/dev/stdout"});
    EXPECT_EQ(built.exitCode, 0) << built;
    EXPECT_EQ(built.out, "a=b");
}

TEST(Messages, AreWrittenWholeWithTheirNulBytes) {
    TempFolder folder;
    WriteFile(folder / "nul.flv", "cmax=0\0z&a=1"s);
    const auto run = RunCli({"dump", (folder / "nul.flv").string()});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "'0\0z' n'est pas une valeur entière correcte\n"s);
}

struct OutputRow {
    std::string name;
    std::vector<std::string> args;
};
void PrintTo(const OutputRow& row, std::ostream* os) { *os << row.name; }

std::vector<OutputRow> Outputs() {
    return {{"dump", {"dump", DataFile("typical.flv").string()}},
            {"check", {"check", DataFile("typical.flv").string()}},
            {"help", {"--help"}},
            {"version", {"--version"}}};
}

class Output : public ::testing::TestWithParam<OutputRow> {};

TEST_P(Output, WhoseReaderHasGoneEndsTheCommandWithoutAMessage) {
    RunOptions closed;
    closed.outputClosed = true;
    const auto run = RunCli(GetParam().args, {}, closed);
    EXPECT_EQ(run.exitCode, 1) << run;  // not ended by SIGPIPE
    EXPECT_EQ(run.err, "");
}

TEST_P(Output, OnAFullDiskIsError112) {
    RunOptions full;
    full.outputFile = "/dev/full";
    const auto run = RunCli(GetParam().args, {}, full);
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "Erreur E/S 112\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, Output, ::testing::ValuesIn(Outputs()), RowName<OutputRow>);

}  // namespace
