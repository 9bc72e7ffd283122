// A plug-in shares the host's process and changes it as plug-ins do: it
// writes to standard output or reads standard input, calls exit(), moves
// the working folder, ignores the stop signals or handles its faults
// itself. None of it turns the host's outputs, lines or status (the test
// effect's TEST_EFFECT_AT_LOAD and TEST_EFFECT_CRASH, fixtures/TestEffect.cpp).

#include "HostTestSupport.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

using namespace hosttest;

namespace {

// The test effect that changes the process as its environment says.
const std::string Misbehaving = fixture("crash-call");

// Whether a signal handler runs with every signal blocked, as
// ThreadSanitizer's runtime runs it: a fault in a handler then ends the
// process by the kernel's default action, which no handler sees.
#if defined(__SANITIZE_THREAD__)
constexpr bool HandlersRunWithFaultsBlocked = true;
#elif defined(__has_feature)
constexpr bool HandlersRunWithFaultsBlocked = __has_feature(thread_sanitizer);
#else
constexpr bool HandlersRunWithFaultsBlocked = false;
#endif

// Starts the host where a stop by `signal` reaches it as a user's: under
// timeout, whose time is up when it gets SIGALRM and which then sends
// SIGTERM, or in its process group, which a Ctrl-C's SIGINT reaches.
pid_t startStoppableHost(int signal, std::vector<std::string> arguments, const std::string& base, HostStart start)
{
    if (signal == SIGTERM) {
        start.program = "/usr/bin/timeout";
        arguments.insert(arguments.begin(), {"3600", QUELLAN_HOST});
    }
    return startHost(arguments, base, start);
}

// Gives the stop to the host started by startStoppableHost, which ends
// within the wait with the stop's status: timeout's own for a command it
// stopped, once timeout knows it.
HostRun stopHost(int signal, pid_t child, const std::string& base)
{
    if (signal == SIGTERM) {
        EXPECT_TRUE(waitUntil([&] { return waitsForItsChild(child); }));
        kill(child, SIGALRM);
    } else {
        kill(-child, SIGINT);
    }
    const bool ended = endedOrKilled(child, true);
    const HostRun run = finishHost(child, base);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.status, signal == SIGTERM ? 124 : 128 + SIGINT);
    return run;
}

// Expects the run's end by an ending of the plug-in's: where the host's
// sanitizer reports it (`reported`), the sanitizer's status after `lines`;
// else `status` and `lines` alone.
void expectEnding(const HostRun& run, bool reported, int status, const std::string& lines)
{
    if (reported) {
        EXPECT_EQ(run.status, SanitizerExit);
        EXPECT_EQ(run.err.rfind(lines, 0), 0u) << run.err;
    } else {
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.err, lines);
    }
}

// Runs the host on the effect that misbehaves with TEST_EFFECT_CRASH=crash
// in the call TEST_EFFECT_CRASH_IN=call: IN and OUT in the arguments stand
// for the folders, TMPDIR is `temporary`, and its partial files are named
// ones, so that what is left shows. A host that does not end by itself
// within the wait fails the test, killed; a sanitizer's report is one that
// the test expects where it says so (`reported`).
HostRun runMisbehaving(const std::vector<std::string>& arguments, const char* crash, const char* call,
                       const TemporaryFolder& in, const TemporaryFolder& out, const TemporaryFolder& temporary,
                       bool reported = false)
{
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const HostEnvironment crashes("TEST_EFFECT_CRASH", crash);
    const HostEnvironment crashIn("TEST_EFFECT_CRASH_IN", call);
    const std::string base = out.path().string() + ".run";
    HostStart start;
    start.inChild = withoutUnnamedFiles();
    const pid_t child =
        startHost(expanded(arguments, {{"IN", in.path().string()}, {"OUT", out.path().string()}}), base, start);
    EXPECT_TRUE(endedOrKilled(child)) << "the host did not end";
    return finishHost(child, base, reported);
}

} // namespace

// What the plug-in's start-up writes to standard output (with printf and to
// descriptor 1) shows on standard error: `info --json` stays JSON and a
// render to `-` a WAV stream. A start-up that reads standard input reads
// nothing of the stream that the host renders.
TEST(QuellanHostPluginProcess, ThePlugInsStandardOutputIsStandardErrorAndItsStandardInputEmpty)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    writeAudio(folder / "in.wav", input);
    const std::string loadedLines = "plug-in: loaded\nplug-in: loaded, on descriptor 1\n";
    {
        SCOPED_TRACE("info --json");
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "print");
        const HostRun run = runHost({"info", "--json", "--plugin", Misbehaving}, folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, loadedLines);
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    }
    {
        SCOPED_TRACE("render to standard output");
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "print");
        const HostRun run =
            runHost({"render", "--quiet", "--plugin", Misbehaving, (folder / "in.wav").string(), "-"}, folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, loadedLines);
        EXPECT_EQ(run.out.rfind("RIFF", 0), 0u);
        std::ofstream(folder / "out.wav", std::ios::binary) << run.out;
        EXPECT_EQ(readAudio(folder / "out.wav").frames(), input.frames());
    }
    {
        SCOPED_TRACE("render from standard input");
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "read");
        const InputPipe stream(readText(folder / "in.wav"));
        const HostRun run = runHost({"render", "--quiet", "--plugin", Misbehaving, "-", (folder / "piped.wav").string()},
                                    folder, stream.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(folder / "piped.wav").samples, readAudio(folder / "out.wav").samples);
    }
}

