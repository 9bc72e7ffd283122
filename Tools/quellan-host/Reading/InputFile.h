// The files the host reads (audio, scripts, the plug-in's manifest), opened
// one way so that each refusal has the one form of HostError's readError:
// a missing or unreadable file with the system's reason, a folder as "it is
// a folder".

#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tul::host {

// A file that the host is to read, located by its path without being
// opened for reading (O_PATH): what it is, and which file it is, are known
// before anything waits on it, acts on it or lets a FIFO's writer in.
class LocatedInput {
public:
    // `name` stands for the file in the message of a refusal: a path that
    // names nothing, or a folder.
    LocatedInput(const std::string& path, const std::string& name);
    ~LocatedInput();
    LocatedInput(const LocatedInput&) = delete;
    LocatedInput& operator=(const LocatedInput&) = delete;

    const struct stat& status() const { return status_; }
    // Opens the located file for reading (close-on-exec). A FIFO, or a pipe
    // named through /proc or /dev/fd, is opened without blocking, so that
    // its open does not wait for a writer: its reads wait, in
    // readWhenReady, where a stop ends the wait. Any other file is opened
    // as programs open it, waiting where the system makes an open wait (a
    // file under a lease, until the lease is broken); a stop signal ends
    // that wait too, but for one that comes just before it.
    int open() const;

private:
    std::string path_;
    std::string name_;
    int located_ = -1;
    struct stat status_ {};
};

// LocatedInput(path, name).open().
int openInputFile(const std::string& path, const std::string& name);
// Reads at most `bytes` once the descriptor has something to read (a FIFO
// or a pipe waits for its writer; a stop signal ends the wait, and throws:
// StopSignals.h). read's result: the bytes read, 0 at the end, -1 with
// errno set.
ssize_t readWhenReady(int descriptor, void* into, size_t bytes);
// The whole content of a file of text, or of standard input for "-" (a
// folder there is refused as one named is). The second form appends to
// `text` as it reads, so that a caller keeps what was read before a
// failure or a stop.
std::string readInputText(const std::string& path, const std::string& name);
void readInputText(const std::string& path, const std::string& name, std::string& text);

// A FIFO's writer waits in its open until a reader opens it, and its reader
// until a writer does: a run that names a FIFO and never opens it (a wrong
// argument, --help, a stop before its read, a FIFO given as an option's
// value, an output refused for being one) would leave the process at its
// other end there for ever. noteNamedFifos notes the paths that name a
// FIFO: the arguments as the host starts, whatever their place, and the
// outputs that a script names once it is read. On every way out
// releaseNamedFifos opens each noted FIFO that the run never opened
// (LocatedInput::open) without blocking, for reading and then for writing,
// and closes it again: a writer's open returns and its writes meet a closed
// pipe (EPIPE, SIGPIPE), which ends it; a reader's open returns (the open
// for writing succeeds exactly when a reader waits) and it reads the end of
// the file. A FIFO the run has read is never opened again: the writer that
// waits there now is the next reader's. releaseNamedFifos is safe in a
// signal handler: a stop that ends the host at once calls it too
// (StopSignals.h).
void noteNamedFifos(const std::vector<std::string>& paths);
void releaseNamedFifos();

} // namespace tul::host
