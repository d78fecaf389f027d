// A save in a shared sticky folder (as /tmp) beside the same save in a clean
// one: what others put in the folder must not cost a save anything. Another
// user (nobody, when the benchmark runs as root; else the user's own files,
// which a save must not take for its own leftovers either) has planted
// 100 000 names like the hidden names a save of the file gives its new file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/side_by_side.h"
#include "runtime/save_names.h"
#include "runtime/text_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlanted = 100000;
constexpr uid_t kNobody = 65534;
const std::string kFile = "x.flv";
const std::string kText = "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3";

// A folder of the benchmark's own below TMPDIR (or /tmp), removed at the end.
class Folders {
public:
    Folders() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondrelle-shared-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::perror("mkdtemp"), std::exit(1);
        top_ = pattern;
        clean_ = Shared("clean");
        planted_ = Shared("planted");
        const bool root = ::geteuid() == 0;
        for (int i = 0; i < kPlanted; ++i) {
            const std::string path =
                planted_ + "/" + runtime::save_names::HiddenName(kFile, 0x9E3779B97F4A7C15ull * (i + 1));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) std::perror(path.c_str()), std::exit(1);
            if (root && ::fchown(fd, kNobody, kNobody) != 0) std::perror("fchown"), std::exit(1);
            ::close(fd);
        }
        // The 100 000 new files go to disk now, not during the saves.
        const int folder = ::open(planted_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::syncfs(folder);
            ::close(folder);
        }
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(top_, ec);
    }
    const std::string& clean() const { return clean_; }
    const std::string& planted() const { return planted_; }
    // How many names the planted folder holds beside the saved file.
    static size_t Others(const std::string& folder) {
        size_t names = 0;
        for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename() != kFile;
        return names;
    }

private:
    // A sticky folder every user may write to, holding the file to save.
    std::string Shared(const std::string& name) const {
        const std::string folder = top_ + "/" + name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 01777);
        if (!runtime::WriteTextFile(folder + "/" + kFile, kText).ok()) std::exit(1);
        return folder;
    }

    std::string top_, clean_, planted_;
};

const Folders& TheFolders() {
    static const Folders folders;
    return folders;
}

void SaveIn(benchmark::State& state, const std::string& folder) {
    const std::string path = folder + "/" + kFile;
    for (auto _ : state) {
        const runtime::Status saved = runtime::WriteTextFile(path, kText);
        if (!saved.ok()) state.SkipWithError(saved.message().c_str());
    }
    state.counters["other_names"] = static_cast<double>(Folders::Others(folder));
}

// The two saves in turn, so that the machine's drift (a shared one's disk
// above all) weighs on both alike: the ratio of their total times. Each goes
// first as often as the other: the flush of a save that follows another at
// once may wait for the file system's journal to finish the first one's.
void SavesInTurn(benchmark::State& state, const Folders& folders) {
    using Clock = std::chrono::steady_clock;
    Clock::duration clean{}, planted{};
    bool cleanFirst = true;
    for (auto _ : state) {
        const std::string* first = cleanFirst ? &folders.clean() : &folders.planted();
        const std::string* second = cleanFirst ? &folders.planted() : &folders.clean();
        cleanFirst = !cleanFirst;
        for (const std::string* folder : {first, second}) {
            const auto start = Clock::now();
            const runtime::Status saved = runtime::WriteTextFile(*folder + "/" + kFile, kText);
            (folder == &folders.clean() ? clean : planted) += Clock::now() - start;
            if (!saved.ok()) state.SkipWithError(saved.message().c_str());
        }
    }
    state.counters["planted_over_clean"] =
        std::chrono::duration<double>(planted).count() / std::chrono::duration<double>(clean).count();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Folders& folders = TheFolders();
    benchmark::RegisterBenchmark("shared folder: save, clean", [&](benchmark::State& s) { SaveIn(s, folders.clean()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1);
    benchmark::RegisterBenchmark("shared folder: save, 100 000 planted names",
                                 [&](benchmark::State& s) { SaveIn(s, folders.planted()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1);
    benchmark::RegisterBenchmark("shared folder: the two saves in turn",
                                 [&](benchmark::State& s) { SavesInTurn(s, folders); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
    bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using bench::Comparison;
    const int missed = bench::PrintSideBySide(
        reporter, "Side by side: a save among names others planted, beside one in a clean folder",
        {{"shared folder: save, 100 000 planted names", "shared folder: save, clean",
          Comparison::Figure::SecondsPerIteration, 0}},
        {{"100 000 planted names / clean, saved in turn", "shared folder: the two saves in turn", "planted_over_clean",
          1.5, true}});
    benchmark::Shutdown();
    return missed == 0 ? 0 : 1;
}
