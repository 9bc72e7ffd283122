// The host's runs on several threads at once: --jobs gives the same bytes
// as one render per file, and a signal stops every command, renders with
// their threads running among them, and ends the host by it. Run under
// ThreadSanitizer too (small on purpose).

#include "HostTestSupport.h"
#include "System/FaultSignals.h"
#include "System/PluginCalls.h"
#include "System/TemporaryPath.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <climits>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <thread>

using namespace hosttest;

namespace {

// The product beside the host.
const std::string Product = (std::filesystem::path(QUELLAN_HOST).parent_path() / "Quellan.so").string();

// What the test effect that hangs writes once its render hangs.
const std::string HangLine = "test effect: its render hangs\n";

// Preloaded into the hosts (LD_PRELOAD) that a test stops as they render:
// every write of their outputs then costs 10 ms of CPU time, so that a long
// render (an hour of noise, six hours of input, a minute of a script at
// 384 kHz on 8 channels) runs for minutes of CPU time at least, however
// fast the machine, and the test's signal comes while it runs.
const std::string SpinAtWrite = std::string(QUELLAN_HOST_FIXTURES) + "/SpinAtWrite.so";

// A 16-bit mono WAV of 2^30 frames (6 hours at 48 kHz) that takes no room
// on the disk: its samples are a hole in the file, silence.
void writeLongSilence(const std::filesystem::path& path)
{
    constexpr uint32_t SampleBytes = uint32_t(1) << 31;
    writeAudio(path, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0));
    std::string bytes = readText(path);
    const auto setSize = [&](size_t field, uint32_t size) {
        for (int i = 0; i < 4; ++i)
            bytes[field + i] = char(size >> (8 * i));
    };
    setSize(4, uint32_t(bytes.size()) - 8 + SampleBytes); // the RIFF size, after "RIFF"
    setSize(bytes.find("data") + 4, SampleBytes);
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::resize_file(path, bytes.size() + SampleBytes);
}

// Collects a started host once it has ended; `ended` tells whether it did
// within the wait, after which it is killed (its process group with
// `group`).
HostRun collectStopped(pid_t child, const std::string& base, bool& ended, bool group = false)
{
    ended = endedOrKilled(child, group);
    return finishHost(child, base);
}

// Sends the signal to a started host (to its process group with `group`)
// and collects it once it has ended, as collectStopped.
HostRun stopHost(pid_t child, const std::string& base, int signal, bool& ended, bool group = false)
{
    kill(group ? -child : child, signal);
    return collectStopped(child, base, ended, group);
}

// Sends the signal from a process of its own, a sender other than the test,
// as a kill from another shell is.
void killFromAnotherProcess(pid_t target, int signal)
{
    const pid_t sender = forkChild();
    if (sender == 0) {
        kill(target, signal);
        _exit(0);
    }
    if (sender > 0)
        waitpid(sender, nullptr, 0);
}

// The threads of a process now, each with whether it blocks SIGPIPE.
std::map<pid_t, bool> threadsOf(pid_t process)
{
    std::map<pid_t, bool> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        const pid_t thread = pid_t(std::stol(task.path().filename().string()));
        threads[thread] = signalIn(thread, "SigBlk", SIGPIPE);
    }
    return threads;
}

// A render through the test effect that hangs in its render, which no
// signal stops.
struct HungRender {
    pid_t child = 0; // 0 when it could not start
    // Its threads once it hangs, and of those the ones that blocked the stop
    // signals at every look for a while before any is sent: a runtime's own
    // (ThreadSanitizer's), which never takes one. A thread of the host blocks
    // them only for a moment (while it starts a thread, or makes a temporary
    // path), so is not among the latter.
    std::set<pid_t> threadsAtStart;
    std::set<pid_t> runtimeThreads;

    // Waits until the host has caught a stop: the handler of its first
    // signal writes a byte to the host's self-pipe (the pipe both of whose
    // ends it holds), where it stays. The only sign that the handler has run:
    // a sanitizer's runtime takes a signal from the kernel at once and may
    // run the host's handler later, when neither the pending nor the blocked
    // signals show it, and a later signal is then not yet past the first's
    // second.
    bool caughtStop() const
    {
        return waitUntil([&] {
            std::map<std::string, std::string> pipes; // each pipe's first descriptor seen
            std::error_code error;
            const std::string folder = "/proc/" + std::to_string(child) + "/fd";
            for (const auto& descriptor : std::filesystem::directory_iterator(folder, error)) {
                const std::string target = std::filesystem::read_symlink(descriptor.path(), error).string();
                if (target.rfind("pipe:", 0) != 0)
                    continue;
                const auto [first, isFirst] = pipes.emplace(target, descriptor.path().string());
                if (isFirst)
                    continue;
                const int end = open(first->second.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                int held = 0;
                const bool read = end >= 0 && ioctl(end, FIONREAD, &held) == 0;
                if (end >= 0)
                    close(end);
                if (read && held > 0)
                    return true;
            }
            return false;
        });
    }

    // Waits until the host has taken the signals sent to it: each handler
    // has run to its end, so that a signal sent next is caught after them (a
    // thread free of the handler would otherwise take it at once, and be
    // first). None is pending, and no thread of the host's blocks them, as a
    // handler does while it runs; a thread started since the hang is a
    // runtime's, and may block them. Two looks in a row: for a moment while
    // the kernel starts a handler, its signal is neither pending nor
    // blocked.
    bool tookSignals() const
    {
        const auto settled = [&] {
            for (const char* pending : {"ShdPnd", "SigPnd"})
                for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
                    if (signalIn(child, pending, signal))
                        return false;
            for (const auto& [thread, blocks] : threadsOf(child))
                if (blocks && threadsAtStart.count(thread) && !runtimeThreads.count(thread))
                    return false;
            return true;
        };
        int settledLooks = 0;
        return waitUntil([&] {
            settledLooks = settled() ? settledLooks + 1 : 0;
            return settledLooks == 2;
        });
    }
};

// Starts a hung render and waits until it hangs, then takes its threads
// over a fifth of a second. Its output is a named partial file, as on a
// file system without unnamed files, so that what a stop removes shows.
HungRender startHungRender(const TemporaryFolder& out, const std::string& base, const HostStart& start = {})
{
    HungRender render;
    HostStart named = start;
    named.inChild = [inChild = start.inChild, filter = withoutUnnamedFiles()] {
        if (inChild)
            inChild();
        filter();
    };
    render.child = startHost(
        {"render", "--plugin", fixture("hang"), "--signal", "noise", (out / "a.wav").string()}, base, named);
    // A host in a session of its own on a loaded core may wait long for its
    // first turns.
    if (render.child && !waitUntil([&] { return readText(base + ".err") == HangLine; }, std::chrono::seconds(120)))
        ADD_FAILURE() << "the render does not hang: " << readText(base + ".err");
    if (!render.child)
        return render;
    for (const auto& [thread, blocks] : threadsOf(render.child)) {
        render.threadsAtStart.insert(thread);
        if (blocks)
            render.runtimeThreads.insert(thread);
    }
    for (int look = 0; look < 40; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::map<pid_t, bool> threads = threadsOf(render.child);
        std::erase_if(render.runtimeThreads, [&](pid_t thread) {
            const auto found = threads.find(thread);
            return found == threads.end() || !found->second;
        });
    }
    return render;
}

// Lowers the process's soft limit of CPU time to the next whole second of
// the time it has used, as a batch system's `prlimit --cpu` does of a
// running job: the kernel sends it SIGXCPU there (and each second after, up
// to the hard limit).
void limitCpuTimeToTheNextSecond(pid_t process)
{
    clockid_t clock {};
    timespec used {};
    rlimit limit {};
    if (clock_getcpuclockid(process, &clock) != 0 || clock_gettime(clock, &used) != 0 ||
        prlimit(process, RLIMIT_CPU, nullptr, &limit) != 0) {
        ADD_FAILURE() << "no CPU time of process " << process;
        return;
    }
    limit.rlim_cur = rlim_t(used.tv_sec) + 1;
    EXPECT_EQ(prlimit(process, RLIMIT_CPU, &limit, nullptr), 0);
}

// The first of the allowed cores, for tries that put processes on one core.
int firstAllowedCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    int core = 0;
    while (core < CPU_SETSIZE - 1 && !CPU_ISSET(core, &allowed))
        ++core;
    return core;
}

// The signals that stop a run (Ctrl-C, kill, a closed terminal, Ctrl-\, a
// reader gone from a pipe and a batch system's CPU limit) and the line each
// ends a run with; a closed pipe ends it silently, as it ends other tools.
struct StopSignal {
    int number;
    std::string line;
};
const StopSignal StopSignals[] = {{SIGINT, "quellan-host: interrupted by SIGINT\n"},
                                  {SIGTERM, "quellan-host: interrupted by SIGTERM\n"},
                                  {SIGHUP, "quellan-host: interrupted by SIGHUP\n"},
                                  {SIGQUIT, "quellan-host: interrupted by SIGQUIT\n"},
                                  {SIGPIPE, ""},
                                  // A batch system's soft CPU limit.
                                  {SIGXCPU, "quellan-host: interrupted by SIGXCPU\n"}};

} // namespace

