// The host's calls into the plug-in, and whose code a thread runs.
//
// Every call of the host's into the plug-in (its load and unload, an
// open, a property, a parameter, a render, its editor's) is made through
// callPlugin, inside a marker (PluginCall) that names it for the line of
// an ending inside it ("the plug-in p/Quellan.so faulted in its render
// (SIGSEGV)", "... exited (status 0) as it loaded"; FaultSignals.h,
// ProcessEnd.h), and behind one boundary: no exception and no thread exit
// (pthread_exit, a cancellation) of the plug-in's leaves it
// (callWithoutExceptions, threadMayEndItself). Calls
// nest; the plug-in's calls back into the host's code inside one (the
// render's input) are the host's (InHostCallback).
//
// Whose code a thread runs (CodeOwner), for the line of an ending there.
// Inside one of the host's calls into the plug-in, the plug-in's. Else by
// the code that ends it (the instruction that faulted, the caller of
// exit()): the plug-in's where it lies in the plug-in's objects (its
// library and the libraries its load brought, as the loader mapped them),
// another's where it lies in a tool loaded before the host (LD_PRELOAD: a
// profiler, a sampler). Else by the thread: the host's threads (HostThread:
// main, a render's job, the script's render thread, validate's) are the
// host's, and any other is whose code it started in, as the host's
// pthread_create (Commands/ThreadCalls.cpp) tells as it starts it: the
// start routine's, or for a std::thread its callable's, where that is the
// plug-in's or a tool's; else the starting thread's own (the plug-in's
// inside a call into it: a worker, a timer, its editor's, or one that such
// a thread starts in turn). A thread's signal mask tells nothing: a
// plug-in's worker may unblock every signal, and a tool's collector block
// them all. A thread that the host's pthread_create did not start (one that
// the C library starts itself, as a SIGEV_THREAD timer's or mq_notify's; a
// runtime's or a sanitizer's made by clone() alone, which shares the
// thread storage of the thread that made it and is told apart from it by
// its kernel id), or whose start tells neither (a routine of the C or C++
// runtime's started before the host's main), is a thread of the process,
// whose ending no line blames on either. An abort() is told by the code
// that called it, which the host's abort() notes (Commands/ExitCalls.cpp).
//
// The plug-in shares the process with the host. Its locale is the
// process's, which a plug-in sets as it loads or on a thread of its own at
// any time (setlocale(LC_ALL, "") as toolkits do): the host's threads read
// and write their numbers in the C locale of their own, whatever the
// process's (a parameter's "@0.5", the timings of a render, JSON), and run
// its calls in the process's. Standard input, output and error are the
// host's own from its start (StandardStreams.h), and the host takes every
// path against the working folder it started in whatever the plug-in's
// chdir (WorkingFolder.h). After every call (of render calls in a row, the
// first), the signals' actions are put back: the user's stops are the
// host's (StopSignals.h), and the host's fault handler is back in front of
// one of the plug-in's (FaultSignals.h). A child that the plug-in forks and
// that returns from a call ends there (ProcessEnd.h).
//
// Threading: a marker lives on its thread's stack and names the call in
// that thread's storage, which a signal handler on the thread reads, and so
// does a thread's owner, written as it starts with the thread's kernel id;
// the plug-in's path is written before it loads and its code's ranges once
// it has (published whole, CodeRanges.h), on the loading thread, and the
// tools' code before any thread starts, and read by handlers on any thread.

#pragma once

#include "System/FaultSignals.h"
#include "System/StopSignals.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <locale.h>
#include <optional>
#include <string>
#include <sys/uio.h>
#include <utility>

namespace tul::host {

// The host's calls into the plug-in, each named for the line of a fault
// inside it: "the plug-in p/Quellan.so faulted as it reported property 12
// (SIGSEGV)". `words` follow "faulted"; a numbered call's number (the
// property's) or the host's text in its place (the parameter's name: "as it
// was given parameter Gain") follows them. A first stop during a call with
// `stopWords` may end the host (StopSignals.h).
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

// Before a call into the plug-in: the signals blocked on the thread and
// the host's fault actions that a handler of the plug-in's finds. Held in
// the marker itself: a call allocates nothing, so that one made where
// memory has run out (a close as a shortage unwinds) cannot fail.
struct SignalsBeforeCall {
    sigset_t blocked;
    FaultActionsFound faults;
};

// While it lives, names the plug-in's call that this thread is in, for the
// line of a fault or an exit there; calls nest, and the outer one is named
// again once an inner one ends. Made right around the call, so that none of
// the host's own code runs inside it but what the plug-in calls back
// (InHostCallback). As it ends, the signals' actions are the host's again
// (but after a render call that follows one).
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
    std::optional<SignalsBeforeCall> before_; // where they are put back
};

