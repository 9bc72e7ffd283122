// The signals that stop a command: SIGINT, SIGTERM, SIGHUP and SIGQUIT (a
// user, a terminal, a service manager), SIGPIPE (a reader gone), SIGXCPU (a
// batch system's soft CPU limit, sent before its SIGKILL so that a program
// can clean up), and the other signals whose default action ends a program
// without a fault (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR),
// which would otherwise leave its files. Once one is caught, the loops that
// read, render and write, a script between its frames and validate between
// its checks stop at their next step and throw, a wait for input or output
// ends (waitUntilReady), and no output is committed; partial files and the
// private settings are removed on the way out. main then names the outputs
// that were complete before the stop (they are kept), reports the signal in
// one line (none for a closed pipe, which ends a tool silently) and ends the
// host by the signal, whatever else the command met on its way out: a shell
// sees it killed by the signal (status 128 + N) and stops a loop around it,
// as it would for a program that does not catch it. Of the two stop signals
// whose default action dumps a core where the core limit allows, SIGQUIT
// ends the host with one (Ctrl-\ asks for a core) and SIGXCPU without: a
// batch system sends it to stop a job, whose folder gets no core.
//
// A stop often comes as two signals: coreutils' timeout sends its signal to
// the command and then to its own process group, a closing terminal sends
// SIGHUP from the shell and from the kernel, a service manager SIGTERM then
// SIGHUP. A signal from the process that sent the first (timeout, the
// service manager) or a SIGHUP after a first SIGHUP (the terminal's, from
// the kernel and the shell) is taken as part of the same stop however late a
// loaded system brings it, for what sent it tells, and so is any signal
// within SameStopSeconds of the first; each is ignored. Another is the
// user's second signal (a second Ctrl-C, a kill from elsewhere, the
// kernel's SIGXCPU of the next CPU second): it ends at once a command that
// the first could not stop (a plug-in that hangs, a wait that no signal
// interrupts), by that signal's default action, after its handler has
// removed every held temporary path (TemporaryPath.h). SIGPIPE is never a
// second signal: a write of the clean-up to a closed pipe fails instead of
// ending the host before its files are removed.
// A SIGKILL, which no handler sees, leaves nothing of an output where its
// file system has files of no name (TemporaryOutput.h).
//
// A first stop while the plug-in loads or opens ends the host at once when
// the call has not returned StoppableCallSeconds later (PluginCallName):
// nothing is complete then, and the call may never return.
//
// A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP), most
// likely the plug-in's in one of the host's calls into it or on a thread of
// its own, is neither swallowed nor reported by the host beyond one line:
// once it ends the host, its handler removes every held temporary path, as
// a second stop's does, names the plug-in's call that the thread was in
// (PluginCall) when the plug-in faulted or aborted ("the plug-in
// p/Quellan.so faulted in its render (SIGSEGV)"), or "on a thread of its
// own" for a thread that is not the host's (HostThread), and hands the
// fault on to the action that was in place before the host's (the default
// one, or a sanitizer's report), so that the status and any core are the
// fault's. A fault of the kernel's (a bad address, a division by zero)
// comes again when the handler returns, from the instruction that made it,
// under that action; one that was sent (abort, kill) is sent again, and so
// is a report of the kernel's that no instruction made (a memory error
// found in a page the host has not touched, BUS_MCEERR_AO), which no line
// blames on the plug-in: the host ends by it as a program that does not
// catch it does, rather than running on without its held paths. The
// handler runs on the thread's alternate signal stack (SignalStack), so
// that a stack overflowed by a runaway recursion is handled too.
//
// A handler that may recover from a fault and return gets the fault first,
// before the host has touched anything: one that was there before the
// host's (a profiler's SIGTRAP for its perf events, a preloaded tool's
// SIGSEGV over its guard pages) and the plug-in's own, installed in any of
// its calls (a crash reporter, an engine that recovers from its own
// guard-page faults), in front of which the host puts its handler back. It
// ends the host only where it hands the fault on: to the action that it
// put in place (the default one, for a fault that comes again) or to the
// one it found, the host's, put back (with sigaction, or with signal() as
// a plain handler, which the host knows by its function and never calls
// as one) or called. A handler that returns without mending the fault sees
// it come again a few times in a row at most (MostUnmendedFaults), and an
// abort() that it returns from ends the host, as abort() would without
// the host. A handler that ends the
// host itself with _exit() leaves its partial files as a SIGKILL does; one
// that calls exit() is caught as any exit of the plug-in's
// (beforeExit). A sanitizer's runtime that the host is built with
// (in its program, or a library of its own) reports every fault and ends
// the host: its action gets the fault after the line and the removal.
//
// One ending at a time. Every way the process ends while the plug-in's code
// is in it, on any thread, claims the end first: the host's own end once its
// command is done (claimHostEnd), a second stop, a stop that a load or an
// open does not return from, a fault, and an exit() or quick_exit() of the
// plug-in's (beforeExit). The first claim wins: a later one on another
// thread leaves the process to the first (its thread ends alone), and never
// goes back into the plug-in or the host's work, so that the status, the
// line and what is removed are the first ending's alone (a fault on a
// plug-in's thread is not followed by the host's failure to make a folder
// whose removal it began, nor an exit by the host's status 0); no error,
// warning or note of the host's is written once another thread's ending has
// begun (holdWhileEndingElsewhere). In a child that the plug-in forks, the
// host's handlers do nothing of the host's: a stop or a fault has its
// default action, an exit ends the child with its status and none of the
// host's exit handlers, and a return from the plug-in's call into the host's
// code ends the child (PluginCall).
//
// The plug-in shares the process with the host. Its locale is the
// process's, which a plug-in sets as it loads or on a thread of its own at
// any time (setlocale(LC_ALL, "") as toolkits do): the host's threads
// (HostThread) read and write their numbers in the C locale of their own,
// whatever the process's (a parameter's "@0.5", the timings of a render,
// JSON), and run its calls (PluginCall) in the process's. Standard input,
// output and error are the host's own from its start (StandardStreams.h),
// the host takes every path against the working folder it started in
// whatever the plug-in's chdir (WorkingFolder.h), and after every call into
// the plug-in (PluginCall; of render calls in a row, the first) the
// signals' actions are put back, so that
// the plug-in's load, an open, a latency query or its first render takes
// none of them: a signal that the host handles and the
// plug-in ignored or gave its default action gets the host's handler back
// (a plug-in that ignores SIGTERM would make the host unstoppable), and so
// do SIGINT, SIGTERM, SIGHUP and SIGQUIT whatever the plug-in put there:
// the user's stops are the host's. A signal that the plug-in handles itself
// (its runtime's SIGUSR1, its timer's SIGALRM) stays its own. A SIGPIPE
// that it ignored is ignored for its own writes (a closed socket's, in its
// calls and on its threads), and still stops the host for the host's. A
// fault signal gets the host's handler back in front of the plug-in's own
// (above).

