// The console output of a benchmark run, plus a closing table of ratios: every
// case is named "Operation/Variant", and for each operation and argument
// measured with both the subject and a reference variant the table gives
// the subject's CPU time divided by the reference's (below 1: the subject is
// faster); one table per reference when there are several. The references
// run in the same process, on the same data. Cases that measure the
// process's CPU time (MeasureProcessCPUTime) compare that.

#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string subject, std::string reference)
        : subject(std::move(subject)), references{std::move(reference)}
    {
    }
    RatioReporter(std::string subject, std::vector<std::string> references)
        : subject(std::move(subject)), references(std::move(references))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions, the mean stands for the case.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                continue;
            const std::string name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            const std::string variant = name.substr(slash + 1);
            Case& entry = cases[{name.substr(0, slash), arguments(run.run_name)}];
            // Cases timed by the wall clock (several threads) compare that.
            const bool wallClock = run.run_name.time_type.find("real_time") != std::string::npos;
            entry[variant] = wallClock ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const std::string& reference : references) {
            const std::string ratio = subject + "/" + reference;
            std::printf("\n%-16s %-20s %14s %14s %14s\n", "operation", "arguments", subject.c_str(), reference.c_str(),
                        ratio.c_str());
            for (const auto& [key, entry] : cases) {
                const auto subjectTime = entry.find(subject);
                const auto referenceTime = entry.find(reference);
                if (subjectTime == entry.end() || referenceTime == entry.end() || subjectTime->second <= 0 ||
                    referenceTime->second <= 0)
                    continue;
                std::printf("%-16s %-20s %14.1f %14.1f %14.2f\n", key.first.c_str(), key.second.c_str(),
                            subjectTime->second, referenceTime->second, subjectTime->second / referenceTime->second);
            }
        }
        std::printf("(time per iteration in the unit of the rows above: CPU time, wall-clock time for real_time cases)\n");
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

    // Time by variant.
    using Case = std::map<std::string, double>;
    std::string subject;
    std::vector<std::string> references;
    std::map<std::pair<std::string, std::string>, Case> cases;
};

// Runs the registered benchmarks with the ratio table at the end.
inline int runWithRatios(int argc, char** argv, const std::string& subject, const std::vector<std::string>& references)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(subject, references);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline int runWithRatios(int argc, char** argv, const char* subject, const char* reference)
{
    return runWithRatios(argc, argv, subject, std::vector<std::string>{reference});
}
