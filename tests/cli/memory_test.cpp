// Out of memory: under a limit on its address space the command stops with
// the editor's message and exit code 1, and writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"

namespace {

using cli::testing::ReadFile;
using cli::testing::RowName;
using cli::testing::RunCli;
using cli::testing::RunOptions;
using cli::testing::TempFolder;
using cli::testing::WriteFile;

// Far more than the program needs for a small document, far less than a
// document of 8 million variables needs beside its 32 MB of text.
constexpr size_t kLimit = size_t{48} << 20;
constexpr size_t kPairs = size_t{8} << 20;

std::string ManyPairs(size_t n) {
    std::string text;
    text.reserve(4 * n);
    for (size_t i = 0; i < n; ++i) text += "a=b&";
    return text;
}

std::string ManyValuesJson(size_t n) {
    std::string json = R"({"simpleValues": [)";
    json.reserve(4 * n + 32);
    for (size_t i = 0; i < n; ++i) json += i == 0 ? R"("a")" : R"(,"a")";
    return json + "]}";
}

struct MemoryRow {
    std::string name;
    std::string command;
    size_t pairs;      // of the input
    bool device;       // the input is /dev/zero, which never ends
    bool outOfMemory;  // expected
};
void PrintTo(const MemoryRow& row, std::ostream* os) { *os << row.name; }

class OutOfMemory : public ::testing::TestWithParam<MemoryRow> {};

TEST_P(OutOfMemory, IsTheEditorsMessageAndLeavesTheOutputAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps far more address space than the limit";
#endif
    const MemoryRow& row = GetParam();
    TempFolder folder;
    const std::string before = "ancien=contenu";
    WriteFile(folder / "out.flv", before);
    std::vector<std::string> args{row.command};
    if (row.device) {
        args.push_back("/dev/zero");
    } else if (row.command == "build") {
        WriteFile(folder / "in.json", ManyValuesJson(row.pairs));
        args.push_back((folder / "in.json").string());
        args.push_back((folder / "out.flv").string());
    } else {
        WriteFile(folder / "in.flv", ManyPairs(row.pairs));
        args.push_back((folder / "in.flv").string());
    }
    RunOptions limited;
    limited.addressSpace = kLimit;
    const auto run = RunCli(args, {}, limited);
    if (row.outOfMemory) {
        EXPECT_EQ(run.exitCode, 1) << run;
        EXPECT_EQ(run.err, "Mémoire insuffisante\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(folder / "out.flv"), before);
    } else {
        // The limit itself leaves room for the command.
        EXPECT_EQ(run.exitCode, row.command == "check" ? 1 : 0) << run;  // the trailing "&" does not read back
        EXPECT_NE(run.out + run.err, "Mémoire insuffisante\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, OutOfMemory,
                         ::testing::Values(MemoryRow{"check", "check", kPairs, false, true},
                                           MemoryRow{"dump", "dump", kPairs, false, true},
                                           MemoryRow{"dump_of_a_device_that_never_ends", "dump", 0, true, true},
                                           MemoryRow{"build", "build", kPairs, false, true},
                                           MemoryRow{"small_check", "check", 1000, false, false},
                                           MemoryRow{"small_dump", "dump", 1000, false, false},
                                           MemoryRow{"small_build", "build", 1000, false, false}),
                         RowName<MemoryRow>);

}  // namespace
