// A plug-in shares the host's process and changes it as plug-ins do: it
// writes to standard output or reads standard input, calls exit(), moves
// the working folder, ignores the stop signals or handles its faults
// itself. None of it turns the host's outputs, lines or status (the test
// effect's TEST_EFFECT_AT_LOAD and TEST_EFFECT_CRASH, fixtures/TestEffect.cpp).

#include "HostTestSupport.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

using namespace hosttest;

namespace {

// The test effect that changes the process as its environment says.
const std::string Misbehaving = fixture("crash-call");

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

// An exit() of the plug-in's, with status 0, in any call of the host's
// into it or on a thread of its own, ends the host as a fault does: one
// line that names the call, status 1, and nothing left (partial outputs,
// the folders made for --out-dir, the private settings copy). validate
// stops in the middle of its table.
TEST(QuellanHostPluginProcess, AnExitOfThePlugInEndsTheHostWithALineLeavingNothing)
{
    TemporaryFolder in;
    writeAudio(in / "a.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    std::ofstream(in / "s.qs") << "wait 0.1\n";
    struct Case {
        const char* call; // TEST_EFFECT_CRASH_IN (fixtures/TestEffect.cpp)
        std::vector<std::string> arguments;
        const char* where;
    };
    const Case cases[] = {
        {"load", {"render", "--plugin", Misbehaving, "IN/a.wav", "OUT/o.wav"}, "as it loaded"},
        {"load", {"script", "--plugin", Misbehaving, "IN/s.qs"}, "as it loaded"},
        {"open", {"editor", "--plugin", Misbehaving, "OUT/e.png"}, "as it opened"},
        {"latency", {"validate", "--plugin", Misbehaving}, "as it reported property 12"},
        {"render", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub/deeper", "IN/a.wav"}, "in its render"},
        {"thread", {"render", "--plugin", Misbehaving, "--out-dir", "OUT/sub", "IN/a.wav"}, "on a thread of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + ", " + c.arguments[0]);
        TemporaryFolder out, temporary;
        const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
        const HostEnvironment exits("TEST_EFFECT_CRASH", "exit");
        const HostEnvironment call("TEST_EFFECT_CRASH_IN", c.call);
        const std::string base = out.path().string() + ".run";
        HostStart start;
        start.inChild = withoutUnnamedFiles();
        const HostRun run = finishHost(
            startHost(expanded(c.arguments, {{"IN", in.path().string()}, {"OUT", out.path().string()}}), base, start),
            base);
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
        std::vector<std::string> arguments = {"render", "--plugin", Misbehaving, "-", (folder / "o.wav").string()};
        if (signal == SIGTERM) {
            start.program = "/usr/bin/timeout";
            arguments.insert(arguments.begin(), {"3600", QUELLAN_HOST});
        } else {
            start.ownProcessGroup = true;
        }
        const pid_t child = startHost(arguments, base, start);
        ASSERT_NE(child, 0);
        const auto host = [&] {
            const std::vector<pid_t> children = childrenOf(child);
            return signal == SIGINT ? child : children.empty() ? 0 : children.front();
        };
        EXPECT_TRUE(waitUntil([&] { return host() && waitsInPoll(host()); }));
        if (signal == SIGTERM)
            kill(child, SIGALRM);
        else
            kill(-child, SIGINT);
        const bool ended = waitUntil([&] { return hasEnded(child); });
        if (!ended)
            kill(-child, SIGKILL);
        const HostRun run = finishHost(child, base);
        EXPECT_TRUE(ended);
        // timeout's own status for a command it stopped.
        EXPECT_EQ(run.status, signal == SIGTERM ? 124 : 128 + SIGINT);
        EXPECT_EQ(run.err, std::string("quellan-host: interrupted by SIG") + sigabbrev_np(signal) + "\n");
        EXPECT_EQ(folder.entries(), std::vector<std::string> {"stream"});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A fault handler that the plug-in installs as it loads is the plug-in's to
// use: an engine that recovers from the faults on its own guard page
// renders to the end, and a crash reporter says its piece. The host ends
// by a fault only where the plug-in's handler hands it on (to the action it
// found, or to the default one), and then writes its line and leaves
// nothing; a reporter that ends the host itself ends it with its status.
// The partial output is a named file, so that what is left shows.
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
        {"reporter-exit", "render", crashLine + reportLine, 70, false},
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
        const bool reported = SanitizerReportsFaults && c.sanitizerReport;
        const HostRun run = finishHost(child, base, reported);
        if (reported) {
            EXPECT_EQ(run.status, SanitizerExit);
            EXPECT_EQ(run.err.rfind(c.lines, 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.lines);
        }
        if (c.status == 0) {
            EXPECT_EQ(readAudio(out / "a.wav").frames(), 4800); // a tenth of a second at 48 kHz
        } else if (c.status != 70) {
            EXPECT_EQ(out.entries(), std::vector<std::string> {});
        }
    }
}
