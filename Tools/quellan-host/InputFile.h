// The files the host reads (audio, scripts, the plug-in's manifest), opened
// one way so that each refusal has the one form of HostError's readError:
// a missing or unreadable file with the system's reason, a folder as "it is
// a folder".

#pragma once

#include <string>
#include <sys/types.h>

namespace tul::host {

// Opens the file for reading (close-on-exec); `name` stands for it in the
// message of a refusal. A FIFO, or a pipe named through /proc or /dev/fd,
// is opened without blocking, so that its open does not wait for a writer:
// its reads wait, in readWhenReady, where a stop ends the wait. Any other
// file is opened as programs open it, waiting where the system makes an
// open wait (a file under a lease, until the lease is broken); a stop
// signal ends that wait too, but for one that comes just before it.
int openInputFile(const std::string& path, const std::string& name);
// Reads at most `bytes` once the descriptor has something to read (a FIFO
// or a pipe waits for its writer; a stop signal ends the wait, and throws:
// StopSignals.h). read's result: the bytes read, 0 at the end, -1 with
// errno set.
ssize_t readWhenReady(int descriptor, void* into, size_t bytes);
// The whole content of a file of text.
std::string readInputText(const std::string& path, const std::string& name);

// Notes a file that the command line names for reading, where a FIFO may
// be (an input, a script), before anything is refused or read. A FIFO's
// writer waits in its open until a reader opens it: a command that is
// refused or stopped before it opens the FIFO would leave the writer there
// for ever. On the way out of such a command, releaseInputWriters opens
// each noted FIFO without blocking and closes it again: the writer's open
// returns and its writes meet a closed pipe (EPIPE, SIGPIPE), which ends it.
void noteNamedInput(const std::string& path);
void releaseInputWriters();

} // namespace tul::host
