// The endings of the process: one at a time, and each told by the code that
// made it (PluginCalls.h: the host's, the plug-in's or another's).
//
// Every way the process ends while the plug-in's code is in it, on any
// thread, claims the end first: the host's own end once its command is
// done (claimHostEnd), a second stop and a stop that a load or an open does
// not return from (StopSignals.h), a fault or an abort (FaultSignals.h),
// and an exit of the plug-in's (beforeExit). The first claim wins: a
// later one on another thread leaves the process to the first (its thread
// ends alone), and never goes back into the plug-in or the host's work, so
// that the status, the line and what is removed are the first ending's
// alone (a fault on a plug-in's thread is not followed by the host's
// failure to make a folder whose removal it began, nor an exit by the
// host's status 0); no error, warning or note of the host's is written once
// another thread's ending has begun (holdWhileEndingElsewhere).
//
// The plug-in's exits (exit(), quick_exit(), _exit(), _Exit()) and aborts
// reach the host first: the host's program defines them
// (Commands/ExitCalls.cpp), as it defines pthread_create() and
// pthread_exit() (Commands/ThreadCalls.cpp), and the loader binds the
// plug-in's calls to the program's definitions before the C library's, so
// that the host's ending runs before any exit handler, destructor or other
// thread's exit. The host's own code ends the process by the system call
// itself (endProcessNow), never through them. An exit() that the C library
// calls itself (its error() and err()) passes by them and reaches the
// handler that catchPluginExit registers first, once the handlers
// registered after it have run. An exit of code that is not the plug-in's
// (a preloaded tool's, or on a thread of the process whose owner the host
// cannot tell, PluginCalls.h) is no failure of the plug-in's: it claims the
// end, removes what the host holds, says whose it was, and goes on with its
// status and, but for _exit() and _Exit(), its exit handlers, which may be
// a tool's; but never with status 0, which would tell that the command was
// done. The plug-in's destructors that its library's unload runs are a
// call into it ("as it unloaded"); where its code stays loaded past the
// unload, the process's exit handlers run as that call (runExitAsUnload,
// PluginCalls.h).
//
// In a child that the plug-in forks, the host's handlers do nothing of the
// host's: a stop, a fault or an abort has its default action, an exit ends
// the child with its status and none of the host's exit handlers, and a
// return from the plug-in's call into the host's code ends the child
// (PluginCalls.h). The child is told by its process id, asked at each
// ending before anything is written, for a child of vfork() (or of the C
// library's posix_spawn()) runs in the host's memory; and at the end of a
// call only where fork() has run its handlers in this process (a flag they
// set): the id costs a system call, and render calls come every block.
//
// What in-process hosting cannot guard against, and the host does not
// answer with more machinery: a plug-in that takes the stop signals on a
// thread of its own or again in every render call (the put-back follows
// the first render call of a row); a crash reporter installed in a render
// call, the first of a row too, that never mends a fault that comes before
// a call of another kind (the host's handler is not in front of it, and
// the bound of unmended faults never sees them, FaultSignals.h); a longjmp
// out of a fault handler (the run goes on where it lands); an end of the
// process by the system call itself (nothing of the host's runs); a thread
// made by clone() alone from a thread that the C library started itself
// (the storage they share holds no notes, as a thread's own would not);
// descriptors that the plug-in closes and did not open (the host's copies
// of its standard streams and its working folder); a
// file-size limit that it sets, named as the user's; a stack overflow as
// the library unloads.
//
// Threading: the claim is one atomic exchange of the claiming thread's id,
// safe in a signal handler; the claim of the host's own end is made on the
// main thread after its command, before its last lines.

#pragma once

#include <cstdint>

namespace tul::host {

// Notes the host's process, whose children the plug-in forks, and
// registers, before any other handler of the run's, the handler of an
// exit() that the C library calls itself for the plug-in (its error() and
// err()), which the host's exit() does not see: it ends the host as
// beforeExit does, once the exit handlers registered after it have run.
void catchPluginExit();
// Run first by the host's exit(), quick_exit(), _exit() and _Exit()
// (Commands/ExitCalls.cpp), which the plug-in's calls of them reach, with
// the address they were called from: claims the end of the process, and
// for the plug-in's exit (PluginCalls.h: in one of the host's calls into
// it, on a thread of its own, or its code on a thread of the host's, as its
// timer's handler; a licence check, a fatal error of its own, a crash
// reporter's _exit()) ends the host as a fault does,
// before any exit handler, destructor or other thread's exit runs: its
// held paths removed, the FIFOs it named let go, one line ("the plug-in
// p/Quellan.so exited (status 0) as it loaded") and status 1, where the
// exit would have ended it with the plug-in's status and no word. Returns
// the status for the C library's exit to go on with: for an exit of the
// host's own, the one given; for one of another's, once the held paths are
// removed and let go of and one line says whose it was ("code outside the
// host and the plug-in exited (status 5) on a thread of its own", "a thread
// of the process exited (status 0)"), the one given, but 1 in place of 0.
// A child that the plug-in forked ends at once with the status it gives.
int beforeExit(int status, uintptr_t caller);
// Ends the process at once with the status, by the system call itself:
// none of the exit handlers, nor the program's _exit().
[[noreturn]] void endProcessNow(int status);
// Claims the end of the process for the host's own end, before its last
// lines and its status (main): where an ending of the plug-in's has
// claimed it first, leaves the host to that one, never to return.
void claimHostEnd();
// Never returns where another thread has claimed the end of the process
// (its thread ends alone): a line of the host's on standard error then
// would stand beside that ending's, or in its place.
void holdWhileEndingElsewhere();

// For the host's other signal code, all safe in a signal handler.
//
// Claims the end of the process for this thread: true where the process is
// the host's and its end is this thread's; false in a process that is not
// the host (a child that the plug-in forked), where nothing of the host's
// is done. Where another thread has claimed the end, leaves the process to
// that thread and never returns: the later ending is no ending of its own.
bool claimEnd();
// Whether another thread than this one has claimed the end.
bool anotherThreadEnds();
// Whether the process is a child that the plug-in forked: by its process
// id; after a call into the plug-in, only where fork() has run in it.
bool isForkedChild();
bool isForkedChildAfterCall();

} // namespace tul::host
