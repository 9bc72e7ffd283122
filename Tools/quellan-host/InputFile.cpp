#include "InputFile.h"

#include "HostError.h"
#include "StopSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

int openInputFile(const std::string& path, const std::string& name)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw readError(name, systemReason());
    // A folder opens as a file does: its reads are what fail.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        const std::string reason = S_ISDIR(status.st_mode) ? "it is a folder" : systemReason();
        close(descriptor);
        throw readError(name, reason);
    }
    return descriptor;
}

std::string readInputText(const std::string& path, const std::string& name)
{
    const int descriptor = openInputFile(path, name);
    std::string text;
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(descriptor, block, sizeof block);
        // A read that waits (on a FIFO) ends when a stop signal interrupts it.
        if (got < 0 && errno == EINTR && !stopSignal())
            continue;
        if (got < 0) {
            const std::string reason = systemReason();
            close(descriptor);
            throw readError(name, reason);
        }
        if (got == 0)
            break;
        text.append(block, size_t(got));
    }
    close(descriptor);
    return text;
}

} // namespace tul::host
