// The console output of a benchmark run, plus a closing table of ratios: every
// case is named "Operation/Variant", and for each operation and argument
// measured with both the subject and the reference variant the table gives
// the subject's CPU time divided by the reference's (below 1: the subject is
// faster). The reference runs in the same process, on the same data.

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
        : subject(std::move(subject)), reference(std::move(reference))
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
            const double time = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            if (variant == subject)
                entry.subject = time;
            else if (variant == reference)
                entry.reference = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::string ratio = subject + "/" + reference;
        std::printf("\n%-16s %-20s %14s %14s %14s\n", "operation", "arguments", subject.c_str(), reference.c_str(),
                    ratio.c_str());
        for (const auto& [key, entry] : cases) {
            if (entry.subject <= 0 || entry.reference <= 0)
                continue;
            std::printf("%-16s %-20s %14.1f %14.1f %14.2f\n", key.first.c_str(), key.second.c_str(), entry.subject,
                        entry.reference, entry.subject / entry.reference);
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

    struct Case {
        double subject = 0;
        double reference = 0;
    };
    std::string subject;
    std::string reference;
    std::map<std::pair<std::string, std::string>, Case> cases;
};

// Runs the registered benchmarks with the ratio table at the end.
inline int runWithRatios(int argc, char** argv, const char* subject, const char* reference)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(subject, reference);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
