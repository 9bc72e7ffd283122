#include "InputFile.h"

#include "HostError.h"
#include "StopSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

int openInputFile(const std::string& path, const std::string& name)
{
    // The file's kind is told from the file itself, located without being
    // opened for reading (which would wait for a FIFO's writer, or break a
    // lease), and that file is then opened through /proc with the flags of
    // its kind: a FIFO put in the path's place meanwhile is never opened
    // blocking. Without /proc, the path is opened again.
    const int located = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (located < 0)
        throw readError(name, systemReason());
    struct stat status {};
    const bool known = fstat(located, &status) == 0;
    if (!known || S_ISDIR(status.st_mode)) {
        const std::string reason = known ? "it is a folder" : systemReason();
        close(located);
        throw readError(name, reason);
    }
    const int flags = O_RDONLY | O_CLOEXEC | (S_ISFIFO(status.st_mode) ? O_NONBLOCK : 0);
    const std::string locatedPath = "/proc/self/fd/" + std::to_string(located);
    int descriptor = -1;
    do
        descriptor = open(locatedPath.c_str(), flags);
    while (descriptor < 0 && errno == EINTR && !stopSignal());
    if (descriptor < 0 && errno == ENOENT)
        descriptor = open(path.c_str(), flags);
    const std::string reason = systemReason();
    close(located);
    if (descriptor < 0) {
        throwIfStopped();
        throw readError(name, reason);
    }
    return descriptor;
}

namespace {

// The named inputs: noted and released on the main thread, before and after
// a command's threads.
std::vector<std::string> namedInputs;

} // namespace

void noteNamedInput(const std::string& path) { namedInputs.push_back(path); }

void releaseInputWriters()
{
    for (const std::string& path : namedInputs) {
        // Only a FIFO: any other file is left unopened (a device's open may
        // act, a lease's open waits).
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
            continue;
        const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0)
            close(reader);
    }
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
