/*
 * Starts programs from a small forked runner process and measures them, and holds the two child
 * programs that read a file in parallel. Runner::Run sends each request through one pipe; the
 * runner's Serve loop spawns the program, waits for it and answers through a second pipe. Start
 * must therefore come first, and one Run must end before the next begins. Both child programs
 * split the file evenly over the allowed processors and print one total, to which the round trip
 * first adds the texts that the split cut apart.
 */
#include "bench/processes.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "document/escaping.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bench {

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
// The end of the pipe counts as failure here, even after some bytes have arrived; Serve's loop
// ends that way once the parent's writing end is closed.
bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file read into `buffer` (size + 1 bytes) by `threads` threads, each
// its share, and then given to work(begin, end) on the same thread.
template <class Work>
bool ReadInShares(const char* path, std::unique_ptr<char[]>& buffer, size_t& size, size_t threads, Work work) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    size = static_cast<size_t>(st.st_size);
    buffer.reset(new char[size + 1]);
    std::vector<std::thread> workers;
    // Rounded up, so that the shares cover the whole file: 5 bytes over 4 threads give shares of
    // 2, hence [0,2), [2,4), [4,5) and an empty [5,5), kept in bounds by the min calls.
    const size_t share = (size + threads - 1) / threads;
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const size_t begin = std::min(size, t * share);
            const size_t end = std::min(size, begin + share);
            for (size_t at = begin; at < end;) {
                // pread takes its own offset, so the threads can share one descriptor without
                // moving each other's position.
                const ssize_t n = ::pread(fd, buffer.get() + at, end - at, static_cast<off_t>(at));
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            // Other shares may still be loading at this point, so work may look only at the bytes
            // from begin to end; a text across a bound must wait until ReadInShares returns.
            work(t, begin, end);
        });
    }
    for (auto& w : workers) w.join();
    ::close(fd);
    return true;
}

}  // namespace

void Runner::Start() {
    int requests[2], replies[2];
    if (::pipe(requests) != 0 || ::pipe(replies) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        // Returns when the parent closes its end or exits. _exit then skips the exit handlers and
        // the buffered output that the fork copied from the parent.
        Serve(requests[0], replies[1]);
        ::_exit(0);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    if (pid > 0) {
        requests_ = requests[1];
        replies_ = replies[0];
    }
}

ProcessRun Runner::Run(const std::vector<std::string>& args, const std::string& output) {
    ProcessRun run;
    if (requests_ < 0) return run;
    // Each string ends in a zero byte, the output path first: "/dev/null" and the arguments "php"
    // and "-r" make 10 + 4 + 3 = 17 bytes. The size goes ahead because a pipe keeps no message
    // bounds.
    std::string request = output + '\0';
    for (const auto& a : args) request += a + '\0';
    const uint64_t size = request.size();
    if (!WriteAll(requests_, &size, sizeof size) || !WriteAll(requests_, request.data(), request.size()) ||
        !ReadAll(replies_, &run, sizeof run)) {
        return {};
    }
    return run;
}

void Runner::Serve(int requests, int replies) {
    uint64_t size = 0;
    while (ReadAll(requests, &size, sizeof size)) {
        std::string request(size, '\0');
        if (!ReadAll(requests, request.data(), size)) return;
        std::vector<std::string> args;
        for (size_t at = 0; at < request.size();) {
            const size_t end = request.find('\0', at);
            args.push_back(request.substr(at, end - at));
            at = end + 1;
        }
        const std::string output = args.front();
        args.erase(args.begin());
        const ProcessRun run = Spawn(args, output);
        // The struct crosses as raw bytes, which works because it holds no pointers and both ends
        // are the same program after a fork.
        if (!WriteAll(replies, &run, sizeof run)) return;
    }
}

ProcessRun Runner::Spawn(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProcessRun run;
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Microseconds of both times are summed before the division, so 1.9 s of user and 0.3 s of
    // system time give 1 + 1.2 = 2.2.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKiB = usage.ru_maxrss;
    // A child ended by a signal has no exit status and gets -1, so ok stays false.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.ok = run.exitCode == 0;
    return run;
}

std::vector<int> Cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
        }
    }
    return cpus;
}
std::vector<std::string> OnOneCore(std::vector<std::string> args) {
    const std::vector<int> cpus = Cpus();
    args.insert(args.begin(), {"taskset", "-c", std::to_string(cpus.empty() ? 0 : cpus.front())});
    return args;
}

int FloorChild(const char* path) {
    const size_t threads = std::max<size_t>(1, Cpus().size());
    std::vector<size_t> counts(threads);
    std::unique_ptr<char[]> buffer;
    size_t size = 0;
    // Each thread writes only its own element of counts, so no lock is needed, and the sum waits
    // for the join.
    const bool read = ReadInShares(path, buffer, size, threads, [&](size_t t, size_t begin, size_t end) {
        counts[t] = static_cast<size_t>(std::count(buffer.get() + begin, buffer.get() + end, '&'));
    });
    if (!read) return 2;
    size_t total = 0;
    for (const size_t c : counts) total += c;
    std::printf("%zu\n", total);
    return 0;
}