#pragma once

#include "System/HostError.h"

#include <cstddef>
#include <cstdint>
#include <locale.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tul::host {

// How long after the first stop signal one from anywhere belongs to the
// same stop.
constexpr double SameStopSeconds = 1;
// How long a first stop waits for a load or an open of the plug-in's to
// return: an intact library's load takes some tens of milliseconds.
constexpr double StoppableCallSeconds = 0.5;

// Installs the handlers, for every command, on the signals whose action was
// the default when the host started: one that was ignored (a run under
// nohup, a background job of a shell without job control) stays ignored and
// the run goes on as it was asked to, and one that a program loaded before
// the host's code handles (a sampling profiler's SIGPROF, gprof's, a tool's
// timer) keeps its handler. Makes the timer of a stop's wait for a load or
// an open, which sends SIGRTMAX where its action is the default.
void catchStopSignals();
// Registers, before any other handler of the run's, the handler of an
// exit() that the C library calls itself for the plug-in (its error() and
// err()), which the host's exit() does not see: it ends the host as
// beforeExit does, once the exit handlers registered after it have run.
// _exit() cannot be caught.
void catchPluginExit();
// Run first by the host's exit() and quick_exit() (Commands/ExitCalls.cpp),
// which the plug-in's calls of them reach: claims the end of the process,
// and for a call in one of the host's calls into the plug-in or on a
// thread of its own (a licence check, a fatal error of its own) ends the
// host as a fault does, before any exit handler, destructor or other
// thread's exit runs: its held paths removed, the FIFOs it named let go,
// one line ("the plug-in p/Quellan.so exited (status 0) as it loaded") and
// status 1, where the exit would have ended it with the plug-in's status
// and no word. Returns, for the C library's exit to go on, for an exit of
// the host's own. A child that the plug-in forked ends at once with the
// status it gives.
void beforeExit(int status);
// Claims the end of the process for the host's own end, before its last
// lines and its status (main): where an ending of the plug-in's has
// claimed it first, leaves the host to that one, never to return.
void claimHostEnd();
// Never returns where another thread has claimed the end of the process
// (its thread ends alone): a line of the host's on standard error then
// would stand beside that ending's, or in its place.
void holdWhileEndingElsewhere();
// Runs the rest of the thread, the process's exit handlers, as the
// plug-in's unload: where code of the plug-in's stays loaded after its
// library's unload (a library that the loader keeps, as one with unique
// symbols; one that the plug-in loaded itself), its destructors and exit
// handlers run at the process's exit, and a fault or an exit there is
// named "as it unloaded". Made after the host's last line.
void runExitAsUnload();
// Installs the handlers of the fault signals, after a sanitizer's runtime
// has installed its own, which they hand the fault on to.
void catchFaultSignals();
// Catches SIGXFSZ with a handler that does nothing, so that a write past
// the file-size limit (ulimit -f) fails with EFBIG, which its line names
// ("no room for its copy in TMPDIR (File too large)"), instead of killing
// the host without a word and leaving its partial files. A handler rather
// than SIG_IGN: a program the host starts gets the default action back.
// Where the signal's action was not the default at the start, it is left
// as it was, as the stop signals are: a write past the limit fails then
// too.
void catchFileSizeSignal();
// The signal caught first, or 0.
int stopSignal();
// The failure a run ends with once a signal is caught: "interrupted by
// SIGINT", status 128 + its number.
std::optional<HostError> stopFailure();
// Throws the failure of the caught signal, if there is one.
void throwIfStopped();
// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT) or a
// stop signal is caught, and throws the failure of a caught signal. A
// signal that comes just before the wait ends it too: the handler leaves
// the stop readable on a pipe that the wait polls with the descriptor. A
// descriptor that fails or hangs up counts as ready: the read or write that
// follows says why.
void waitUntilReady(int descriptor, short events);
// The host's calls into the plug-in, each named for the line of a fault
// inside it: "the plug-in p/Quellan.so faulted as it reported property 12
// (SIGSEGV)". `words` follow "faulted"; a numbered call's number (the
// property's) or the host's text in its place (the parameter's name: "as it
// was given parameter Gain") follows them. A first stop that comes while
// a call with `stopWords` runs on any thread, before any output is complete,
// ends the host once StoppableCallSeconds have passed with such a call
// still running, since a load or an open that hangs (a library of zeros
// spins in its start-up) would never reach the next step where a stop is
// seen: the timer's handler removes what the host holds, lets go of the
// FIFOs the run named, writes "interrupted by SIGTERM while the plug-in
// p/Quellan.so loaded; the file may be damaged" (the note: a load that
// does not return) and ends the host by the signal. A call that returns
// meanwhile, as an intact library's load does, ends at the next step, as
// other calls do. After each call, the host puts back what the plug-in
// changed of the signals' actions (the opening comment above) and unblocks
// the stop signals that it blocked on the thread.
struct PluginCallName {
    const char* words;         // "in its render"
    bool numbered = false;     // "as it reported property" 12
    // After the signal: "; the file may be damaged" (a fault's line says it
    // only where the fault points at damage), or "".
    const char* note = "";
    const char* stopWords = nullptr; // "loaded"
    // Made for every block of audio, on the render's thread: the signals'
    // actions are put back only after the first of such calls in a row on
    // the thread (a job's first render call, the first after its settings'
    // calls), which would cost system calls a block (a plug-in changes its
    // signals as it sets itself up, and as its render starts).
    bool everyBlock = false;
};
constexpr PluginCallName PluginLoading = {
    .words = "as it loaded", .note = "; the file may be damaged", .stopWords = "loaded"};