TEST(QuellanHostThreads, JobsGiveTheSameBytesAsSingleRenders)
{
    constexpr int FileCount = 8;
    // The test effect, then the product beside the host.
    for (const std::vector<std::string>& plugin : {std::vector<std::string> {"--plugin", fixture("healthy")},
                                                   std::vector<std::string> {}}) {
        TemporaryFolder folder;
        std::filesystem::create_directory(folder / "jobs");
        std::vector<std::string> arguments = {"render", "--jobs", "8", "--out-dir", (folder / "jobs").string()};
        arguments.insert(arguments.begin() + 1, plugin.begin(), plugin.end());
        for (int i = 0; i < FileCount; ++i) {
            // Files of different lengths and channel counts, so the jobs end
            // at different times.
            const std::string name = "in" + std::to_string(i) + ".wav";
            writeAudio(folder / name, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1 + i % 2, 1000 + 333 * i));
            arguments.push_back((folder / name).string());
        }
        HostRun jobs = runHost(arguments, folder);
        ASSERT_EQ(jobs.status, 0) << jobs.err;
        EXPECT_NE(jobs.out.find("8 of 8 files: "), std::string::npos) << jobs.out;
        for (int i = 0; i < FileCount; ++i) {
            const std::string name = "in" + std::to_string(i) + ".wav";
            const std::string single = "single" + std::to_string(i) + ".wav";
            std::vector<std::string> singleArguments = {"render", (folder / name).string(), (folder / single).string()};
            singleArguments.insert(singleArguments.begin() + 1, plugin.begin(), plugin.end());
            HostRun run = runHost(singleArguments, folder);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string bytes = readText(folder / single);
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(readText(folder / "jobs" / name), bytes) << name;
        }
    }
}

// Every command stopped by one signal of each kind that stops a run: its
// line, nothing left of what it wrote (partial outputs, the private settings
// copy in $TMPDIR), and the host ended by the signal. The outputs are named
// partial files, as on a file system without unnamed files, so that their
// removal shows. Renders are stopped
// while they render, their threads running; a render of standard input
// while it waits for the stream, and the other commands while they wait to
// read the plug-in's manifest (a FIFO, as a script or input may be): a
// signal that comes just before such a wait ends it all the same.
TEST(QuellanHostThreads, EveryCommandStoppedByASignalSaysSoLeavesNothingAndEndsByIt)
{
    struct Command {
        const char* name;
        std::vector<std::string> arguments; // IN, OUT and HELD stand for the case's paths
        // What shows it running: its partial outputs in OUT or, when there
        // are none, its wait in standard input (its copy in $TMPDIR made) or
        // in the manifest of a plug-in held on `held`.
        size_t partials;
        bool heldInput;
        std::string held;
        bool settingsCopy; // whether it runs on a private copy of the settings
    };
    const Command commands[] = {
        // An hour of signal, six hours of input, a minute at 384 kHz on 8
        // channels, each write of their outputs slowed (SpinAtWrite).
        {"render", {"render", "--plugin", fixture("healthy"), "--signal", "noise", "--seconds", "3600", "OUT/a.wav"},
         1, false, "", false},
        {"render --jobs",
         {"render", "--plugin", fixture("healthy"), "--jobs", "2", "--out-dir", "OUT", "IN/a.wav", "IN/b.wav"},
         2, false, "", false},
        {"render -", {"render", "--plugin", fixture("healthy"), "-", "OUT/a.wav"}, 0, true, "", false},
        {"script", {"script", "--rate", "384000", "--channels", "8", "IN/long.qs"}, 1, false, "", true},
        // Held in its manifest, which is read before the private settings
        // are made.
        {"editor", {"editor", "--plugin", "HELD", "OUT/editor.png"}, 0, false, Product, false},
        {"info", {"info", "--plugin", "HELD"}, 0, false, fixture("healthy"), false},
        {"validate", {"validate", "--plugin", "HELD"}, 0, false, fixture("healthy"), false},
    };
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (const Command& command : commands) {
        for (const StopSignal& signal : StopSignals) {
            SCOPED_TRACE(std::string(command.name) + ", " + sigabbrev_np(signal.number));
            TemporaryFolder in, out, temporary;
            writeLongSilence(in / "a.wav");
            writeLongSilence(in / "b.wav");
            std::ofstream(in / "long.qs") << "render " << (out / "a.wav").string() << " 60\n";
            std::optional<HeldPlugin> held;
            if (!command.held.empty())
                held.emplace(in.path(), command.held);
            const HeldFifo input(in / "input");
            const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
            const std::string base = in.path().string() + ".run";
            HostStart start;
            if (command.heldInput)
                start.input = input.path().string();
            if (command.partials)
                start.inChild = withoutUnnamedFiles();
            const pid_t child = startHost(expanded(command.arguments, {{"IN", in.path().string()},
                                                                       {"OUT", out.path().string()},
                                                                       {"HELD", held ? held->path() : ""}}),
                                          base, start);
            ASSERT_NE(child, 0);
            const bool running = waitUntil([&] {
                if (held)
                    return held->heldIn(child) && waitsInPoll(child);
                if (command.heldInput)
                    return unnamedFilesOpenIn(child, temporary.path()) == 1 && waitsInPoll(child);
                const std::vector<std::string> names = out.entries();
                return names.size() == command.partials &&
                       std::all_of(names.begin(), names.end(), [](const std::string& name) {
                           return name.find(".partial-") != std::string::npos;
                       });
            });
            const bool hadSettingsCopy = !temporary.entries().empty();
            bool ended = false;
            const HostRun run = stopHost(child, base, signal.number, ended);
            EXPECT_TRUE(running);
            EXPECT_TRUE(ended);
            EXPECT_EQ(hadSettingsCopy, command.settingsCopy);
            EXPECT_EQ(run.signal, signal.number);
            EXPECT_EQ(run.err, signal.line);
            EXPECT_EQ(out.entries(), std::vector<std::string> {});
            EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        }
    }
}

// A batch system's soft CPU limit (SIGXCPU, sent before its SIGKILL so
// that a program can clean up), and every other signal whose default action
// would end the host without a fault (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGPWR), stop a render as the user's stop signals do: one line,
// nothing left of its partial output, the host ended by the signal.
TEST(QuellanHostThreads, EverySignalThatWouldEndTheHostStopsItLeavingNothing)
{
    struct Case {
        int signal;
        bool cpuLimit; // sent by the kernel at a limit of CPU time, else by kill
    };
    const Case cases[] = {{SIGXCPU, true},    {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false},
                          {SIGVTALRM, false}, {SIGPROF, false}, {SIGPWR, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signal));
        TemporaryFolder out;
        const std::string base = out.path().string() + ".run";
        HostStart start;
        // Named partial outputs, which show the render running and its
        // removal.
        start.inChild = withoutUnnamedFiles();
        // An hour of noise, minutes of CPU time with its writes slowed.
        const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
        const pid_t child = startHost({"render", "--plugin", fixture("healthy"), "--signal", "noise", "--seconds",
                                       "3600", (out / "a.wav").string()},
                                      base, start);
        ASSERT_NE(child, 0);
        const bool rendering = waitUntil([&] { return out.entries().size() == 1; });
        if (c.cpuLimit)
            limitCpuTimeToTheNextSecond(child);
        bool ended = false;
        const HostRun run = c.cpuLimit ? collectStopped(child, base, ended) : stopHost(child, base, c.signal, ended);
        EXPECT_TRUE(rendering);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.signal, c.signal);
        EXPECT_EQ(run.err, std::string("quellan-host: interrupted by SIG") + sigabbrev_np(c.signal) + "\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
    }
}

// The statement of a shell loop over files: one Ctrl-C (SIGINT to the
// loop's process group, as a terminal sends it) ends the loop, as it ends a
// loop around any program that does not catch it.
TEST(QuellanHostThreads, OneCtrlCStopsAShellLoopAroundTheHost)
{
    TemporaryFolder out;
    const std::string base = out.path().string() + ".run";
    const std::string loop = "for i in 1 2 3; do \"" + std::string(QUELLAN_HOST) + "\" render --plugin \"" +
                             fixture("healthy") + "\" --signal noise --seconds 3600 \"" + out.path().string() +
                             "/$i.wav\"; echo \"render $i ended with status $?\"; done; echo loop finished";
    HostStart start;
    start.program = "/bin/bash";
    // Named partial outputs, which show the render running and its removal.
    start.inChild = withoutUnnamedFiles();
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    const pid_t shell = startHost({"-c", loop}, base, start);
    ASSERT_NE(shell, 0);
    const bool running = waitUntil([&] { return out.entries().size() == 1 && waitsForItsChild(shell); });
    bool ended = false;
    const HostRun run = stopHost(shell, base, SIGINT, ended, true);
    EXPECT_TRUE(running);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quellan-host: interrupted by SIGINT\n");
    EXPECT_EQ(out.entries(), std::vector<std::string> {});
}

