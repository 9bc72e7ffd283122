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
// reads as empty.
//
// The host writes its standard output only through standardOutput() or
// standardOutputDescriptor(), and reads "-" only through
// standardInputDescriptor(): the C library's stdout is the plug-in's.

#pragma once

#include <cstdio>
#include <string>

namespace tul::host {

// Gives a standard descriptor that the host was started without (`>&-`,
// `<&-`) a stand-in, then takes standard input and output (above). The
// first thing main does after installing the stop signals' handlers.
void takeStandardStreams();

// The host's standard input and output: its own descriptors once
// takeStandardStreams has run, the standard ones before.
int standardInputDescriptor();
int standardOutputDescriptor();
// The host's standard output as a stream of the C library, for its lines.
std::FILE* standardOutput();

// The path by which the host reaches the file that `path` names: the same
// path, but for a name of the process's standard input or output through
// its descriptors (/dev/stdin, /dev/stdout, /dev/fd/0, /proc/self/fd/1),
// which now lead to /dev/null and standard error, and are made names of the
// host's own descriptors of them.
std::string reachedPath(const std::string& path);

} // namespace tul::host
