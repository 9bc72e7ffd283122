#include "Reading/InputFile.h"

#include "System/Files.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/StopSignals.h"
#include "System/WorkingFolder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <unistd.h>

namespace tul::host {

namespace {

// The file that the path names, located without being opened for reading
// (which would wait for a FIFO's writer, or break a lease): its descriptor
// (O_PATH, close-on-exec) and `status`, or -1 with errno set.
int locate(const std::string& path, struct stat& status)
{
    const int located = openat(workingFolder(), path.c_str(), O_PATH | O_CLOEXEC);
    if (located >= 0 && fstat(located, &status) != 0) {
        const int error = errno;
        close(located);
        errno = error;
        return -1;
    }
    return located;
}

// open (from the working folder), again where a signal other than a stop
// interrupted it.
int openUnlessStopped(const char* path, int flags)
{
    int descriptor = -1;
    do
        descriptor = openat(workingFolder(), path, flags);
    while (descriptor < 0 && errno == EINTR && !stopSignal());
    return descriptor;
}

// The located file itself opened with the flags, through /proc, whatever
// its path has come to name meanwhile; without /proc (a chroot, a sandbox),
// where that fails with ENOENT, the file that its path names now. -1 with
// errno set. Safe in a signal handler: the path is made in place.
int openLocated(int located, const char* path, int flags)
{
    constexpr char Folder[] = "/proc/self/fd/";
    char digits[MostDecimalDigits];
    const char* number = decimalDigits(uint32_t(located), digits);
    const size_t numberBytes = size_t(digits + MostDecimalDigits - number);
    char procPath[sizeof Folder + MostDecimalDigits];
    std::memcpy(procPath, Folder, sizeof Folder - 1);
    std::memcpy(procPath + sizeof Folder - 1, number, numberBytes);
    procPath[sizeof Folder - 1 + numberBytes] = '\0';
    const int descriptor = openUnlessStopped(procPath, flags);
    return descriptor >= 0 || errno != ENOENT ? descriptor : openUnlessStopped(path, flags);
}

// A FIFO that the command line or a script named, and whether the run has
// opened it or let it go. The FIFOs are noted on the main thread in a list
// that a signal handler walks (releaseNamedFifos): it only grows, and a
// node never changes once published but for `taken`, nor is freed.
struct NamedFifo {
    std::string path;
    FileIdentity identity;
    std::atomic<bool> taken;
    std::atomic<NamedFifo*> next {nullptr};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<NamedFifo*>::is_always_lock_free,
              "read from a signal handler");
std::atomic<NamedFifo*> firstNamedFifo {nullptr};
NamedFifo* lastNamedFifo = nullptr;
// The FIFOs that the run has opened (on the threads of a render's jobs
// too), named or not yet.
std::mutex openedFifosMutex;
std::set<FileIdentity> openedFifos;

// Notes the FIFO as opened in the run: it is never let go.
void noteOpenedFifo(const struct stat& status)
{
    const std::lock_guard<std::mutex> hold(openedFifosMutex);
    const FileIdentity identity = identityOf(status);
    openedFifos.insert(identity);
    for (NamedFifo* named = firstNamedFifo.load(); named; named = named->next.load())
        if (named->identity == identity)
            named->taken.store(true);
}

} // namespace

LocatedInput::LocatedInput(const std::string& path, const std::string& name) : path_(reachedPath(path)), name_(name)
{
    located_ = locate(path_, status_);
    if (located_ < 0)
        throw readError(name, systemReason());
    if (S_ISDIR(status_.st_mode)) {
        close(located_);
        throw readError(name, "it is a folder");
    }
}

LocatedInput::~LocatedInput() { close(located_); }

int LocatedInput::open() const
{
    // The file located is opened with the flags of its kind: a FIFO put in
    // the path's place meanwhile is never opened blocking. Without /proc,
    // the path is opened again.
    const bool fifo = S_ISFIFO(status_.st_mode);
    const int flags = O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0);
    const int descriptor = openLocated(located_, path_.c_str(), flags);
    if (descriptor < 0) {
        const SystemReason reason = systemReason();
        throwIfStopped();
        throw readError(name_, reason);
    }
    if (fifo)
        noteOpenedFifo(status_);
    return descriptor;
}

int openInputFile(const std::string& path, const std::string& name) { return LocatedInput(path, name).open(); }

void noteNamedFifos(const std::vector<std::string>& paths)
{
    // A stop that ends the host at once lets them go too.
    atImmediateStop(releaseNamedFifos);
    for (const std::string& path : paths) {
        struct stat status {};
        if (fstatat(workingFolder(), path.c_str(), &status, 0) != 0 || !S_ISFIFO(status.st_mode))
            continue;
        const std::lock_guard<std::mutex> hold(openedFifosMutex);
        const FileIdentity identity = identityOf(status);
        bool noted = false;
        for (NamedFifo* named = firstNamedFifo.load(); named && !noted; named = named->next.load())
            noted = named->identity == identity;
        if (noted)
            continue;
        auto* named = new NamedFifo {path, identity, openedFifos.contains(identity)};
        (lastNamedFifo ? lastNamedFifo->next : firstNamedFifo).store(named);
        lastNamedFifo = named;
    }
}

void releaseNamedFifos()
{
    for (NamedFifo* named = firstNamedFifo.load(); named; named = named->next.load()) {
        if (named->taken.exchange(true))
            continue;
        struct stat status {};
        const int located = openat(workingFolder(), named->path.c_str(), O_PATH | O_CLOEXEC);
        if (located < 0)
            continue;
        // Only the FIFO named, and once: a path that has come to name another
        // file is left unopened (a device's open may act, a lease's open
        // waits); without /proc, the path is opened once it shows the FIFO.
        // An open for writing fails (ENXIO) where no reader waits.
        if (fstat(located, &status) == 0 && S_ISFIFO(status.st_mode) && identityOf(status) == named->identity) {
            for (const int end : {O_RDONLY, O_WRONLY}) {
                const int opened = openLocated(located, named->path.c_str(), end | O_NONBLOCK | O_CLOEXEC);
                if (opened >= 0)
                    close(opened);
            }
        }
        close(located);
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
    std::string text;
    readInputText(path, name, text);
    return text;
}

void readInputText(const std::string& path, const std::string& name, std::string& text)
{
    // Standard input's own descriptor stays open: the text is read from a
    // copy of it.
    const int descriptor = path == "-" ? standardInputCopy(name) : openInputFile(path, name);
    if (descriptor < 0)
        throw readError(name, systemReason());
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(descriptor);
        throw readError(name, "it is a folder");
    }
    char block[64 * 1024];
    ssize_t got = 0;
    try {
        while ((got = readWhenReady(descriptor, block, sizeof block)) > 0)
            text.append(block, size_t(got));
    } catch (const HostError&) {
        close(descriptor);
        throw;
    }
    const SystemReason reason = got < 0 ? systemReason() : SystemReason {};
    close(descriptor);
    if (got < 0)
        throw readError(name, reason);
}

} // namespace tul::host