// A command that the first signal cannot stop (a plug-in that hangs in its
// render) ends at once by a second signal, whichever of the user's stop
// signals each is (the first may be a reader gone from a pipe): a second
// Ctrl-C at its terminal, or a signal from another process than the
// first's. It ends by that signal, with no line of the host's, and with
// nothing left of what it was writing. Two Ctrl-C at once, or two signals
// of one sender, are one stop.
TEST(QuellanHostThreads, ALaterSecondSignalEndsAtOnceWhatTheFirstCouldNotStopLeavingNothing)
{
    struct Case {
        int first;
        int second;
        bool atTerminal; // both typed at the host's terminal (Ctrl-C), else sent by kill
    };
    const Case cases[] = {
        {SIGINT, SIGINT, true}, {SIGINT, SIGINT, false}, {SIGTERM, SIGQUIT, false}, {SIGPIPE, SIGHUP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sigabbrev_np(c.first)) + " then " + sigabbrev_np(c.second) +
                     (c.atTerminal ? " at the terminal" : ""));
        TemporaryFolder out;
        const std::string base = out.path().string() + ".run";
        HostStart start;
        int terminal = -1;
        if (c.atTerminal) {
            terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(terminal, 0);
            ASSERT_EQ(grantpt(terminal), 0);
            ASSERT_EQ(unlockpt(terminal), 0);
            // Its controlling terminal, whose Ctrl-C the kernel sends.
            start.input = ptsname(terminal);
            start.ownSession = true;
        }
        const HungRender hung = startHungRender(out, base, start);
        const pid_t child = hung.child;
        ASSERT_NE(child, 0);
        const bool writing = out.entries().size() == 1;
        if (c.atTerminal) {
            EXPECT_EQ(::write(terminal, "\x03\x03", 2), 2);
        } else {
            // The first caught first (a lower number is taken first of two
            // pending), and its sender's second after it.
            kill(child, c.first);
            hung.caughtStop();
            kill(child, c.second);
        }
        const bool tookFirst = hung.caughtStop() && hung.tookSignals();
        // Past the second in which a signal from anywhere belongs to the
        // first's stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const bool stillRunning = !hasEnded(child);
        if (c.atTerminal)
            EXPECT_EQ(::write(terminal, "\x03", 1), 1);
        else
            killFromAnotherProcess(child, c.second);
        bool ended = false;
        const HostRun run = collectStopped(child, base, ended);
        if (terminal >= 0)
            close(terminal);
        EXPECT_TRUE(writing);
        EXPECT_TRUE(tookFirst);
        EXPECT_TRUE(stillRunning);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.signal, c.second);
        EXPECT_EQ(run.err, HangLine);
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
    }
}

// A stopped run removes the folders it made for its outputs (--out-dir's
// and each one above it that was missing) where they are left empty, as it
// removes its partial files: on its way out after a first stop, and in the
// handler of a second stop or of a fault, deepest first, once the partial
// files in them are gone. It keeps a folder that was there before it, and
// one that holds anything else (a file of the user's put there as it
// runs). The outputs are named partial files, as on a file system without
// unnamed files, so that the folder holds them as the batch renders. The
// fault comes in one job of one at a time: ThreadSanitizer's runtime can
// deadlock in its reports of two threads that fault at once.
TEST(QuellanHostThreads, AStoppedBatchRemovesTheFoldersItMadeWhereTheyAreLeftEmpty)
{
    struct Case {
        const char* name;
        const char* plugin;     // the test effect's variant
        const char* jobs;       // --jobs
        bool folderBefore;      // OUT/od is there before the run
        bool userFile;          // a file of the user's is put into OUT/od/sub as the batch renders
        bool stopped;           // by SIGTERM, else ended by the plug-in's fault
        bool secondStop;        // and a SIGINT from another process past the first's second
        std::vector<std::string> left; // OUT's tree afterwards
    };
    const Case cases[] = {
        {"a stop", "healthy", "2", false, false, true, false, {}},
        {"a stop, the outer folder there before", "healthy", "2", true, false, true, false, {"od"}},
        {"a stop, a file of the user's", "healthy", "2", false, true, true, false, {"od", "od/sub", "od/sub/user.txt"}},
        {"a second stop", "hang", "2", false, false, true, true, {}},
        {"a fault", "crash-render", "1", false, false, false, false, {}},
    };
    TemporaryFolder in;
    writeLongSilence(in / "big1.wav");
    writeLongSilence(in / "big2.wav");
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder out;
        if (c.folderBefore)
            std::filesystem::create_directory(out / "od");
        const std::string base = out.path().string() + ".run";
        HostStart start;
        start.inChild = withoutUnnamedFiles();
        const pid_t child = startHost({"render", "--plugin", fixture(c.plugin), "--jobs", c.jobs, "--out-dir",
                                       (out / "od/sub").string(), (in / "big1.wav").string(),
                                       (in / "big2.wav").string()},
                                      base, start);
        ASSERT_NE(child, 0);
        const auto partials = [&] {
            std::error_code error;
            return std::distance(std::filesystem::directory_iterator(out / "od/sub", error),
                                 std::filesystem::directory_iterator());
        };
        // Both jobs render: the test effect that hangs says so as it hangs.
        const std::string runningLines = c.secondStop ? HangLine + HangLine : "";
        const bool rendering =
            !c.stopped || waitUntil([&] { return partials() == 2 && readText(base + ".err") == runningLines; });
        if (c.userFile)
            std::ofstream(out / "od/sub/user.txt") << "the user's\n";
        HungRender hung;
        hung.child = child;
        if (c.stopped)
            kill(child, SIGTERM);
        if (c.secondStop) {
            EXPECT_TRUE(hung.caughtStop());
            // Past the second in which a signal from anywhere belongs to the
            // first's stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            killFromAnotherProcess(child, SIGINT);
        }
        // A fault ends the host by its signal, or where the host is built with
        // a sanitizer, by the sanitizer's report.
        bool ended = true;
        const HostRun run =
            c.stopped ? collectStopped(child, base, ended) : finishHost(child, base, SanitizerReportsFaults);
        EXPECT_TRUE(rendering);
        EXPECT_TRUE(ended);
        if (c.stopped) {
            EXPECT_EQ(run.signal, c.secondStop ? SIGINT : SIGTERM) << run.err;
        }
        if (c.stopped && !c.secondStop) {
            EXPECT_EQ(run.err, "quellan-host: interrupted by SIGTERM\n");
        }
        EXPECT_EQ(out.tree(), c.left);
    }
}

