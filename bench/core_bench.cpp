// The core on its largest inputs, each routine beside the physical limit
// (memcpy of the same bytes) and beside Qt's percent encoding, in one run.
//
// Run with --peak-memory FILE (as the memory benchmark does in a child
// process), the program opens FILE and prints its resident-size baseline and
// peak in KiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/flush_clock.h"
#include "bench/processes.h"
#include "bench/side_by_side.h"
#include "bench/workloads.h"
#include "document/escaping.h"
#include "document/variable_document.h"
#include "document/variables_file.h"
#include "runtime/codepage.h"
#include "runtime/text_file.h"

#ifdef ONDRELLE_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#ifdef ONDRELLE_BENCH_QT
#include <QByteArray>
#endif

namespace {

using bench::Cpus;
using bench::Floor;
using bench::OnOneCore;
using bench::Php;
using bench::ProcessRun;
using bench::RoundTrip;
using bench::Runner;
using document::VariableDocument;

// Times a document library's escaping, checking, building, reading and saving on generated inputs,
// then sets the results beside rivals and targets. Register hands Google Benchmark named functions
// whose bodies fetch shared inputs from function-local statics, so building an input falls before
// the timed loop. Work is measured in three ways: loops in this process, medians of separately run
// programs, and a re-executed copy of this binary that reports its own memory. main answers the
// child modes first, then starts the Runner, registers, runs, derives extra rows from the reporter
// and prints comparisons that find results by benchmark name.
constexpr size_t kTextSize = size_t{64} << 20;

// Workloads are built on first use, so a filtered run builds only its own.
const std::string& Text() {
    // A function-local static is built by the first call and shared by later ones, so benchmarks
    // on this text see the same bytes and their rates can be compared. The size asked for is 64 <<
    // 20, which is 67,108,864 bytes.
    static const std::string text = bench::FrenchText(kTextSize);
    return text;
}
// The French-like text in UTF-8, whose accented letters take two bytes.
const std::string& Utf8Text() {
    static const std::string text = runtime::Windows1252ToUtf8(Text());
    return text;
}

// Made by EscapeText itself from Text(), so it serves both as input for the decoders and as the
// answer Qt's encoder must match. The two checks before the timed loops rely on it being exactly
// the escaped form of Text().
const std::string& EscapedText() {
    static const std::string escaped = document::EscapeText(Text());
    return escaped;
}
// Returned by const reference because callers share this one document; the build and save
// benchmarks take it as const, so one cannot alter the input of the next.
const VariableDocument& Maximal() {
    static const VariableDocument doc = bench::MaximalDocument();
    return doc;
}
// The serialised form of Maximal(), used as memcpy source, parser input and content of
// MaximalFile(). The reference stays good until the program ends because the string is static.
const std::string& MaximalText() {
    static const std::string text =
        document::BuildVariablesText(Maximal(), document::TextEncoding::Windows1252).value();
    return text;
}
// The maximal document's file, written once.
const std::string& MaximalFile() {
    // The order of these two statics matters: the path must exist before the initialiser of
    // `written` uses it. As statics they also keep the scratch file for later benchmarks rather
    // than for one call.
    static const bench::ScratchFile file("maximal.flv");
    static const bool written = [] {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path reaches a reader. Binary mode keeps the bytes as they were built.
        std::ofstream(file.path(), std::ios::binary) << MaximalText();
        return true;
    }();
    (void)written;
    return file.path();
}

// The files of the other shapes, written on first use: the shortest pairs,
// and simple variables at two sizes for the cost per byte.
const std::string& ShortPairsFile() {
    static const bench::ScratchFile file("short-pairs.flv");
    // The comma expression runs the writer and then yields true, which ties the write to the
    // one-time initialisation of a static. The size passed is 100 << 20, or 104,857,600 bytes.
    static const bool written = (bench::WriteShortPairsFile(file.path(), size_t{100} << 20), true);
    (void)written;
    return file.path();
}
// Keeps one file for each size asked for, so benchmarks that name the same size share it. Several
// callers ask twice in one statement, for the command and for its size, and the second request
// finds the file the first one made.
const std::string& SimpleVariablesFile(size_t megabytes) {
    // The files sit behind unique_ptr so that growth of the vector moves pointers and not the
    // ScratchFile objects, whose paths have been handed out by reference.
    static std::vector<std::pair<size_t, std::unique_ptr<bench::ScratchFile>>> files;
    for (const auto& [size, file] : files) {
        if (size == megabytes) return file->path();
    }
    auto file = std::make_unique<bench::ScratchFile>("simple-" + std::to_string(megabytes) + ".flv");
    // The file is filled before it is entered in the list, so a listed size is one whose writer
    // has returned. Here 50 becomes 50 << 20, or 52,428,800 bytes.
    bench::WriteSimpleVariablesFile(file->path(), megabytes << 20);
    files.emplace_back(megabytes, std::move(file));
    return files.back().second->path();
}

// The reference speed for a given input. The target is allocated and filled with zeros before the
// loop, so its pages are already touched and the loop measures copying rather than first-use page
// faults.
void Memcpy(benchmark::State& state, const std::string& source) {
    std::string target(source.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        // The copy's result is never read, so the optimiser could drop it. DoNotOptimize lets the
        // pointer escape and ClobberMemory makes the compiler assume the bytes behind it are
        // observed.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// The UTF-8 check of a whole buffer: the project's, its plain loop, and
// simdjson's, the peer.
template <class Check>
void Utf8CheckBench(benchmark::State& state, Check check) {
    // Fetched before the loop so that the conversion to UTF-8 on first use is not timed.
    const std::string& text = Utf8Text();
    for (auto _ : state) {
        // Testing the answer both keeps the call from being optimised away and stops a checker
        // that rejects valid text from earning a figure. SkipWithError does not leave the
        // function, hence the return.
        if (!check(text)) {
            state.SkipWithError("the text is UTF-8");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Makes a new string in each iteration, so the figure includes allocating and freeing the output.
// EscapeReusedBench is the counterpart without that cost, and the gap between them is the price of
// the buffer.
void EscapeBench(benchmark::State& state) {
    const std::string& text = Text();
    // Reported with the speed because the share of characters that need escaping decides how much
    // work the text gives the encoder.
    state.counters["escaped_share"] = bench::EscapedShare(text);
    for (auto _ : state) {
        std::string out = document::EscapeText(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Appends into one string that outlives the loop. The first iteration grows it; later ones find
// the capacity already there.
void EscapeReusedBench(benchmark::State& state) {
    const std::string& text = Text();
    std::string out;
    for (auto _ : state) {
        // clear() drops the contents but keeps the capacity. Without it each append would follow
        // the previous output and the string would grow by a whole escaped text per iteration.
        out.clear();
        document::AppendEscapedText(out, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The round trip is checked once outside the timed loop, so a decoder that is fast but wrong is
// reported as an error and gets no speed.
void UnescapeBench(benchmark::State& state) {
    const std::string& escaped = EscapedText();
    if (document::UnescapeText(escaped).value() != Text()) {
        state.SkipWithError("UnescapeText does not give the text back");
        return;
    }
    for (auto _ : state) {
        auto out = document::UnescapeText(escaped);
        benchmark::DoNotOptimize(out.value().data());
    }
    // The rate counts the escaped bytes read and not the shorter text produced. QtUnescapeBench
    // and the memcpy of the escaped text count the same bytes, which their comparison depends on.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * escaped.size()));
}

#ifdef ONDRELLE_BENCH_QT
// toPercentEncoding always keeps A-Z a-z 0-9 - . _ ~: "~" must be escaped
// and "@" "/" ":" "*" kept for the output to be EscapeText's.
QByteArray QtEscape(const QByteArray& text) { return text.toPercentEncoding("@/:*", "~"); }

// The text is converted to a QByteArray before the loop, so Qt is not charged for the change of
// string type. The check makes sure both encoders do the same job; a difference in one kept or
// escaped character would make the ratio meaningless.
void QtEscapeBench(benchmark::State& state) {
    const QByteArray text = QByteArray::fromStdString(Text());
    if (QtEscape(text).toStdString() != EscapedText()) {
        state.SkipWithError("Qt's output differs from EscapeText's");
        return;
    }
    for (auto _ : state) {
        QByteArray out = QtEscape(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

// Mirrors UnescapeBench on Qt's side: the same escaped input, the same check against Text() and
// the same byte count, with the conversion to Qt's type left outside the loop.
void QtUnescapeBench(benchmark::State& state) {
    const QByteArray escaped = QByteArray::fromStdString(EscapedText());
    if (QByteArray::fromPercentEncoding(escaped).toStdString() != Text()) {
        state.SkipWithError("Qt's decoding differs from the text");
        return;
    }
    for (auto _ : state) {
        QByteArray out = QByteArray::fromPercentEncoding(escaped);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EscapedText().size()));
}
#endif

// A document has no length in bytes of its own, so the rate is taken from the text it produces.
// The document is const and gives the same text each time, so the size kept from the last
// iteration stands for the others.
void BuildBench(benchmark::State& state, const VariableDocument& doc) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = document::BuildVariablesText(doc, document::TextEncoding::Windows1252);
        bytes = text.value().size();
        benchmark::DoNotOptimize(text.value().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // One item is one whole document, which gives documents per second beside bytes per second;
    // for a small document that is the more telling figure.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// A save whole, with the time of its flush (the fsync of the file and of its
// folder, the disk's work) as the counter "flush_seconds" a save.
void SaveBench(benchmark::State& state, const VariableDocument& doc) {
    // Declared outside the loop, so saves after the first go to a path that already holds the
    // previous save.
    const bench::ScratchFile file("saved.flv");
    int64_t flushed = 0;
    for (auto _ : state) {
        // FlushNanoseconds is read as a running total: the difference between the readings before
        // and after a save is that save's share. Both readings must stay in this thread's order
        // around the call.
        const int64_t before = bench::FlushNanoseconds();
        if (auto saved = document::SaveVariablesFile(doc, file.path(), document::TextEncoding::Windows1252); !saved) {
            state.SkipWithError(saved.message().c_str());
            return;
        }
        flushed += bench::FlushNanoseconds() - before;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(file.path())));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // kAvgIterations divides the sum by the iteration count. Ten saves that flushed for
    // 2,000,000,000 ns in total give 2 s, reported as 0.2 s a save. main looks this counter up by
    // name to split the save in two.
    state.counters["flush_seconds"] =
        benchmark::Counter(static_cast<double>(flushed) * 1e-9, benchmark::Counter::kAvgIterations);
}

// The bytes of a save written to a new unnamed file, as a save makes it, and
// closed, without a flush: what the kernel's page cache takes, the floor of
// any save.
void WriteOnlyBench(benchmark::State& state, const std::string& text) {
    const bench::ScratchFile file("written.flv");
    // O_TMPFILE takes a directory and not a file name, so the scratch path serves here just to
    // find the folder: "/a/b/written.flv" becomes "/a/b". The data thereby lands on the same file
    // system as a scratch file would.
    const std::string folder = file.path().substr(0, file.path().rfind('/'));
    for (auto _ : state) {
        // The file never gets a name, so closing it frees it and no iteration has to delete or
        // overwrite what the one before it wrote.
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        size_t done = 0;
        // A write may take fewer bytes than offered, so the loop goes on from `done`. The step
        // adds n after a successful write; the break skips that step, so a result of -1 is never
        // added to the unsigned count. With no descriptor the body does not run.
        for (ssize_t n; fd >= 0 && done < text.size(); done += static_cast<size_t>(n)) {
            // Offers at most 262,144 bytes a call. A text of 600,000 bytes goes out as 262,144,
            // 262,144 and 75,712 if each write is taken whole.
            n = ::write(fd, text.data() + done, std::min<size_t>(text.size() - done, 256u << 10));
            if (n <= 0) break;
        }
        // One test covers both failures: a file that did not open and a write that stopped short.
        // The descriptor is closed on this way out too, since nothing else owns it.
        if (fd < 0 || done < text.size()) {
            state.SkipWithError("the file could not be written");
            if (fd >= 0) ::close(fd);
            return;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Opening a large file into an empty document, as the command line does:
// the median of several after one that brings the file into the page
// cache, each document given back outside the time, for figures compared
// per byte across sizes.
void OpenMedianBench(benchmark::State& state, const std::string& path, int runs) {
    // Registered with one iteration and manual time, so this loop runs once and the repetition
    // happens inside it. That leaves the choice of median to this code instead of the library's
    // mean.
    for (auto _ : state) {
        std::vector<double> seconds;
        // Runs one open more than `runs`, because pass 0 is not recorded. With runs = 7 there are
        // eight opens and seven timings.
        for (int i = 0; i <= runs; ++i) {
            // Constructed before the clock starts and destroyed at the end of the pass, after the
            // clock was read, so neither counts. A new document each time also means no open has
            // an earlier document's contents to replace.
            auto doc = std::make_unique<VariableDocument>();
            const auto start = std::chrono::steady_clock::now();
            if (!document::OpenVariablesFile(*doc, path, document::TextEncoding::Windows1252)) {
                state.SkipWithError("the file does not open");
                return;
            }
            if (i > 0)
                seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        // The middle of the sorted times: index 3 of 7, or 2 of 5. One slow run moves a mean but
        // leaves this figure nearly alone.
        state.SetIterationTime(seconds[seconds.size() / 2]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(path)));
}

// --- whole processes: ondrelle-cli beside PHP --------------------------------

// Files the command line makes from others, once: `command` (with its
// output to OUT or to standard output) on `from`.
std::string MadeFile(const char* name, std::vector<std::string> args, bool toStandardOutput) {
    // Kept to the end of the run, and removed then.
    static std::vector<std::unique_ptr<bench::ScratchFile>> made;
    // The vector owns the file; this plain pointer stays good when the vector grows, because
    // growth moves the unique_ptr and not the file it points to.
    bench::ScratchFile* file = made.emplace_back(std::make_unique<bench::ScratchFile>(name)).get();
    if (toStandardOutput) {
        // The two branches serve two kinds of command: one prints its result, which is redirected
        // into the file, and the other takes the output path as its last argument.
        Runner::Run(args, file->path());
    } else {
        args.push_back(file->path());
        Runner::Run(args);
    }
    return file->path();
}
// The maximal file in the UTF-8 form, and the JSON of the maximal document.
const std::string& MaximalUtf8File() {
    // Depends on MaximalFile(), which the argument list creates before the command runs. The
    // static keeps the conversion to one run, however many benchmarks ask for the path.
    static const std::string path =
        MadeFile("maximal-utf8.flv", {ONDRELLE_CLI, "convert", "--utf8", MaximalFile()}, false);
    return path;
}
// Both the input of the build benchmarks and the file whose size their figures are divided by, so
// build's bytes per second and peak multiple refer to JSON and not to the variables file.
const std::string& MaximalJson() {
    static const std::string path = MadeFile("maximal.json", {ONDRELLE_CLI, "dump", MaximalFile()}, true);
    return path;
}
const std::string& ShortPairsJson() {
    static const std::string path = MadeFile("short-pairs.json", {ONDRELLE_CLI, "dump", ShortPairsFile()}, true);
    return path;
}

// The median time of `runs` runs of a program on a file, and its peak
// memory as a multiple of the file's size.
// `hazardsToo`: exit code 1 is a success too (lint, when it finds hazards).
void ProcessBench(benchmark::State& state, const std::vector<std::string>& args, const std::string& file, int runs,
                  bool hazardsToo = false) {
    // Held as double so that the divisions and the byte count below keep fractions. It is the size
    // of the file named by the caller, which must be the one the command in `args` reads.
    const double fileSize = static_cast<double>(bench::FileSize(file));
    long peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        std::vector<double> seconds, cpuSeconds;
        for (int i = 0; i < runs; ++i) {
            const ProcessRun run = Runner::Run(args);
            // Exit code 1 passes just for callers that set hazardsToo; other failing codes end the
            // benchmark, and so does 1 without the flag. One bad run discards the earlier timings
            // as well.
            if (!run.ok && !(hazardsToo && run.exitCode == 1)) {
                state.SkipWithError(("failed: " + args[0]).c_str());
                return;
            }
            seconds.push_back(run.seconds);
            cpuSeconds.push_back(run.cpuSeconds);
            // Peak memory keeps the largest run, while the times take the middle one: a memory
            // limit has to hold for the worst run, but timing noise should not decide a speed.
            peak = std::max(peak, run.peakKiB);
        }
        std::sort(seconds.begin(), seconds.end());
        // Sorted apart from the wall times, so the median processor time may come from another run
        // than the median elapsed time.
        std::sort(cpuSeconds.begin(), cpuSeconds.end());
        state.SetIterationTime(seconds[seconds.size() / 2]);
        cpu = cpuSeconds[cpuSeconds.size() / 2];
    }
    state.counters["cpu_seconds"] = cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    // The peak is in KiB, hence the factor 1024. A peak of 204,800 KiB on a file of 104,857,600
    // bytes gives 2. This is the whole process, with no baseline taken off, unlike the multiple in
    // PeakMemoryBench.
    state.counters["x_file_size"] = static_cast<double>(peak) * 1024.0 / fileSize;
}

std::vector<std::string> Cli(const char* command, const std::string& file) { return {ONDRELLE_CLI, command, file}; }
std::vector<std::string> Cli(const char* command, const char* option, const std::string& file) {
    return {ONDRELLE_CLI, command, option, file};
}
// A command writing OUT, a scratch file of its own in memory, as `check`
// writes nothing to disk.
std::vector<std::string> CliTo(const char* command, const char* option, const std::string& file) {
    // One output file shared by the commands built here, so each run writes over the last. That
    // works because the runs follow one another; two at once would write to the same path.
    static const bench::ScratchFile out("out.flv", true);
    std::vector<std::string> args{ONDRELLE_CLI, command};
    // An option of no length is left out altogether, since passing it on would give the command an
    // extra, blank argument ahead of the file name. The order is option, input, output.
    if (*option) args.push_back(option);
    args.push_back(file);
    args.push_back(out.path());
    return args;
}

// The document lives outside the loop, so from the second iteration on each open works on one that
// is already loaded. OpenMedianBench measures the other case, an open into an empty document.
void OpenBench(benchmark::State& state, const std::string& path) {
    VariableDocument doc;
    for (auto _ : state) {
        if (auto opened = document::OpenVariablesFile(doc, path, document::TextEncoding::Windows1252); !opened) {
            state.SkipWithError(opened.message().c_str());
            return;
        }
        benchmark::DoNotOptimize(&doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(path)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void ReadLineBench(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto line = runtime::ReadFirstLine(path);
        benchmark::DoNotOptimize(line.value().data());
    }
    // Counts the bytes of the whole file although one line is read, so the rate is meaningful for
    // input whose first line is the entire file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(path)));
}

// Parses from memory, leaving out the file reading that OpenBench includes. The document is
// created and destroyed inside the loop, so both are part of the time, and the parser starts from
// an empty document each time.
void ParseBench(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        VariableDocument doc;
        if (auto read = document::ReadVariablesText(line, doc, document::TextEncoding::Windows1252); !read) {
            state.SkipWithError(read.message().c_str());
            return;
        }
        benchmark::DoNotOptimize(&doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// --- peak memory -----------------------------------------------------------

// The child: a fresh process whose only work is opening the file, into an
// empty document or, with `twice`, over the same document already loaded.
int PeakMemoryChild(const char* path, bool twice) {
    VariableDocument doc;
    if (twice && !document::OpenVariablesFile(doc, path, document::TextEncoding::Windows1252)) return 2;
    // Taken after the optional first load. With `twice` the loaded document is therefore part of
    // the baseline, and what the parent computes is the extra memory of the second open.
    const long baseline = bench::StatusKiB("VmRSS");
    // Peak so far forgotten: from here the high-water mark is this open's.
    if (std::ofstream clear("/proc/self/clear_refs"); clear) clear << "5";
    if (!document::OpenVariablesFile(doc, path, document::TextEncoding::Windows1252)) return 2;
    // Two numbers in the order baseline, peak: the parent's sscanf reads them in that order.
    // Standard output is the pipe here, so printing anything else ahead of them would break the
    // parse.
    std::printf("%ld %ld\n", baseline, bench::StatusKiB("VmHWM"));
    return 0;
}

// Runs the open in a new process image, because memory already held by this one, with its cached
// inputs, would blur the figure. The child answers through a pipe, and the results are counters;
// the elapsed time includes starting the process.
void PeakMemoryBench(benchmark::State& state, const std::string& path, bool twice) {
    const double fileSize = static_cast<double>(bench::FileSize(path));
    double multiple = 0;
    long baseline = 0;
    long peak = 0;
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        // The child points its standard output at the pipe and executes this same binary again,
        // which brings main back in one of the peak-memory modes. If exec fails it leaves by _exit
        // with 127, which avoids running the parent's exit handlers and flushing its copied
        // buffers.
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execl("/proc/self/exe", "core_bench", twice ? "--peak-memory-twice" : "--peak-memory", path.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The parent has closed its own write end by now; otherwise read would never see the end
        // of the pipe. At most 127 bytes are stored in the zeroed array, so sscanf finds a
        // terminator.
        char reply[128] = {};
        size_t got = 0;
        ssize_t n;
        while ((n = ::read(pipeFds[0], reply + got, sizeof reply - 1 - got)) > 0) got += static_cast<size_t>(n);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A normal exit with code 0 and two parsed numbers are required together. The child
        // returns 2 when an open fails, and a child killed for lack of memory does not count as
        // having exited, so neither yields a figure.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(reply, "%ld %ld", &baseline, &peak) != 2) {
            state.SkipWithError("the child could not open the file");
            return;
        }
        // The growth during the open as a multiple of the file. A baseline of 4,096 KiB and a peak
        // of 208,896 KiB on a file of 104,857,600 bytes give 204,800 KiB of growth, or 2.
        multiple = static_cast<double>(peak - baseline) * 1024.0 / fileSize;
    }
    state.counters["file_MiB"] = fileSize / (1 << 20);
    state.counters["baseline_MiB"] = static_cast<double>(baseline) / 1024;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["x_file_size"] = multiple;
}

// --- the empty document ----------------------------------------------------

void EmptyDocumentBench(benchmark::State& state) {
    // Construction, Clear and destruction all fall inside the loop. DoNotOptimize on the address
    // stops the compiler from removing a document that nobody reads.
    for (auto _ : state) {
        VariableDocument doc;
        benchmark::DoNotOptimize(&doc);
        doc.Clear();
        benchmark::DoNotOptimize(&doc);
    }
    state.counters["sizeof_document"] = sizeof(VariableDocument);
}

// The smallest document with content. It is new in each iteration, so the collection name is never
// a duplicate, and the cost over EmptyDocumentBench is that of one collection and one value.
void OneCollectionDocumentBench(benchmark::State& state) {
    for (auto _ : state) {
        VariableDocument doc;
        const int slot = doc.CreateCollection("fruits").value();
        (void)doc.SetValue(slot, 1, "pomme");
        benchmark::DoNotOptimize(&doc);
        doc.Clear();
        benchmark::DoNotOptimize(&doc);
    }
}

void Register() {
    // Uses elapsed time, which suits work that waits for a disk or uses several threads, and
    // leaves the number of iterations to the library.
    auto add = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    // The input is fetched inside the lambda, so it is built when the benchmark runs. Calling
    // Text() out here would build it at registration, even for a run whose filter leaves this
    // benchmark out.
    add("text: memcpy", [](benchmark::State& s) { Memcpy(s, Text()); });
    add("text: EscapeText", EscapeBench);
    add("text: AppendEscapedText, reused buffer", EscapeReusedBench);
#ifdef ONDRELLE_BENCH_QT
    add("text: Qt toPercentEncoding", QtEscapeBench);
#endif
    add("utf-8 text: memcpy", [](benchmark::State& s) { Memcpy(s, Utf8Text()); });
    add("utf-8 text: FindNonUtf8", [](benchmark::State& s) {
        // npos means no offending byte was found. The wrappers turn each checker's answer into a
        // bool, so that Utf8CheckBench can treat position-returning functions and simdjson's
        // yes-or-no one alike.
        Utf8CheckBench(s, [](const std::string& t) { return runtime::FindNonUtf8(t) == std::string_view::npos; });
    });
    add("utf-8 text: FindNonUtf8, sixteen bytes", [](benchmark::State& s) {
        Utf8CheckBench(s,
                       [](const std::string& t) { return runtime::FindNonUtf8Sixteen(t) == std::string_view::npos; });
    });
    add("utf-8 text: FindNonUtf8Plain", [](benchmark::State& s) {
        Utf8CheckBench(s, [](const std::string& t) { return runtime::FindNonUtf8Plain(t) == std::string_view::npos; });
    });
#ifdef ONDRELLE_BENCH_SIMDJSON
    add("utf-8 text: simdjson validate_utf8", [](benchmark::State& s) {
        Utf8CheckBench(s, [](const std::string& t) { return simdjson::validate_utf8(t.data(), t.size()); });
    });
#endif
    add("escaped: memcpy", [](benchmark::State& s) { Memcpy(s, EscapedText()); });
    add("escaped: UnescapeText", UnescapeBench);
#ifdef ONDRELLE_BENCH_QT
    add("escaped: Qt fromPercentEncoding", QtUnescapeBench);
#endif
    add("maximal: memcpy of the file", [](benchmark::State& s) { Memcpy(s, MaximalText()); });
    add("maximal: BuildVariablesText", [](benchmark::State& s) { BuildBench(s, Maximal()); });
    add("maximal: SaveVariablesFile", [](benchmark::State& s) { SaveBench(s, Maximal()); });
    add("maximal: write of the file, no flush", [](benchmark::State& s) { WriteOnlyBench(s, MaximalText()); });
    add("maximal: ReadFirstLine", [](benchmark::State& s) { ReadLineBench(s, MaximalFile()); });
    add("maximal: ReadVariablesText", [](benchmark::State& s) { ParseBench(s, MaximalText()); });
    add("maximal: OpenVariablesFile", [](benchmark::State& s) { OpenBench(s, MaximalFile()); });
    // For benchmarks whose result is in their counters: a second iteration would start another
    // child and then overwrite the first one's numbers.
    auto once = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    once("maximal: peak memory of OpenVariablesFile",
         [](benchmark::State& s) { PeakMemoryBench(s, MaximalFile(), false); });
    once("maximal: peak memory of OpenVariablesFile over a loaded document",
         [](benchmark::State& s) { PeakMemoryBench(s, MaximalFile(), true); });
    once("short pairs: peak memory of OpenVariablesFile",
         [](benchmark::State& s) { PeakMemoryBench(s, ShortPairsFile(), false); });

    // UseManualTime takes the median handed to SetIterationTime as the result, so the other runs
    // do not enter it. One iteration is enough because the body repeats the work itself.
    auto process = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    // The file is named twice: inside the command and as the size the figures are divided by. The
    // two must agree, or speed and memory multiple describe different inputs.
    process("maximal: ondrelle-cli check",
            [](benchmark::State& s) { ProcessBench(s, Cli("check", MaximalFile()), MaximalFile(), 7); });
    process("maximal: PHP parse_str + http_build_query",
            [](benchmark::State& s) { ProcessBench(s, Php(bench::kPhpCheck, MaximalFile()), MaximalFile(), 7); });
    process("maximal: ondrelle-cli dump",
            [](benchmark::State& s) { ProcessBench(s, Cli("dump", MaximalFile()), MaximalFile(), 7); });
    process("maximal: PHP parse_str + json_encode",
            [](benchmark::State& s) { ProcessBench(s, Php(bench::kPhpDump, MaximalFile()), MaximalFile(), 7); });
    process("short pairs: ondrelle-cli check",
            [](benchmark::State& s) { ProcessBench(s, Cli("check", ShortPairsFile()), ShortPairsFile(), 5); });
    // Every verb on the maximal file, beside check; check and the floor of
    // any reader on one core and on all of this run's.
    process("maximal: ondrelle-cli dump --utf8, UTF-8 file", [](benchmark::State& s) {
        ProcessBench(s, Cli("dump", "--utf8", MaximalUtf8File()), MaximalUtf8File(), 7);
    });
    process("maximal: ondrelle-cli build",
            [](benchmark::State& s) { ProcessBench(s, CliTo("build", "", MaximalJson()), MaximalJson(), 7); });
    // The final true accepts exit code 1. Without it, hazards found in this file would be reported
    // as a failed benchmark.
    process("maximal: ondrelle-cli lint",
            [](benchmark::State& s) { ProcessBench(s, Cli("lint", MaximalFile()), MaximalFile(), 5, true); });
    process("maximal: ondrelle-cli convert --utf8",
            [](benchmark::State& s) { ProcessBench(s, CliTo("convert", "--utf8", MaximalFile()), MaximalFile(), 7); });
    process("maximal: ondrelle-cli convert --cp1252, UTF-8 file", [](benchmark::State& s) {
        ProcessBench(s, CliTo("convert", "--cp1252", MaximalUtf8File()), MaximalUtf8File(), 7);
    });
    process("maximal: ondrelle-cli check, one core",
            [](benchmark::State& s) { ProcessBench(s, OnOneCore(Cli("check", MaximalFile())), MaximalFile(), 7); });
    // Wrapped in OnOneCore like the check it is compared with. A floor measured on several cores
    // would not be a fair bound for a single-core run.
    process("maximal: floor, read and count & on one core",
            [](benchmark::State& s) { ProcessBench(s, OnOneCore(Floor(MaximalFile())), MaximalFile(), 7); });
    process("maximal: floor, read and count & on all cores",
            [](benchmark::State& s) { ProcessBench(s, Floor(MaximalFile()), MaximalFile(), 7); });
    process("maximal: fused round trip on one core",
            [](benchmark::State& s) { ProcessBench(s, OnOneCore(RoundTrip(MaximalFile())), MaximalFile(), 7); });
    process("maximal: fused round trip on all cores",
            [](benchmark::State& s) { ProcessBench(s, RoundTrip(MaximalFile()), MaximalFile(), 7); });
    // Every command beside check on one core too.
    process("maximal: ondrelle-cli dump, one core",
            [](benchmark::State& s) { ProcessBench(s, OnOneCore(Cli("dump", MaximalFile())), MaximalFile(), 7); });
    process("maximal: ondrelle-cli dump --utf8, UTF-8 file, one core", [](benchmark::State& s) {
        ProcessBench(s, OnOneCore(Cli("dump", "--utf8", MaximalUtf8File())), MaximalUtf8File(), 7);
    });
    process("maximal: ondrelle-cli build, one core", [](benchmark::State& s) {
        ProcessBench(s, OnOneCore(CliTo("build", "", MaximalJson())), MaximalJson(), 7);
    });
    process("maximal: ondrelle-cli convert --utf8, one core", [](benchmark::State& s) {
        ProcessBench(s, OnOneCore(CliTo("convert", "--utf8", MaximalFile())), MaximalFile(), 7);
    });
    process("maximal: ondrelle-cli convert --cp1252, UTF-8 file, one core", [](benchmark::State& s) {
        ProcessBench(s, OnOneCore(CliTo("convert", "--cp1252", MaximalUtf8File())), MaximalUtf8File(), 7);
    });

    // Peak memory of every verb on the worst shape.
    process("short pairs: ondrelle-cli dump",
            [](benchmark::State& s) { ProcessBench(s, Cli("dump", ShortPairsFile()), ShortPairsFile(), 1); });
    process("short pairs: ondrelle-cli dump --utf8",
            [](benchmark::State& s) { ProcessBench(s, Cli("dump", "--utf8", ShortPairsFile()), ShortPairsFile(), 1); });
    process("short pairs: ondrelle-cli lint",
            [](benchmark::State& s) { ProcessBench(s, Cli("lint", ShortPairsFile()), ShortPairsFile(), 1, true); });
    process("short pairs: ondrelle-cli convert --utf8", [](benchmark::State& s) {
        ProcessBench(s, CliTo("convert", "--utf8", ShortPairsFile()), ShortPairsFile(), 1);
    });
    process("short pairs: ondrelle-cli build, its JSON",
            [](benchmark::State& s) { ProcessBench(s, CliTo("build", "", ShortPairsJson()), ShortPairsJson(), 1); });
    // The same 50 MiB file serves this entry, the next one and the in-process open; whichever runs
    // first pays for writing it.
    process("simple variables 50 MiB: ondrelle-cli check, one core", [](benchmark::State& s) {
        ProcessBench(s, OnOneCore(Cli("check", SimpleVariablesFile(50))), SimpleVariablesFile(50), 3);
    });
    process("simple variables 50 MiB: ondrelle-cli check, all cores", [](benchmark::State& s) {
        ProcessBench(s, Cli("check", SimpleVariablesFile(50)), SimpleVariablesFile(50), 3);
    });
    process("simple variables 50 MiB: OpenVariablesFile",
            [](benchmark::State& s) { OpenMedianBench(s, SimpleVariablesFile(50), 7); });
    // Sixteen times the smaller file. main compares the two in seconds per byte, where a cost that
    // grows in step with the size gives a ratio of 1.
    process("simple variables 800 MiB: OpenVariablesFile",
            [](benchmark::State& s) { OpenMedianBench(s, SimpleVariablesFile(800), 5); });

    // Static so that the captureless lambda below can use it after Register has returned. Unlike
    // the inputs fetched inside lambdas, this text and the small document are built during
    // registration.
    static const std::string simpleText =
        document::BuildVariablesText(bench::SimpleVariablesDocument(), document::TextEncoding::Windows1252).value();
    add("simple variables: ReadVariablesText", [](benchmark::State& s) { ParseBench(s, simpleText); });

    static const VariableDocument small = bench::SmallDocument();
    static const std::string smallText =
        document::BuildVariablesText(small, document::TextEncoding::Windows1252).value();
    static const bench::ScratchFile smallFile("small.flv");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // registered open reads it.
    std::ofstream(smallFile.path(), std::ios::binary) << smallText;
    // Like `add`, but reported in microseconds, since a small document would show as a fraction of
    // a millisecond.
    auto addSmall = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    addSmall("small: BuildVariablesText", [](benchmark::State& s) { BuildBench(s, small); });
    addSmall("small: ReadVariablesText", [](benchmark::State& s) { ParseBench(s, smallText); });
    addSmall("small: SaveVariablesFile", [](benchmark::State& s) { SaveBench(s, small); });
    addSmall("small: OpenVariablesFile", [](benchmark::State& s) { OpenBench(s, smallFile.path()); });
    benchmark::RegisterBenchmark("empty document: create, clear", EmptyDocumentBench)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("one collection: create, set a value, clear", OneCollectionDocumentBench)
        ->Unit(benchmark::kNanosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes are tested before anything else starts. They return straight away, so a
    // child neither starts a Runner nor registers benchmarks, and the library never sees these
    // flags, which it would reject as unknown.
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return bench::FloorChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--round-trip") == 0) return bench::RoundTripChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) return PeakMemoryChild(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory-twice") == 0) return PeakMemoryChild(argv[2], true);

    // Comes before the benchmarks run, since ProcessBench and MadeFile call Runner::Run from
    // inside them.
    Runner::Start();
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv, and what remains is reported here.
    // Registration comes later, so a mistyped flag ends the program before the small inputs are
    // built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The save's own flush, which the disk decides, and the save without it.
    const bench::Measured* save = reporter.Find("maximal: SaveVariablesFile");
    // Find gives a null pointer when a filter left the save out, and the counter is missing when
    // the save stopped on an error; in both cases the two derived rows are not added.
    if (save && save->counters.count("flush_seconds")) {
        // Recovers the bytes of one save from its rate and time: 50 MB/s for 2 s is 100 MB. If 1.5
        // s of that was the flush, the remaining 0.5 s gives 200 MB/s for the save without it.
        const double bytes = save->bytesPerSecond * save->secondsPerIteration;
        bench::Measured flush, unflushed;
        flush.secondsPerIteration = save->counters.at("flush_seconds");
        unflushed.secondsPerIteration = save->secondsPerIteration - flush.secondsPerIteration;
        // Both parts are divided by below, so both must be above zero. A flush too short to
        // register, or one as long as the whole save, adds no rows.
        if (flush.secondsPerIteration > 0 && unflushed.secondsPerIteration > 0) {
            flush.bytesPerSecond = bytes / flush.secondsPerIteration;
            unflushed.bytesPerSecond = bytes / unflushed.secondsPerIteration;
            reporter.Add("maximal: flush of the saved file to disk", flush);
            reporter.Add("maximal: SaveVariablesFile less its flush", unflushed);
        }
    }

    // check's processor time (user and system) on all cores and on one.
    for (const char* name : {"maximal: ondrelle-cli check", "maximal: ondrelle-cli check, one core"}) {
        const bench::Measured* run = reporter.Find(name);
        // A benchmark that was filtered out, or that failed before setting its counter, is passed
        // over and does not stop the other name.
        if (!run || !run->counters.count("cpu_seconds")) continue;
        bench::Measured cpu;
        cpu.secondsPerIteration = run->counters.at("cpu_seconds");
        // The comparison table names these rows by this exact suffix. Just the seconds per
        // iteration are filled in, which is the one figure the table asks of them.
        reporter.Add(std::string(name) + ", processor time", cpu);
    }

    using bench::Comparison;
    using Figure = Comparison::Figure;
    // Rows refer to benchmarks by the strings given in Register or to reporter.Add, so a renamed
    // benchmark must be renamed here too. A trailing true marks the rows that are costs, in
    // seconds or in memory, where less is better; those without it are rates and speedups. The
    // ratio 1 / 1.5 asks for two thirds of simdjson's speed.
    const int missed = bench::PrintSideBySide(
        reporter, "Side by side: bytes of input per second, and the targets",
        {
            {"text: EscapeText", "text: Qt toPercentEncoding", Figure::BytesPerSecond, 4},
            {"text: EscapeText", "text: memcpy", Figure::BytesPerSecond, 0.15},
            {"text: AppendEscapedText, reused buffer", "text: memcpy", Figure::BytesPerSecond, 0.15},
            {"escaped: UnescapeText", "escaped: Qt fromPercentEncoding", Figure::BytesPerSecond, 2},
            {"escaped: UnescapeText", "escaped: memcpy", Figure::BytesPerSecond, 0.15},
            {"maximal: BuildVariablesText", "maximal: memcpy of the file", Figure::BytesPerSecond, 0.25},
            {"maximal: SaveVariablesFile", "maximal: memcpy of the file", Figure::BytesPerSecond, 0},
            {"maximal: SaveVariablesFile less its flush", "maximal: BuildVariablesText", Figure::BytesPerSecond, 0.6},
            {"maximal: write of the file, no flush", "maximal: BuildVariablesText", Figure::BytesPerSecond, 0},
            {"maximal: flush of the saved file to disk", "maximal: memcpy of the file", Figure::BytesPerSecond, 0},
            {"maximal: OpenVariablesFile", "maximal: memcpy of the file", Figure::BytesPerSecond, 0.2},
            {"maximal: ondrelle-cli check", "maximal: PHP parse_str + http_build_query", Figure::Speedup, 8},
            {"maximal: ondrelle-cli dump", "maximal: PHP parse_str + json_encode", Figure::Speedup, 4},
            {"short pairs: ondrelle-cli check", "maximal: ondrelle-cli check", Figure::SecondsPerByte, 4, true},
            {"simple variables 800 MiB: OpenVariablesFile", "simple variables 50 MiB: OpenVariablesFile",
             Figure::SecondsPerByte, 1.1, true},
            // The same document in its two forms; the UTF-8 one is longer.
            {"maximal: ondrelle-cli dump --utf8, UTF-8 file", "maximal: ondrelle-cli dump", Figure::SecondsPerByte, 1.2,
             true},
            {"maximal: ondrelle-cli build", "maximal: ondrelle-cli check", Figure::SecondsPerIteration, 1.5, true},
            {"maximal: ondrelle-cli dump", "maximal: ondrelle-cli check", Figure::SecondsPerIteration, 1.2, true},
            {"maximal: ondrelle-cli lint", "maximal: ondrelle-cli check", Figure::SecondsPerIteration, 2, true},
            {"maximal: ondrelle-cli convert --utf8", "maximal: ondrelle-cli check", Figure::SecondsPerIteration, 1.5,
             true},
            {"maximal: ondrelle-cli convert --cp1252, UTF-8 file", "maximal: ondrelle-cli check",
             Figure::SecondsPerIteration, 1.5, true},
            {"maximal: ondrelle-cli check, one core", "maximal: floor, read and count & on one core",
             Figure::SecondsPerIteration, 6, true},
            {"maximal: ondrelle-cli check", "maximal: floor, read and count & on all cores",
             Figure::SecondsPerIteration, 2.5, true},
            {"maximal: ondrelle-cli check", "maximal: ondrelle-cli check, one core", Figure::SecondsPerIteration, 0.3,
             true},
            {"maximal: ondrelle-cli check, processor time", "maximal: ondrelle-cli check, one core, processor time",
             Figure::SecondsPerIteration, 1.3, true},
            {"maximal: ondrelle-cli check", "maximal: fused round trip on all cores", Figure::SecondsPerIteration, 1.0,
             true},
            {"maximal: ondrelle-cli check, one core", "maximal: fused round trip on one core",
             Figure::SecondsPerIteration, 1.0, true},
            // The same on one core.
            {"maximal: ondrelle-cli dump, one core", "maximal: ondrelle-cli check, one core",
             Figure::SecondsPerIteration, 1.2, true},
            {"maximal: ondrelle-cli dump --utf8, UTF-8 file, one core", "maximal: ondrelle-cli dump, one core",
             Figure::SecondsPerByte, 1.2, true},
            {"maximal: ondrelle-cli build, one core", "maximal: ondrelle-cli check, one core",
             Figure::SecondsPerIteration, 1.5, true},
            {"maximal: ondrelle-cli convert --utf8, one core", "maximal: ondrelle-cli check, one core",
             Figure::SecondsPerIteration, 1.5, true},
            {"maximal: ondrelle-cli convert --cp1252, UTF-8 file, one core", "maximal: ondrelle-cli check, one core",
             Figure::SecondsPerIteration, 1.5, true},
            {"utf-8 text: FindNonUtf8", "utf-8 text: simdjson validate_utf8", Figure::BytesPerSecond, 1 / 1.5},
            {"utf-8 text: FindNonUtf8, sixteen bytes", "utf-8 text: simdjson validate_utf8", Figure::BytesPerSecond, 0},
            {"utf-8 text: FindNonUtf8Plain", "utf-8 text: simdjson validate_utf8", Figure::BytesPerSecond, 0},
            {"utf-8 text: FindNonUtf8", "utf-8 text: memcpy", Figure::BytesPerSecond, 0},
        },
        {
            {"maximal: BuildVariablesText, MB/s", "maximal: BuildVariablesText", "MB/s", 800},
            {"maximal: OpenVariablesFile, MB/s", "maximal: OpenVariablesFile", "MB/s", 400},
            {"open, peak memory x file size", "maximal: peak memory of OpenVariablesFile", "x_file_size", 2, true},
            {"short pairs open, peak x file size", "short pairs: peak memory of OpenVariablesFile", "x_file_size", 6,
             true},
            {"check, peak memory x file size", "maximal: ondrelle-cli check", "x_file_size", 2.5, true},
            {"dump, peak memory x file size", "maximal: ondrelle-cli dump", "x_file_size", 0, true},
            {"short pairs: check, peak x file size", "short pairs: ondrelle-cli check", "x_file_size", 4, true},
            {"short pairs: dump, peak x file size", "short pairs: ondrelle-cli dump", "x_file_size", 4, true},
            {"short pairs: dump --utf8, peak x file size", "short pairs: ondrelle-cli dump --utf8", "x_file_size", 4,
             true},
            {"short pairs: lint, peak x file size", "short pairs: ondrelle-cli lint", "x_file_size", 4, true},
            {"short pairs: convert --utf8, peak x file size", "short pairs: ondrelle-cli convert --utf8", "x_file_size",
             4, true},
            {"short pairs: build, peak x its JSON", "short pairs: ondrelle-cli build, its JSON", "x_file_size", 4,
             true},
            {"simple 50 MiB: check on one core, peak x file", "simple variables 50 MiB: ondrelle-cli check, one core",
             "x_file_size", 2.5, true},
            {"simple 50 MiB: check on all cores, peak x file", "simple variables 50 MiB: ondrelle-cli check, all cores",
             "x_file_size", 2.5, true},
        });
    benchmark::Shutdown();
    // Missed targets are reported, not failed: figures depend on the machine.
    std::printf("\n%d target(s) missed\n", missed);
    return 0;
}
