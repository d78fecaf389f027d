/*
 * Records benchmark results as they are reported, then prints chosen pairs and single figures
 * against their targets. ReportRuns files iteration runs under their benchmark's name;
 * PrintSideBySide, called once the benchmarks have run, looks those names up through Find, takes
 * ratios with Value and formats figures with Shown. The number of missed targets goes back to the
 * caller, which can turn it into an exit status.
 */
#include "bench/side_by_side.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace bench {

SideBySideReporter::SideBySideReporter()
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OutputOptions(OO_Color | OO_Tabular) : OO_Tabular) {}

void SideBySideReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregates such as a mean or a standard deviation arrive as runs too; let in, they would
        // overwrite the measured run of the same name.
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        Measured m;
        for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
        if (auto it = m.counters.find("bytes_per_second"); it != m.counters.end()) m.bytesPerSecond = it->second;
        if (auto it = m.counters.find("items_per_second"); it != m.counters.end()) m.itemsPerSecond = it->second;
        // The adjusted time is per iteration in the run's own unit, so dividing by that unit's
        // count per second gives seconds: 250 ms / 1000 = 0.25.
        m.secondsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        // The function name leaves out suffixes such as "/iterations:20", so a lookup needs only
        // the registered name. A later run under the same name, such as a repetition, replaces the
        // earlier one.
        measured_[run.run_name.function_name] = m;
    }
}

// The pointer leads into the map: adding other names leaves it valid, but recording the same name
// again changes what it points to.
const Measured* SideBySideReporter::Find(const std::string& name) const {
    const auto it = measured_.find(name);
    return it == measured_.end() ? nullptr : &it->second;
}

namespace {

std::string Shown(const Measured& m, Comparison::Figure figure) {
    char text[64];
    switch (figure) {
        case Comparison::Figure::BytesPerSecond:
            std::snprintf(text, sizeof text, "%.1f MB/s", m.bytesPerSecond / 1e6);
            break;
        case Comparison::Figure::SecondsPerIteration:
            // Whole processes in seconds, routines in microseconds.
            if (m.secondsPerIteration >= 0.01) {
                std::snprintf(text, sizeof text, "%.3f s", m.secondsPerIteration);
            } else {
                std::snprintf(text, sizeof text, "%.2f us", m.secondsPerIteration * 1e6);
            }
            break;
        // Shows the plain time, although the ratio is taken from its reciprocal in Value.
        case Comparison::Figure::Speedup: std::snprintf(text, sizeof text, "%.3f s", m.secondsPerIteration); break;
        case Comparison::Figure::SecondsPerByte:
            std::snprintf(text, sizeof text, "%.3f ns/B", m.bytesPerSecond > 0 ? 1e9 / m.bytesPerSecond : 0.0);
            break;
    }
    return text;
}

// The figure whose quotient, ours / reference, is the comparison's ratio.
double Value(const Measured& m, Comparison::Figure figure) {
    switch (figure) {
        case Comparison::Figure::BytesPerSecond: return m.bytesPerSecond;
        case Comparison::Figure::SecondsPerIteration: return m.secondsPerIteration;
        // The reciprocal makes ours / reference come out as reference time / our time: 0.5 s
        // against 2 s gives 2 / 0.5 = 4. A zero time yields 0, which the caller takes as not
        // measured.
        case Comparison::Figure::Speedup: return m.secondsPerIteration > 0 ? 1 / m.secondsPerIteration : 0;
        case Comparison::Figure::SecondsPerByte: return m.bytesPerSecond > 0 ? 1 / m.bytesPerSecond : 0;
    }
    return 0;
}

}  // namespace

int PrintSideBySide(const SideBySideReporter& reporter, const std::string& title,
                    const std::vector<Comparison>& comparisons, const std::vector<Threshold>& thresholds) {
    int missed = 0;
    std::cout.flush();  // after the report, which goes through std::cout
    std::printf("\n%s (MB = 10^6 bytes)\n", title.c_str());
    for (const Comparison& c : comparisons) {
        const Measured* ours = reporter.Find(c.ours);
        const Measured* reference = reporter.Find(c.reference);
        // Besides missing benchmarks, this turns away zero figures, so the division below has a
        // positive divisor.
        if (!ours || !reference || Value(*reference, c.figure) <= 0 || Value(*ours, c.figure) <= 0) {
            std::printf("  %-44s not measured\n", (c.ours + " / " + c.reference).c_str());
            continue;
        }
        const double ratio = Value(*ours, c.figure) / Value(*reference, c.figure);
        const bool met = c.atMost ? ratio <= c.target : ratio >= c.target;
        // Adds 1 only for a real target that was missed. With atMost and a target of 2.0, 0.30 s
        // against 0.20 s gives 1.5 and adds nothing.
        missed += c.target > 0 && !met;
        char verdict[64] = "for reference";
        if (c.target > 0) {
            std::snprintf(verdict, sizeof verdict, "(target %s %.2f)  %s", c.atMost ? "<=" : ">=", c.target,
                          met ? "met" : "MISSED");
        }
        std::printf("  %-36s %14s\n  %-36s %14s   ratio %6.2f  %s\n", c.ours.c_str(), Shown(*ours, c.figure).c_str(),
                    c.reference.c_str(), Shown(*reference, c.figure).c_str(), ratio, verdict);
    }
    for (const Threshold& t : thresholds) {
        const Measured* m = reporter.Find(t.benchmark);
        double value = 0;
        bool found = m != nullptr;
        // "MB/s" is not looked up among the counters; it stands for the byte rate kept in its own
        // field.
        if (found && t.counter == "MB/s") {
            value = m->bytesPerSecond / 1e6;
        } else if (found) {
            const auto it = m->counters.find(t.counter);
            found = it != m->counters.end();
            if (found) value = it->second;
        }
        if (!found) {
            std::printf("  %-44s not measured\n", t.label.c_str());
            continue;
        }
        // Only exactly 0 means no target here, so a negative target is still checked, unlike in
        // the comparisons above.
        if (t.target == 0) {
            std::printf("  %-36s %14.2f   for reference\n", t.label.c_str(), value);
            continue;
        }
        const bool met = t.atMost ? value <= t.target : value >= t.target;
        missed += !met;
        std::printf("  %-36s %14.2f   (target %s %.2f)  %s\n", t.label.c_str(), value, t.atMost ? "<=" : ">=", t.target,
                    met ? "met" : "MISSED");
    }
    std::fflush(stdout);
    return missed;
}

}  // namespace bench