// An exit(), quick_exit(), _exit() or _Exit() of the plug-in's, with status
// 0, in any call of the host's into it or on a thread of its own, ends the
// host as a fault does: one line that names the call, status 1, and nothing
// left (partial outputs, the folders made for --out-dir, the private
// settings copy). validate stops in the middle of its table.
TEST(QuellanHostPluginProcess, AnExitOfThePlugInEndsTheHostWithALineLeavingNothing)
{
    TemporaryFolder in;
    writeAudio(in / "a.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    std::ofstream(in / "s.qs") << "wait 0.1\n";
    struct Case {
        const char* call; // TEST_EFFECT_CRASH_IN (fixtures/TestEffect.cpp)
        std::vector<std::string> arguments;
        const char* where;
        const char* exit = "exit"; // TEST_EFFECT_CRASH
    };
    const Case cases[] = {
        {"load", {"render", "--plugin", Misbehaving, "IN/a.wav", "OUT/o.wav"}, "as it loaded"},
        {"load", {"script", "--plugin", Misbehaving, "IN/s.qs"}, "as it loaded"},
        {"open", {"editor", "--plugin", Misbehaving, "OUT/e.png"}, "as it opened"},
        {"latency", {"validate", "--plugin", Misbehaving}, "as it reported property 12"},
        {"render", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub/deeper", "IN/a.wav"}, "in its render"},
        {"thread", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub", "IN/a.wav"}, "on a thread of its own"},
        {"latency", {"validate", "--plugin", Misbehaving}, "as it reported property 12", "quick-exit"},
        {"render", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub", "IN/a.wav"}, "in its render",
         "quick-exit"},
        {"thread", {"render", "--plugin", Misbehaving, "IN/a.wav", "OUT/o.wav"}, "on a thread of its own",
         "quick-exit"},
        {"load", {"render", "--plugin", Misbehaving, "IN/a.wav", "OUT/o.wav"}, "as it loaded", "_exit"},
        {"render", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub/deeper", "IN/a.wav"}, "in its render",
         "_exit"},
        {"thread", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub", "IN/a.wav"}, "on a thread of its own",
         "_Exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exit) + " " + c.call + ", " + c.arguments[0]);
        TemporaryFolder out, temporary;
        const HostRun run = runMisbehaving(c.arguments, c.exit, c.call, in, out, temporary);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("test effect: its ") + c.call + " exits\nquellan-host: the plug-in " +
                               Misbehaving + " exited (status 0) " + c.where + "\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        if (c.arguments[0] == "validate") {
            EXPECT_EQ(run.out.find(" checks passed"), std::string::npos) << run.out;
        }
    }
}

// An ending of the plug-in's on a thread of its own (an exit, a quick_exit,
// an _exit, an abort, a fault) while the host's threads go on working (the
// render's job renders on, the main thread waits to end) is the one ending
// of the host: its line alone, its status, and nothing left; no failure of
// the host's work that the ending's removal causes, and no status 0 of the
// host's own end. The render goes on for ten seconds of audio after the
// thread has begun to end the process. The thread is the plug-in's by where
// it started, whatever its signal mask, and whatever code ends it: also a
// worker that unblocks every signal and ends through a library that the
// plug-in ships.
TEST(QuellanHostPluginProcess, AnEndingOnAThreadOfThePlugInsIsTheHostsOneEndingWhileItWorks)
{
    TemporaryFolder in;
    writeAudio(in / "a.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441000));
    const std::string thread = "quellan-host: the plug-in " + Misbehaving;
    struct Case {
        const char* crash; // TEST_EFFECT_CRASH (fixtures/TestEffect.cpp)
        std::string lines; // the test effect's and the host's
        int status;
        bool sanitizerReport; // where the host is built with a sanitizer that reports it
        // TEST_EFFECT_THREAD_SIGNALS: "unblocked" for a thread that
        // unblocks every signal.
        const char* signals = "";
        const char* through = ""; // TEST_EFFECT_THROUGH
    };
    const std::string exited = "exits\n" + thread + " exited (status 0) on a thread of its own\n";
    const std::string faulted = "crashes\n" + thread + " faulted on a thread of its own (SIGSEGV)\n";
    const Case cases[] = {
        {"exit", exited, 1, false},
        {"quick-exit", exited, 1, false},
        {"_exit", exited, 1, false},
        {"abort", "crashes\n" + thread + " faulted on a thread of its own (SIGABRT)\n", 128 + SIGABRT, false},
        {"", faulted, 128 + SIGSEGV, true},
        {"exit", exited, 1, false, "unblocked"},
        {"", faulted, 128 + SIGSEGV, true, "unblocked"},
        {"exit", exited, 1, false, "unblocked", "neighbour"},
        {"abort", "crashes\n" + thread + " faulted on a thread of its own (SIGABRT)\n", 128 + SIGABRT, false,
         "unblocked", "neighbour"},
        {"", faulted, 128 + SIGSEGV, true, "unblocked", "neighbour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crash) + " " + c.signals + " " + c.through);
        TemporaryFolder out, temporary;
        const HostEnvironment signals("TEST_EFFECT_THREAD_SIGNALS", c.signals);
        const HostEnvironment through("TEST_EFFECT_THROUGH", c.through);
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const HostRun run =
            runMisbehaving({"render", "--quiet", "--plugin", Misbehaving, "--out-dir", "OUT/sub/deeper", "IN/a.wav"},
                           c.crash, "background", in, out, temporary, reported);
        expectEnding(run, reported, c.status, "test effect: its background thread " + c.lines);
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A thread that clone() makes alone (a runtime's, a sanitizer's) shares
// the storage of the thread that made it, here the host's render thread,
// which waits in its render call; it is none of the host's threads and in
// none of its calls. Its ending goes by the code that makes it, the
// plug-in's "on a thread of its own", or else "a thread of the process",
// never by what the render thread's storage says ("in its render"): an
// exit, an _exit, an abort and a fault each with their line, and an end of
// the thread (pthread_exit, which the C library does not define for such a
// thread) as an abort. Nothing of the run is left.
TEST(QuellanHostPluginProcess, AnEndingOnAThreadMadeByCloneIsNamedByItsCodeNotByItsMakersStorage)
{
    TemporaryFolder in;
    writeAudio(in / "a.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    const std::string plugin = "quellan-host: the plug-in " + Misbehaving;
    const std::string process = "quellan-host: a thread of the process";
    struct Case {
        const char* crash;   // TEST_EFFECT_CRASH (fixtures/TestEffect.cpp)
        const char* through; // TEST_EFFECT_THROUGH: "libc" for a thread that runs none of the plug-in's code
        std::string lines;   // the test effect's and the host's
        int status;
        bool sanitizerReport;
    };
    const std::string pluginExited = "exits\n" + plugin + " exited (status 0) on a thread of its own\n";
    const std::string pluginAborted = "crashes\n" + plugin + " faulted on a thread of its own (SIGABRT)\n";
    const Case cases[] = {
        {"exit", "", pluginExited, 1, false},
        {"_exit", "", pluginExited, 1, false},
        {"abort", "", pluginAborted, 128 + SIGABRT, false},
        {"pthread-exit", "", pluginAborted, 128 + SIGABRT, false},
        {"", "", "crashes\n" + plugin + " faulted on a thread of its own (SIGSEGV)\n", 128 + SIGSEGV, true},
        {"exit", "libc", "exits\n" + process + " exited (status 0)\n", 1, false},
        {"_exit", "libc", "exits\n" + process + " exited (status 0)\n", 1, false},
        {"abort", "libc", "crashes\n" + process + " faulted (SIGABRT)\n", 128 + SIGABRT, false},
        {"pthread-exit", "libc", "crashes\n" + process + " faulted (SIGABRT)\n", 128 + SIGABRT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crash) + " " + c.through);
        TemporaryFolder out, temporary;
        const HostEnvironment through("TEST_EFFECT_THROUGH", c.through);
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const HostRun run =
            runMisbehaving({"render", "--quiet", "--plugin", Misbehaving, "--out-dir", "OUT/sub", "IN/a.wav"}, c.crash,
                           "clone", in, out, temporary, reported);
        expectEnding(run, reported, c.status, "test effect: its clone thread " + c.lines);
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// Every thread of the process starts through the host's pthread_create,
// which reaches a sanitizer's own, the one that keeps the sanitizer's books
// of the threads, by a private name of its runtime's. Where a sanitizer's
// runtime is linked and that name finds nothing, as under a runtime that
// names its own otherwise, the first thread stops the program with a line,
// status 1, rather than starting unknown to the sanitizer; without a
// sanitizer, the thread starts. The host's start of threads is built for
// the test with a name that no runtime gives (fixtures/UnbookedThreads.cpp).
TEST(QuellanHostPluginProcess, AThreadThatWouldStartUnknownToTheSanitizerStopsTheProgramWithALine)
{
    TemporaryFolder folder;
    const HostRun run = runHost({}, folder, "", std::string(QUELLAN_HOST_FIXTURES) + "/UnbookedThreads");
    if (SanitizerReportsFaults) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: the sanitizer's own pthread_create "
                           "(__interceptor_pthread_create_of_no_runtime) is not found: a thread would start unknown "
                           "to it\n");
    } else {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// An exit() or _exit() on a thread of a preloaded tool's is not the
// plug-in's, whether the tool started it as it loaded or, lazily, in its
// code that the plug-in's render called, and whatever signals it blocks (a
// collector blocks them all): while the plug-in hangs in its render, the
// tool's exit ends the host with a line that says whose it was and the
// tool's status, but 1 for its 0, as the render was not done; nothing of
// the run is left.
TEST(QuellanHostPluginProcess, AnExitOnAPreloadedToolsThreadIsNamedAsNoneOfThePlugIns)
{
    struct Case {
        const char* tool;  // ExitingTool.cpp's setting: EXITING_TOOL_LAZY or _BLOCKS
        const char* status; // EXITING_TOOL_STATUS
        int hostStatus;
        const char* ending = "exit"; // EXITING_TOOL_ENDING
    };
    const Case cases[] = {
        {"", "5", 5},
        {"", "0", 1},
        {"EXITING_TOOL_BLOCKS", "0", 1},
        {"EXITING_TOOL_LAZY", "5", 5},
        {"", "5", 5, "_exit"},
        {"", "0", 1, "_exit"},
        {"EXITING_TOOL_BLOCKS", "0", 1, "_exit"},
    };
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/ExitingTool.so");
    const HostEnvironment startsTool("TEST_EFFECT_CRASH_IN", "tool-thread");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.ending + " " + c.status);
        TemporaryFolder folder, out, temporary;
        const std::string go = (folder / "go").string();
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const HostEnvironment fifo("EXITING_TOOL_FIFO", go);
        const HostEnvironment status("EXITING_TOOL_STATUS", c.status);
        const HostEnvironment ending("EXITING_TOOL_ENDING", c.ending);
        std::optional<HostEnvironment> setting;
        if (*c.tool)
            setting.emplace(c.tool, "1");
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        start.inChild = withoutUnnamedFiles();
        const pid_t child =
            startHost({"render", "--quiet", "--plugin", Misbehaving, "--signal", "noise", (out / "o.wav").string()},
                      base, start);
        const std::string hangLine = "test effect: its render hangs\n";
        EXPECT_TRUE(waitUntil([&] { return readText(base + ".err") == hangLine; }));
        // The tool's thread waits in its open of the FIFO for a writer.
        int writer = -1;
        EXPECT_TRUE(waitUntil([&] { return (writer = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
        EXPECT_EQ(::write(writer, "x", 1), 1);
        close(writer);
        const bool ended = endedOrKilled(child);
        const HostRun run = finishHost(child, base);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, c.hostStatus);
        EXPECT_EQ(run.err, hangLine + "quellan-host: code outside the host and the plug-in exited (status " + c.status +
                               ") on a thread of its own\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// The plug-in's own code that ends the host on a thread of the host's
// outside the host's calls into it (its timer's signal handler, as the host
// waits to copy a render's stream to a reader that reads nothing) is the
// plug-in's: an exit or an _exit is named with status 1, where it would
// have ended a render not done with status 0, and an abort or a fault as
// the plug-in's fault. An end of the host's thread that it interrupts
// (pthread_exit), which would leave the host's work on it undone and the
// host waiting for ever, ends the host as an abort does. The host ends by
// itself, nothing of the run left.
TEST(QuellanHostPluginProcess, AnEndingOfThePlugInsCodeOutsideItsCallsIsNamedAsThePlugIns)
{
    const auto line = [&](const std::string& what, const std::string& detail) {
        return "quellan-host: the plug-in " + Misbehaving + " " + what + " outside the host's calls into it" + detail +
               "\n";
    };
    struct Case {
        const char* crash; // TEST_EFFECT_CRASH (fixtures/TestEffect.cpp)
        std::string lines; // the test effect's and the host's
        int status;
        bool sanitizerReport;
    };
    const Case cases[] = {
        {"exit", "exits\n" + line("exited (status 0)", ""), 1, false},
        {"_exit", "exits\n" + line("exited (status 0)", ""), 1, false},
        {"abort", "crashes\n" + line("faulted", " (SIGABRT)"), 128 + SIGABRT, false},
        {"pthread-exit", "crashes\n" + line("faulted", " (SIGABRT)"), 128 + SIGABRT, false},
        {"", "crashes\n" + line("faulted", " (SIGSEGV)"), 128 + SIGSEGV, true},
    };
    const HostEnvironment timer("TEST_EFFECT_AT_LOAD", "timer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash);
        if (c.sanitizerReport && HandlersRunWithFaultsBlocked)
            continue;
        TemporaryFolder temporary;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const HostEnvironment crash("TEST_EFFECT_CRASH", c.crash);
        const OutputPipe stream;
        const std::string base = temporary.path().string() + ".run";
        HostStart start;
        start.output = stream.writeEnd();
        const pid_t child =
            startHost({"render", "--quiet", "--plugin", Misbehaving, "--signal", "noise", "--seconds", "10", "-"},
                      base, start);
        // A thread of the host's waits to write more into the pipe.
        const bool waits = waitUntil([&] { return stream.heldBytes() > 0 && waitsInPoll(child, true); });
        // The plug-in's timer.
        kill(child, SIGALRM);
        const bool ended = endedOrKilled(child);
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const HostRun run = finishHost(child, base, reported);
        EXPECT_TRUE(waits);
        EXPECT_TRUE(ended);
        expectEnding(run, reported, c.status, "test effect: its timer " + c.lines);
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// An exception that the plug-in lets out of a call ends the host as one
// that no one catches does, and an end of the calling thread (pthread_exit)
// as an abort in the call does, naming the plug-in and the call, in every
// command: the list of its editor's views that editor and script open, a
// render. Nothing of the run is left (a partial output, the private
// settings copy).
TEST(QuellanHostPluginProcess, AnExceptionOrAThreadExitLetOutOfACallEndsTheHostNamingTheCall)
{
    TemporaryFolder in;
    std::ofstream(in / "s.qs") << "wait 0.1\n";
    const std::vector<std::string> editor = {"editor", "--plugin", Misbehaving, "OUT/e.png"};
    const std::vector<std::string> script = {"script", "--plugin", Misbehaving, "IN/s.qs"};
    // Property 18: the list of its editor's views
    // (kAudioUnitProperty_GetUIComponentList).
    const std::string views = "as it reported property 18";
    struct Case {
        const char* crash; // TEST_EFFECT_CRASH (fixtures/TestEffect.cpp)
        const char* call;  // TEST_EFFECT_CRASH_IN
        const char* said;  // the test effect's name of the call
        std::vector<std::string> arguments;
        std::string where;
    };
    const Case cases[] = {
        {"throw", "views", "view list", editor, views},
        {"pthread-exit", "views", "view list", editor, views},
        {"throw", "views", "view list", script, views},
        {"pthread-exit", "views", "view list", script, views},
        {"pthread-exit", "render", "render",
         {"render", "--plugin", Misbehaving, "--signal", "noise", "OUT/o.wav"}, "in its render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crash) + " " + c.call + ", " + c.arguments[0]);
        TemporaryFolder out, temporary;
        const HostRun run = runMisbehaving(c.arguments, c.crash, c.call, in, out, temporary);
        EXPECT_EQ(run.status, 128 + SIGABRT);
        // The C++ runtime's line of an exception's end comes between.
        EXPECT_EQ(run.err.rfind(std::string("test effect: its ") + c.said + " crashes\n", 0), 0u) << run.err;
        const size_t line = run.err.find("quellan-host:");
        ASSERT_NE(line, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(line),
                  "quellan-host: the plug-in " + Misbehaving + " faulted " + c.where + " (SIGABRT)\n");
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// Two renders of a --jobs 2 batch that call exit() at once end the host
// once: the first exit's line alone and status 1, nothing left, where the
// second exit could end the host first with status 0 and no line while the
// first removed what the host held. Eight runs: the race showed in some
// runs, not in all.
TEST(QuellanHostPluginProcess, TwoExitsAtOnceEndTheHostOnceWithTheFirstsLine)
{
    TemporaryFolder in;
    for (const char* name : {"a.wav", "b.wav"})
        writeAudio(in / name, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    const HostEnvironment exits("TEST_EFFECT_CRASH", "exit");
    const HostEnvironment together("TEST_EFFECT_CRASH_IN", "render-together");
    const std::string exitLine =
        "quellan-host: the plug-in " + Misbehaving + " exited (status 0) in its render\n";
    for (int runIndex = 0; runIndex < 8; ++runIndex) {
        SCOPED_TRACE("run " + std::to_string(runIndex));
        TemporaryFolder out, temporary;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const HostRun run = runHost({"render", "--quiet", "--jobs", "2", "--plugin", Misbehaving, "--out-dir",
                                     (out / "made").string(), (in / "a.wav").string(), (in / "b.wav").string()},
                                    out);
        EXPECT_EQ(run.status, 1);
        // Each render says it exits; the second may not before the end.
        std::string hostLines;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            if (line != "test effect: its render exits")
                hostLines += line + "\n";
        EXPECT_EQ(hostLines, exitLine) << run.err;
        EXPECT_EQ(out.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A child that the plug-in forks in its render is no host: its exit(),
// _exit() or abort() ends it alone, with no line of the host's and none of
// the host's exit handlers, and so does its return from the render into
// the host's code; a child made by vfork(), which runs in the host's memory
// until it ends, changes nothing of the host's as it ends. The host renders
// on to its end, status 0.
TEST(QuellanHostPluginProcess, AChildThatThePlugInForksDoesNothingOfTheHosts)
{
    TemporaryFolder folder;
    struct Case {
        const char* call;  // TEST_EFFECT_CRASH_IN (fixtures/TestEffect.cpp)
        const char* crash; // TEST_EFFECT_CRASH
        const char* line;  // the test effect's
    };
    const Case cases[] = {
        {"fork", "exit", "test effect: its child exits\n"},
        {"fork", "_exit", "test effect: its child exits\n"},
        {"fork", "abort", "test effect: its child crashes\n"},
        {"fork-return", "", "test effect: its child returns\n"},
        {"vfork", "exit", "test effect: its child exits\n"},
        {"vfork", "_exit", "test effect: its child exits\n"},
        {"vfork", "abort", "test effect: its child crashes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.crash);
        const HostEnvironment fork("TEST_EFFECT_CRASH_IN", c.call);
        const HostEnvironment crash("TEST_EFFECT_CRASH", c.crash);
        const HostRun run = runHost({"render", "--quiet", "--plugin", Misbehaving, "--signal", "noise", "--seconds",
                                     "0.1", (folder / "o.wav").string()},
                                    folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(readAudio(folder / "o.wav").frames(), 4800); // a tenth of a second at 48 kHz
    }
}

// A thread of the plug-in's own that ends itself (pthread_exit) ends alone,
// as the plug-in asks: the host renders on to its end, status 0.
TEST(QuellanHostPluginProcess, AThreadOfThePlugInsOwnMayEndItself)
{
    TemporaryFolder folder;
    const HostEnvironment ends("TEST_EFFECT_CRASH", "pthread-exit");
    const HostEnvironment background("TEST_EFFECT_CRASH_IN", "background");
    const HostRun run = runHost({"render", "--quiet", "--plugin", Misbehaving, "--signal", "noise", "--seconds", "0.1",
                                 (folder / "o.wav").string()},
                                folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "test effect: its background thread crashes\n");
    EXPECT_EQ(readAudio(folder / "o.wav").frames(), 4800); // a tenth of a second at 48 kHz
}

// A fault, an abort, an exit(3) or an end of the thread (pthread_exit,
// which a thread of the host's never takes, as an abort) in the plug-in's
// library destructors
// after the host's work is done ("Wrote o.wav", validate's table) is named
// as the unload's, whether the destructors run as the host unloads the
// library or, for a library that the loader keeps, at the process's exit:
// one line, the fault's status or 1, never 0; the output finished before
// stays.
TEST(QuellanHostPluginProcess, AnEndingInThePlugInsDestructorsIsNamedAsItsUnload)
{
    TemporaryFolder folder;
    const std::string unloaded = "quellan-host: the plug-in " + Misbehaving;
    struct Case {
        const char* atUnload; // TEST_EFFECT_AT_UNLOAD (fixtures/TestEffect.cpp)
        std::string lines;    // the test effect's and the host's
        int status;
        bool sanitizerReport;
    };
    const Case cases[] = {
        {"fault", "crashes\n" + unloaded + " faulted as it unloaded (SIGSEGV)\n", 128 + SIGSEGV, true},
        {"abort", "aborts\n" + unloaded + " faulted as it unloaded (SIGABRT)\n", 128 + SIGABRT, false},
        {"exit", "exits\n" + unloaded + " exited (status 3) as it unloaded\n", 1, false},
        {"pthread-exit", "ends its thread\n" + unloaded + " faulted as it unloaded (SIGABRT)\n", 128 + SIGABRT, false},
    };
    for (const char* staysLoaded : {"0", "1"}) {
        const HostEnvironment stays("TEST_EFFECT_STAYS_LOADED", staysLoaded);
        for (const Case& c : cases) {
            for (const bool validate : {false, true}) {
                SCOPED_TRACE(std::string(c.atUnload) + (validate ? ", validate" : ", render") + ", stays loaded " +
                             staysLoaded);
                const HostEnvironment atUnload("TEST_EFFECT_AT_UNLOAD", c.atUnload);
                const std::string out = (folder / "o.wav").string();
                const std::vector<std::string> arguments =
                    validate ? std::vector<std::string> {"validate", "--plugin", Misbehaving}
                             : std::vector<std::string> {"render", "--plugin", Misbehaving, "--signal", "noise",
                                                         "--seconds", "0.1", out};
                const std::string base = folder.path().string() + ".run";
                const bool reported = SanitizerReportsFaults && c.sanitizerReport;
                const HostRun run = finishHost(startHost(arguments, base), base, reported);
                const std::string lines = "test effect: its unload " + c.lines;
                expectEnding(run, reported, c.status, lines);
                const std::string done = validate ? " checks passed\n" : "Wrote " + out + ": 4800 frames";
                EXPECT_NE(run.out.find(done), std::string::npos) << run.out;
                if (!validate) {
                    EXPECT_EQ(readAudio(out).frames(), 4800); // a tenth of a second at 48 kHz
                }
            }
        }
    }
}

// A plug-in that moves the working folder, as it loads, in its render
// calls or on a thread of its own during a batch, moves none of the user's
// relative paths: the input is read, the output and the folders made for
// --out-dir written, where the user gave them, and nothing lands in the
// plug-in's folder; on a file system with files of no name and on one
// without, whose partial files are named beside their targets. One that
// crashes after its move leaves nothing of the run's, partial files and
// made folders removed from the user's folder by the fault's handler.
TEST(QuellanHostPluginProcess, APlugInThatMovesTheWorkingFolderLeavesTheUsersPathsWhereHeGaveThem)
{
    struct Case {
        const char* variable; // what moves it (fixtures/TestEffect.cpp)
        const char* value;
        std::vector<std::string> arguments; // after render --plugin ...
        std::vector<std::string> tree;      // the user's folder's, afterwards
    };
    const std::vector<std::string> single = {"in.wav", "out.wav"};
    const std::vector<std::string> batch = {"--jobs", "2", "--out-dir", "made/sub", "in.wav", "again.wav"};
    const std::vector<std::string> singleTree = {"again.wav", "in.wav", "out.wav"};
    const std::vector<std::string> batchTree = {"again.wav", "in.wav", "made", "made/sub", "made/sub/again.wav",
                                                "made/sub/in.wav"};
    const Case cases[] = {
        {"TEST_EFFECT_AT_LOAD", "chdir", single, singleTree},
        {"TEST_EFFECT_AT_LOAD", "chdir", batch, batchTree},
        {"TEST_EFFECT_MOVES", "render", single, singleTree},
        {"TEST_EFFECT_MOVES", "render", batch, batchTree},
        {"TEST_EFFECT_MOVES", "thread", batch, batchTree},
    };
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    for (const Case& c : cases)
        for (const bool unnamedFiles : {true, false}) {
            SCOPED_TRACE(std::string(c.variable) + "=" + c.value + ", " + c.arguments.back() +
                         (unnamedFiles ? "" : ", without files of no name"));
            TemporaryFolder user, pluginFolder;
            writeAudio(user / "in.wav", input);
            writeAudio(user / "again.wav", input);
            const HostEnvironment moves(c.variable, c.value);
            const HostEnvironment folder("TEST_EFFECT_FOLDER", pluginFolder.path().string());
            HostStart start;
            const std::function<void()> inUserFolder = inWorkingFolder(user.path().string());
            start.inChild = unnamedFiles ? inUserFolder : [inUserFolder] {
                withoutUnnamedFiles()();
                inUserFolder();
            };
            std::vector<std::string> arguments = {"render", "--quiet", "--plugin", Misbehaving};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const std::string base = user.path().string() + ".run";
            const HostRun run = finishHost(startHost(arguments, base, start), base);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(user.tree(), c.tree);
            EXPECT_EQ(pluginFolder.entries(), std::vector<std::string> {});
            const std::string written = c.tree.back();
            EXPECT_EQ(readAudio(user / written).samples, input.samples) << written;
        }
    {
        SCOPED_TRACE("a crash after the move");
        TemporaryFolder user, pluginFolder;
        writeAudio(user / "in.wav", input);
        const HostEnvironment moves("TEST_EFFECT_MOVES", "render");
        const HostEnvironment crash("TEST_EFFECT_CRASH_IN", "render");
        const HostEnvironment folder("TEST_EFFECT_FOLDER", pluginFolder.path().string());
        HostStart start;
        const std::string userPath = user.path().string();
        start.inChild = [userPath] {
            withoutUnnamedFiles()();
            inWorkingFolder(userPath)();
        };
        const std::string base = user.path().string() + ".run";
        const HostRun run = finishHost(
            startHost({"render", "--quiet", "--plugin", Misbehaving, "--out-dir", "made/sub", "in.wav"}, base, start),
            base, SanitizerReportsFaults);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(user.tree(), std::vector<std::string> {"in.wav"});
        EXPECT_EQ(pluginFolder.entries(), std::vector<std::string> {});
    }
}

// A plug-in that sets the umask as it loads (to 0 as a careless one does,
// or to 077) changes no mode of the run's: the folders made for --out-dir
// get the mode that the umask the host started with gives them, as its
// files do.
TEST(QuellanHostPluginProcess, APlugInsUmaskChangesNoModeOfTheRunsFoldersOrFiles)
{
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    for (const char* pluginUmask : {"0", "077"}) {
        SCOPED_TRACE(pluginUmask);
        TemporaryFolder user;
        writeAudio(user / "in.wav", input);
        const HostEnvironment umaskAtLoad("TEST_EFFECT_UMASK", pluginUmask);
        HostStart start;
        start.inChild = [] { umask(022); };
        const std::string base = user.path().string() + ".run";
        const HostRun run = finishHost(startHost({"render", "--quiet", "--plugin", Misbehaving, "--out-dir",
                                                  (user / "made/sub").string(), (user / "in.wav").string()},
                                                 base, start),
                                       base);
        EXPECT_EQ(run.status, 0) << run.err;
        const auto mode = [&](const std::string& path) {
            struct stat status {};
            EXPECT_EQ(stat((user / path).c_str(), &status), 0) << path;
            return status.st_mode & 07777;
        };
        EXPECT_EQ(mode("made"), 0755u);
        EXPECT_EQ(mode("made/sub"), 0755u);
        EXPECT_EQ(mode("made/sub/in.wav"), 0644u);
    }
}

// A plug-in that ignores SIGTERM and SIGINT as it loads leaves the host as
// stoppable as ever: timeout's SIGTERM and a Ctrl-C end a render that
// waits for its stream, with the stop's line and nothing left. timeout's
// time is up when it gets SIGALRM, sent once the host waits: a machine too
// busy to load the plug-in within a set time still meets the stop there.
TEST(QuellanHostPluginProcess, APlugInThatIgnoresTheStopSignalsLeavesTheHostStoppable)
{
    const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "ignore-stops");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        TemporaryFolder folder, temporary;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        // A stream that never comes: the render waits for its header.
        const HeldFifo stream(folder / "stream");
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        start.input = stream.path().string();
        const pid_t child = startStoppableHost(
            signal, {"render", "--plugin", Misbehaving, "-", (folder / "o.wav").string()}, base, start);
        ASSERT_NE(child, 0);
        const auto host = [&] {
            const std::vector<pid_t> children = childrenOf(child);
            return signal == SIGINT ? child : children.empty() ? 0 : children.front();
        };
        EXPECT_TRUE(waitUntil([&] { return host() && waitsInPoll(host()); }));
        const HostRun run = stopHost(signal, child, base);
        EXPECT_EQ(run.err, std::string("quellan-host: interrupted by SIG") + sigabbrev_np(signal) + "\n");
        EXPECT_EQ(folder.entries(), std::vector<std::string> {"stream"});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A plug-in that takes SIGTERM and SIGINT in a call of the host's into it
// (ignores them in its first render call, handles them in its report of
// its latency) leaves the host as stoppable: the host has its handlers
// back after the call, and timeout's SIGTERM and a Ctrl-C end a render
// that waits to write its stream to a reader that takes none of it (the
// pipe holds 64 KiB, some blocks after the first), with the stop's line.
TEST(QuellanHostPluginProcess, APlugInThatTakesTheStopSignalsInACallLeavesTheHostStoppable)
{
    constexpr int PipeBytes = 64 * 1024; // a pipe's buffer
    struct Case {
        const char* call;   // TEST_EFFECT_TAKE_STOPS_IN (fixtures/TestEffect.cpp)
        const char* taking; // TEST_EFFECT_TAKE_STOPS
    };
    for (const Case& c : {Case {"render", "ignore"}, Case {"latency", "handle"}}) {
        const HostEnvironment takenIn("TEST_EFFECT_TAKE_STOPS_IN", c.call);
        const HostEnvironment taking("TEST_EFFECT_TAKE_STOPS", c.taking);
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(c.call) + ", " + sigabbrev_np(signal));
            TemporaryFolder folder;
            OutputPipe stream;
            const std::string base = folder.path().string() + ".run";
            HostStart start;
            start.output = stream.writeEnd();
            const pid_t child = startStoppableHost(
                signal, {"render", "--plugin", Misbehaving, "--signal", "noise", "--seconds", "60", "-"}, base, start);
            ASSERT_NE(child, 0);
            EXPECT_TRUE(waitUntil([&] { return stream.heldBytes() >= PipeBytes; }));
            const HostRun run = stopHost(signal, child, base);
            EXPECT_EQ(run.err, std::string("test effect: its ") + c.call + " takes the stops\n" +
                                   "quellan-host: interrupted by SIG" + sigabbrev_np(signal) + "\n");
        }
    }
}

// A fault handler that the plug-in installs as it loads is the plug-in's to
// use: an engine that recovers from the faults on its own guard page
// renders to the end, and a crash reporter says its piece. The host ends
// by a fault only where the plug-in's handler hands it on (to the action it
// found, or to the default one), and then writes its line and leaves
// nothing; a reporter that ends the host itself with _exit(70) has exited
// in the render, which its line names, status 1.
// A reporter of the old idiom, installed with signal(), hands the fault on
// as a plain handler: it puts the host's handler back with signal(), or
// calls it. The partial output is a named file, so that what is left
// shows.
TEST(QuellanHostPluginProcess, APlugInsOwnFaultHandlerKeepsWorkingAndTheHostEndsWhereItHandsTheFaultOn)
{
    const std::string crashLine = "test effect: its render crashes\n";
    const std::string reportLine = "test effect: its handler reports the fault\n";
    const std::string faultLine = "quellan-host: the plug-in " + Misbehaving + " faulted in its render (SIGSEGV)\n";
    struct Case {
        const char* handler;  // TEST_EFFECT_AT_LOAD (fixtures/TestEffect.cpp)
        const char* crashIn;  // TEST_EFFECT_CRASH_IN
        std::string lines;    // the test effect's and the host's
        int status;           // as a shell reports it
        bool sanitizerReport; // where the host is built with a sanitizer that reports it
    };
    const Case cases[] = {
        {"recovering", "", "", 0, false},
        {"recovering", "render", crashLine + faultLine, 128 + SIGSEGV, true},
        {"reporter", "render", crashLine + reportLine + faultLine, 128 + SIGSEGV, false},
        {"reporter-exit", "render",
         crashLine + reportLine + "quellan-host: the plug-in " + Misbehaving + " exited (status 70) in its render\n", 1,
         false},
        {"reporter-restores", "render", crashLine + reportLine + faultLine, 128 + SIGSEGV, true},
        {"reporter-calls", "render", crashLine + reportLine + faultLine, 128 + SIGSEGV, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + ", " + c.crashIn);
        TemporaryFolder out;
        const HostEnvironment handler("TEST_EFFECT_AT_LOAD", c.handler);
        const HostEnvironment crash("TEST_EFFECT_CRASH_IN", c.crashIn);
        const std::string base = out.path().string() + ".run";
        HostStart start;
        start.inChild = withoutUnnamedFiles();
        const pid_t child = startHost({"render", "--quiet", "--plugin", Misbehaving, "--signal", "noise", "--seconds",
                                       "0.1", (out / "a.wav").string()},
                                      base, start);
        // A fault that loops between handlers would never end the host.
        const bool ended = endedOrKilled(child);
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const HostRun run = finishHost(child, base, reported);
        EXPECT_TRUE(ended);
        expectEnding(run, reported, c.status, c.lines);
        if (c.status == 0) {
            EXPECT_EQ(readAudio(out / "a.wav").frames(), 4800); // a tenth of a second at 48 kHz
        } else {
            EXPECT_EQ(out.entries(), std::vector<std::string> {});
        }
    }
}

// A reporter that returns without mending the fault, which comes again from
// the same instruction at once, sees it a few times, not for ever: the
// host then ends by the fault with its line, nothing left.
TEST(QuellanHostPluginProcess, AFaultThatItsHandlerNeverMendsEndsTheHost)
{
    TemporaryFolder out;
    const HostEnvironment handler("TEST_EFFECT_AT_LOAD", "reporter-returns");
    const HostEnvironment crash("TEST_EFFECT_CRASH_IN", "render");
    const std::string base = out.path().string() + ".run";
    HostStart start;
    start.inChild = withoutUnnamedFiles();
    const pid_t child = startHost(
        {"render", "--quiet", "--plugin", Misbehaving, "--signal", "noise", (out / "a.wav").string()}, base, start);
    const bool ended = endedOrKilled(child);
    const HostRun run = finishHost(child, base, SanitizerReportsFaults);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.status, SanitizerReportsFaults ? SanitizerExit : 128 + SIGSEGV);
    std::istringstream lines(run.err);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "test effect: its render crashes");
    int reports = 0;
    while (std::getline(lines, line) && line == "test effect: its handler reports the fault")
        ++reports;
    EXPECT_GT(reports, 1);
    EXPECT_EQ(line, "quellan-host: the plug-in " + Misbehaving + " faulted in its render (SIGSEGV)");
    EXPECT_EQ(out.entries(), std::vector<std::string> {});
}

// A fault as an intact library loads (an abort of its start-up, an
// exception that it lets out, a bad pointer of its own) is named as the
// load's without "the file may be damaged", which a library of zeros gets
// (QuellanHostPlugin): nothing there points at damage. The exception ends
// the host as one that no one catches does, where it would have unwound
// through the loader.
TEST(QuellanHostPluginProcess, AFaultAsAnIntactLibraryLoadsSuspectsNoDamage)
{
    TemporaryFolder folder;
    const HostEnvironment load("TEST_EFFECT_CRASH_IN", "load");
    const std::string loaded = "quellan-host: the plug-in " + Misbehaving + " faulted as it loaded (SIG";
    struct Case {
        const char* crash; // TEST_EFFECT_CRASH (fixtures/TestEffect.cpp)
        std::string line;
        int status;
        bool sanitizerReport;
    };
    const Case cases[] = {
        {"abort", loaded + "ABRT)\n", 128 + SIGABRT, false},
        {"throw", loaded + "ABRT)\n", 128 + SIGABRT, false},
        {"", loaded + "SEGV)\n", 128 + SIGSEGV, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash);
        const HostEnvironment crash("TEST_EFFECT_CRASH", c.crash);
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const std::string base = folder.path().string() + ".run";
        const HostRun run = finishHost(startHost({"info", "--plugin", Misbehaving}, base), base, reported);
        EXPECT_EQ(run.status, reported ? SanitizerExit : c.status);
        EXPECT_EQ(run.err.rfind("test effect: its load crashes\n", 0), 0u) << run.err;
        const size_t line = run.err.find("quellan-host:");
        ASSERT_NE(line, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(line, c.line.size()), c.line);
        if (!reported) {
            EXPECT_EQ(run.err.substr(line), c.line);
        }
    }
}

// A plug-in that closes descriptor 2 as it loads, or points it at a log of
// its own, takes none of the host's lines: they reach the user's standard
// error, and none lands in the log.
TEST(QuellanHostPluginProcess, ThePlugInsStandardErrorIsNotTheHosts)
{
    TemporaryFolder folder;
    const HostEnvironment log("TEST_EFFECT_LOG", (folder / "plugin.log").string());
    for (const char* atLoad : {"close-error", "error-to-log"}) {
        SCOPED_TRACE(atLoad);
        const HostEnvironment change("TEST_EFFECT_AT_LOAD", atLoad);
        const HostRun run = runHost({"render", "--plugin", Misbehaving, "--param", "Gain=@5", "--signal", "noise",
                                     (folder / "o.wav").string()},
                                    folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: value @5 of parameter Gain is out of its range 0 to 1\n");
    }
    EXPECT_EQ(readText(folder / "plugin.log"), "");
}

// A plug-in that sets the process's locale as it loads (from the
// environment, as toolkits do, C++'s global one too or not) to one whose
// decimal point is a comma and whose thousands are grouped turns none of
// the host's numbers: a parameter's "@0.5" is read, and the lines of a
// render and of info and info's JSON are written, in the C locale. The
// locale is compiled from a source of its numbers alone into a folder of
// the test's (LOCPATH); where the system's locale tool cannot, the test
// skips.
TEST(QuellanHostPluginProcess, ThePlugInsLocaleTurnsNoneOfTheHostsNumbers)
{
    TemporaryFolder folder;
    std::ofstream(folder / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                           "grouping 3;3\nEND LC_NUMERIC\n";
    // -c: the categories that the source leaves out are made as the C
    // locale's, with a warning and status 1 for each.
    shellStatus("localedef -c -i " + quoted((folder / "comma.src").string()) + " -f ANSI_X3.4-1968 " +
                quoted((folder / "xx_XX").string()) + " >/dev/null 2>&1");
    if (!std::filesystem::exists(folder / "xx_XX/LC_NUMERIC"))
        GTEST_SKIP() << "localedef cannot compile a locale here (the locales package is missing)";
    const HostEnvironment path("LOCPATH", folder.path().string());
    const HostEnvironment locale("LC_ALL", "xx_XX");
    for (const char* setting : {"locale", "cpp-locale"}) {
        SCOPED_TRACE(setting);
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", setting);
        // The C library keeps a copy of the name of C++'s global locale
        // that the leak checker of a sanitized host counts as lost: the
        // plug-in's.
        std::optional<WithoutLeakCheck> leaks;
        if (setting == std::string("cpp-locale"))
            leaks.emplace();
        const HostRun render = runHost({"render", "--plugin", Misbehaving, "--param", "Gain=@0.5", "--signal",
                                        "impulse", "--seconds", "0.5", (folder / "o.wav").string()},
                                       folder);
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.err, "");
        // Half a second at 48 kHz; the plug-in's own text of the gain is its
        // own.
        EXPECT_NE(render.out.find(": 24000 frames, 0.500 s of audio in "), std::string::npos) << render.out;
        EXPECT_NE(render.out.find(" (@0.5)"), std::string::npos) << render.out;
        const HostRun info = runHost({"info", "--plugin", Misbehaving}, folder);
        EXPECT_EQ(info.status, 0) << info.err;
        // 300 frames at 44.1 kHz.
        EXPECT_NE(info.out.find("Latency: 300 samples, 0.006803 s at 44100 Hz\n"), std::string::npos) << info.out;
        const HostRun json = runHost({"info", "--json", "--plugin", Misbehaving}, folder);
        ASSERT_TRUE(nlohmann::json::accept(json.out)) << json.out;
        const nlohmann::json report = nlohmann::json::parse(json.out);
        EXPECT_EQ(report["versionNumber"], 0x00010200); // version 1.2.0 (fixtures/TestEffect.cpp)
        EXPECT_DOUBLE_EQ(report["latency"]["seconds"].get<double>(), 300.0 / 44100);
    }
}

// A standard output open for reading only and a standard input open for
// writing only are named as what they are, not as closed or empty.
TEST(QuellanHostPluginProcess, StandardStreamsOpenTheWrongWayAreNamedAsTheyAre)
{
    TemporaryFolder folder;
    std::ofstream(folder / "file") << "wait 0.1\n";
    const std::string file = (folder / "file").string();
    const std::string base = folder.path().string() + ".run";
    {
        const int readOnly = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        HostStart start;
        start.output = readOnly;
        const HostRun run = finishHost(startHost({"info", "--plugin", fixture("healthy")}, base, start), base);
        close(readOnly);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: standard output is open for reading only\n");
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string> {"render", "-", (folder / "o.wav").string()},
          std::vector<std::string> {"script", "-"}}) {
        SCOPED_TRACE(arguments[0]);
        HostStart start;
        start.inChild = [file] {
            const int writeOnly = open(file.c_str(), O_WRONLY);
            if (writeOnly < 0 || dup2(writeOnly, STDIN_FILENO) < 0)
                _exit(127);
        };
        const HostRun run = finishHost(startHost(withPlugin(arguments), base, start), base);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: cannot read standard input: it is open for writing only\n");
    }
}
