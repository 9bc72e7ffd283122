// quellan-host: a command-line host of the plug-in. It loads the component
// library with dlopen, finds and opens the component through the Component
// Manager and drives it only with the host-side calls: it renders audio
// files or test signals through it, describes it and validates it, and
// opens its editor headless for pictures and scripted input.

#include "Commands/CommandLine.h"
#include "Commands/Commands.h"
#include "Plugin/PluginInstance.h"
#include "Plugin/PluginLibrary.h"
#include "Reading/InputFile.h"
#include "System/FaultSignals.h"
#include "System/HeapArenas.h"
#include "System/HostError.h"
#include "System/PluginCalls.h"
#include "System/ProcessEnd.h"
#include "System/Shortage.h"
#include "System/StandardStreams.h"
#include "System/StopSignals.h"
#include "System/WorkingFolder.h"
#include "Writing/OutputTarget.h"
#include "Writing/TemporaryOutput.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

namespace tul::host {

namespace {

const std::string HostHelp = std::string(
    "Usage: quellan-host [--window-system headless|x11] COMMAND [OPTIONS]\n"
    "\n"
    "A command-line host of the Quellan plug-in.\n"
    "\n"
    "Commands:\n"
    "  render     render an audio file or a test signal through the plug-in\n"
    "  info       print the plug-in's version, latency, tail, channels, parameters and presets\n"
    "  validate   check the plug-in as a host's validation tool does\n"
    "  editor     save the plug-in's editor as a PNG picture\n"
    "  script     play a script of input, waits, pictures and host calls against the editor\n"
    "\n"
    "Options:\n"
    "  --window-system NAME   the plug-in's windows: headless (the default) or x11, on $DISPLAY\n"
    "  --version              print the host's version and the plug-in's (the one that\n"
    "                         --plugin PATH after it names, or the default)\n"
    "\n"
    "quellan-host COMMAND --help describes a command.\n"
    "Exit status: 0 done, 1 a file, the plug-in or a check failed, 2 wrong arguments or a\n"
    "refused output. ") + SignalExitText + "\n";

// The plug-in's window system, chosen before the plug-in is loaded: its
// window system reads QUELLAN_WINDOW_SYSTEM once, at start-up. Takes the
// option from the front of the arguments.
void chooseWindowSystem(Arguments& arguments)
{
    if (arguments.empty() || arguments.front().rfind("--window-system", 0) != 0)
        return;
    std::string name;
    const std::string& option = arguments.front();
    size_t taken = 1;
    if (option.rfind("--window-system=", 0) == 0) {
        name = option.substr(std::string("--window-system=").size());
    } else if (option == "--window-system") {
        name = arguments.size() < 2 ? "" : arguments[1];
        taken = 2;
    } else {
        return;
    }
    if (name.empty())
        throw usageError(missingValueText("--window-system", "headless or x11"));
    if (name != "headless" && name != "x11")
        throw usageError("unknown window system " + shownWord(name) + " (headless or x11)");
    setenv("QUELLAN_WINDOW_SYSTEM", name.c_str(), 1);
    arguments.erase(arguments.begin(), arguments.begin() + long(taken));
}

// The host's version, then the plug-in's with where it was found: the one
// --plugin names, as every command loads it, or the default one.
int printVersions(const Arguments& arguments)
{
    CommandLine commandLine("quellan-host --version [--plugin PATH]",
                            "Prints the host's version, then the plug-in's with the path it was loaded from.",
                            {pluginOptionDeclaration()});
    if (!commandLine.parseOrShowHelp(arguments, false))
        return 0;
    checkStandardOutputOpen();
    std::fprintf(standardOutput(), "quellan-host %s\n", QUELLAN_HOST_VERSION);
    const std::string path = pluginPathOption(commandLine);
    const PluginLibrary library(path);
    const PluginInstance instance(library.component());
    std::fprintf(standardOutput(), "%s %s (%s)\n", shownName(library.name()).c_str(),
                 versionText(instance.version()).c_str(), shownName(path).c_str());
    return 0;
}

int run(Arguments arguments)
{
    chooseWindowSystem(arguments);
    if (arguments.empty())
        throw usageError("no command given (render, info, validate, editor or script; see quellan-host --help)");
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") {
        checkStandardOutputOpen();
        std::fputs(HostHelp.c_str(), standardOutput());
        return 0;
    }
    const Arguments rest(arguments.begin() + 1, arguments.end());
    if (command == "--version")
        return printVersions(rest);
    if (command == "render")
        return runRender(rest);
    if (command == "info")
        return runInfo(rest);
    if (command == "validate")
        return runValidate(rest);
    if (command == "editor")
        return runEditor(rest);
    if (command == "script")
        return runScript(rest);
    throw usageError("unknown command " + shownWord(command) + " (render, info, validate, editor or script)");
}

// Prints the line that `line` makes; where the memory left cannot make it
// (a want of memory's line, met with memory still short), the want of
// memory's, without allocating.
template <typename Line>
void printLine(const Line& line) noexcept
{
    try {
        printMessage(line());
    } catch (const std::bad_alloc&) {
        printShortage(Shortage::Memory);
    }
}

} // namespace

