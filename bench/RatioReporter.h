// The console output of a benchmark run, plus closing tables of ratios: every
// case is named "Operation/Variant", and for each operation and argument the
// table of a reference gives each subject's time divided by the reference's
// (below 1: the subject is faster), one column per subject and one table per
// reference. The references run in the same process, on the same data. Cases
// timed by the wall clock (several threads) compare that; cases that measure
// the process's CPU time (MeasureProcessCPUTime) compare that. With
// repetitions the median of the repetitions stands for a case, so that a
// burst of load from elsewhere on the machine moves no ratio.

#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<std::string> subjects, std::vector<std::string> references)
        : subjects(std::move(subjects)), references(std::move(references))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median" : run.repetitions > 1)
                continue;
            const std::string name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            const bool wallClock = run.run_name.time_type.find("real_time") != std::string::npos;
            cases[{name.substr(0, slash), arguments(run.run_name)}][name.substr(slash + 1)] =
                wallClock ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const std::string& reference : references) {
            std::printf("\n%-18s %-22s %12s", "operation", "arguments", reference.c_str());
            for (const std::string& subject : subjects)
                std::printf(" %14s", (subject + "/" + reference).c_str());
            std::printf("\n");
            for (const auto& [key, times] : cases) {
                const auto base = times.find(reference);
                if (base == times.end() || base->second <= 0)
                    continue;
                std::printf("%-18s %-22s %12.1f", key.first.c_str(), key.second.c_str(), base->second);
                for (const std::string& subject : subjects) {
                    const auto found = times.find(subject);
                    if (found == times.end())
                        std::printf(" %14s", "-");
                    else
                        std::printf(" %14.2f", found->second / base->second);
                }
                std::printf("\n");
            }
        }
        std::printf("(reference time per iteration in the unit of the rows above: CPU time, wall-clock time for "
                    "real_time cases; medians of the repetitions)\n");
    }

private:
    // The parts of a case's name after the variant: "1000", "real_time/threads:8".
    static std::string arguments(const benchmark::BenchmarkName& name)
    {
        std::string joined;
        for (const std::string* part : {&name.args, &name.time_type, &name.threads})
            if (!part->empty())
                joined += (joined.empty() ? "" : "/") + *part;
        return joined;
    }

    std::vector<std::string> subjects;
    std::vector<std::string> references;
    // (operation, arguments) -> variant -> time
    std::map<std::pair<std::string, std::string>, std::map<std::string, double>> cases;
};

// Runs the registered benchmarks with the ratio tables at the end. glibc
// keeps what it is given back (no trimming, no mmap per block), so that page
// faults do not decide a ratio; unless the command line says otherwise, every
// case runs 5 times, the repetitions of all cases interleaved in a random
// order (a drift of the machine's speed then reaches every variant alike),
// and the medians count.
inline int runWithRatios(int argc, char** argv, const std::vector<std::string>& subjects,
                         const std::vector<std::string>& references)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    bool interleavingGiven = false;
    for (int i = 1; i < argc; ++i) {
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        interleavingGiven = interleavingGiven || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(aggregatesOnly);
    }
    if (!interleavingGiven)
        args.push_back(interleaving);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter(subjects, references);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline int runWithRatios(int argc, char** argv, const std::string& subject, const std::vector<std::string>& references)
{
    return runWithRatios(argc, argv, std::vector<std::string>{subject}, references);
}

inline int runWithRatios(int argc, char** argv, const char* subject, const char* reference)
{
    return runWithRatios(argc, argv, std::vector<std::string>{subject}, std::vector<std::string>{reference});
}
