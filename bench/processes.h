// Whole processes for the benchmark: a runner that starts them with their
// time, processor time and peak memory, the processors of the run, the
// benchmark's own child programs (the floor of any reader, and a fused
// round trip of the file's texts) and PHP, the peer.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ProcessRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKiB = 0;       // the child's resident high-water mark
    int exitCode = -1;
};

// Programs are started by a runner forked when this process was still small:
// a child's peak resident size, as the kernel keeps it, starts from the
// size of the process that started it.
class Runner {
public:
    // In main(), before any workload is built.
    static void Start();
    // Runs a program with its standard output to /dev/null, or to the file
    // `output`; it inherits this process's processor affinity (make bench
    // BENCH_CPUS=...).
    static ProcessRun Run(const std::vector<std::string>& args, const std::string& output = "/dev/null");

private:
    static void Serve(int requests, int replies);
    static ProcessRun Spawn(const std::vector<std::string>& args, const std::string& output);

    static inline int requests_ = -1;
    static inline int replies_ = -1;
};

// The processors this process may run on, and the command that runs a
// program on the first of them alone.
std::vector<int> Cpus();
std::vector<std::string> OnOneCore(std::vector<std::string> args);

// The child programs, run as this program with an option (see main).
// The floor of any reader: the file read and its "&" counted by as many
// threads as there are processors to run on, each its part.
int FloorChild(const char* path);
// The fastest single pass of the format's round trip without a document:
// the file read by as many threads, each its part, split at "&" and "=",
// each text decoded, escaped again and compared with itself. Prints the
// count of texts that differ.
int RoundTripChild(const char* path);
std::vector<std::string> Floor(const std::string& file);
std::vector<std::string> RoundTrip(const std::string& file);

// PHP's own parser and writers on the same bytes. The JSON writer refuses
// bytes that are not UTF-8, so they go out as U+FFFD: PHP converts nothing.
std::vector<std::string> Php(const char* script, const std::string& file);
extern const char* const kPhpCheck;
extern const char* const kPhpDump;

}  // namespace bench