constexpr PluginCallName PluginUnloading = {.words = "as it unloaded"};
constexpr PluginCallName PluginOpening = {.words = "as it opened", .stopWords = "opened"};
constexpr PluginCallName PluginClosing = {.words = "as it closed"};
constexpr PluginCallName PluginReportingVersion = {.words = "as it reported its version"};
constexpr PluginCallName PluginReportingProperty = {.words = "as it reported property", .numbered = true};
constexpr PluginCallName PluginGivenProperty = {.words = "as it was given property", .numbered = true};
constexpr PluginCallName PluginReportingParameter = {.words = "as it reported parameter", .numbered = true};
constexpr PluginCallName PluginGivenParameter = {.words = "as it was given parameter", .numbered = true};
constexpr PluginCallName PluginInitializing = {.words = "as it initialized"};
constexpr PluginCallName PluginUninitializing = {.words = "as it uninitialized"};
constexpr PluginCallName PluginResetting = {.words = "as it reset"};
constexpr PluginCallName PluginRendering = {.words = "in its render", .everyBlock = true};
// Its editor's calls: the view opened, created, searched and closed, and
// the main loop's runs, where its timers, input and drawing run.
constexpr PluginCallName PluginEditing = {.words = "in its editor"};

// What follows a numbered call's words in its line: its number, or a text
// of the host's in its place, shown as it is.
struct PluginCallSubject {
    uint32_t number = 0;
    const char* text = nullptr;
    size_t textBytes = 0;
};

