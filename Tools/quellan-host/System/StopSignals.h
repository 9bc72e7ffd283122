// The user's stops: the signals that stop a command. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT (a user, a terminal, a service manager), SIGPIPE (a
// reader gone), SIGXCPU (a batch system's soft CPU limit, sent before its
// SIGKILL so that a program can clean up), and the other signals whose
// default action ends a program without a fault (SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGPWR), which would otherwise leave its files. Once
// one is caught, the loops that read, render and write, a script between
// its frames and validate between its checks stop at their next step and
// throw, a wait for input or output ends (waitUntilReady), and no output is
// committed; partial files and the private settings are removed on the way
// out. main then names the outputs that were complete before the stop (they
// are kept), reports the signal in one line (none for a closed pipe, which
// ends a tool silently) and ends the host by the signal, whatever else the
// command met on its way out: a shell sees it killed by the signal (status
// 128 + N) and stops a loop around it, as it would for a program that does
// not catch it. Of the two stop signals whose default action dumps a core
// where the core limit allows, SIGQUIT ends the host with one (Ctrl-\ asks
// for a core) and SIGXCPU without: a batch system sends it to stop a job,
// whose folder gets no core.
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
// A first stop while the plug-in loads or opens (a call with stop words,
// PluginCalls.h) ends the host at once when the call has not returned
// StoppableCallSeconds later, before any output is complete: nothing is
// complete then, and the call may never return (a library of zeros spins in
// its start-up). A timer's signal (SIGRTMAX) ends the wait: its handler
// removes what the host holds, lets go of the FIFOs the run named, writes
// "interrupted by SIGTERM while the plug-in p/Quellan.so loaded; the file
// may be damaged" (the call's note) and ends the host by the signal. A call
// that returns meanwhile, as an intact library's load does, ends at the
// next step, as other calls do.
//
// The user's stops are the host's whatever the plug-in does: after every
// call into the plug-in (PluginCalls.h), a signal that the host handles and
// the plug-in ignored or gave its default action gets the host's handler
// back (a plug-in that ignores SIGTERM would make the host unstoppable),
// and so do SIGINT, SIGTERM, SIGHUP and SIGQUIT whatever the plug-in put
// there, and a stop signal that the plug-in blocked on the thread in the
// call is unblocked. A signal that the plug-in handles itself (its
// runtime's SIGUSR1, its timer's SIGALRM) stays its own. A SIGPIPE that it
// ignored is ignored for its own writes (a closed socket's, in its calls
// and on its threads), and still stops the host for the host's.
//
// Threading: the signals are taken at the start, before the host starts a
// thread; the first stop is one atomic exchange on whichever thread the
// signal comes to, and the self-pipe makes it readable for every wait of
// every thread; the put-back runs on the thread whose call has ended.

#pragma once

#include "System/HostError.h"

#include <csignal>
#include <optional>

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
// Notes that an output is complete: a stop during a load or an open no
// longer ends the host at once, so that the lines that name the kept
// outputs are written.
void noteOutputComplete();
// Sets what an ending at once (a stop's, an exit's of the plug-in's) does
// besides removing the held paths (TemporaryPath.h): a function safe in a
// signal handler.
void atImmediateStop(void (*release)());
// Ends the host by the caught signal: its default action restored, the
// signal unblocked and raised. Returns, with 128 + its number, only if that
// action does not end the process.
int endByStopSignal();

// For the host's other signal code.
//
// After a call into the plug-in, on its thread: the host's actions back on
// the signals it took, and those of them that the call blocked on the
// thread (not blocked in `blockedBefore`) unblocked.
void putBackStopActions(const sigset_t& blockedBefore);
// Removes every held path and lets go of what atImmediateStop set: what an
// ending at once leaves of the run. Safe in a signal handler.
void letGoOfHeld();

} // namespace tul::host
