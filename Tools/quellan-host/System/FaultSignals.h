// Faults: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS and SIGTRAP,
// most likely the plug-in's, in one of the host's calls into it or on a
// thread of its own (PluginCalls.h).
//
// A fault is neither swallowed nor reported by the host beyond one line:
// once it ends the host, its handler removes every held temporary path, as a
// second stop's does, names the plug-in's call that the thread was in when
// the plug-in faulted or aborted ("the plug-in p/Quellan.so faulted in its
// render (SIGSEGV)"), or "on a thread of its own" for a thread of the
// plug-in's, or whose else the code was ("code outside the host and the
// plug-in faulted on a thread of its own (SIGSEGV)" for a tool's, "a thread
// of the process faulted (SIGSEGV)" where the host cannot tell; no line for
// the host's own; for an abort, the code that called abort(), as the host's
// abort() notes it, PluginCalls.h), and hands the fault on to the action
// that was in place before the host's (the default one, or a sanitizer's
// report), so that the status and any core are the fault's. A fault of the
// kernel's (a bad address, a division by zero) comes again when the handler
// returns, from the instruction that made it, under that action; one that
// was sent (abort, kill) is sent again, and so is a report of the kernel's
// that no instruction made (a memory error found in a page the host has not
// touched, BUS_MCEERR_AO), which no line blames on the plug-in: the host
// ends by it as a program that does not catch it does, rather than running
// on without its held paths. The handler runs on the thread's alternate
// signal stack (SignalStack), so that a stack overflowed by a runaway
// recursion is handled too. A fault as the plug-in loads adds "; the file
// may be damaged" only where something points at damage: a page past what
// the file maps (SIGBUS), an instruction of the loader's, or code of zeros.
//
// A handler that may recover from a fault and return gets the fault first,
// before the host has touched anything: one that was there before the
// host's (a profiler's SIGTRAP for its perf events, a preloaded tool's
// SIGSEGV over its guard pages) and the plug-in's own, installed in any of
// its calls (a crash reporter, an engine that recovers from its own
// guard-page faults), in front of which the host puts its handler back
// after the call (putBackFaultActions). It ends the host only where it
// hands the fault on: to the action that it put in place (the default one,
// for a fault that comes again) or to the one it found, the host's, put
// back (with sigaction, or with signal() as a plain handler, which the host
// knows by its function and never calls as one) or called. A handler that
// returns without mending the fault sees it come again a few times in a
// row at most (MostUnmendedFaults), and an abort() that it returns from
// ends the host, as abort() would without the host. A handler that ends the
// host itself with exit() or _exit() is caught as any exit of the
// plug-in's (ProcessEnd.h).
// A sanitizer's runtime that the host is built with (in its program, or a
// library of its own) reports every fault and ends the host: its action
// gets the fault after the line and the removal.
//
// How the host tells its action from a handler's, per fault signal: its
// own action comes in two forms that differ only in SA_RESTART, which
// means nothing for a fault; the one in front of a plug-in's handler is
// the form that handler did not find, so that the host sees when the
// handler puts back what it found. The actions a fault is handed on to
// are kept in fixed slots, each written once and never changed, which a
// handler on any thread reads while another thread notes a new one; more
// slots than a run uses, and where none is left, what a handler put in
// place stays in front.
//
// Threading: the actions are installed at the start, before any thread
// starts; the put-back after a call runs on the calling thread, and the
// handler on the faulting one, with every signal blocked there, so that a
// stop's handler never runs inside it. The first fault that ends the host
// claims the process's end (ProcessEnd.h) and alone writes its line.

#pragma once

#include <cstddef>
#include <csignal>
#include <iterator>

namespace tul::host {

// Installs the handlers of the fault signals, after a sanitizer's runtime
// has installed its own, which they hand the fault on to.
void catchFaultSignals();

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

// For the calls into the plug-in (PluginCalls.h).
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr size_t FaultCount = std::size(FaultSignals);
// Before a call, the form of the host's action on each fault signal (-1
// where another is in place): the one that a handler of the plug-in's
// finds.
struct FaultActionsFound {
    int form[FaultCount];
};
FaultActionsFound faultActionsFound();
// After the call: the host's action back in front of what the plug-in put
// in place, in the form its handler did not find.
void putBackFaultActions(const FaultActionsFound& found);

} // namespace tul::host
