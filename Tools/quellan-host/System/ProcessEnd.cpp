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

// Ends the host for an exit() or quick_exit() of the plug-in's, whose end
// this thread has claimed: what the host holds removed and let go of, one
// line, status 1. Only calls that are safe in a handler, as it may come
// from one (a crash reporter's); every signal blocked on the thread
// first, so that a stop meanwhile changes neither the line nor the status.
[[noreturn]] void endByPluginExit(int status)
{
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, nullptr);
    letGoOfHeld();
    char digits[MostDecimalDigits];
    writePluginLine({textPart("exited (status "), decimalPart(uint32_t(status) & 0xFF, digits), textPart(")")}, {},
                    false);
    _exit(FailureExit);
}

// Ends the host for an exit() or quick_exit() on a thread that is neither
// the host's nor the plug-in's (a preloaded tool's), whose end this thread
// has claimed: what the host holds removed and let go of, and one line;
// the exit then goes on with the tool's status, running the exit handlers
// that the tool may need (a profiler writes its report in one).
void endByOutsideExit(int status)
{
    letGoOfHeld();
    char digits[MostDecimalDigits];
    const iovec parts[] = {textPart("quellan-host: code outside the host and the plug-in exited (status "),
                           decimalPart(uint32_t(status) & 0xFF, digits), textPart(") on a thread of its own\n")};
    writeLine(parts);
}

// Ends the host for an exit, at its start (beforeExit, onExit), by whose
// code the calling thread runs: for the plug-in's, never to return.
void endByExit(int status, CodeOwner owner)
{
    if (owner == CodeOwner::Plugin)
        endByPluginExit(status);
    if (owner == CodeOwner::Other)
        endByOutsideExit(status);
}

// An exit() that the C library calls itself (error(), err() in the
// plug-in's code), which passes by the host's exit() (catchPluginExit):
// the exit handlers registered after this one have run. On the thread that
// claimed the end (the host's own exit), nothing.
void onExit(int status, void*)
{
    if (isForkedChild() || endingThread.load() == gettid())
        return;
    const CodeOwner owner = callerCodeOwner(0);
    if (owner == CodeOwner::Host)
        return;
    claimEnd();
    endByExit(status, owner);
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

void beforeExit(int status, uintptr_t caller)
{
    // A child that the plug-in forked ends as it asks, running none of the
    // host's exit handlers, nor writing a copy of its buffered output.
    if (isForkedChild())
        _exit(status);
    if (claimEnd())
        endByExit(status, callerCodeOwner(caller));
}

void claimHostEnd() { claimEnd(); }

void holdWhileEndingElsewhere()
{
    if (anotherThreadEnds())
        claimEnd();
}

} // namespace tul::host
