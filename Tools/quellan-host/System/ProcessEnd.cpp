#include "System/ProcessEnd.h"

#include "System/HandlerLines.h"
#include "System/HostError.h"
#include "System/PluginCalls.h"
#include "System/StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The host's process, noted at its start (0 before): a child that the
// plug-in forks runs the same handlers and does nothing of the host's.
// And the thread that claimed the end of the process (its id), 0 until one
// has.
std::atomic<pid_t> hostProcess {0};
std::atomic<pid_t> endingThread {0};
// Set in a child as fork() makes it.
std::atomic<bool> madeByFork {false};

// Writes the line of an exit of the owner's: "... exited (status 0) ...".
void writeExitLine(CodeOwner owner, int status)
{
    char digits[MostDecimalDigits];
    writeEndingLine(owner, {textPart("exited (status "), decimalPart(uint32_t(status) & 0xFF, digits), textPart(")")},
                    {}, false);
}

// Ends the host for an exit of the plug-in's (exit(), quick_exit(),
// _exit(), _Exit()), whose end this thread has claimed: what the host
// holds removed and let go of, one line, status 1. Only calls that are
// safe in a handler, as it may come from one (a crash reporter's, a
// timer's); every signal blocked on the thread first, so that a stop
// meanwhile changes neither the line nor the status.
[[noreturn]] void endByPluginExit(int status)
{
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, nullptr);
    letGoOfHeld();
    writeExitLine(CodeOwner::Plugin, status);
    endProcessNow(FailureExit);
}

// Ends the host for an exit of code that is not the plug-in's (a preloaded
// tool's, or a thread of the process whose owner the host cannot tell),
// whose end this thread has claimed before the host's own: what the host
// holds removed and let go of, and one line. Returns the status that the
// exit goes on with, running the exit handlers that a tool may need (a
// profiler writes its report in one) where it is an exit() or a
// quick_exit(): the exit's own, but 1 in place of 0, for the host's
// command has not finished.
int endByOtherExit(int status, CodeOwner owner)
{
    letGoOfHeld();
    writeExitLine(owner, status);
    return (status & 0xFF) == 0 ? FailureExit : status;
}

// An exit() that the C library calls itself (error(), err() in the
// plug-in's code), which passes by the host's exit() (catchPluginExit):
// the exit handlers registered after this one have run. On the thread that
// claimed the end (the host's own exit), nothing. An exit of status 0 that
// is not the plug-in's ends here with 1, the handlers after this one
// unrun.
void onExit(int status, void*)
{
    if (isForkedChild() || endingThread.load() == gettid())
        return;
    claimEnd();
    const CodeOwner owner = callerCodeOwner(0);
    if (owner == CodeOwner::Plugin)
        endByPluginExit(status);
    if (endByOtherExit(status, owner) != status)
        endProcessNow(FailureExit);
}

} // namespace

bool isForkedChild()
{
    const pid_t host = hostProcess.load(std::memory_order_relaxed);
    return host != 0 && getpid() != host;
}

bool isForkedChildAfterCall() { return madeByFork.load(std::memory_order_relaxed) && isForkedChild(); }

bool claimEnd()
{
    if (isForkedChild())
        return false;
    const pid_t self = gettid();
    pid_t claimant = 0;
    if (endingThread.compare_exchange_strong(claimant, self) || claimant == self)
        return true;
    // The thread ends alone and silently, so that it never goes back into
    // the plug-in or the host's work half torn down, and a destructor that
    // joins it at the process's exit (a plug-in's worker) is not held for
    // ever.
    for (;;)
        syscall(SYS_exit, 0);
}

bool anotherThreadEnds()
{
    const pid_t claimant = endingThread.load();
    return claimant != 0 && claimant != gettid();
}

void catchPluginExit()
{
    hostProcess.store(getpid(), std::memory_order_relaxed);
    pthread_atfork(nullptr, nullptr, [] { madeByFork.store(true, std::memory_order_relaxed); });
    on_exit(onExit, nullptr);
}

int beforeExit(int status, uintptr_t caller)
{
    // A child that the plug-in forked ends as it asks, running none of the
    // host's exit handlers, nor writing a copy of its buffered output, nor
    // touching the host's memory, which a child of vfork() runs in.
    if (isForkedChild())
        endProcessNow(status);
    // The host's own end, claimed on its main thread: of the code that runs
    // in it (the process's exit handlers and destructors), only the
    // plug-in's ends it otherwise.
    const bool hostEnds = endingThread.load() == gettid();
    claimEnd();
    const CodeOwner owner = callerCodeOwner(caller);
    if (owner == CodeOwner::Plugin)
        endByPluginExit(status);
    return hostEnds ? status : endByOtherExit(status, owner);
}

void claimHostEnd() { claimEnd(); }

void endProcessNow(int status)
{
    for (;;)
        syscall(SYS_exit_group, status);
}

void holdWhileEndingElsewhere()
{
    if (anotherThreadEnds())
        claimEnd();
}

} // namespace tul::host