// Runs `call`, a call into the plug-in, and returns what it returns: no
// exception leaves it. One that the plug-in lets out would unwind through
// the loader or the Component Manager, which no exception may cross, and
// leave them half done (a static constructor's throw would hold the
// loader's lock): it ends the host as an exception that no one catches
// does (std::terminate, then SIGABRT), named as a fault of the call. So
// does a cancellation of the host's thread in the call, which unwinds the
// thread as an exception would: the rest of the host's work on the thread
// would never run. (A pthread_exit() of the host's thread never unwinds
// it: the host's pthread_exit() ends the host as an abort does,
// Commands/ThreadCalls.cpp.)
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
// (StopSignals.h).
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

// While it lives, the thread is one of the host's, with a signal stack of
// its own. The thread reads and writes numbers in the C
// locale from then on but inside the calls into the plug-in, which run in
// the process's locale, whatever the plug-in made it. Made at the start of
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

// Notes the code of the tools loaded before the host's program
// (LD_PRELOAD), once: as the host starts, or as a tool starts a thread
// before that.
void noteToolCode();
// The plug-in's path, as the line of a fault names it; noted before it is
// loaded.
void notePluginPath(const std::string& path);
// Notes the code of the plug-in's library, the object that holds
// `address`, and of the libraries that its load brought, once it has
// loaded.
void notePluginCode(const void* address);
// Runs the rest of the thread, the process's exit handlers, as the
// plug-in's unload: where code of the plug-in's stays loaded after its
// library's unload (a library that the loader keeps, as one with unique
// symbols; one that the plug-in loaded itself), its destructors and exit
// handlers run at the process's exit, and a fault or an exit there is
// named "as it unloaded". Made after the host's last line.
void runExitAsUnload();

// For the host's other signal code, all safe in a signal handler.
//
// Whose code the thread runs (the opening comment above): in a signal
// handler, the interrupted code's, from its context (ucontext_t); for
// another caller, the code at `caller`'s (0 where it is not known). Other
// is a tool's, Unknown a thread of the process whose owner the host cannot
// tell.
enum class CodeOwner { Host, Plugin, Other, Unknown };
CodeOwner interruptedCodeOwner(const void* context);
CodeOwner callerCodeOwner(uintptr_t caller);
// The address of the call that returns to `returnAddress`
// (__builtin_return_address): one less, inside the call instruction, which
// a noreturn call may leave as its function's last.
inline uintptr_t callAddress(const void* returnAddress) { return reinterpret_cast<uintptr_t>(returnAddress) - 1; }
// For the host's pthread_create (Commands/ThreadCalls.cpp): on the
// starting thread, whose the thread is that starts in `routine` with
// `argument`, started by the code at `caller`; on the started thread, first,
// notes it.
CodeOwner startedThreadOwner(void* (*routine)(void*), void* argument, uintptr_t caller);
void noteThreadOwner(CodeOwner owner);
// For the host's abort() (Commands/ExitCalls.cpp): notes on the thread the
// code at `caller` that called it, before the C library's abort() sends
// the thread SIGABRT; the first note on a thread stays (the host's
// pthread_exit()'s caller, which ends as an abort). Nothing in a child that
// the plug-in forked.
void noteAbortCaller(uintptr_t caller);
// In a handler of SIGABRT: whose code asked for the abort, the caller that
// the thread noted, else the interrupted code's (interruptedCodeOwner).
CodeOwner abortingCodeOwner(const void* context);
// For the host's pthread_exit() (Commands/ThreadCalls.cpp): whether the
// thread may end itself: not one of the host's, whose work on it would
// never be done and which the host waits for, nor one that shares another's
// storage, for which the C library's thread exit is not made; any in a
// child that the plug-in forked.
bool threadMayEndItself();
// The plug-in's path, as a part of a line (HandlerLines.h).
iovec pluginPathPart();
// Writes the line of an ending of the owner's, WHAT ("exited (status 0)",
// "faulted") and DETAIL (" (SIGSEGV)") its parts, as one line. The
// plug-in's: "quellan-host: the plug-in PATH WHAT WHERE DETAIL", WHERE the
// call that the thread is in ("in its render", "as it reported property
// 12"), and then with `withNote` the call's note, or "on a thread of its
// own", or on a thread of the host's outside its calls "outside the host's
// calls into it". A tool's: "quellan-host: code outside the host and the
// plug-in WHAT DETAIL", with "on a thread of its own" before DETAIL on its
// thread. Any other: "quellan-host: a thread of the process WHAT DETAIL".
void writeEndingLine(CodeOwner owner, std::initializer_list<iovec> what, std::initializer_list<iovec> detail,
                     bool withNote);
// The last begun of the calls with stop words under way on any thread;
// null where none is.
const PluginCallName* stoppableCallUnderWay();

} // namespace tul::host