// Runs of the host that write into one folder (a batch split over
// processes: xargs -P, a batch system's array job) keep it from each
// other's stop. Run A makes od and od/sub for its outputs and renders; run
// B writes into one of them and is held as it puts its output in place
// (fixtures/HoldAtCommit.cpp), its output complete and of no name where the
// file system has such files. A stopped then keeps that folder and those
// above it, and B's output takes its place once B goes on. Whether A's
// stop ends it on its way out or in the handler of a second stop (A hangs
// in its render), and with named partial files too.
TEST(QuellanHostThreads, AStoppedRunKeepsTheFoldersAnotherRunWritesInto)
{
    struct Case {
        const char* name;
        bool unnamedFiles;
        bool secondStop; // A hangs in its render, and a second stop ends it
        std::vector<std::string> other; // B's arguments after its plug-in, OUT standing for A's folder
        const char* output; // B's output, below OUT
        std::vector<std::string> left; // OUT's tree once B has ended
    };
    const Case cases[] = {
        {"into its --out-dir", true, false, {"--out-dir", "OUT/od/sub", "IN"}, "od/sub/b.wav",
         {"od", "od/sub", "od/sub/b.wav"}},
        {"into its --out-dir, named partial files", false, false, {"--out-dir", "OUT/od/sub", "IN"},
         "od/sub/b.wav", {"od", "od/sub", "od/sub/b.wav"}},
        {"into its --out-dir, a second stop", true, true, {"--out-dir", "OUT/od/sub", "IN"}, "od/sub/b.wav",
         {"od", "od/sub", "od/sub/b.wav"}},
        {"into the folder above", true, false, {"IN", "OUT/od/b.wav"}, "od/b.wav", {"od", "od/b.wav"}},
    };
    TemporaryFolder in;
    writeLongSilence(in / "a.wav");
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 2000);
    writeAudio(in / "b.wav", input);
    const std::string hold = (in / "hold").string();
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder out;
        HostStart start;
        if (!c.unnamedFiles)
            start.inChild = withoutUnnamedFiles();
        const std::string baseA = out.path().string() + ".a";
        const pid_t runA = startHost({"render", "--quiet", "--plugin", fixture(c.secondStop ? "hang" : "healthy"),
                                      "--out-dir", (out / "od/sub").string(), (in / "a.wav").string()},
                                     baseA, start);
        ASSERT_NE(runA, 0);
        // A renders: its output has begun.
        EXPECT_TRUE(waitUntil([&] {
            std::error_code error;
            const bool begun =
                c.unnamedFiles ? std::filesystem::is_directory(out / "od/sub") && unnamedFilesOpenIn(runA, out / "od/sub") == 1
                               : std::distance(std::filesystem::directory_iterator(out / "od/sub", error),
                                               std::filesystem::directory_iterator()) == 1;
            return begun && (!c.secondStop || readText(baseA + ".err") == HangLine);
        }));
        std::vector<std::string> other = {"render", "--quiet", "--plugin", fixture("healthy")};
        for (const std::string& word :
             expanded(c.other, {{"OUT", out.path().string()}, {"IN", (in / "b.wav").string()}}))
            other.push_back(word);
        const std::string baseB = out.path().string() + ".b";
        pid_t runB = 0;
        {
            const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/HoldAtCommit.so");
            const HostEnvironment held("HOLD_AT_COMMIT", hold);
            runB = startHost(other, baseB, start);
        }
        ASSERT_NE(runB, 0);
        EXPECT_TRUE(waitUntil([&] { return readText(baseB + ".err") == "held at commit\n"; }));

        kill(runA, SIGTERM);
        if (c.secondStop) {
            HungRender hung;
            hung.child = runA;
            EXPECT_TRUE(hung.caughtStop());
            // Past the second in which a signal from anywhere belongs to the
            // first's stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            killFromAnotherProcess(runA, SIGINT);
        }
        bool ended = false;
        const HostRun stopped = collectStopped(runA, baseA, ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(stopped.signal, c.secondStop ? SIGINT : SIGTERM) << stopped.err;

        // B goes on once the FIFO it waits in is opened and closed: its
        // output takes its place.
        EXPECT_TRUE(waitUntil([&] {
            const int writer = open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                close(writer);
            return writer >= 0;
        }));
        const HostRun done = finishHost(runB, baseB);
        EXPECT_EQ(done.status, 0);
        EXPECT_EQ(done.err, "held at commit\n");
        EXPECT_EQ(readAudio(out / c.output).samples, input.samples);
        EXPECT_EQ(out.tree(), c.left);
    }
}

// A batch system's SIGXCPU, whose default action dumps a core where the
// core limit allows, ends the host by it without one, as the first stop of
// a render and as the second of a render that the first could not end: the
// status a shell sees is SIGXCPU's, and the folder the host runs in gets no
// core file, though the host runs with the core limit at its most and a
// sanitizer's runtime is told not to lower it.
TEST(QuellanHostThreads, AStopBySigxcpuDumpsNoCore)
{
    const auto keepingCores = [](const char* variable) {
        const char* options = std::getenv(variable);
        return std::string(options ? options : "") + ":disable_coredump=0";
    };
    const HostEnvironment addressSanitizer("ASAN_OPTIONS", keepingCores("ASAN_OPTIONS"));
    const HostEnvironment threadSanitizer("TSAN_OPTIONS", keepingCores("TSAN_OPTIONS"));
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "a second stop" : "the first stop");
        TemporaryFolder out;
        const std::string base = out.path().string() + ".run";
        const std::string folder = out.path().string();
        HostStart start;
        start.inChild = [&folder] {
            rlimit core {};
            getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            if (setrlimit(RLIMIT_CORE, &core) != 0 || chdir(folder.c_str()) != 0)
                _exit(127);
        };
        pid_t child = 0;
        bool running = false;
        if (second) {
            const HungRender hung = startHungRender(out, base, start);
            child = hung.child;
            ASSERT_NE(child, 0);
            kill(child, SIGTERM);
            running = hung.caughtStop() && hung.tookSignals();
            // Past the second in which a signal from anywhere belongs to the
            // first's stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        } else {
            child = startHost({"render", "--plugin", fixture("healthy"), "--signal", "noise", "--seconds", "3600",
                               (out / "a.wav").string()},
                              base, start);
            ASSERT_NE(child, 0);
            running = waitUntil([&] { return unnamedFilesOpenIn(child, out.path()) == 1; });
        }
        killFromAnotherProcess(child, SIGXCPU);
        const bool ended = endedOrKilled(child);
        siginfo_t end {};
        if (ended)
            waitid(P_PID, id_t(child), &end, WEXITED | WNOWAIT);
        const HostRun run = finishHost(child, base);
        EXPECT_TRUE(running);
        EXPECT_TRUE(ended);
        EXPECT_EQ(end.si_code, CLD_KILLED) << (end.si_code == CLD_DUMPED ? "a core was dumped" : "");
        EXPECT_EQ(run.signal, SIGXCPU);
        EXPECT_EQ(run.err, second ? HangLine : "quellan-host: interrupted by SIGXCPU\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
    }
}

// A stop's later signals from the process that sent its first (timeout's
// second, a service manager's SIGHUP after its SIGTERM), and a SIGHUP after
// its first SIGHUP (a closing terminal's, from the kernel and from the
// shell), belong to it however late a loaded system brings them: a render
// that the stop cannot end (a plug-in that hangs) runs on, and a signal
// from elsewhere still ends it at once, leaving nothing.
TEST(QuellanHostThreads, ALateSignalOfTheFirstsSenderOrAHangupsBelongsToTheFirstStop)
{
    struct Case {
        const char* name;
        int first;
        int second;
        bool sameSender; // else the second comes from another process than the first
    };
    const Case cases[] = {{"timeout's", SIGTERM, SIGTERM, true},
                          {"a service manager's", SIGTERM, SIGHUP, true},
                          {"a closing terminal's", SIGHUP, SIGHUP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder out;
        const std::string base = out.path().string() + ".run";
        const HungRender hung = startHungRender(out, base);
        const pid_t child = hung.child;
        ASSERT_NE(child, 0);
        kill(child, c.first);
        const bool tookFirst = hung.caughtStop() && hung.tookSignals();
        // Past the second in which a signal from anywhere belongs to the
        // first's stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (c.sameSender)
            kill(child, c.second);
        else
            killFromAnotherProcess(child, c.second);
        const bool tookSecond = hung.tookSignals();
        const bool stillRunning = !hasEnded(child);
        // A second stop: SIGINT, which neither signal of the case is, so
        // that the signal the host ends by tells which one ended it.
        killFromAnotherProcess(child, SIGINT);
        bool ended = false;
        const HostRun run = collectStopped(child, base, ended);
        EXPECT_TRUE(tookFirst);
        EXPECT_TRUE(tookSecond);
        EXPECT_TRUE(stillRunning);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.signal, SIGINT);
        EXPECT_EQ(run.err, HangLine);
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
    }
}

// A render held by a step that no stop ends (a plug-in that hangs) ends by
// `timeout -k 1`: its SIGTERM (sent once the render hangs, as its time is up
// or it is stopped) is a first stop, which the render never reaches, and its
// SIGKILL a second later ends the host (status 137), which no handler sees.
// Where the file system has files of no name, nothing is left of the output;
// elsewhere its named partial file is, which only a handler removes.
TEST(QuellanHostThreads, TimeoutsKillEndsAHeldRenderLeavingNothingWhereFilesCanHaveNoName)
{
    struct Case {
        const char* name;
        bool unnamedFiles;
        size_t partialsLeft;
    };
    const Case cases[] = {{"unnamed files", true, 0}, {"without unnamed files", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder out;
        const std::string base = out.path().string() + ".run";
        HostStart start;
        start.program = "/usr/bin/timeout";
        if (!c.unnamedFiles)
            start.inChild = withoutUnnamedFiles();
        const pid_t timeout = startHost({"-k", "1", "3600", QUELLAN_HOST, "render", "--plugin", fixture("hang"),
                                         "--signal", "noise", (out / "a.wav").string()},
                                        base, start);
        ASSERT_NE(timeout, 0);
        const bool hangs =
            waitUntil([&] { return readText(base + ".err") == HangLine && waitsForItsChild(timeout); });
        bool ended = false;
        const HostRun run = stopHost(timeout, base, SIGTERM, ended);
        EXPECT_TRUE(hangs);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, 128 + SIGKILL);
        EXPECT_EQ(run.err, HangLine);
        const std::vector<std::string> left = out.entries();
        EXPECT_EQ(left.size(), c.partialsLeft);
        for (const std::string& name : left)
            EXPECT_EQ(name.rfind("a.wav.partial-", 0), 0u) << name;
    }
}

