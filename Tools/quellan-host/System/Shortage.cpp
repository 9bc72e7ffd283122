#include "System/Shortage.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace tul::host {

namespace {

// Whether the line gives the reason as a line gives one: after ": ", "("
// or ", " (a status's name, "(status -108, out of memory)"), and at its end
// or before a ")" or a ".".
bool givesReason(const std::string& line, const std::string& reason)
{
    for (size_t at = line.find(reason); at != std::string::npos; at = line.find(reason, at + 1)) {
        const size_t end = at + reason.size();
        const bool after = at >= 1 && (line[at - 1] == '(' || (at >= 2 && (line.compare(at - 2, 2, ": ") == 0 ||
                                                                            line.compare(at - 2, 2, ", ") == 0)));
        if (after && (end == line.size() || line[end] == ')' || line[end] == '.'))
            return true;
    }
    return false;
}

// " (ulimit -n 16)": the soft limit as the shell's ulimit shows it (-v in
// KiB), where it is set.
std::string limitText(int resource, const char* option, rlim_t unit)
{
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "";
    return std::string(" (ulimit ") + option + " " + std::to_string(limit.rlim_cur / unit) + ")";
}

} // namespace

std::optional<Shortage> shortageOf(const std::string& line)
{
    // ENFILE's words begin with EMFILE's: the longer first.
    if (givesReason(line, std::strerror(ENFILE)))
        return Shortage::SystemDescriptors;
    if (givesReason(line, std::strerror(EMFILE)))
        return Shortage::Descriptors;
    if (givesReason(line, std::strerror(ENOMEM)) || givesReason(line, "out of memory"))
        return Shortage::Memory;
    return std::nullopt;
}

std::string shortageText(Shortage shortage)
{
    switch (shortage) {
    case Shortage::Descriptors:
        return std::strerror(EMFILE) + limitText(RLIMIT_NOFILE, "-n", 1);
    case Shortage::SystemDescriptors:
        return std::strerror(ENFILE);
    case Shortage::Memory:
        return "out of memory" + limitText(RLIMIT_AS, "-v", 1024);
    }
    return "";
}

} // namespace tul::host
