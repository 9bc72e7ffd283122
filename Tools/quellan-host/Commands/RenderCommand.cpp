// quellan-host render: one file or test signal, or several files at once
// with one instance per file on a pool of threads. Everything that can be
// refused is refused before any audio is read: the arguments, the outputs
// (OutputTarget), the plug-in settings and the formats; but a FLAC's frames
// are mapped on its job's thread, before its render or as it is decoded,
// and it is refused then where its frames are.

#include "Commands/CommandLine.h"
#include "Commands/Commands.h"
#include "Commands/PluginOptions.h"
#include "Commands/ProgressBar.h"
#include "Commands/RenderJob.h"
#include "Commands/TestSignal.h"
#include "Plugin/PluginInstance.h"
#include "Plugin/PluginLibrary.h"
#include "Plugin/PluginSettings.h"
#include "Reading/AudioFileReader.h"
#include "Reading/InputFile.h"
#include "System/Files.h"
#include "System/HostError.h"
#include "System/Shortage.h"
#include "System/StandardStreams.h"
#include "System/StopSignals.h"
#include "System/Thread.h"
#include "System/Wording.h"
#include "Writing/AudioFileWriter.h"
#include "Writing/MadeFolders.h"
#include "Writing/OutputTarget.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

namespace tul::host {

namespace {

constexpr int MaxBlockFrames = 4096;
constexpr int MaxJobs = 64;
// A test signal of more than a day is taken for a typing error.
constexpr double MaxSignalSeconds = 86400;
const std::string TestSignalName = "the test signal";
// The tempo the host reports to the plug-in, in beats per minute.
constexpr double MinTempo = 1;
constexpr double MaxTempo = 999;

CommandLine renderCommandLine()
{
    std::vector<OptionDeclaration> options = {
        {"signal", "KIND", "render a test signal instead of a file: impulse (one full-scale\nsample), "
                           "sine (440 Hz, half scale) or noise (white, half scale)"},
        {"seconds", "S", "length of the test signal (default 1)"},
        {"rate", "R", "sample rate of the test signal in Hz (default 48000)"},
        {"channels", "C", "channels of the test signal, 1 to 8 (default 2)"},
        {"format", "F", "output samples: 16, 24, 32 (integers), float or 64 (double);\n"
                        "default: the input's"},
        {"no-dither", "", "round to 16 or 24 bits without TPDF dither"},
    };
    const std::vector<OptionDeclaration> settings = pluginSettingsOptions();
    options.insert(options.end(), settings.begin(), settings.end());
    options.insert(options.end(), {
        {"block", "N", "frames per render call, 1 to 4096 (default 512)"},
        {"tempo", "BPM", "the host's tempo, which a plug-in may ask for, 1 to 999 (default 120)"},
        {"no-compensate", "", "write the plug-in's raw output: the input delayed by the\n"
                              "latency, input length + latency frames"},
        {"out-dir", "DIR", "render each IN into DIR under its own name (DIR is made when missing)"},
        {"out-format", "F", "with --out-dir or OUT -: wav, aiff, flac, rf64 or w64"},
        {"jobs", "N", "with --out-dir: render N files at once, one instance each (default 1)"},
        pluginOptionDeclaration(),
        {"quiet", "", "print nothing but warnings and errors"},
    });
    return CommandLine(
        "quellan-host render [OPTIONS] IN OUT\n"
        "       quellan-host render [OPTIONS] --signal impulse|sine|noise OUT\n"
        "       quellan-host render [OPTIONS] --out-dir DIR [--jobs N] IN...",
        "Renders audio through the plug-in. IN is a WAV, AIFF, FLAC, RF64 or Wave64 file of\n"
        "1 to 8 channels, or - for a stream on standard input. OUT's extension chooses its\n"
        "format (.wav, .bwf, .aif, .aiff, .aifc, .flac, .rf64, .w64); - writes a stream to\n"
        "standard output, a WAV unless --out-format names another. OUT keeps IN's sample\n"
        "format, channel map and metadata unless told otherwise; it is written beside it\n"
        "and put in place only when complete, through a symbolic link to its target and\n"
        "with an existing file's mode.\n"
        "The host refuses to write onto an input, a write-protected file or anything but a\n"
        "regular file. The reported latency is compensated as a host does it: the output\n"
        "has the input's length and is the plug-in's output moved earlier by the latency.\n"
        "Exit status: 0 done, 1 a file or the plug-in failed, 2 wrong arguments or a\n"
        "refused output. " + std::string(SignalExitText),
        options);
}

// One file (or signal) to render, and what came of it.
struct RenderTask {
    // Waiting for a job (again, after a try that the process had too
    // little for), in a job's try, or done with.
    enum class State { Waiting, Running, Done, Failed };
    State state = State::Waiting;
    std::string inputPath; // empty for the test signal, "-" for standard input
    std::string outputPath;
    std::optional<OutputTarget> target;
    // The input as its check opened it, for its render.
    std::unique_ptr<AudioFileReader> input;
    SampleFormat inputFormat = SampleFormat::Float32;
    OutputEncoding encoding;
    int64_t frames = 0;
    int sampleRate = 0;
    long latencyFrames = 0;
    double wallSeconds = 0;
    // How it failed, as it was thrown, or what it ran out of even as the
    // only file rendering: its line is made once the jobs have ended, as a
    // failure's line that memory still short could not build.
    std::exception_ptr failure;
    std::optional<Shortage> shortage;
    int failureStatus = FailureExit;
    std::vector<std::string> warnings;

