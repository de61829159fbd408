// Ratios between benchmarks of one run. The machine the benchmarks run on
// is shared, so single times drift; ratios taken within one run, from the
// least (and the median) time of interleaved repetitions, hold still.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
#ifndef OSKELT_BENCH_RATIO_H
#define OSKELT_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace oskelt_bench {

// The least time of the repetitions is the one least disturbed by other
// work on the machine.
inline double leastTime(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// This thread's CPU time in milliseconds.
inline double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The value at fraction q (0 to 1) of the sorted values.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Our side and the peer's side of a comparison, each run once per
// iteration, taking turns at going first, each timed on this thread's CPU
// clock. Load from other work drifts over seconds, so both runs of a pair
// see the same machine; the median of the per-pair ratios holds still
// where ratios of separately run benchmarks move by several per cent.
// Each side returns false when its work failed. Counters: "ratio" (the
// median), "ratio_p25" and "ratio_p75", and each side's median in ms.
template <typename Ours, typename Peer>
void runPaired(benchmark::State& state, Ours ours, Peer peer) {
    std::vector<double> ratios;
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    const auto timed = [](auto& side) {
        const double start = threadMilliseconds();
        return side() ? threadMilliseconds() - start : -1.0;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        if (oursFirst) {
            a = timed(ours);
            b = timed(peer);
        } else {
            b = timed(peer);
            a = timed(ours);
        }
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "our side failed" : "the peer's side failed");
            return;
        }
        oursFirst = !oursFirst;
        if (b > 0) {
            ratios.push_back(a / b);
            oursMs.push_back(a);
            peerMs.push_back(b);
        }
    }
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_p25"] = quantile(ratios, 0.25);
    state.counters["ratio_p75"] = quantile(ratios, 0.75);
    state.counters["ours_ms"] = quantile(oursMs, 0.5);
    state.counters["peer_ms"] = quantile(peerMs, 0.5);
}

// Console output, then a summary that reads the recorded times. Times are
// CPU times (the work is single-threaded, and CPU time is what the other
// jobs on the machine disturb least), in the benchmark's own time unit.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Summary = std::function<void(const RatioReporter&)>;

    RatioReporter(Summary summary, OutputOptions options)
        : ConsoleReporter(options), summary_(std::move(summary)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = nameOf(run);
            if (run.run_type == Run::RT_Iteration) {
                iterations_[name].push_back(run.GetAdjustedCPUTime());
                iterations_[name + kWall].push_back(run.GetAdjustedRealTime());
                for (const auto& counter : run.counters)
                    counters_[name][counter.first] = counter.second.value;
            } else {
                aggregates_[name][run.aggregate_name] = run.GetAdjustedCPUTime();
                aggregates_[name + kWall][run.aggregate_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (summary_)
            summary_(*this);
    }

    // Appended to a benchmark's name, time() and ratio() take its wall time
    // instead of its CPU time.
    static constexpr const char* kWall = " (wall)";

    // "min" or "median" of benchmark `name` (function name and arguments,
    // e.g. "BM_Animated/30"); from the aggregates when repetitions were
    // run, otherwise from the single runs. 0 when it did not run.
    double time(const std::string& name, const std::string& statistic = "min") const {
        const auto aggregate = aggregates_.find(name);
        if (aggregate != aggregates_.end()) {
            const auto value = aggregate->second.find(statistic);
            if (value != aggregate->second.end())
                return value->second;
        }
        const auto single = iterations_.find(name);
        if (single == iterations_.end() || single->second.empty())
            return 0;
        std::vector<double> times = single->second;
        std::sort(times.begin(), times.end());
        return statistic == "min" ? times.front() : times[times.size() / 2];
    }

    // numerator / denominator by the statistic; 0 when either did not run.
    double ratio(const std::string& numerator, const std::string& denominator,
                 const std::string& statistic = "min") const {
        const double top = time(numerator, statistic);
        const double bottom = time(denominator, statistic);
        return top > 0 && bottom > 0 ? top / bottom : 0;
    }

    // One summary line: the ratio by least and by median time, and the goal
    // when there is one (goal <= 0: none).
    void printRatio(const char* label, const std::string& numerator, const std::string& denominator,
                    double goal = 0) const {
        const double least = ratio(numerator, denominator, "min");
        const double median = ratio(numerator, denominator, "median");
        if (least <= 0) {
            std::printf("%-44s (not run)\n", label);
            return;
        }
        std::printf("%-44s %6.3f (min)  %6.3f (median)", label, least, median);
        if (goal > 0)
            std::printf("  goal <= %.2f: %s", goal, least <= goal ? "met" : "NOT met");
        std::printf("\n");
    }

    // A counter of the last run of benchmark `name`; 0 when it did not run.
    double counter(const std::string& name, const std::string& counter) const {
        const auto run = counters_.find(name);
        if (run == counters_.end())
            return 0;
        const auto value = run->second.find(counter);
        return value == run->second.end() ? 0 : value->second;
    }

    // One summary line of a runPaired benchmark: the median per-pair ratio,
    // its quartiles, and the goal when there is one (goal <= 0: none).
    void printPaired(const char* label, const std::string& name, double goal = 0) const {
        const double median = counter(name, "ratio");
        if (median <= 0) {
            std::printf("%-44s (not run)\n", label);
            return;
        }
        std::printf("%-44s %6.3f (median of pairs; quartiles %.3f to %.3f)", label, median,
                    counter(name, "ratio_p25"), counter(name, "ratio_p75"));
        if (goal > 0)
            std::printf("  goal <= %.2f: %s", goal, median <= goal ? "met" : "NOT met");
        std::printf("\n");
    }

private:
    static std::string nameOf(const Run& run) {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    Summary summary_;
    std::map<std::string, std::vector<double>> iterations_;
    std::map<std::string, std::map<std::string, double>> aggregates_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

// The console options the library's own reporter would take: colour as
// --benchmark_color says (default: when standard output is a terminal).
inline benchmark::ConsoleReporter::OutputOptions consoleOptions(int argc, char** argv) {
    bool color = isatty(fileno(stdout)) != 0;
    const std::string flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, flag.size(), flag) != 0)
            continue;
        const std::string value = argument.substr(flag.size());
        if (value != "auto")
            color = value == "true" || value == "yes" || value == "1";
    }
    return color ? benchmark::ConsoleReporter::OO_ColorTabular
                 : benchmark::ConsoleReporter::OO_Tabular;
}

// main() for a benchmark program whose summary is `summary`.
inline int runWithSummary(int argc, char** argv, RatioReporter::Summary summary) {
    const benchmark::ConsoleReporter::OutputOptions options = consoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(summary), options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace oskelt_bench

#endif // OSKELT_BENCH_RATIO_H