OptionDeclaration pluginOptionDeclaration()
{
    return {"plugin", "PATH", "the component library (default: the one beside quellan-host, or\n"
                              "lib/quellan/ of its installation)"};
}

std::string pluginPathOption(const CommandLine& commandLine)
{
    return commandLine.has("plugin") ? commandLine.value("plugin") : PluginLibrary::defaultPath();
}

RunFiles pluginFiles(const std::string& path)
{
    RunFiles files;
    files.reads(path, path, "plug-in");
    const std::string manifest = PluginLibrary::manifestPath(path);
    files.reads(manifest, manifest, "plug-in's manifest");
    return files;
}

} // namespace tul::host

int main(int argc, char** argv)
{
    using namespace tul::host;
    // Every command stops cleanly on a signal (StopSignals.h): first, so that
    // a stop in the host's first instants is caught too.
    catchStopSignals();
    // Before the host starts a thread: the heap's arenas under a limit of
    // memory (HeapArenas.h).
    boundHeapArenas();
    // Before any other exit handler of the run's.
    catchPluginExit();
    // Before the host starts a thread: a tool's code tells its threads.
    noteToolCode();
    // One of the host's threads, where a fault of a runaway recursion is
    // handled on a stack of its own.
    const HostThread mainThread;
    // What the plug-in shares with the host and may change: standard input
    // and output (StandardStreams.h), the working folder (WorkingFolder.h).
    takeStandardStreams();
    holdWorkingFolder();
    // A fault leaves nothing of the host's, and a file-size limit is a failed
    // write.
    catchFaultSignals();
    catchFileSizeSignal();
    // The failure is kept as it was thrown, its line made once the way out
    // has let go of what the command held.
    int status = FailureExit;
    std::exception_ptr failure;
    try {
        const Arguments arguments(argv + 1, argv + argc);
        noteNamedFifos(argumentPaths(arguments));
        status = run(arguments);
    } catch (const HostError& error) {
        failure = std::current_exception();
        status = error.exitStatus;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // The host's own end, unless an ending of the plug-in's on another
    // thread came first, which then ends the host alone (ProcessEnd.h).
    claimHostEnd();
    // Every line for standard output must have reached it: a full disk or a
    // closed pipe there is a failure, not a success with a cut report.
    const bool outputFailed = std::fflush(standardOutput()) != 0 || std::ferror(standardOutput());
    const int outputError = errno;
    // Whatever the way out, a writer or reader left waiting in the open of a
    // FIFO that the run named and never opened is let go (InputFile.h).
    releaseNamedFifos();
    // A stopped command may have failed on its way out (an interrupted
    // call, a closed pipe) or finished: the signal is what it reports, after
    // the outputs that were in place before it, and what it ends the host
    // by. A closed pipe ends it silently, as it ends other tools.
    if (const std::optional<HostError> stopped = stopFailure()) {
        if (stopSignal() != SIGPIPE) {
            for (const std::string& output : committedOutputs())
                printMessage(output == "-" ? "standard output was complete before the stop"
                                           : "kept " + shownName(output) + ", finished before the stop");
            printMessage(stopped->what());
        }
        return endByStopSignal();
    }
    if (failure)
        printLine([&] { return failureText(failure); });
    if (outputFailed) {
        printLine([&] { return std::string(writeError(StandardOutputName, systemReason(outputError)).what()); });
        status = status == 0 ? FailureExit : status;
    }
    // The plug-in's code that its library's unload left loaded runs its
    // destructors at the exit, after the exit handler registered last. The
    // exit is called here rather than after main's return, so that the
    // host's exit() is below them: a cancellation of the thread there
    // stops at it, as at a call into the plug-in (PluginCalls.h), where it
    // would end the process with status 0.
    if (PluginLibrary::codeStaysLoaded()) {
        if (std::atexit(runExitAsUnload) == 0)
            std::exit(status);
        runExitAsUnload();
    }
    return status;
}