    std::string sourceName() const
    {
        return inputPath.empty() ? TestSignalName : inputName(inputPath);
    }
    OutputSource source() const { return {"render", sourceName()}; }
    // Whether a failure's line names the input already, as a batch's lines
    // must: one that cannot read it, or that refuses its output.
    bool namesInput(const std::string& line) const
    {
        for (const std::string& start : {std::string(readError(sourceName(), "").what()),
                                         refusalText(source(), outputName(outputPath), "")})
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
};

struct RenderPlan {
    RenderOptions options;
    PluginSettings settings;
    std::optional<SampleFormat> outputFormat;
    std::optional<Container> outputContainer;
    bool dither = true;
    std::optional<TestSignal::Kind> signal;
    double signalSeconds = 1;
    int signalRate = 48000;
    int signalChannels = 2;
};

// An input file, refused unless the host renders its channels and rate; a
// FLAC's frames are mapped as its render begins.
std::unique_ptr<AudioFileReader> openInput(const std::string& path)
{
    auto reader = std::make_unique<AudioFileReader>(path, AudioFileReader::FrameCount::Later);
    const AudioFormat format = reader->format();
    if (const std::optional<std::string> reason = unrenderedFormat(format.channels, format.sampleRate))
        throw readError(reader->name(), *reason);
    return reader;
}

// The task's source: the test signal, or its input (as its check opened it,
// or opened now).
std::unique_ptr<FrameSource> openSource(const RenderPlan& plan, RenderTask& task)
{
    if (plan.signal)
        return std::make_unique<TestSignal>(*plan.signal, std::llround(plan.signalSeconds * plan.signalRate),
                                            plan.signalRate, plan.signalChannels);
    return task.input ? std::move(task.input) : openInput(task.inputPath);
}

// Opening, configuring and closing instances is serialised: the renders
// themselves run in parallel.
std::mutex instanceLifecycleMutex;

struct ClosedUnderLock {
    void operator()(PluginInstance* instance) const
    {
        std::lock_guard<std::mutex> hold(instanceLifecycleMutex);
        delete instance;
    }
};
using RenderInstance = std::unique_ptr<PluginInstance, ClosedUnderLock>;

// The encoding's sizes checked against the container and the output's file
// system for the task's frames: a WAV whose samples and the whole chunks
// appended after them may pass 4 GiB becomes RF64, and keeps the chunks;
// AIFF cannot, nor can a file on FAT32. Gives the most frames the output
// so chosen holds: a render of more (of a source whose frames were not
// yet settled) would have been chosen or refused otherwise.
int64_t fitContainerToLength(RenderTask& task, int channels, const AudioMetadata& metadata)
{
    const int64_t frameBytes = sampleBytes(task.encoding.sampleFormat, channels, 1);
    const int64_t bytes = frameBytes * task.frames;
    int64_t mostBytes = INT64_MAX;
    if (task.encoding.container == Container::Wav) {
        task.encoding.largeWav = bytes + metadata.appendedChunkBytes() > largeFileBytes();
        if (!task.encoding.largeWav)
            mostBytes = largeFileBytes() - metadata.appendedChunkBytes();
    } else if (task.encoding.container == Container::Aiff) {
        if (bytes > largeFileBytes())
            throw usageError(refusalText(task.source(), outputName(task.outputPath),
                                         "it would pass 4 GiB, which AIFF cannot hold (use .rf64, .w64 or .flac)"));
        mostBytes = largeFileBytes();
    }
    // A file system's own limit (FAT32's) is known before the render where
    // the samples' bytes pass it; a FLAC's are known once it is written.
    if (task.encoding.container != Container::Flac)
        if (const std::optional<LargestFile> largest = task.target->largestFile()) {
            if (uint64_t(bytes) > largest->bytes)
                throw usageError(refusalText(task.source(), outputName(task.outputPath),
                                             std::string("it would pass ") + largest->words));
            mostBytes = std::min(mostBytes, int64_t(std::min<uint64_t>(largest->bytes, INT64_MAX)));
        }
    return mostBytes / frameBytes;
}

// Renders the source from its first frame into the task's output, with an
// instance of its own.
void renderSource(const PluginLibrary& library, const RenderPlan& plan, RenderTask& task, FrameSource& source,
                  FrameProgress& progress)
{
    const AudioFormat format = source.format();
    RenderInstance instance;
    {
        std::lock_guard<std::mutex> hold(instanceLifecycleMutex);
        instance = RenderInstance(new PluginInstance(library.component()));
        if (!instance->takesChannels(format.channels))
            throw HostError("the plug-in does not take " + std::to_string(format.channels) + " channels");
        instance->configure(format.sampleRate, format.channels, format.channels, plan.options.blockFrames);
        plan.settings.applyTo(*instance);
    }
    startWithSettings(*instance, format.channels, plan.options, plan.settings.changesAnything());
    task.sampleRate = format.sampleRate;
    task.latencyFrames = instance->latencyFrames();
    // A FLAC's frames are mapped now, from the whole file, and the output
    // planned for them; or, where its frames begin in order, as it is
    // decoded, the output planned for the total it states.
    source.prepare();
    task.frames = renderedLength(source.frames(), task.latencyFrames, plan.options);
    // Without compensation the output's audio comes the latency later than
    // the input's, and so do its cue points, loops and cue sheets.
    const AudioMetadata metadata = source.metadata().movedLater(plan.options.compensate ? 0 : task.latencyFrames);
    const int64_t mostFrames = fitContainerToLength(task, format.channels, metadata);
    AudioFileWriter writer(*task.target, task.encoding, format.sampleRate, format.channels, metadata);
    task.frames = renderThrough(*instance, source, writer, plan.options, progress, mostFrames);
    writer.commit();
    task.warnings = source.warnings();
    task.warnings.insert(task.warnings.end(), writer.warnings().begin(), writer.warnings().end());
}

void renderTask(const PluginLibrary& library, const RenderPlan& plan, RenderTask& task, FrameProgress& progress)
{
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<FrameSource> source = openSource(plan, task);
    // A render whose source settles its frames as other than it planned for
    // is rendered again with them: the output and the instance of the
    // first render are let go unfinished.
    for (bool rendered = false; !rendered;) {
        try {
            renderSource(library, plan, task, *source, progress);
            rendered = true;
        } catch (const FramesRecounted&) {
        }
    }
    task.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lets go of the inputs that the tasks hold open for their render; whether
// any was.
bool releaseInputs(std::vector<RenderTask>& tasks)
{
    bool released = false;
    for (RenderTask& task : tasks)
        if (task.input) {
            task.input.reset();
            released = true;
        }
    return released;
}

// The most files that the line of a batch that cannot begin names as not
// rendered; the others are counted.
constexpr size_t MostNamedFiles = 3;

// What ends the line of a batch that cannot begin for want of something:
// its files named as not rendered ("; not rendered: a.wav, b.wav, c.wav and
// 2 more").
std::string notRenderedText(const std::vector<RenderTask>& tasks)
{
    std::vector<std::string> named;
    for (size_t index = 0; index < std::min(tasks.size(), MostNamedFiles); ++index)
        named.push_back(shownName(tasks[index].sourceName()));
    if (tasks.size() > MostNamedFiles)
        named.push_back(std::to_string(tasks.size() - MostNamedFiles) + " more");
    return "; not rendered: " + listText(named, " and ");
}

// The line of a task that could not run for want of descriptors, memory or
// threads with no other file rendering, no other job's thread left and no
// input held open: in a batch "even as the only file rendering".
std::string shortageLine(const std::vector<RenderTask>& tasks, size_t index, Shortage shortage)
{
    const std::string line = "cannot render " + shownName(tasks[index].sourceName()) + ": " + shortageText(shortage);
    return tasks.size() == 1 ? line : line + ", even as the only file rendering";
}

// A failure of the task's, or what it ran out of (Shortage.h): a want of
// descriptors, memory or threads is no failure of its own, unless a stop
// came. Made without allocating: the failure as it was thrown, whose line
// is made later.
struct TaskFailure {
    std::exception_ptr error;
    int status = FailureExit;
    std::optional<Shortage> shortage;
};

// Runs `step`, and returns how it failed, if it did.
template <typename Step>
std::optional<TaskFailure> failureOf(const Step& step)
{
    TaskFailure failure;
    try {
        step();
        return std::nullopt;
    } catch (const HostError& error) {
        failure = {std::current_exception(), error.exitStatus, error.shortage};
    } catch (const std::bad_alloc&) {
        failure = {std::current_exception(), FailureExit, Shortage::Memory};
    } catch (const std::system_error& error) {
        const bool systemCall = error.code().category() == std::generic_category() ||
                                error.code().category() == std::system_category();
        failure = {std::current_exception(), FailureExit,
                   systemCall ? shortageOfError(error.code().value()) : std::nullopt};
    } catch (const std::exception&) {
        failure = {std::current_exception(), FailureExit, std::nullopt};
    }
    if (stopSignal())
        failure.shortage.reset();
    return failure;
}

// Keeps the task's failure, for its line.
void noteFailure(RenderTask& task, const TaskFailure& failure)
{
    task.failure = failure.error;
    task.failureStatus = failure.status;
}

// Fails the task for want of what ran out with nothing else held: the
// file's own failure, which the batch goes on past.
void failAlone(RenderTask& task, Shortage shortage)
{
    task.state = RenderTask::State::Failed;
    task.shortage = shortage;
}

// A try at the task: the state it leaves the task in, done, failed (its
// failure noted), or waiting again where it failed for want of
// descriptors, memory or threads, with what ran out in `shortage`, its
// frames taken back from the progress. Allocates nothing once the try has
// failed.
RenderTask::State tryTask(const PluginLibrary& library, const RenderPlan& plan, RenderTask& task,
                          std::atomic<int64_t>& progress, std::optional<Shortage>& shortage)
{
    FrameProgress counted(progress);
    const std::optional<TaskFailure> failure = failureOf([&] { renderTask(library, plan, task, counted); });
    if (!failure)
        return RenderTask::State::Done;
    shortage = failure->shortage;
    if (shortage) {
        counted.takeBack();
        task.warnings.clear();
        return RenderTask::State::Waiting;
    }
    noteFailure(task, *failure);
    return RenderTask::State::Failed;
}

// The tasks and the jobs that take them, first to last, each the first that
// waits (the tasks' states are the queue's, read and written under its
// lock): a job that fails for want of descriptors, memory or threads puts
// its task back, in front of those that have not been tried. While other
// jobs run, it ends there: the batch goes on with one job fewer, and the
// task is tried again by the next job that ends its own. The last job tries
// again where another's try ended or a job's thread was given back during
// its own, and otherwise ends too. Each job's thread is joined, its stack
// given back, as soon as it ends. Once none is left, the calling thread
// takes the tasks left, with nothing held by any other job: it tries again
// where inputs held open from the check were let go of, and otherwise the
// file cannot render even alone: it has failed by itself, and the calling
// thread leaves the tasks after it to jobs of a queue of their own.
struct TaskQueue {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t freed = 0;   // tries ended and jobs' threads given back, by any job
    // Each job's thread (none once joined), and whether its job has ended
    // (for the calling thread to join it).
    struct Job {
        std::unique_ptr<Thread> thread;
        bool ended = false;
    };
    std::vector<Job> started;

    // The first job that has ended whose thread is not joined yet, or none.
    Job* endedJob()
    {
        const auto job =
            std::find_if(started.begin(), started.end(), [](const Job& job) { return job.ended && job.thread; });
        return job == started.end() ? nullptr : &*job;
    }
};

// Whether a job is trying a task now.
bool anyRunning(const std::vector<RenderTask>& tasks)
{
    return std::any_of(tasks.begin(), tasks.end(),
                       [](const RenderTask& task) { return task.state == RenderTask::State::Running; });
}

// The first task waiting, or none; none once a stop has come, which ends
// the run: a task begun then would open its input, the plug-in and its
// output (the most allocating steps of a render) only to be stopped at its
// first block, and a batch's jobs would open every file left.
std::optional<size_t> nextTask(const std::vector<RenderTask>& tasks)
{
    if (stopSignal())
        return std::nullopt;
    for (size_t index = 0; index < tasks.size(); ++index)
        if (tasks[index].state == RenderTask::State::Waiting)
            return index;
    return std::nullopt;
}

// Takes tasks until none waits, or until the job ends for want of
// something: as the job of `started` slot `job`, or as the calling thread's
// (none) once every job's thread is gone, until a task fails even alone.
void takeTasks(TaskQueue& queue, const PluginLibrary& library, const RenderPlan& plan, std::vector<RenderTask>& tasks,
               std::atomic<int64_t>& progress, std::optional<size_t> job)
{
    std::unique_lock<std::mutex> hold(queue.mutex);
    for (std::optional<size_t> index; (index = nextTask(tasks));) {
        RenderTask& task = tasks[*index];
        task.state = RenderTask::State::Running;
        const uint64_t freedBefore = queue.freed;
        hold.unlock();
        std::optional<Shortage> shortage;
        const RenderTask::State state = tryTask(library, plan, task, progress, shortage);
        hold.lock();
        task.state = state;
        ++queue.freed;
        if (!shortage || (job && !anyRunning(tasks) && queue.freed > freedBefore + 1))
            continue;
        if (job)
            break;
        if (!releaseInputs(tasks)) {
            failAlone(task, *shortage);
            break;
        }
    }
    if (job) {
        queue.started[*job].ended = true;
        queue.changed.notify_all();
    }
}

// Joins the jobs' threads whose jobs have ended, one by one, each giving
// back its stack; whether any job is left.
bool joinEndedJobs(TaskQueue& queue)
{
    for (;;) {
        std::unique_ptr<Thread> ended;
        {
            const std::lock_guard<std::mutex> hold(queue.mutex);
            TaskQueue::Job* job = queue.endedJob();
            if (!job)
                return std::any_of(queue.started.begin(), queue.started.end(),
                                   [](const TaskQueue::Job& job) { return !job.ended; });
            ended = std::move(job->thread);
        }
        ended.reset();
        const std::lock_guard<std::mutex> hold(queue.mutex);
        ++queue.freed;
    }
}

// Runs the waiting tasks on up to `jobs` threads of their own, the calling
// thread drawing the progress bar and joining each job's thread as it ends;
// then on the calling thread, without a bar, those that no job's thread
// could take (with no thread to spare, all of them), until one fails even
// alone.
void runQueue(const PluginLibrary& library, const RenderPlan& plan, std::vector<RenderTask>& tasks, int jobs,
              int64_t expectedFrames, bool quiet, std::atomic<int64_t>& progress)
{
    TaskQueue queue;
    const auto waiting = size_t(std::count_if(tasks.begin(), tasks.end(), [](const RenderTask& task) {
        return task.state == RenderTask::State::Waiting;
    }));
    const size_t wanted = std::min(size_t(jobs), waiting);
    queue.started.reserve(wanted);
    for (size_t job = 0; job < wanted; ++job) {
        std::unique_lock<std::mutex> hold(queue.mutex);
        queue.started.emplace_back();
        try {
            hold.unlock();
            auto thread = std::make_unique<Thread>([&, job] { takeTasks(queue, library, plan, tasks, progress, job); });
            hold.lock();
            queue.started[job].thread = std::move(thread);
        } catch (const std::exception&) {
            if (!hold.owns_lock())
                hold.lock();
            queue.started.pop_back();
            break;
        }
    }
    if (!queue.started.empty()) {
        ProgressBar bar(expectedFrames, !quiet);
        while (joinEndedJobs(queue)) {
            std::unique_lock<std::mutex> hold(queue.mutex);
            queue.changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return queue.endedJob() != nullptr; });
            bar.update(progress.load(std::memory_order_relaxed));
        }
        bar.finish();
    }
    takeTasks(queue, library, plan, tasks, progress, std::nullopt);
}

// Runs the tasks (runQueue), and again the tasks after one that failed even
// alone, on jobs of their own: that file needed more than the others may.
void runTasks(const PluginLibrary& library, const RenderPlan& plan, std::vector<RenderTask>& tasks, int jobs,
              int64_t expectedFrames, bool quiet)
{
    std::atomic<int64_t> progress {0};
    while (nextTask(tasks))
        runQueue(library, plan, tasks, jobs, expectedFrames, quiet, progress);
}

RenderPlan planFromCommandLine(const CommandLine& commandLine)
{
    RenderPlan plan;
    plan.options.blockFrames = static_cast<int>(commandLine.integer("block", 512, 1, MaxBlockFrames));
    plan.options.compensate = !commandLine.has("no-compensate");
    plan.options.tempo = commandLine.number("tempo", plan.options.tempo, MinTempo, MaxTempo);
    plan.settings = pluginSettingsFromCommandLine(commandLine);
    plan.dither = !commandLine.has("no-dither");
    if (commandLine.has("format"))
        plan.outputFormat = sampleFormatFromName(commandLine.value("format"));
    if (commandLine.has("out-format"))
        plan.outputContainer = containerFromName(commandLine.value("out-format"));
    if (commandLine.has("signal")) {
        plan.signal = TestSignal::kindFromName(commandLine.value("signal"));
        plan.signalSeconds = commandLine.number("seconds", 1, 0, MaxSignalSeconds);
        plan.signalRate = static_cast<int>(commandLine.integer("rate", 48000, 1000, 768000));
        plan.signalChannels = static_cast<int>(commandLine.integer("channels", 2, 1, MaxChannels));
    } else {
        for (const char* option : {"seconds", "rate", "channels"})
            if (commandLine.has(option))
                throw usageError(std::string("--") + option + " belongs to --signal");
    }
    return plan;
}

// The output that --out-dir gives an input: the input's name in the
// folder, with the extension of --out-format's container when it names one.
std::string outDirOutput(const std::filesystem::path& folder, const std::string& input,
                         const std::optional<Container>& container)
{
    std::filesystem::path name = std::filesystem::path(input).filename();
    if (container)
        name.replace_extension(containerExtension(*container));
    return (folder / name).string();
}

// The outputs that --out-dir may give the arguments, noted before the
// command line is read (InputFile.h): a FIFO that the folder holds in an
// output's place is refused as one named is, and its reader let go as one
// named's is, whatever else the command line gets wrong. Any argument may
// be an input then, and any value of --out-format its container.
void noteOutDirFifos(const Arguments& arguments)
{
    const auto valuesOf = [&](const std::string& option) {
        std::vector<std::string> values;
        for (size_t i = 0; i < arguments.size(); ++i)
            if (arguments[i] == option && i + 1 < arguments.size())
                values.push_back(arguments[i + 1]);
            else if (arguments[i].rfind(option + "=", 0) == 0)
                values.push_back(arguments[i].substr(option.size() + 1));
        return values;
    };
    std::vector<std::optional<Container>> containers = {std::nullopt};
    for (const std::string& name : valuesOf("--out-format"))
        try {
            containers.push_back(containerFromName(name));
        } catch (const HostError&) {
        }
    std::vector<std::string> outputs;
    for (const std::string& folder : valuesOf("--out-dir"))
        for (const std::string& input : arguments)
            for (const std::optional<Container>& container : containers)
                if (!input.empty())
                    outputs.push_back(outDirOutput(folder, input, container));
    noteNamedFifos(outputs);
}

// The tasks the paths name: IN OUT, --signal OUT, or --out-dir DIR IN....
std::vector<RenderTask> tasksOfPaths(const CommandLine& commandLine, const RenderPlan& plan)
{
    const std::vector<std::string>& paths = commandLine.positionals();
    std::vector<RenderTask> tasks;
    if (commandLine.has("out-dir")) {
        if (plan.signal)
            throw usageError("--out-dir renders files, not --signal");
        if (paths.empty())
            throw usageError("--out-dir needs at least one input file");
        const std::filesystem::path folder = commandLine.value("out-dir");
        for (const std::string& input : paths) {
            refuseEmptyName(input, "input");
            if (input == "-")
                throw usageError("--out-dir names its outputs after the inputs: standard input has no name");
            RenderTask task;
            task.inputPath = input;
            task.outputPath = outDirOutput(folder, input, plan.outputContainer);
            tasks.push_back(std::move(task));
        }
    } else {
        if (commandLine.has("jobs"))
            throw usageError("--jobs needs --out-dir DIR");
        const size_t expected = plan.signal ? 1 : 2;
        if (paths.size() != expected)
            throw usageError(plan.signal ? "render --signal needs one output file" : "render needs IN and OUT");
        if (!plan.signal)
            refuseEmptyName(paths[0], "input");
        RenderTask task;
        task.inputPath = plan.signal ? "" : paths[0];
        task.outputPath = outputPathOf(paths.back());
        if (plan.outputContainer && task.outputPath != "-")
            throw usageError("--out-format is for --out-dir or the output -; the extension of " + shownName(task.outputPath) +
                             " names its format");
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// Each output's container: --out-format, WAV for standard output, or the
// one its extension names.
void chooseContainers(std::vector<RenderTask>& tasks, const RenderPlan& plan)
{
    for (RenderTask& task : tasks)
        task.encoding.container = plan.outputContainer ? *plan.outputContainer
                                  : task.outputPath == "-" ? Container::Wav
                                                           : containerOfPath(task.outputPath);
}

// The refusals that keep every file: an output that is an input or the
// plug-in's library, two outputs onto one file (RunFiles), and what
// OutputTarget refuses.
void checkOutputs(std::vector<RenderTask>& tasks, const std::string& pluginPath)
{
    RunFiles files = pluginFiles(pluginPath);
    for (const RenderTask& task : tasks)
        if (!task.inputPath.empty())
            files.reads(task.inputPath, task.sourceName(), "input");
    for (RenderTask& task : tasks) {
        task.target.emplace(task.outputPath, task.source());
        files.writes(*task.target, task.source());
    }
}

// The sample format of each output, from the input's header unless
// --format names it, checked against the container; an input that cannot
// be read is the task's failure. The inputs of the first `jobs` tasks, which
// the jobs render first, stay open for their render: no more descriptors
// than the renders hold; a later one is opened again as its render starts.
// Where the descriptors or the memory run out, those held are let go and
// the input is opened again; one that cannot be opened even then fails
// alone. No FLAC's frames are mapped here: each is mapped by its job.
// Returns the frames the inputs hold (a FLAC's stated total for those not
// mapped yet).
int64_t chooseSampleFormats(std::vector<RenderTask>& tasks, const RenderPlan& plan, int jobs)
{
    int64_t inputFrames = 0;
    size_t heldInputs = size_t(jobs);
    for (size_t index = 0; index < tasks.size(); ++index) {
        RenderTask& task = tasks[index];
        SampleFormat format = SampleFormat::Float32;
        if (plan.signal) {
            inputFrames += std::llround(plan.signalSeconds * plan.signalRate);
        } else {
            std::unique_ptr<AudioFileReader> reader;
            while (!reader && task.state == RenderTask::State::Waiting) {
                const std::optional<TaskFailure> failure = failureOf([&] { reader = openInput(task.inputPath); });
                if (!failure)
                    break;
                if (!failure->shortage) {
                    noteFailure(task, *failure);
                    task.state = RenderTask::State::Failed;
                } else if (!releaseInputs(tasks)) {
                    failAlone(task, *failure->shortage);
                } else {
                    heldInputs = 0;
                }
            }
            if (!reader)
                continue;
            format = reader->format().sampleFormat;
            inputFrames += reader->frames();
            if (index < heldInputs)
                task.input = std::move(reader);
        }
        task.inputFormat = format;
        task.encoding.sampleFormat = plan.outputFormat.value_or(format);
        task.encoding.dither = plan.dither;
        const std::vector<SampleFormat> held = formatsHeldBy(task.encoding.container);
        if (std::find(held.begin(), held.end(), task.encoding.sampleFormat) != held.end())
            continue;
        std::vector<std::string> names;
        for (SampleFormat format : held)
            names.push_back(sampleFormatName(format));
        throw usageError(refusalText(task.source(), outputName(task.outputPath),
                                     std::string(containerName(task.encoding.container)) + " holds " +
                                         listText(names, " or ") +
                                         " samples, not " + sampleFormatName(task.encoding.sampleFormat) +
                                         " (see --format)"));
    }
    return inputFrames;
}

// The plug-in processes 32-bit float, whose 24 significant bits hold every
// 24-bit (and smaller) integer and every float exactly, but not 32-bit
// integers and doubles: those come out rounded, Bypass or not. Only an
// output of such samples could have held what the rounding lost.
void printPrecisionNote(const RenderTask& task)
{
    const auto finerThanFloat = [](SampleFormat format) {
        return format == SampleFormat::Pcm32 || format == SampleFormat::Float64;
    };
    if (!finerThanFloat(task.inputFormat) || !finerThanFloat(task.encoding.sampleFormat))
        return;
    printMessage("note: " + shownName(task.sourceName()) + " holds " + sampleFormatName(task.inputFormat) +
                 " samples; the plug-in processes 32-bit float, which rounds them to 24 significant bits");
}

// The line of a render: its frames, the seconds of audio and the time it
// took, and how many times real time that is. A render of less audio than
// LeastTimedSeconds is too short to time: it takes the time of opening the
// input and the plug-in, whatever its length, and a figure (0.0 for a
// frame) would say nothing of its speed.
void printEndLine(std::FILE* out, const std::string& what, int64_t frames, double seconds, double wallSeconds)
{
    constexpr double LeastTimedSeconds = 0.1;
    char speed[64] = "";
    if (seconds >= LeastTimedSeconds && wallSeconds > 0)
        std::snprintf(speed, sizeof speed, ", %.1f times real time", seconds / wallSeconds);
    std::fprintf(out, "%s: %s, %.3f s of audio in %.3f s%s\n", what.c_str(),
                 countText(uint64_t(frames), "frame").c_str(), seconds, wallSeconds, speed);
}

// The last line: the settings applied and the latency at each rate.
void printSettingsLine(std::FILE* out, const RenderPlan& plan, const std::vector<RenderTask>& tasks)
{
    std::map<int, long> latencies;
    for (const RenderTask& task : tasks)
        if (task.state == RenderTask::State::Done)
            latencies[task.sampleRate] = task.latencyFrames;
    std::string latencyText;
    for (const auto& [rate, frames] : latencies)
        latencyText += (latencyText.empty() ? "" : ", ") + std::to_string(frames) + " frames at " +
                       std::to_string(rate) + " Hz";
    if (latencyText.empty())
        return;
    std::fprintf(out, "Settings: %s; latency %s, %s\n", plan.settings.description().c_str(), latencyText.c_str(),
                 plan.options.compensate ? "compensated" : "not compensated");
}

} // namespace

int runRender(const Arguments& arguments)
{
    noteOutDirFifos(arguments);
    CommandLine commandLine = renderCommandLine();
    if (!commandLine.parseOrShowHelp(arguments, true))
        return 0;
    RenderPlan plan = planFromCommandLine(commandLine);
    const bool quiet = commandLine.has("quiet");
    // The report's lines go to standard output, but for audio's there.
    if (!quiet)
        checkStandardOutputOpen();
    const int jobs = static_cast<int>(commandLine.integer("jobs", 1, 1, MaxJobs));
    std::vector<RenderTask> tasks = tasksOfPaths(commandLine, plan);
    const std::string pluginPath = pluginPathOption(commandLine);
    checkOutputs(tasks, pluginPath);
    chooseContainers(tasks, plan);

    const PluginLibrary library(pluginPath);
    try {
        const PluginInstance probe(library.component());
        plan.settings.resolve(probe);
    } catch (const HostError& error) {
        // A batch that cannot begin for want of memory names its files.
        if (!error.shortage || tasks.size() == 1)
            throw;
        throw HostError(error.what() + notRenderedText(tasks), error.shortage);
    }
    const int64_t expectedFrames = chooseSampleFormats(tasks, plan, jobs);
    // A run that fails or is stopped removes the folders it made, where
    // they are left empty.
    std::optional<MadeFolders> outputFolders;
    if (commandLine.has("out-dir"))
        outputFolders.emplace(commandLine.value("out-dir"));

    const auto start = std::chrono::steady_clock::now();
    runTasks(library, plan, tasks, jobs, expectedFrames, quiet);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    throwIfStopped();

    // Audio on standard output leaves the report to standard error.
    std::FILE* report = tasks.front().target->isStandardOutput() ? standardError() : standardOutput();
    int status = 0;
    int failures = 0;
    int64_t totalFrames = 0;
    double totalSeconds = 0;
    for (size_t index = 0; index < tasks.size(); ++index) {
        const RenderTask& task = tasks[index];
        if (task.state == RenderTask::State::Failed) {
            ++failures;
            status = std::max(status, task.failureStatus);
            if (task.shortage) {
                printMessage(shortageLine(tasks, index, *task.shortage));
                continue;
            }
            const std::string line = failureText(task.failure);
            const bool named = tasks.size() == 1 || task.namesInput(line);
            printMessage((named ? "" : shownName(task.sourceName()) + ": ") + line);
            continue;
        }
        for (const std::string& warning : task.warnings)
            printMessage("warning: " + warning);
        if (!quiet)
            printPrecisionNote(task);
        const double seconds = static_cast<double>(task.frames) / task.sampleRate;
        totalFrames += task.frames;
        totalSeconds += seconds;
        if (!quiet)
            printEndLine(report, "Wrote " + shownName(outputName(task.outputPath)), task.frames, seconds,
                         task.wallSeconds);
    }
    if (!quiet && tasks.size() > 1)
        printEndLine(report, std::to_string(tasks.size() - failures) + " of " + std::to_string(tasks.size()) + " files",
                     totalFrames, totalSeconds, wallSeconds);
    if (!quiet)
        printSettingsLine(report, plan, tasks);
    if (outputFolders && status == 0)
        outputFolders->keep();
    return status;
}

} // namespace tul::host
