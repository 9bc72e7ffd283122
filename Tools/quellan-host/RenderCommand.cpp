// quellan-host render: one file or test signal, or several files at once
// with one instance per file on a pool of threads.

#include "AudioFile.h"
#include "CommandLine.h"
#include "Commands.h"
#include "HostError.h"
#include "PluginInstance.h"
#include "PluginLibrary.h"
#include "PluginSettings.h"
#include "ProgressBar.h"
#include "RenderJob.h"
#include "TestSignal.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace tul::host {

namespace {

// Checks the arguments of a render, turns them into a plan shared by every output and a list of
// tasks, and runs these on worker threads while the calling thread draws progress. Wrong arguments
// are thrown before the plug-in library is loaded. Each task opens its source, sets up an instance
// of its own, renders and commits its output. A failure inside a task is kept as text in that
// task, so the others go on, and is reported once the threads are joined. Workers share the plan
// and the library read-only, a progress counter, and the mutex around the life of instances.
constexpr int MaxBlockFrames = 4096;
constexpr int MaxJobs = 64;
// The help text and renderTask's message spell this limit out as 8, and the help text also states
// the block and tempo limits, so a change here has to be made there too.
constexpr int MaxChannels = 8;
// A test signal of more than a day is taken for a typing error.
constexpr double MaxSignalSeconds = 86400;
// The tempo the host reports to the plug-in, in beats per minute.
constexpr double MinTempo = 1;
constexpr double MaxTempo = 999;

// The names listed here are the ones planFromCommandLine and runRender ask for. The defaults in
// the texts are only words: the values that take effect are given where an option is read, as 512
// for "block" is.
CommandLine renderCommandLine()
{
    return CommandLine(
        "quellan-host render [OPTIONS] IN OUT\n"
        "       quellan-host render [OPTIONS] --signal impulse|sine|noise OUT\n"
        "       quellan-host render [OPTIONS] --jobs N --out-dir DIR IN...",
        "Renders audio through the plug-in into a WAV file. IN is a WAV, AIFF or FLAC file\n"
        "of 1 to 8 channels; OUT is written under a temporary name beside it and renamed\n"
        "when complete, so a failed render leaves no partial file. The reported latency is\n"
        "compensated as a host does it: the output has the input's length and is the\n"
        "input moved earlier by the latency. At the end one line gives the frames, the\n"
        "seconds of audio, the time taken and how many times faster than real time.\n"
        "Exit status: 0 done, 1 a file or the plug-in failed, 2 wrong arguments.",
        {
            {"signal", "KIND", "render a test signal instead of a file: impulse (one full-scale\nsample), "
                               "sine (440 Hz, half scale) or noise (white, half scale)"},
            {"seconds", "S", "length of the test signal (default 1)"},
            {"rate", "R", "sample rate of the test signal in Hz (default 48000)"},
            {"channels", "C", "channels of the test signal, 1 to 8 (default 2)"},
            {"format", "F", "output samples: float, 16 or 24 (default: the input's)"},
            {"preset", "NAME", "apply the factory preset of that name (as quellan-host info lists it)"},
            {"preset-index", "N", "apply the factory preset of that number"},
            {"param", "NAME=VALUE", "set a parameter, by name or id, after the preset; the value is a\n"
                                    "text the plug-in reads (\"On\", \"5\") or a number in the\n"
                                    "parameter's range; may be repeated",
             true},
            {"block", "N", "frames per render call, 1 to 4096 (default 512)"},
            {"tempo", "BPM", "the host's tempo, which a plug-in may ask for, 1 to 999 (default 120)"},
            {"no-compensate", "", "write the plug-in's raw output (delayed by its latency)"},
            {"jobs", "N", "render several files at once on N threads, one instance each"},
            {"out-dir", "DIR", "with --jobs: the folder for the outputs, named after the inputs"},
            {"plugin", "PATH", "the component library (default: the one beside quellan-host)"},
            {"quiet", "", "print nothing but errors"},
        });
}

// One file (or signal) to render, and what came of it.
struct RenderTask {
    std::string inputPath; // empty for the test signal
    std::string outputPath;
    int64_t frames = 0;
    double seconds = 0;
    double wallSeconds = 0;
    // Empty means that the task succeeded: runRender tells failures from finished renders by this
    // alone, and the three figures above are filled in only by a render that reached its end.
    std::string error;
};

// Built once and then passed as const to all the workers, which read it at the same time without a
// lock. Without an output format the source's is kept; the three signal figures count only where a
// signal kind is set.
struct RenderPlan {
    RenderOptions options;
    PluginSettings settings;
    std::optional<SampleFormat> outputFormat;
    std::optional<TestSignal::Kind> signal;
    double signalSeconds = 1;
    int signalRate = 48000;
    int signalChannels = 2;
};

// The length is rounded to the nearest whole frame: 0.5 s at 48000 Hz gives 24000. runRender works
// out the progress bar's total by the same formula, so the two must stay alike.
std::unique_ptr<FrameSource> openSource(const RenderPlan& plan, const RenderTask& task)
{
    if (plan.signal)
        return std::make_unique<TestSignal>(*plan.signal, std::llround(plan.signalSeconds * plan.signalRate),
                                            plan.signalRate, plan.signalChannels);
    return std::make_unique<AudioFileReader>(task.inputPath);
}

// Opening, configuring and closing instances is serialised: the renders
// themselves run in parallel.
std::mutex instanceLifecycleMutex;

// Takes the mutex itself, and std::mutex is not recursive: an instance must not be destroyed or
// replaced by a thread that already holds it, or that thread deadlocks.
struct ClosedUnderLock {
    void operator()(PluginInstance* instance) const
    {
        std::lock_guard<std::mutex> hold(instanceLifecycleMutex);
        delete instance;
    }
};

// Leaves failures to its caller by throwing. On a throw the locals go in reverse order: the
// uncommitted writer first, then the instance, then the source.
void renderTask(const PluginLibrary& library, const RenderPlan& plan, RenderTask& task, std::atomic<int64_t>& progress)
{
    // The clock covers opening the file and waiting for the lifecycle mutex too, so with several
    // jobs a task's time can include the set-up of others.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<FrameSource> source = openSource(plan, task);
    AudioFormat format = source->format();
    // A test signal's channels are already limited by its option; this is for files, whose count
    // is known only once they are open.
    if (format.channels < 1 || format.channels > MaxChannels)
        throw HostError("cannot render " + std::to_string(format.channels) + " channels (1 to 8)");
    if (plan.outputFormat)
        format.sampleFormat = *plan.outputFormat;
    // Declared outside the locked block on purpose: if the set-up below throws, the lock is
    // released before this pointer is destroyed, and its deleter can take the mutex again.
    std::unique_ptr<PluginInstance, ClosedUnderLock> instance;
    {
        std::lock_guard<std::mutex> hold(instanceLifecycleMutex);
        instance.reset(new PluginInstance(library.component()));
        if (!instance->takesChannels(format.channels))
            throw HostError("the plug-in does not take " + std::to_string(format.channels) + " channels");
        plan.settings.applyTo(*instance);
        instance->configure(format.sampleRate, format.channels, format.channels, plan.options.blockFrames);
    }
    // Made only after the instance has accepted the channels and been configured, so a refused
    // input never gets as far as a writer.
    AudioFileWriter writer(task.outputPath, format);
    task.frames = renderThrough(*instance, *source, writer, plan.options, progress);
    writer.commit();
    // Closed here rather than at the end of the function so that the closing, and the wait for its
    // lock, count in the wall time below.
    instance.reset();
    task.seconds = static_cast<double>(task.frames) / format.sampleRate;
    task.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printEndLine(const std::string& what, int64_t frames, double seconds, double wallSeconds)
{
    // 480000 frames at 48000 Hz rendered in 0.5 s print as 10.000 s of audio and 20.0 times real
    // time; a measured time of zero prints 0.0 instead of dividing by it.
    std::printf("%s: %lld frames, %.3f s of audio in %.3f s, %.1f times real time\n", what.c_str(),
                static_cast<long long>(frames), seconds, wallSeconds, wallSeconds > 0 ? seconds / wallSeconds : 0.0);
}

// Runs every task on `jobs` threads, the calling thread drawing the progress
// bar; a task that fails keeps its message.
void runTasks(const PluginLibrary& library, const RenderPlan& plan, std::vector<RenderTask>& tasks, int jobs,
              int64_t expectedFrames, bool quiet)
{
    std::atomic<size_t> nextTask {0};
    std::atomic<int64_t> progress {0};
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    int running = std::min<int>(jobs, static_cast<int>(tasks.size()));
    auto worker = [&] {
        // fetch_add hands each index to one worker only, so a task's fields are written without a
        // lock. The vector must not grow or shrink while the workers run.
        for (size_t index; (index = nextTask.fetch_add(1)) < tasks.size();) {
            try {
                renderTask(library, plan, tasks[index], progress);
            } catch (const HostError& error) {
                tasks[index].error = error.what();
            } catch (const std::exception& error) {
                // An exception that left a thread's function would end the whole process through
                // std::terminate, so other standard exceptions are turned into a task's message as
                // well.
                tasks[index].error = std::string("unexpected failure: ") + error.what();
            }
        }
        std::lock_guard<std::mutex> hold(doneMutex);
        --running;
        doneCondition.notify_one();
    };
    std::vector<std::thread> threads;
    // A copy, because workers lower `running` as they finish: with three threads to start, a first
    // one already done would leave 2 there and cut the loop short. Reading it here without the
    // mutex would also be a data race.
    const int threadCount = running;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back(worker);
    ProgressBar bar(expectedFrames, !quiet);
    {
        std::unique_lock<std::mutex> hold(doneMutex);
        while (running > 0) {
            // Wakes at least about every 100 ms to redraw the bar, or sooner when a worker ends;
            // the loop tests `running` again, so a spurious wake-up does no more than redraw.
            doneCondition.wait_for(hold, std::chrono::milliseconds(100));
            bar.update(progress.load(std::memory_order_relaxed));
        }
    }
    bar.finish();
    // The workers hold references to this function's locals, so they have to be joined before it
    // returns. The join also makes the tasks' results visible to the caller.
    for (std::thread& thread : threads)
        thread.join();
}

RenderPlan planFromCommandLine(const CommandLine& commandLine)
{
    RenderPlan plan;
    plan.options.blockFrames = static_cast<int>(commandLine.integer("block", 512, 1, MaxBlockFrames));
    plan.options.compensate = !commandLine.has("no-compensate");
    plan.options.tempo = commandLine.number("tempo", plan.options.tempo, MinTempo, MaxTempo);
    plan.settings = PluginSettings::fromCommandLine(commandLine);
    if (commandLine.has("format"))
        plan.outputFormat = sampleFormatFromName(commandLine.value("format"));
    if (commandLine.has("signal")) {
        plan.signal = TestSignal::kindFromName(commandLine.value("signal"));
        plan.signalSeconds = commandLine.number("seconds", 1, 0, MaxSignalSeconds);
        plan.signalRate = static_cast<int>(commandLine.integer("rate", 48000, 1000, 768000));
        plan.signalChannels = static_cast<int>(commandLine.integer("channels", 2, 1, MaxChannels));
    } else {
        // Options that would have no effect on a file are refused rather than ignored.
        for (const char* option : {"seconds", "rate", "channels"})
            if (commandLine.has(option))
                throw usageError(std::string("--") + option + " belongs to --signal");
    }
    return plan;
}

// The tasks of --jobs: each input to a WAV of its name in the folder.
std::vector<RenderTask> tasksForFolder(const std::vector<std::string>& inputs, const std::string& folder)
{
    if (folder.empty())
        throw usageError("--jobs needs --out-dir DIR");
    if (!std::filesystem::is_directory(folder))
        throw HostError("cannot write into " + folder + ": not a folder");
    std::vector<RenderTask> tasks;
    std::set<std::string> outputs;
    for (const std::string& input : inputs) {
        RenderTask task;
        task.inputPath = input;
        // stem() drops the folder and the last extension only: "a/take.one.flac" becomes
        // "take.one.wav" in the output folder.
        task.outputPath = (std::filesystem::path(folder) / std::filesystem::path(input).stem()).string() + ".wav";
        // "a/mix.wav" and "b/mix.flac" both map to "mix.wav"; the clash is refused before anything
        // is rendered.
        if (!outputs.insert(task.outputPath).second)
            throw usageError("two inputs would both be written to " + task.outputPath);
        tasks.push_back(task);
    }
    return tasks;
}

} // namespace

// Wrong arguments and an interruption leave as exceptions; the return value tells only whether all
// tasks succeeded.
int runRender(const Arguments& arguments)
{
    CommandLine commandLine = renderCommandLine();
    if (!commandLine.parseOrShowHelp(arguments, true))
        return 0;
    const RenderPlan plan = planFromCommandLine(commandLine);
    const std::vector<std::string>& paths = commandLine.positionals();
    const bool quiet = commandLine.has("quiet");
    int jobs = 1;
    std::vector<RenderTask> tasks;
    if (commandLine.has("jobs")) {
        jobs = static_cast<int>(commandLine.integer("jobs", 1, 1, MaxJobs));
        if (plan.signal)
            throw usageError("--jobs renders files, not --signal");
        if (paths.empty())
            throw usageError("--jobs needs at least one input file");
        tasks = tasksForFolder(paths, commandLine.value("out-dir"));
    } else {
        if (commandLine.has("out-dir"))
            throw usageError("--out-dir belongs to --jobs");
        // A signal takes the output path alone, a file its input and output, so the last path is
        // the output in both cases.
        const size_t expected = plan.signal ? 1 : 2;
        if (paths.size() != expected)
            throw usageError(plan.signal ? "render --signal needs one output file" : "render needs IN and OUT");
        RenderTask task;
        task.inputPath = plan.signal ? "" : paths[0];
        task.outputPath = paths.back();
        tasks.push_back(task);
    }
    // Lives until this function returns, after runTasks has joined its threads, and so outlasts
    // every instance made from its component.
    const PluginLibrary library(pluginPathOption(commandLine));
    // The progress bar's total: the test signal's length, or the sizes of
    // the files as their headers give them, read once more by each render.
    int64_t expectedFrames = 0;
    if (plan.signal)
        expectedFrames = std::llround(plan.signalSeconds * plan.signalRate);
    else
        for (const RenderTask& task : tasks)
            try {
                expectedFrames += AudioFileReader(task.inputPath).frames();
            } catch (const HostError&) {
                // reported by the task itself
            }

    // An interrupted render removes its partial file on the way out.
    struct sigaction interrupt {};
    // The handler does no more than store an atomic flag, since little else may be done in a
    // signal handler. It is installed before the workers start.
    interrupt.sa_handler = [](int) { renderInterrupted.store(true, std::memory_order_relaxed); };
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);

