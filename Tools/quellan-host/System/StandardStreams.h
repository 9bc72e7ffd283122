// The host's standard input and output, kept on descriptors of its own from
// its start. The plug-in shares the process's descriptors 0 and 1 and the C
// library's stdin and stdout: a debugging line of its start-up (printf,
// std::cout, a write to descriptor 1) would go into the host's stream of
// audio or its JSON, and a read of its standard input would take the head
// of a stream that the host is to read. So the host moves both to
// descriptors above the standard ones (close-on-exec) and points descriptor
// 0 at /dev/null and descriptor 1 at standard error, for the whole run
// rather than only inside its calls into the plug-in: a thread that the
// plug-in starts writes whenever it likes. What the plug-in writes to
// standard output then shows on standard error, and its standard input
// reads as empty. Standard error is the host's too, on a descriptor of its
// own, while descriptor 2 stays where it was for the plug-in: a plug-in
// that closes descriptor 2, or points it at a log of its own, takes none of
// the host's lines.
//
// The host writes its standard output only through standardOutput() or
// standardOutputDescriptor(), its lines only through standardError() or
// standardErrorDescriptor(), and reads "-" only through
// standardInputDescriptor(): the C library's stdout and stderr are the
// plug-in's.

#pragma once

#include <cstdio>
#include <string>

namespace tul::host {

// Gives a standard descriptor that the host was started without (`>&-`,
// `<&-`) a stand-in, then takes standard input, output and error (above).
// The first thing main does after installing the stop signals' handlers.
void takeStandardStreams();

// The descriptor moved above the standard ones (close-on-exec), which a
// closed standard descriptor must never lead to: the descriptor itself
// where it is above them or -1, else the one it was moved to, or -1 with
// it closed.
int aboveStandardDescriptors(int descriptor);

// The host's standard input, output and error: its own descriptors once
// takeStandardStreams has run, the standard ones before. The error's is
// read by signal handlers.
int standardInputDescriptor();
int standardOutputDescriptor();
int standardErrorDescriptor();
// The host's standard output and error as streams of the C library, for
// its lines; standard error unbuffered, as stderr is.
std::FILE* standardOutput();
std::FILE* standardError();

// Why the host's standard output cannot be written, as its line says it:
// "standard output is closed" (`>&-`), "standard output is open for
// reading only" (`1<file`); empty where it can be.
std::string standardOutputProblem();
// A descriptor of the host's standard input of its own, for a reading of
// "-" named `name`; throws, as a file that cannot be read, for one open for
// writing only ("it is open for writing only") or that cannot be copied.
int standardInputCopy(const std::string& name);

// The path by which the host reaches the file that `path` names: the same
// path, but for a name of the process's standard input or output through
// its descriptors (/dev/stdin, /dev/stdout, /dev/fd/0, /proc/self/fd/1),
// which now lead to /dev/null and standard error, and are made names of the
// host's own descriptors of them.
std::string reachedPath(const std::string& path);
// Whether the path names the process's standard output through its
// descriptors (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a link to one):
// the host's standard output, wherever it points.
bool namesStandardOutput(const std::string& path);
// The path that the host's standard input (STDIN_FILENO) or output
// (STDOUT_FILENO) was opened by, where it is a regular file (the shell's
// `< in.wav`, as the system keeps it: "/media/card/In.wav"); empty for
// any other, or where the system does not say.
std::string standardStreamFile(int standard);

} // namespace tul::host
