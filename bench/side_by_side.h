// Google Benchmark's console report, followed by the comparisons that give
// the figures their meaning: each of our routines against the physical limit
// (memcpy of the same bytes) or a peer measured in the same run, as a ratio
// with the target it must reach.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// What one benchmark measured, by its registered name.
struct Measured {
    double bytesPerSecond = 0;
    double itemsPerSecond = 0;
    double secondsPerIteration = 0;  // real time
    std::map<std::string, double> counters;
};

class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    // Coloured only on a terminal.
    SideBySideReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    // Nothing when the benchmark did not run (filtered out or failed).
    const Measured* Find(const std::string& name) const;
    // A figure worked out from measured ones (a time less another), shown and
    // compared like a measured one.
    void Add(const std::string& name, const Measured& derived) { measured_[name] = derived; }

private:
    std::map<std::string, Measured> measured_;
};

// A ratio of two measured figures that must reach (or stay under) a target.
struct Comparison {
    // BytesPerSecond and SecondsPerIteration: ours / reference. Speedup: how
    // many times faster ours runs, reference time / our time. SecondsPerByte:
    // our cost per byte / the reference's.
    enum class Figure { BytesPerSecond, SecondsPerIteration, Speedup, SecondsPerByte };
    std::string ours;
    std::string reference;
    Figure figure = Figure::BytesPerSecond;
    double target = 1;  // ours / reference must be >= target (or <= when atMost); 0: no target
    bool atMost = false;
};

// A single figure against a target, e.g. a counter or a rate in MB/s.
struct Threshold {
    std::string label;
    std::string benchmark;
    std::string counter;  // "MB/s" for the byte rate in 10^6 bytes per second
    double target = 0;    // 0: shown for reference
    bool atMost = false;
};

// Prints the table; returns how many targets were missed (comparisons whose
// benchmarks did not run are shown as such and not counted).
int PrintSideBySide(const SideBySideReporter& reporter, const std::string& title,
                    const std::vector<Comparison>& comparisons, const std::vector<Threshold>& thresholds);

}  // namespace bench