// While it lives, names the plug-in's call that this thread is in, for the
// line of a fault or an exit there; calls nest, and the outer one is named
// again once an inner one ends. Made right around the call, so that none of
// the host's own code runs inside it but what the plug-in calls back
// (InHostCallback). As it ends, the signals' actions are the host's again
// (but after a render call that follows one).
struct SignalsBeforeCall;
class PluginCall {
public:
    explicit PluginCall(const PluginCallName& name, uint32_t number = 0);
    // A numbered call named by the text, which outlives the marker.
    PluginCall(const PluginCallName& name, const std::string& text);
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    PluginCall(const PluginCallName& name, const PluginCallSubject& subject);

    const PluginCallName& name_;
    const PluginCallName* outer_;
    PluginCallSubject outerSubject_;
    locale_t outerLocale_;
    std::unique_ptr<SignalsBeforeCall> before_; // where they are put back
};

// Runs `call`, a call into the plug-in, and returns what it returns: no
// exception leaves it. One that the plug-in lets out would unwind through
// the loader or the Component Manager, which no exception may cross, and
// leave them half done (a static constructor's throw would hold the
// loader's lock): it ends the host as an exception that no one catches
// does (std::terminate, then SIGABRT), named as a fault of the call.
template <typename Call>
decltype(auto) invokePluginCall(Call& call)
{
    return call();
}
template <typename Call>
decltype(auto) callWithoutExceptions(Call& call) noexcept
{
    // Through a pointer that the compiler does not see through: the C
    // interfaces into the plug-in are declared not to throw, and a call of
    // them as it is would leave the unwinding no end here.
    auto* volatile invoke = &invokePluginCall<Call>;
    return invoke(call);
}

// Runs `call`, a call into the plug-in, inside a marker of the plug-in's
// call and returns what it returns. A stop caught before a call with stop
// words begins ends the command there; one caught during it ends the host
// (PluginCallName).
template <typename Call>
decltype(auto) callPlugin(const PluginCallName& name, uint32_t number, Call&& call)
{
    const PluginCall marker(name, number);
    if (name.stopWords)
        throwIfStopped();
    return callWithoutExceptions(call);
}
template <typename Call>
decltype(auto) callPlugin(const PluginCallName& name, const std::string& text, Call&& call)
{
    const PluginCall marker(name, text);
    return callWithoutExceptions(call);
}
template <typename Call>
decltype(auto) callPlugin(const PluginCallName& name, Call&& call)
{
    return callPlugin(name, 0, std::forward<Call>(call));
}

// While it lives, the thread runs the host's own code that the plug-in
// called back inside one of its calls (the render's input): a fault there
// is the host's, which no line blames on the plug-in.
class InHostCallback {
public:
    InHostCallback();
    ~InHostCallback();
    InHostCallback(const InHostCallback&) = delete;
    InHostCallback& operator=(const InHostCallback&) = delete;

private:
    const PluginCallName* outer_;
    PluginCallSubject outerSubject_;
    locale_t outerLocale_;
};

// Notes that an output is complete: a stop during a load or an open no
// longer ends the host at once, so that the lines that name the kept
// outputs are written.
void noteOutputComplete();
// Sets what a stop that ends the host at once does besides removing the
// held paths (TemporaryPath.h): a function safe in a signal handler.
void atImmediateStop(void (*release)());

// The plug-in's path, as the line of a fault names it; noted before it is
// loaded.
void notePluginPath(const std::string& path);

// An alternate signal stack for the thread while it lives, where the
// thread has none (a sanitizer's runtime gives its threads one): a fault's
// handler then runs on a stack that overflowed.
class SignalStack {
public:
    SignalStack();
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* memory_ = nullptr;
    size_t bytes_ = 0;
};

// While it lives, the thread is one of the host's (main, a render's job,
// the script's render thread, validate's), with a signal stack of its own:
// a fault or an exit() on any other thread, once the plug-in is loaded, is
// the plug-in's, on a thread that it started (a worker, a timer, its
// editor's). The thread reads and writes numbers in the C locale from then
// on but inside the calls into the plug-in (PluginCall), which run in the
// process's locale, whatever the plug-in made it. Made at the start of
// each.
class HostThread {
public:
    HostThread();
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

private:
    SignalStack signalStack_;
};

// Ends the host by the caught signal: its default action restored, the
// signal unblocked and raised. Returns, with 128 + its number, only if that
// action does not end the process.
int endByStopSignal();

} // namespace tul::host
