#include "System/Shortage.h"

#include "System/HandlerLines.h"
#include "System/ProcessEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace tul::host {

namespace {

// The longest words of a shortage: the system's, then " (ulimit -v " and
// 20 digits and ")".
constexpr size_t MostShortageBytes = 128;

// Writes the shortage's words into `text` without allocating: the system's
// words for its error, or "out of memory", then the soft limit that set it
// as the shell's ulimit shows it (-v in KiB), where one is set. Returns
// their length.
size_t writeShortage(Shortage shortage, char (&text)[MostShortageBytes])
{
    struct Words {
        const char* reason;
        int resource;
        const char* option;
        rlim_t unit;
    };
    const Words words =
        shortage == Shortage::Descriptors         ? Words {std::strerror(EMFILE), RLIMIT_NOFILE, "-n", 1}
        : shortage == Shortage::SystemDescriptors ? Words {std::strerror(ENFILE), -1, "", 1}
        : shortage == Shortage::Threads           ? Words {std::strerror(EAGAIN), RLIMIT_NPROC, "-u", 1}
                                                  : Words {"out of memory", RLIMIT_AS, "-v", 1024};
    struct rlimit limit {};
    const bool limited =
        words.resource >= 0 && getrlimit(words.resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const int length =
        limited ? std::snprintf(text, sizeof text, "%s (ulimit %s %llu)", words.reason, words.option,
                                static_cast<unsigned long long>(limit.rlim_cur / words.unit))
                : std::snprintf(text, sizeof text, "%s", words.reason);
    return length < 0 ? 0 : std::min(size_t(length), sizeof text - 1);
}

} // namespace

std::optional<Shortage> shortageOfError(int error)
{
    switch (error) {
    case EMFILE:
        return Shortage::Descriptors;
    case ENFILE:
        return Shortage::SystemDescriptors;
    case ENOMEM:
        return Shortage::Memory;
    default:
        return std::nullopt;
    }
}

std::string shortageText(Shortage shortage)
{
    char text[MostShortageBytes];
    return std::string(text, writeShortage(shortage, text));
}

void printShortage(Shortage shortage) noexcept
{
    holdWhileEndingElsewhere();
    char text[MostShortageBytes];
    const iovec parts[] = {textPart("quellan-host: "), {text, writeShortage(shortage, text)}, textPart("\n")};
    writeLine(parts);
}

} // namespace tul::host