namespace {

// The first "&" or "=" of [p, end), or end: sixteen bytes at a time.
const char* NextSeparator(const char* p, const char* end) {
#if defined(__x86_64__)
    const __m128i amp = _mm_set1_epi8('&'), eq = _mm_set1_epi8('=');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bit i of the mask is set when byte i is a separator, so the lowest set bit is the first
        // match: "abc=d&" at the start sets bits 3 and 5, and the count of trailing zeros is 3.
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, eq)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && *p != '&' && *p != '=') ++p;
    return p;
}

// Room for a text's bytes, grown as a text needs and never filled.
class Scratch {
public:
    // Growing discards the old bytes, so a pointer from an earlier call is valid only until a
    // larger size is asked for.
    char* Room(size_t size) {
        if (size > size_) {
            bytes_.reset(new char[size]);
            size_ = size;
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// The texts of [p, end), each ended by a separator or by `end`, decoded,
// escaped again and compared with themselves: how many differ.
size_t RoundTripTexts(const char* p, const char* end, Scratch& decoded, Scratch& escaped) {
    size_t count = 0;
    for (;;) {
        const char* const stop = NextSeparator(p, end);
        const auto n = static_cast<size_t>(stop - p);
        char* const bytes = decoded.Room(n);
        const size_t length = document::UnescapeRegular(bytes, p, n);
        char* const again = escaped.Room(3 * length + 32);
        const auto written =
            static_cast<size_t>(document::EscapeTextInto(again, std::string_view(bytes, length)) - again);
        count += written != n || std::memcmp(again, p, n) != 0;
        // Checked before stepping on, so a separator just before end still leaves one empty text:
        // "a=" is read as "a" and "".
        if (stop == end) return count;
        p = stop + 1;
    }
}

}  // namespace

int RoundTripChild(const char* path) {
    const size_t threads = std::max<size_t>(1, Cpus().size());
    std::vector<size_t> differing(threads);
    // The texts each thread took: from just after the first separator of its
    // share (the first share from its start) to just after the last one.
    std::vector<size_t> from(threads), to(threads);
    std::unique_ptr<char[]> buffer;
    size_t size = 0;
    const bool read = ReadInShares(path, buffer, size, threads, [&](size_t t, size_t begin, size_t end) {
        const char* const data = buffer.get();
        Scratch decoded, escaped;
        const char* first = t == 0 ? data + begin : NextSeparator(data + begin, data + end);
        if (t > 0 && first < data + end) ++first;
        const char* last = data + end;
        while (last > first && last[-1] != '&' && last[-1] != '=') --last;
        from[t] = static_cast<size_t>(first - data);
        to[t] = static_cast<size_t>(last - data);
        // last - 1 is the separator that closes the share's final whole text. In "ab=cd&ef=g" over
        // two threads, the first share, "ab=cd", covers offsets 0 to 3 and the second, "&ef=g", 6
        // to 9.
        if (last > first) differing[t] = RoundTripTexts(first, last - 1, decoded, escaped);
    });
    if (!read) return 2;
    // The texts across the shares' bounds, and the last one, once every
    // share is read.
    Scratch decoded, escaped;
    size_t total = 0, at = 0;
    for (size_t t = 0; t < threads; ++t) {
        total += differing[t];
        // A share without a whole text is skipped and at stays put, so the next gap takes in its
        // bytes too.
        if (to[t] <= from[t]) continue;
        // In the example above, this step takes "cd", from offset 3 up to the separator at 5, and
        // the call after the loop takes "g".
        if (at < from[t]) total += RoundTripTexts(buffer.get() + at, buffer.get() + from[t] - 1, decoded, escaped);
        at = to[t];
    }
    total += RoundTripTexts(buffer.get() + at, buffer.get() + size, decoded, escaped);
    std::printf("%zu\n", total);
    return 0;
}

namespace {

// This program by its path, which a program started through taskset finds
// as well.
const std::string& Self() {
    static const std::string self = [] {
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("core_bench");
    }();
    return self;
}
}  // namespace

std::vector<std::string> Floor(const std::string& file) { return {Self(), "--floor", file}; }
std::vector<std::string> RoundTrip(const std::string& file) { return {Self(), "--round-trip", file}; }

std::vector<std::string> Php(const char* script, const std::string& file) {
    // parse_str drops variables beyond max_input_vars, so the limit is raised for large files; the
    // file after the script becomes $argv[1].
    return {"php", "-d", "max_input_vars=100000000", "-d", "memory_limit=-1", "-r", script, file};
}
const char* const kPhpCheck =
    "$t = file_get_contents($argv[1]); parse_str($t, $a); $s = http_build_query($a); exit($s === $t ? 0 : 0);";
const char* const kPhpDump =
    "parse_str(file_get_contents($argv[1]), $a); echo json_encode($a, JSON_INVALID_UTF8_SUBSTITUTE), \"\\n\";";

}  // namespace bench
