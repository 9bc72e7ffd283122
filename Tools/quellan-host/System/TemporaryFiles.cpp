#include "System/TemporaryFiles.h"

#include "System/TemporaryPath.h"
#include "System/Wording.h"
#include "System/WorkingFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The names tried before a making gives up: each is one of 62^6, so that a
// second try is rare and a hundredth means something other than chance.
constexpr int MaxNameTries = 100;
// What a free name's closing XXXXXX is replaced with, as mkstemp does.
constexpr char NameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t NameLetterCount = sizeof NameLetters - 1;
constexpr size_t DrawnLetters = 6;

// The test hook's log, opened on first use; -1 when not asked for.
int callLog()
{
    static const int descriptor = [] {
        const char* path = std::getenv("QUELLAN_HOST_IO_LOG");
        return path && *path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return descriptor;
}

} // namespace

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string temporaryFolderText()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string("TMPDIR (") + shownName(folder) + ")" : temporaryFolder();
}

int makeUnderFreeName(char* pattern, const std::function<int(const char* name)>& make)
{
    char* drawn = pattern + std::strlen(pattern) - DrawnLetters;
    for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
            // No entropy yet (early in the boot): the clock's nanoseconds.
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            bits = (uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec) + uint64_t(attempt)) *
                   0x9E3779B97F4A7C15u;
        }
        for (size_t letter = 0; letter < DrawnLetters; ++letter, bits /= NameLetterCount)
            drawn[letter] = NameLetters[bits % NameLetterCount];
        const int made = make(pattern);
        if (made >= 0 || errno != EEXIST)
            return made;
    }
    return -1; // errno EEXIST
}

int makeFileUnderFreeName(char* pattern)
{
    return makeUnderFreeName(pattern, [](const char* name) {
        return openat(workingFolder(), name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
}

bool refusesUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int openUnnamedTemporaryFile()
{
    const std::string folder = temporaryFolder();
    const int file = openat(workingFolder(), folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0 || !refusesUnnamedFiles(errno))
        return file;
    // As tmpfile(3) does where the file system has no files of no name (an
    // overlayfs before Linux 6.6, NFS, FUSE): a file under a held name,
    // removed at once, so that even a SIGKILL leaves at most a name made in
    // that moment. A stop's handler removes the name meanwhile.
    TemporaryPath named;
    const int made = named.make(folder + "/quellan-host-XXXXXX", makeFileUnderFreeName);
    named.remove();
    return made;
}

std::optional<uint64_t> fileSizeLimitPassed(int error)
{
    struct rlimit limit {};
    if (error != EFBIG || getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return uint64_t(limit.rlim_cur);
}

std::string limitSizeText(uint64_t bytes, uint64_t limit)
{
    if (limit % LimitBlockBytes != 0)
        return countText(bytes, "byte");
    return std::to_string(bytes / LimitBlockBytes + (bytes % LimitBlockBytes != 0)) + " KiB";
}

std::optional<std::string> fileSizeLimitText(int error)
{
    const std::optional<uint64_t> limit = fileSizeLimitPassed(error);
    if (!limit)
        return std::nullopt;
    return "the file-size limit of " + limitSizeText(*limit, *limit) + " (ulimit -f)";
}

std::string temporaryCopyFailure(int error)
{
    // A limit of the user's, not of TMPDIR's room: cleaning TMPDIR would
    // not help.
    if (const std::optional<std::string> limit = fileSizeLimitText(error))
        return "its copy in TMPDIR passes " + *limit;
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    return std::string(full ? "no room for its copy in TMPDIR (" : "its copy in TMPDIR failed (") +
           std::strerror(error) + ")";
}

// One line per call, in one append, so that the jobs' lines do not mix.
void logFileCall(const char* kind, size_t bytes)
{
    if (callLog() < 0)
        return;
    const std::string line = std::string(kind) + " " + std::to_string(bytes) + "\n";
    if (::write(callLog(), line.data(), line.size()) < 0) {
        // A test's log: losing a line makes its check fail, which says enough.
    }
}

} // namespace tul::host
