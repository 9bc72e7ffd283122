// The host's lines that a signal handler writes, or an ending that may run
// in one (a plug-in's exit() from its crash reporter), and the line of a
// want of memory (Shortage.h): each the parts of one line, constants or
// fixed storage, written with one writev to the host's standard error
// (StandardStreams.h), so that nothing is allocated and the line is never
// split by another's.

#pragma once

#include "System/Wording.h"

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

namespace tul::host {

iovec textPart(const char* text);
// The number's decimal digits, written at the end of `digits`.
iovec decimalPart(uint32_t number, char (&digits)[MostDecimalDigits]);
// The signal's name after "SIG" ("SEGV"), or "?" for one the C library
// does not name.
iovec signalNamePart(int signal);

// Writes the parts as one line of standard error, at once; a standard
// error that is gone loses the line, and the status still tells.
void writeLine(const iovec* parts, size_t count);
template <size_t Count>
void writeLine(const iovec (&parts)[Count])
{
    writeLine(parts, Count);
}

} // namespace tul::host
