#include "InputFile.h"

#include "HostError.h"
#include "StopSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

int openInputFile(const std::string& path, const std::string& name)
{
    // Not blocking: the open of a FIFO does not wait for its writer, the
    // reads that follow do, where a stop ends the wait.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

ssize_t readWhenReady(int descriptor, void* into, size_t bytes)
{
    for (;;) {
        waitUntilReady(descriptor, POLLIN);
        const ssize_t got = read(descriptor, into, bytes);
        // Interrupted, or another reader of a shared stream took what there was.
        if (got >= 0 || (errno != EINTR && errno != EAGAIN))
            return got;
    }
}

std::string readInputText(const std::string& path, const std::string& name)
{
    const int descriptor = openInputFile(path, name);
    std::string text;
    char block[64 * 1024];
    ssize_t got = 0;
    try {
        while ((got = readWhenReady(descriptor, block, sizeof block)) > 0)
            text.append(block, size_t(got));
    } catch (const HostError&) {
        close(descriptor);
        throw;
    }
    const std::string reason = got < 0 ? systemReason() : "";
    close(descriptor);
    if (got < 0)
        throw readError(name, reason);
    return text;
}

} // namespace tul::host