// A fault of the plug-in in its render or in an editor call leaves nothing
// of the host's: its partial output (a named one, on a file system without
// unnamed files) and its private settings copy in $TMPDIR are removed. The
// host adds one line of its own, which names the plug-in and its call, and
// the fault ends it as it ends any program: by its signal (SIGSEGV, status
// 139), or where the host is built with a sanitizer, by the sanitizer's
// report and exit status, which it is handed. An abort (an exception that no
// one catches) ends it by SIGABRT, which no sanitizer reports, and a runaway
// recursion is handled on a stack of its own.
TEST(QuellanHostThreads, APlugInsFaultLeavesNothingOfTheHostsAndEndsTheHost)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // OUT stands for the case's folder
        bool unnamedFiles;
        const char* crash; // TEST_EFFECT_CRASH: the render's way to fault (fixtures/TestEffect.cpp)
        std::string lines; // the test effect's, as it faults, and the host's
        int signal;
        const char* sanitizerReport; // where a sanitizer reports it, else null
    };
    const std::string renderLines = "test effect: its render crashes\nquellan-host: the plug-in " +
                                    fixture("crash-render") + " faulted in its render (SIG";
    const std::vector<std::string> render = {"render", "--plugin", fixture("crash-render"), "--signal", "noise",
                                             "OUT/a.wav"};
    const Case cases[] = {
        {"a render", render, true, "", renderLines + "SEGV)\n", SIGSEGV, "Sanitizer: SEGV on unknown address"},
        {"a render without unnamed files", render, false, "", renderLines + "SEGV)\n", SIGSEGV,
         "Sanitizer: SEGV on unknown address"},
        {"an abort in a render", render, false, "abort", renderLines + "ABRT)\n", SIGABRT, nullptr},
        {"a runaway recursion in a render", render, false, "recursion", renderLines + "SEGV)\n", SIGSEGV,
         "Sanitizer: stack-overflow"},
        {"an editor call", {"editor", "--plugin", fixture("crash-editor"), "OUT/editor.png"}, true, "",
         "test effect: its editor crashes\nquellan-host: the plug-in " + fixture("crash-editor") +
             " faulted in its editor (SIGSEGV)\n",
         SIGSEGV, "Sanitizer: SEGV on unknown address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder out, temporary;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const HostEnvironment crash("TEST_EFFECT_CRASH", c.crash);
        const std::string base = out.path().string() + ".run";
        HostStart start;
        if (!c.unnamedFiles)
            start.inChild = withoutUnnamedFiles();
        const pid_t child = startHost(expanded(c.arguments, {{"OUT", out.path().string()}}), base, start);
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const HostRun run = finishHost(child, base, reported);
        if (reported) {
            EXPECT_EQ(run.status, SanitizerExit);
            EXPECT_EQ(run.err.rfind(c.lines, 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.sanitizerReport), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.signal, c.signal);
            EXPECT_EQ(run.err, c.lines);
        }
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A fault of the plug-in in any of the host's calls into it ends the host
// after one line that names the call, with the number of its property or
// the name of its parameter, under each command that makes the call: the
// open, in every command; the report of its latency (property 12); the
// setting of its gain, by a render's --param and by validate, which sets
// every parameter. One on a thread that the plug-in started is named as on
// a thread of its own. A fault of the host's own code that the plug-in calls
// back inside its render (the input callback, handed a buffer list where
// nothing is) is blamed on no call of the plug-in's.
TEST(QuellanHostThreads, AFaultInAnyCallIntoThePlugInNamesThatCallAndOneInTheHostsCallbackNone)
{
    TemporaryFolder folder;
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    const std::string library = fixture("crash-call");
    const std::string faulted = "quellan-host: the plug-in " + library + " faulted ";
    const std::vector<std::string> render = {"render", "--plugin", library, "--signal", "impulse",
                                             (folder / "o.wav").string()};
    struct Case {
        const char* call; // TEST_EFFECT_CRASH_IN (fixtures/TestEffect.cpp)
        std::vector<std::string> arguments;
        std::string lines; // the test effect's, as it faults, and the host's
    };
    const std::string openLines = "test effect: its open crashes\n" + faulted + "as it opened (SIGSEGV)\n";
    const std::string latencyLines =
        "test effect: its latency crashes\n" + faulted + "as it reported property 12 (SIGSEGV)\n";
    const std::string gainLines =
        "test effect: its gain crashes\n" + faulted + "as it was given parameter Gain (SIGSEGV)\n";
    std::vector<std::string> renderWithGain = render;
    renderWithGain.insert(renderWithGain.end(), {"--param", "Gain=0.5"});
    const Case cases[] = {
        {"open", {"info", "--plugin", library}, openLines},
        {"open", {"validate", "--plugin", library}, openLines},
        {"open", {"editor", "--plugin", library, (folder / "e.png").string()}, openLines},
        {"open", {"script", "--plugin", library, (folder / "s.qs").string()}, openLines},
        {"open", render, openLines},
        {"latency", {"info", "--plugin", library}, latencyLines},
        {"latency", render, latencyLines},
        {"gain", renderWithGain, gainLines},
        {"gain", {"validate", "--plugin", library}, gainLines},
        {"thread", render, "test effect: its thread crashes\n" + faulted + "on a thread of its own (SIGSEGV)\n"},
        {"input", render, "test effect: its input is a bad buffer list\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + ", " + c.arguments[0]);
        const HostEnvironment crash("TEST_EFFECT_CRASH_IN", c.call);
        const std::string base = folder.path().string() + ".run";
        const HostRun run = finishHost(startHost(c.arguments, base), base, SanitizerReportsFaults);
        if (SanitizerReportsFaults) {
            EXPECT_EQ(run.status, SanitizerExit);
            EXPECT_EQ(run.err.rfind(c.lines, 0), 0u) << run.err;
            EXPECT_EQ(run.err.find("faulted", c.lines.size()), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.signal, SIGSEGV);
            EXPECT_EQ(run.err, c.lines);
        }
    }
}

// A first stop while the plug-in loads or opens (a start-up or an open that
// never returns, as a damaged library's may not) ends the host once the
// call has not returned for a while, where a stop elsewhere waits for the
// plug-in's call to return: one line that names the load or the open, the
// signal's status, the private settings copy that script makes before the
// load removed, and the reader waiting in a FIFO that the script names as
// an output let go. A Ctrl-C at the terminal (to the process group), and
// the SIGTERM that timeout relays to the host and then to its own process
// group. A load that returns once the stop has come, as an intact
// library's does, ends as a stop elsewhere does, suspecting nothing.
TEST(QuellanHostThreads, AStopWhileThePlugInLoadsOrOpensEndsTheHostWhetherTheCallReturnsOrNot)
{
    struct Case {
        const char* hang; // TEST_EFFECT_HANG (fixtures/TestEffect.cpp)
        int signal;
        bool underTimeout;
        const char* fixtureLine;
        const char* words; // after the plug-in's path, or null for the line of a stop elsewhere
    };
    const Case cases[] = {
        {"load", SIGINT, false, "test effect: its load hangs\n", "loaded; the file may be damaged"},
        {"open", SIGTERM, true, "test effect: its open hangs\n", "opened"},
        {"load-till-signal", SIGINT, false, "test effect: its load waits for a signal\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hang);
        TemporaryFolder folder, temporary;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const HostEnvironment hang("TEST_EFFECT_HANG", c.hang);
        const std::string base = folder.path().string() + ".run";
        const std::string output = (folder / "o.png").string();
        ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
        const pid_t reader = startFifoReader(output, base);
        EXPECT_TRUE(waitUntil([&] { return sleepsIn(reader, {SYS_openat}); }));
        std::ofstream(folder / "s.qs") << "snapshot " << output << "\n";
        std::vector<std::string> arguments = {"script", "--plugin", fixture("hang"), (folder / "s.qs").string()};
        HostStart start;
        if (c.underTimeout) {
            start.program = "/usr/bin/timeout";
            arguments.insert(arguments.begin(), {"60", QUELLAN_HOST});
        }
        const pid_t child = startHost(arguments, base, start);
        ASSERT_NE(child, 0);
        EXPECT_TRUE(waitUntil([&] {
            return readText(base + ".err") == c.fixtureLine && (!c.underTimeout || waitsForItsChild(child));
        }));
        const bool settingsCopied = !temporary.entries().empty();
        bool ended = false;
        const HostRun run = stopHost(child, base, c.signal, ended, !c.underTimeout);
        EXPECT_TRUE(settingsCopied);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, 128 + c.signal);
        const std::string stopLine = std::string("quellan-host: interrupted by SIG") + sigabbrev_np(c.signal);
        EXPECT_EQ(run.err, c.fixtureLine + stopLine +
                               (c.words ? std::string(" while the plug-in ") + fixture("hang") + " " + c.words : "") +
                               "\n");
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        EXPECT_EQ(endOf(reader, base + "-reader"), 0);
    }
}

// A second stop or a fault that comes while a job makes a held path (its
// partial output) never waits for the making, whose call may hang on its
// file system (a network output folder or TMPDIR): the handler's removal
// passes it by, removes the other held paths and ends, and the making,
// once its call returns, removes what it made itself and makes nothing
// more. In a process of its own, as the removal is once in a run; the
// making is held in its call until the removal has ended.
TEST(QuellanHostThreads, AHandlersRemovalNeverWaitsForAPathBeingMade)
{
    TemporaryFolder folder;
    const std::string pattern = (folder / "out.wav.partial-XXXXXX").string();
    const auto makeFile = [](char* name) { return mkostemp(name, O_CLOEXEC); };
    int making[2] = {-1, -1};
    int madeNow[2] = {-1, -1};
    ASSERT_EQ(pipe(making), 0);
    ASSERT_EQ(pipe(madeNow), 0);
    const pid_t child = forkChild();
    if (child == 0) {
        // _exit, not a return: the objects' own removal would hide the
        // handler's and the making's.
        tul::host::TemporaryPath settings;
        if (settings.make((folder / "quellan-host-settings-XXXXXX").string(),
                          [](char* name) { return mkdtemp(name) ? 0 : -1; }) < 0)
            _exit(1);
        tul::host::TemporaryPath partial;
        int made = 0;
        int makeErrno = 0;
        std::thread job([&] {
            made = partial.make(pattern, [&](char* name) {
                char step = 0;
                if (::write(making[1], &step, 1) != 1 || ::read(madeNow[0], &step, 1) != 1)
                    return -1;
                return makeFile(name);
            });
            makeErrno = errno;
        });
        char step = 0;
        const bool jobMaking = ::read(making[0], &step, 1) == 1;
        // The handler's removal, on this thread, while the job's call is held.
        tul::host::removeHeldPaths();
        const bool settingsRemoved = !std::filesystem::exists(settings.path());
        const bool released = ::write(madeNow[1], &step, 1) == 1;
        job.join();
        tul::host::TemporaryPath later;
        const bool nothingMore = later.make(pattern, makeFile) == -1 && errno == EINTR;
        _exit(jobMaking && settingsRemoved && released && made == -1 && makeErrno == EINTR && nothingMore ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    const bool ended = endedOrKilled(child);
    int status = -1;
    waitpid(child, &status, 0);
    for (int end : {making[0], making[1], madeNow[0], madeNow[1]})
        close(end);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(folder.entries(), std::vector<std::string> {});
}

// A memory error that the kernel reports in a page the host has not touched
// (SIGBUS with BUS_MCEERR_AO), which no instruction makes again, ends the
// host by SIGBUS as it ends a program that does not catch it, its held
// paths removed first, and no line blames the plug-in's call that the
// thread was in. In a process of its own, which sends the report to itself
// (only a process's own signal may carry the kernel's codes), with SIGBUS's
// default action before the host's handler (a sanitizer's runtime installs
// its own).
TEST(QuellanHostThreads, AMemoryErrorReportEndsTheHostBySigbusLeavingNothing)
{
    TemporaryFolder folder;
    const std::string pattern = (folder / "out.wav.partial-XXXXXX").string();
    int error[2] = {-1, -1}; // the child's standard error
    ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
    const pid_t child = forkChild();
    if (child == 0) {
        dup2(error[1], STDERR_FILENO);
        const rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGBUS, SIG_DFL);
        tul::host::catchFaultSignals();
        tul::host::notePluginPath("p/Quellan.so");
        const tul::host::PluginCall render(tul::host::PluginRendering);
        tul::host::TemporaryPath partial;
        if (partial.make(pattern, [](char* name) { return mkostemp(name, O_CLOEXEC); }) < 0)
            _exit(1);
        siginfo_t report {};
        report.si_signo = SIGBUS;
        report.si_code = BUS_MCEERR_AO;
        report.si_addr = &report;
        syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), SIGBUS, &report);
        // The run goes on past the report.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(error[1]);
    int status = -1;
    waitpid(child, &status, 0);
    char lines[256];
    const ssize_t got = ::read(error[0], lines, sizeof lines);
    close(error[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
    EXPECT_EQ(std::string(lines, size_t(std::max<ssize_t>(got, 0))), "");
    EXPECT_EQ(folder.entries(), std::vector<std::string> {});
}

// A fault that comes while a second stop's handler removes the held paths,
// on the thread of that removal, does not wait for the removal it
// interrupted, which would never go on: its handler removes the paths
// itself, the one being removed included, and the fault ends the host,
// leaving nothing (a settings copy of thousands of items once spun for ever
// there). In a process of its own, as the removal is once in a run; the
// fault (an abort, whose default action no sanitizer takes over) is sent to
// the removing thread as the first item goes, which inotify tells. A try
// whose removal ended before the fault came shows nothing, and is made
// again.
TEST(QuellanHostThreads, AFaultDuringASecondStopsRemovalRemovesWhatItHoldsAndEndsTheHost)
{
    constexpr int Items = 4000; // a removal of some milliseconds, amid which the fault comes
    constexpr int Tries = 5;
    bool amidRemoval = false;
    for (int i = 0; i < Tries && !amidRemoval; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        TemporaryFolder folder;
        const std::string pattern = (folder / "quellan-host-settings-XXXXXX").string();
        int removed[2] = {-1, -1}; // the child's word that its removal ended before the fault
        ASSERT_EQ(pipe2(removed, O_CLOEXEC), 0);
        const pid_t child = forkChild();
        if (child == 0) {
            signal(SIGABRT, SIG_DFL);
            tul::host::catchFaultSignals();
            tul::host::TemporaryPath settings;
            if (settings.make(pattern, [](char* name) { return mkdtemp(name) ? 0 : -1; }) < 0)
                _exit(1);
            for (int item = 0; item < Items; ++item)
                close(open((settings.path() + "/" + std::to_string(item)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC,
                           0600));
            const int watch = inotify_init1(IN_CLOEXEC);
            if (watch < 0 || inotify_add_watch(watch, settings.path().c_str(), IN_DELETE) < 0)
                _exit(1);
            const pthread_t remover = pthread_self();
            std::thread faulter([&] {
                alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
                if (::read(watch, event, sizeof event) > 0)
                    pthread_kill(remover, SIGABRT);
            });
            tul::host::removeHeldPaths();
            const char word = 'R';
            if (::write(removed[1], &word, 1) != 1)
                _exit(1);
            faulter.join();
            _exit(0);
        }
        ASSERT_GT(child, 0);
        close(removed[1]);
        const bool ended = endedOrKilled(child);
        int status = -1;
        waitpid(child, &status, 0);
        char word = 0;
        amidRemoval = ::read(removed[0], &word, 1) != 1;
        close(removed[0]);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_EQ(folder.entries(), std::vector<std::string> {});
    }
    EXPECT_TRUE(amidRemoval);
}

// Stopped, coreutils' timeout sends the signal to the host and then to its
// own process group, the host among it, microseconds apart: with both on
// one core the second comes while the first's handler or clean-up runs.
// The two are one stop, every time: its line, nothing left, the host ended
// by the signal. timeout is stopped once it waits for the host: before, it
// would end without passing the signal on.
TEST(QuellanHostThreads, TimeoutsTwoSignalsAreOneStop)
{
    constexpr int Tries = 30;
    TemporaryFolder in;
    writeLongSilence(in / "long.wav");
    const std::string base = in.path().string() + ".run";
    HostStart start;
    start.program = "/usr/bin/taskset";
    // Named partial outputs, which show the render running and its removal.
    start.inChild = withoutUnnamedFiles();
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (int i = 0; i < Tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        // A folder of its own: a try that failed leaves nothing to the next.
        TemporaryFolder out;
        const pid_t timeout =
            startHost({"-c", std::to_string(firstAllowedCore()), "timeout", "3600", QUELLAN_HOST, "render", "--plugin",
                       fixture("healthy"), "--block", "2", (in / "long.wav").string(), (out / "out.wav").string()},
                      base, start);
        ASSERT_NE(timeout, 0);
        const bool rendering = waitUntil([&] { return out.entries().size() == 1 && waitsForItsChild(timeout); });
        bool ended = false;
        const HostRun run = stopHost(timeout, base, SIGTERM, ended);
        EXPECT_TRUE(rendering);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, 128 + SIGTERM);
        EXPECT_EQ(run.err, "quellan-host: interrupted by SIGTERM\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
    }
}

// A test that a test runner's timeout kills (SIGKILL) ends the processes it
// started all the same: the test above, run as a process of its own and
// killed once timeout and the host it started render (six hours of audio,
// an hour's timeout), leaves no process running and nothing in TMPDIR: the
// host was stopped, not killed, and removed its partial output; the folder
// of the killed test's process went with its watcher.
TEST(QuellanHostThreads, AKilledTestEndsTheProcessesItStarted)
{
    TemporaryFolder temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string base = temporary.path().string() + ".run";
    HostStart start;
    start.program = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t test = startHost({"--gtest_filter=QuellanHostThreads.TimeoutsTwoSignalsAreOneStop"}, base, start);
    ASSERT_NE(test, 0);
    // A timeout below the test whose child runs the host.
    const auto hostUnderTimeout = [&] {
        std::vector<pid_t> below = childrenOf(test);
        for (size_t at = 0; at < below.size(); ++at) {
            const std::vector<pid_t> children = childrenOf(below[at]);
            if (readText("/proc/" + std::to_string(below[at]) + "/comm") == "timeout\n" &&
                std::any_of(children.begin(), children.end(), runsTheHost))
                return true;
            below.insert(below.end(), children.begin(), children.end());
        }
        return false;
    };
    const bool rendering = waitUntil(hostUnderTimeout, std::chrono::seconds(120));
    kill(test, SIGKILL);
    const HostRun run = finishHost(test, base);
    EXPECT_TRUE(rendering) << run.out;
    EXPECT_EQ(run.signal, SIGKILL);
    // What it started comes back to this test's process, their subreaper,
    // as its parents end, and is collected here.
    const bool allEnded = waitUntil([] {
        for (pid_t child : childrenOf(getpid()))
            waitpid(child, nullptr, WNOHANG);
        return childrenOf(getpid()).empty();
    });
    EXPECT_TRUE(allEnded);
    // The killed test's watcher removes its folder once they have ended.
    waitUntil([&] { return temporary.tree().empty(); });
    EXPECT_EQ(temporary.tree(), std::vector<std::string> {});
}

// A terminal closed under a render (the window of a terminal emulator, an
// ssh connection) hangs up: the kernel sends SIGHUP to the foreground job,
// the host, and to the session's leader, an interactive shell, which sends
// it to its jobs again. The two are one stop, every time: its line, nothing
// left. The shell and the host share one core, where the shell's signal
// comes while the host handles the kernel's.
TEST(QuellanHostThreads, AClosedTerminalStopsARenderOnceLeavingNothing)
{
    constexpr int Tries = 10;
    TemporaryFolder in;
    writeLongSilence(in / "long.wav");
    const std::string base = in.path().string() + ".run";
    const std::string line = "quellan-host: interrupted by SIGHUP\n";
    HostStart start;
    start.program = "/usr/bin/taskset";
    start.ownSession = true;
    // Named partial outputs, which show the render running and its removal.
    start.inChild = withoutUnnamedFiles();
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (int i = 0; i < Tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        // A folder of its own: a try that failed leaves nothing to the next.
        TemporaryFolder out;
        // "; true" keeps the shell from running the host in its own place.
        const std::string command = "set +o history; " + quoted(QUELLAN_HOST) + " render --plugin " +
                                    quoted(fixture("healthy")) + " " + quoted((in / "long.wav").string()) + " " +
                                    quoted((out / "out.wav").string()) + "; true";
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        start.input = ptsname(terminal);
        const pid_t shell = startHost(
            {"-c", std::to_string(firstAllowedCore()), "/bin/bash", "--norc", "-i", "-c", command}, base, start);
        ASSERT_NE(shell, 0);
        const bool rendering = waitUntil([&] { return out.entries().size() == 1 && waitsForItsChild(shell); });
        close(terminal);
        // The host's line comes once it has cleaned up.
        const bool stopped = waitUntil([&] { return readText(base + ".err") == line; });
        const bool ended = endedOrKilled(shell);
        const HostRun run = finishHost(shell, base);
        EXPECT_TRUE(rendering);
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.err, line);
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
    }
}

// A render to standard output whose reader stops reading (a pager, a
// stalled network sink) ends by one signal, its copy of the output gone.
TEST(QuellanHostThreads, ARenderToAReaderThatStopsReadingEndsByOneSignal)
{
    for (const StopSignal& signal : StopSignals) {
        SCOPED_TRACE(sigabbrev_np(signal.number));
        TemporaryFolder folder, temporary;
        const OutputPipe reader;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        start.output = reader.writeEnd();
        // A second of noise: 384000 bytes of 2 channels of float at 48 kHz,
        // more than a pipe holds (64 KiB).
        const pid_t child =
            startHost({"render", "--plugin", fixture("healthy"), "--signal", "noise", "-"}, base, start);
        ASSERT_NE(child, 0);
        const bool copying = waitUntil([&] { return reader.heldBytes() > 0; });
        bool ended = false;
        const HostRun run = stopHost(child, base, signal.number, ended);
        EXPECT_TRUE(copying);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.signal, signal.number);
        EXPECT_EQ(run.err, signal.line);
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A stop while the host reads a FIFO named as its input ends the FIFO's
// writer too: it meets a closed pipe at its next write, as a writer of
// standard input does, and is never left waiting in its open.
TEST(QuellanHostThreads, AStopWhileReadingAFifoEndsItsWriter)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    // The host reads the stream to its end.
    const std::string openLength = withOpenLength(readText(folder / "in.wav"));
    std::ofstream(folder / "in.wav", std::ios::binary) << openLength;
    const std::filesystem::path fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string base = folder.path().string() + ".run";
    // A stream without end: the file again every 50 ms while it has a reader.
    HostStart shell;
    shell.program = "/bin/sh";
    const pid_t writer = startHost(
        {"-c", "while cat " + quoted((folder / "in.wav").string()) + "; do sleep 0.05; done > " + quoted(fifo)},
        base + "-writer", shell);
    ASSERT_NE(writer, 0);
    const pid_t child =
        startHost({"render", "--plugin", fixture("healthy"), fifo.string(), (folder / "out.wav").string()}, base);
    ASSERT_NE(child, 0);
    // Reading: the host waits in poll with the FIFO open, and the writer has
    // opened it too. The host's open does not wait for a writer: a stop
    // before the writer's open, on a machine too loaded to have run the
    // shell yet, would leave the writer waiting there for a reader to come,
    // as any writer whose reader has gone.
    const std::filesystem::path canonicalFifo = std::filesystem::canonical(fifo);
    const auto opened = [&](pid_t process) {
        return hasOpen(process, [&](const std::filesystem::path& open) { return open == canonicalFifo; });
    };
    const bool reading = waitUntil([&] { return opened(writer) && opened(child) && waitsInPoll(child); });
    bool ended = false;
    const HostRun run = stopHost(child, base, SIGINT, ended);
    const bool writerEnded = endedOrKilled(writer);
    finishHost(writer, base + "-writer");
    EXPECT_TRUE(reading);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(writerEnded);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(run.err, "quellan-host: interrupted by SIGINT\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"fifo", "in.wav"}));
}

// One signal ends a wait for input whenever it comes: as the host starts,
// between its last look for a stop and its wait, or in the wait. The tries
// spread the signal over the time the host takes to reach its wait on a
// pipe that brings nothing, which the first try measures.
TEST(QuellanHostThreads, OneSignalEndsAWaitForInputWheneverItComes)
{
    constexpr int Tries = 24;
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const HeldFifo input(folder / "input");
    const std::string base = folder.path().string() + ".run";
    const std::filesystem::path out = folder / "out.wav";
    HostStart start;
    start.input = input.path().string();
    std::chrono::steady_clock::duration reach {};
    for (int i = 0; i <= Tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = startHost({"render", "--plugin", fixture("healthy"), "-", out.string()}, base, start);
        ASSERT_NE(child, 0);
        if (i == 0) {
            EXPECT_TRUE(waitUntil([&] { return waitsInPoll(child); }));
            reach = std::chrono::steady_clock::now() - started;
        } else
            std::this_thread::sleep_until(started + reach * (i - 1) / (Tries - 1));
        bool ended = false;
        const HostRun run = stopHost(child, base, SIGINT, ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.signal, SIGINT);
        // Before the host catches signals, SIGINT ends it without a line;
        // while the plug-in loads or opens, at once with a line that says so.
        const std::string interrupted = "quellan-host: interrupted by SIGINT";
        const std::string inPlugin = interrupted + " while the plug-in " + fixture("healthy") + " ";
        EXPECT_TRUE(run.err.empty() || run.err == interrupted + "\n" ||
                    run.err == inPlugin + "loaded; the file may be damaged\n" || run.err == inPlugin + "opened\n")
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A stop keeps the outputs that were in place before it, and names each
// before its last line: a batch's finished files, a script's pictures.
TEST(QuellanHostThreads, AStopKeepsAndNamesTheOutputsFinishedBeforeIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string finished; // the output in OUT complete before the stop
    };
    const Case cases[] = {
        // One job: the short file first, then six hours of input.
        {"render --jobs",
         {"render", "--plugin", fixture("healthy"), "--jobs", "1", "--out-dir", "OUT", "IN/short.wav", "IN/long.wav"},
         "short.wav"},
        {"script", {"script", "--rate", "384000", "--channels", "8", "IN/pictures.qs"}, "first.png"},
    };
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder in, out;
        writeAudio(in / "short.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1000));
        writeLongSilence(in / "long.wav");
        std::ofstream(in / "pictures.qs") << "snapshot " << (out / "first.png").string() << "\nrender "
                                          << (out / "long.wav").string() << " 60\n";
        const std::string base = in.path().string() + ".run";
        const pid_t child =
            startHost(expanded(c.arguments, {{"IN", in.path().string()}, {"OUT", out.path().string()}}), base);
        ASSERT_NE(child, 0);
        // The long output is being written, as a file of no name in OUT.
        const bool running = waitUntil([&] {
            return out.entries() == std::vector<std::string> {c.finished} && unnamedFilesOpenIn(child, out.path()) == 1;
        });
        bool ended = false;
        const HostRun run = stopHost(child, base, SIGINT, ended);
        EXPECT_TRUE(running);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.signal, SIGINT);
        EXPECT_EQ(run.err, "quellan-host: kept " + (out / c.finished).string() +
                               ", finished before the stop\nquellan-host: interrupted by SIGINT\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {c.finished});
    }
}

// A stopped batch begins no file after the stop: the job that the stop
// ends takes no other, where each job went on through the files left,
// opening each one's input, plug-in and output before the stop ended it at
// its first block (for seconds under a memory limit, where every
// allocation was slow). inotify tells which inputs are opened once the
// first file renders.
TEST(QuellanHostThreads, AStoppedBatchBeginsNoFileAfterTheStop)
{
    TemporaryFolder in, out;
    writeLongSilence(in / "long.wav");
    std::vector<std::string> arguments = {"render", "--plugin", fixture("healthy"), "--jobs", "1",
                                          "--out-dir", out.path().string(), (in / "long.wav").string()};
    const std::set<std::string> later = {"a.wav", "b.wav", "c.wav"};
    for (const std::string& name : later) {
        writeAudio(in / name, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1000));
        arguments.push_back((in / name).string());
    }
    const HostEnvironment slowWrites("LD_PRELOAD", SpinAtWrite);
    const std::string base = in.path().string() + ".run";
    const pid_t child = startHost(arguments, base);
    ASSERT_NE(child, 0);
    const bool rendering = waitUntil([&] { return unnamedFilesOpenIn(child, out.path()) == 1; });
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const bool watching = watch >= 0 && inotify_add_watch(watch, in.path().c_str(), IN_OPEN) >= 0;
    bool ended = false;
    const HostRun run = stopHost(child, base, SIGTERM, ended);
    std::set<std::string> opened;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; watching && (got = read(watch, events, sizeof events)) > 0;)
        for (const char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len && later.count(event->name))
                opened.insert(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    if (watch >= 0)
        close(watch);
    EXPECT_TRUE(rendering);
    EXPECT_TRUE(watching);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.err, "quellan-host: interrupted by SIGTERM\n");
    EXPECT_EQ(opened, std::set<std::string> {});
}

// A reader that goes away ends the host as it ends other tools: silently,
// by SIGPIPE (status 141 in a shell), leaving nothing behind. A render's
// 384000 bytes do not fit in the pipe that head -c 1000 leaves; the rows of
// a validation come within milliseconds, which head -1 may not leave in
// time, so it writes to a pipe whose reader has gone already.
TEST(QuellanHostThreads, AClosedPipeEndsTheHostSilentlyBySigpipe)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const HostRun render = runHost({"-c", "\"" + std::string(QUELLAN_HOST) + "\" render --plugin \"" +
                                              fixture("healthy") +
                                              "\" --signal noise - | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}"},
                                   folder, "", "/bin/bash");
    EXPECT_EQ(render.status, 128 + SIGPIPE);
    EXPECT_EQ(render.err, "");
    EXPECT_EQ(temporary.entries(), std::vector<std::string> {});

    OutputPipe gone;
    gone.closeReader();
    HostStart start;
    start.output = gone.writeEnd();
    const std::string base = folder.path().string() + ".run";
    const HostRun validate = finishHost(startHost({"validate", "--plugin", fixture("healthy")}, base, start), base);
    EXPECT_EQ(validate.signal, SIGPIPE);
    EXPECT_EQ(validate.err, "");
}

// A signal ignored when the host starts (under nohup, or SIGINT in a
// background job of a shell without job control) stays ignored: the
// command runs to its end.
TEST(QuellanHostThreads, ASignalIgnoredAtStartLetsTheCommandRunToItsEnd)
{
    struct Command {
        const char* name;
        std::vector<std::string> arguments;
        std::string held;
        const char* output;
        long long frames;
    };
    const Command commands[] = {
        // A second at the test signal's 48 kHz; a tenth at the script's 44.1.
        {"render", {"render", "--plugin", "HELD", "--signal", "noise", "OUT/noise.wav"}, fixture("healthy"),
         "noise.wav", 48000},
        {"script", {"script", "--plugin", "HELD", "IN/short.qs"}, Product, "short.wav", 4410},
    };
    for (const Command& command : commands) {
        for (const auto& [signal, signalName] : {std::pair {SIGHUP, "SIGHUP"}, std::pair {SIGINT, "SIGINT"}}) {
            SCOPED_TRACE(std::string(command.name) + ", " + signalName);
            TemporaryFolder in, out, temporary;
            std::ofstream(in / "short.qs") << "render " << (out / "short.wav").string() << " 0.1\n";
            HeldPlugin held(in.path(), command.held);
            const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
            const std::string base = in.path().string() + ".run";
            pid_t child = 0;
            {
                const IgnoredSignal ignored(signal);
                child = startHost(expanded(command.arguments, {{"IN", in.path().string()},
                                                               {"OUT", out.path().string()},
                                                               {"HELD", held.path()}}),
                                  base);
            }
            ASSERT_NE(child, 0);
            const bool waiting = waitUntil([&] { return held.heldIn(child); });
            // Its handlers are in place, but not on the ignored signal.
            EXPECT_TRUE(signalIn(child, "SigCgt", SIGTERM));
            EXPECT_TRUE(signalIn(child, "SigIgn", signal));
            EXPECT_FALSE(signalIn(child, "SigCgt", signal));
            kill(child, signal);
            held.release();
            const HostRun run = finishHost(child, base);
            EXPECT_TRUE(waiting);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(out.entries(), std::vector<std::string> {command.output});
            EXPECT_EQ(readAudio(out / command.output).frames(), command.frames);
            EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        }
    }
}

// A fault handler installed before the host's main by a tool loaded with
// it, which recovers from the faults on a page it guards and returns, gets
// those faults before the host touches anything: a render whose plug-in
// writes to that page in every call goes to its end, its output whole, with
// no line, and ends well.
TEST(QuellanHostThreads, AFaultThatAPreloadedToolsHandlerRecoversFromLeavesTheRunWhole)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/GuardPageTool.so");
    const HostEnvironment crash("TEST_EFFECT_CRASH_IN", "tool-page");
    writeAudio(folder / "a.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    writeAudio(folder / "b.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 500));
    const HostRun run = runHost({"render", "--quiet", "--plugin", fixture("crash-call"), "--out-dir",
                                 (folder / "out").string(), (folder / "a.wav").string(), (folder / "b.wav").string()},
                                folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder.tree(), (std::vector<std::string> {"a.wav", "b.wav", "out", "out/a.wav", "out/b.wav"}));
    EXPECT_EQ(readAudio(folder / "out/a.wav").frames(), 1000);
    EXPECT_EQ(readAudio(folder / "out/b.wav").frames(), 500);
    EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
}

// A handler installed before the host's main by a program loaded with it (a
// sampling profiler's preload library: its SIGPROF handler and a timer of
// CPU time) is left in place: the host renders to its end under the
// profiler's ticks, which the profiler notes.
TEST(QuellanHostThreads, AProfilersHandlerInstalledBeforeTheHostsMainIsLeftInPlace)
{
    TemporaryFolder folder;
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/TickingProfiler.so");
    const HostRun run = runHost({"render", "--quiet", "--plugin", fixture("healthy"), "--signal", "noise",
                                 "--seconds", "30", (folder / "noise.wav").string()},
                                folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "profiler: ticked\n");
    // Thirty seconds at the test signal's 48 kHz: some tens of milliseconds
    // of CPU time, past the ticks of the kernel's clock that the timer is
    // checked at.
    EXPECT_EQ(readAudio(folder / "noise.wav").frames(), 30 * 48000);
}
