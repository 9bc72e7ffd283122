#include "System/StandardStreams.h"

#include "System/HostError.h"
#include "System/ProcessEnd.h"
#include "System/WorkingFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

// Whether standard output was closed when the host started: its stand-in
// is open for reading only too.
bool outputClosedAtStart = false;

int inputDescriptor = STDIN_FILENO;
int outputDescriptor = STDOUT_FILENO;
int errorDescriptor = STDERR_FILENO;
std::FILE* outputStream = nullptr;
std::FILE* errorStream = nullptr;

// As many links as the system follows in one path before it gives up.
constexpr int MaxLinkHops = 40;

// A descriptor that reads as empty and cannot be written: /dev/null opened
// for reading, or where it cannot be opened (a chroot without it) the read
// end of a pipe whose write end is closed. open and pipe give the lowest
// free descriptor; a pipe's write end takes the next free one, given back
// at once.
int emptyInput()
{
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0)
        return opened;
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return -1;
    close(ends[1]);
    return ends[0];
}

// A standard descriptor that the host was started without would be the
// first one the host opens, a file or its stop signals' pipe, and reads and
// writes meant for it would go there: each is pointed at an empty input
// first. Standard input reads as empty. Standard output is opened for
// reading only, so that a write to it fails as on the closed descriptor and
// is reported, and a command that writes there is refused at once
// (checkStandardOutputOpen); standard error's lines go nowhere, as they
// would.
void openClosedStandardDescriptors()
{
    // The closed one is the lowest free descriptor, as those below it are
    // open by then; standard error's stand-in is opened for writing.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        outputClosedAtStart = outputClosedAtStart || descriptor == STDOUT_FILENO;
        if (descriptor != STDERR_FILENO || open("/dev/null", O_WRONLY) < 0)
            static_cast<void>(emptyInput());
    }
}

// Moves the standard descriptor to one of the host's own, above the
// standard ones, and points the standard one at `replacement`; the
// standard one where it cannot be moved.
int moved(int standard, int replacement)
{
    const int own = fcntl(standard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (own < 0 || replacement < 0 || dup2(replacement, standard) < 0) {
        if (own >= 0)
            close(own);
        return standard;
    }
    return own;
}

// Whether the folder is one of the process's descriptors' (/proc/PID/fd,
// or a thread's, /proc/PID/task/TID/fd), as realpath gives it.
bool isOwnDescriptorFolder(const std::string& folder)
{
    const std::string own = "/proc/" + std::to_string(getpid()) + "/";
    if (folder.rfind(own, 0) != 0)
        return false;
    const std::string rest = folder.substr(own.size());
    return rest == "fd" || (rest.rfind("task/", 0) == 0 && rest.size() > 8 &&
                            rest.compare(rest.size() - 3, 3, "/fd") == 0);
}

// The standard descriptor, input's or output's, that the path names
// through the process's descriptor folder, each name of its links in
// turn: a link of that folder names the descriptor's file, whatever it
// says. None for any other path.
std::optional<int> standardDescriptorNamed(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        const size_t slash = current.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : current.substr(0, slash == 0 ? 1 : slash);
        const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        char resolved[PATH_MAX];
        if ((name == "0" || name == "1") && realpath(absolutePath(folder).c_str(), resolved) &&
            isOwnDescriptorFolder(resolved))
            return name == "0" ? STDIN_FILENO : STDOUT_FILENO;
        char target[PATH_MAX];
        const ssize_t bytes = readlinkat(workingFolder(), current.c_str(), target, sizeof target - 1);
        if (bytes <= 0)
            return std::nullopt;
        target[bytes] = '\0';
        current = target[0] == '/' ? std::string(target) : folder + "/" + target;
    }
    return std::nullopt;
}

// Takes standard error onto a descriptor of the host's own, descriptor 2
// left as it is; where it cannot, the host writes to descriptor 2.
void takeStandardError()
{
    const int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    std::FILE* stream = own < 0 ? nullptr : fdopen(own, "w");
    if (!stream) {
        if (own >= 0)
            close(own);
        return;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    errorStream = stream;
    errorDescriptor = own;
}

} // namespace

void takeStandardStreams()
{
    openClosedStandardDescriptors();
    takeStandardError();
    const int empty = emptyInput();
    inputDescriptor = moved(STDIN_FILENO, empty);
    if (empty > STDERR_FILENO)
        close(empty);
    outputDescriptor = moved(STDOUT_FILENO, STDERR_FILENO);
    if (outputDescriptor == STDOUT_FILENO || (outputStream = fdopen(outputDescriptor, "w")))
        return;
    // No stream for it: standard output stays where it was.
    dup2(outputDescriptor, STDOUT_FILENO);
    close(outputDescriptor);
    outputDescriptor = STDOUT_FILENO;
}

int aboveStandardDescriptors(int descriptor)
{
    if (descriptor < 0 || descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(descriptor);
    return moved;
}

int standardInputDescriptor() { return inputDescriptor; }

int standardOutputDescriptor() { return outputDescriptor; }

int standardErrorDescriptor() { return errorDescriptor; }

std::FILE* standardOutput() { return outputStream ? outputStream : stdout; }

std::FILE* standardError() { return errorStream ? errorStream : stderr; }

std::string standardOutputProblem()
{
    // Read-only, as a descriptor that only locates its file (O_PATH) is too.
    const int flags = fcntl(outputDescriptor, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY)
        return "";
    return outputClosedAtStart || flags < 0 ? "standard output is closed" : "standard output is open for reading only";
}

int standardInputCopy(const std::string& name)
{
    const int flags = fcntl(inputDescriptor, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY)
        throw readError(name, "it is open for writing only");
    const int copy = dup(inputDescriptor);
    if (copy < 0)
        throw readError(name, systemReason());
    return copy;
}

void printMessage(const std::string& line)
{
    holdWhileEndingElsewhere();
    std::fprintf(standardError(), "quellan-host: %s\n", shownLine(line).c_str());
}

std::string reachedPath(const std::string& path)
{
    if (inputDescriptor == STDIN_FILENO && outputDescriptor == STDOUT_FILENO)
        return path;
    const std::optional<int> standard = standardDescriptorNamed(path);
    if (!standard)
        return path;
    return "/proc/self/fd/" + std::to_string(*standard == STDIN_FILENO ? inputDescriptor : outputDescriptor);
}

bool namesStandardOutput(const std::string& path) { return standardDescriptorNamed(path) == STDOUT_FILENO; }

std::string standardStreamFile(int standard)
{
    const int descriptor = standard == STDIN_FILENO ? inputDescriptor : outputDescriptor;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return "";
    char path[PATH_MAX];
    const ssize_t bytes = readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), path, sizeof path);
    return bytes > 0 && size_t(bytes) < sizeof path && path[0] == '/' ? std::string(path, size_t(bytes)) : "";
}

} // namespace tul::host