    const auto start = std::chrono::steady_clock::now();
    runTasks(library, plan, tasks, jobs, expectedFrames, quiet);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Tested before the tasks are looked at, so an interrupted run ends with this one message and
    // its own exit status, without a line for each file.
    if (renderInterrupted)
        throw HostError("interrupted", InterruptedExit);
    int failures = 0;
    int64_t totalFrames = 0;
    double totalSeconds = 0;
    // Reports in the order of the inputs, not in that in which the renders finished.
    for (const RenderTask& task : tasks) {
        if (!task.error.empty()) {
            ++failures;
            const std::string what = task.inputPath.empty() ? task.outputPath : task.inputPath;
            std::fprintf(stderr, "quellan-host: %s%s\n", tasks.size() > 1 ? (what + ": ").c_str() : "",
                         task.error.c_str());
            continue;
        }
        totalFrames += task.frames;
        totalSeconds += task.seconds;
        if (!quiet)
            printEndLine("Wrote " + task.outputPath, task.frames, task.seconds, task.wallSeconds);
    }
    // Uses the time of the whole run, not the sum of the tasks' times: four files of 10 s, each
    // taking 2 s side by side, come to 40 s in about 2 s, or 20 times real time.
    if (!quiet && tasks.size() > 1)
        printEndLine(std::to_string(tasks.size() - failures) + " of " + std::to_string(tasks.size()) + " files",
                     totalFrames, totalSeconds, wallSeconds);
    // One failed file is enough for the failure status, though the outputs of the others have been
    // written.
    return failures ? FailureExit : 0;
}

} // namespace tul::host
