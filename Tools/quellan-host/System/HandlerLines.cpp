/*
 * Builds iovec parts that point at their text without copying it, so the text and digit storage
 * must outlive the writeLine call that gathers them into one writev.
 */
#include "System/HandlerLines.h"

#include "System/StandardStreams.h"

#include <cstring>

namespace tul::host {

iovec textPart(const char* text) { return iovec {const_cast<char*>(text), std::strlen(text)}; }

iovec decimalPart(uint32_t number, char (&digits)[MostDecimalDigits])
{
    const char* start = decimalDigits(number, digits);
    // The digits run to the array's end: for 12, start lies two before it, giving length 2.
    return {const_cast<char*>(start), size_t(digits + MostDecimalDigits - start)};
}

iovec signalNamePart(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    return textPart(abbreviation ? abbreviation : "?");
}

void writeLine(const iovec* parts, size_t count)
{
    if (writev(standardErrorDescriptor(), parts, int(count)) < 0) {
        // Standard error is gone: the status still tells.
    }
}

} // namespace tul::host
