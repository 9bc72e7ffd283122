#include "TemporaryOutput.h"

#include "HostError.h"
#include "StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

// The most copied to standard output in one call.
constexpr size_t CopyBlockBytes = 1 << 20;
// The names tried for the link of a complete unnamed file beside its
// target before the link gives up: each is one of 62^6, so that a second
// try is rare and a hundredth means something other than chance.
constexpr int MaxLinkNameTries = 100;
// What a free name's closing XXXXXX is replaced with, as mkstemp does.
constexpr char NameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t NameLetterCount = sizeof NameLetters - 1;
constexpr size_t DrawnLetters = 6;

std::mutex committedMutex; // the jobs of a render commit on threads of their own
std::vector<std::string> committedNames;

// umask can only be read by setting it; this is done once, before any
// file of ours is finished.
mode_t fileCreationMask()
{
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

// How the copy reaches standard output in calls that never wait for room,
// so that a reader that stops reading holds the host only in
// waitUntilReady, which a stop ends: a pipe by splice without waiting,
// which moves the file's pages and leaves the flags of standard output's
// description, shared with other processes, as they are; a socket by sends
// that do not wait; anything else (a file, a device) by plain writes.
enum class OutputKind { Pipe, Socket, Other };

OutputKind standardOutputKind()
{
    struct stat output {};
    if (fstat(STDOUT_FILENO, &output) != 0)
        return OutputKind::Other; // the write says why
    if (S_ISFIFO(output.st_mode))
        return OutputKind::Pipe;
    return S_ISSOCK(output.st_mode) ? OutputKind::Socket : OutputKind::Other;
}

// The copy of a file to standard output, a block at a time. Where splice is
// refused (a file system without it, EINVAL; a system without it, ENOSYS),
// a pipe gets the file through reads and writes of at most PIPE_BUF bytes,
// each once the pipe has room for it: a write of that size then never
// waits, unless another writer of the pipe took the room first. What a
// socket or pipe did not take of a block is kept for the next call: the
// file is read once.
class StandardOutputCopy {
public:
    explicit StandardOutputCopy(int file)
        : file_(file), kind_(standardOutputKind()), block_(kind_ == OutputKind::Pipe ? 0 : CopyBlockBytes)
    {
    }

    // Moves the next bytes to standard output, as many as there is room for
    // now and at most a block: the bytes moved, 0 once all are out, or -1
    // with errno set (EAGAIN when there is no room).
    ssize_t moveSome()
    {
        if (kind_ == OutputKind::Pipe && !spliceRefused_) {
            const ssize_t moved =
                splice(file_, &fileOffset_, STDOUT_FILENO, nullptr, CopyBlockBytes, SPLICE_F_NONBLOCK);
            if (moved >= 0 || (errno != EINVAL && errno != ENOSYS))
                return moved;
            spliceRefused_ = true;
            block_.resize(CopyBlockBytes);
        }
        if (blockStart_ == blockEnd_) {
            const ssize_t got = pread(file_, block_.data(), block_.size(), fileOffset_);
            if (got <= 0)
                return got;
            logFileCall("copy", static_cast<size_t>(got));
            fileOffset_ += got;
            blockStart_ = 0;
            blockEnd_ = static_cast<size_t>(got);
        }
        const ssize_t moved = writeFromBlock(block_.data() + blockStart_, blockEnd_ - blockStart_);
        if (moved == 0)
            errno = EIO;
        if (moved <= 0)
            return -1;
        blockStart_ += static_cast<size_t>(moved);
        return moved;
    }

private:
    ssize_t writeFromBlock(const char* from, size_t bytes) const
    {
        if (kind_ == OutputKind::Socket)
            return send(STDOUT_FILENO, from, bytes, MSG_DONTWAIT);
        if (kind_ == OutputKind::Other)
            return write(STDOUT_FILENO, from, bytes);
        pollfd room {STDOUT_FILENO, POLLOUT, 0};
        if (const int ready = poll(&room, 1, 0); ready <= 0) {
            if (ready == 0)
                errno = EAGAIN;
            return -1;
        }
        return write(STDOUT_FILENO, from, std::min<size_t>(bytes, PIPE_BUF));
    }

    int file_;
    OutputKind kind_;
    bool spliceRefused_ = false;
    off_t fileOffset_ = 0; // the next byte of the file to move
    std::vector<char> block_;
    size_t blockStart_ = 0; // the bytes of the block read and not yet out
    size_t blockEnd_ = 0;
};

// The errors of an open with O_TMPFILE that mean no unnamed file can be
// made there (a file system or kernel without them): the output is then a
// named file.
bool refusesUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The name through which an open descriptor's file is opened or linked.
std::string procPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Links `file` (a /proc/self/fd path) under the pattern with its closing
// XXXXXX replaced by letters drawn at random, trying another draw while the
// name is taken; -1 with errno set. Calls that are safe with every signal
// blocked and a handler waiting (TemporaryPath::make): no allocation.
int linkUnderFreeName(const char* file, char* pattern)
{
    char* drawn = pattern + std::strlen(pattern) - DrawnLetters;
    for (int attempt = 0; attempt < MaxLinkNameTries; ++attempt) {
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
        if (linkat(AT_FDCWD, file, AT_FDCWD, pattern, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1; // errno EEXIST
}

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

int openUnnamedTemporaryFile()
{
    return open(temporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

int openUnnamedFileIn(const std::string& folder)
{
    const int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    // It is put in place by a link of its /proc name: where that does not
    // lead to it (no /proc, in a chroot or a bare container), it never could
    // be, and a named file is made instead.
    struct stat opened {};
    struct stat linked {};
    if (fstat(file, &opened) != 0 || stat(procPathOf(file).c_str(), &linked) != 0 ||
        identityOf(opened) != identityOf(linked)) {
        close(file);
        errno = EOPNOTSUPP;
        return -1;
    }
    return file;
}

std::string temporaryCopyFailure(int error)
{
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

TemporaryOutput::TemporaryOutput(const OutputTarget& target) : target_(target)
{
    if (target.isStandardOutput()) {
        descriptor_ = openUnnamedTemporaryFile();
        if (descriptor_ < 0)
            throw HostError("cannot make a temporary file for standard output: " + systemReason());
        return;
    }
    descriptor_ = openUnnamedFileIn(target.folder());
    unnamed_ = descriptor_ >= 0;
    if (unnamed_) {
        writerPath_ = procPathOf(descriptor_);
        return;
    }
    // A missing folder, or one the user may not write, fails here as it
    // would for a named file.
    if (!refusesUnnamedFiles(errno))
        throw writeError(target.path(), systemReason());
    descriptor_ = temporaryPath_.make(target.target() + ".partial-XXXXXX",
                                      [](char* pattern) { return mkostemp(pattern, O_CLOEXEC); });
    if (descriptor_ < 0)
        throw writeError(target.path(), systemReason());
    writerPath_ = temporaryPath_.path();
}

HostError TemporaryOutput::writeFailure(int error) const
{
    if (target_.isStandardOutput())
        return writeError(StandardOutputName, temporaryCopyFailure(error));
    return writeError(target_.path(), std::strerror(error));
}

TemporaryOutput::~TemporaryOutput()
{
    if (!committed_)
        discard();
}

void TemporaryOutput::discard()
{
    temporaryPath_.remove();
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

bool TemporaryOutput::giveFinalMode()
{
    // The output is made readable by its owner only: it gets the mode of the
    // file it replaces, or the usual one.
    struct stat replaced {};
    if (stat(target_.target().c_str(), &replaced) != 0) {
        fchmod(descriptor_, 0666 & ~fileCreationMask());
        return false;
    }
    fchmod(descriptor_, replaced.st_mode & 07777);
    if (fchown(descriptor_, replaced.st_uid, replaced.st_gid) != 0) {
        // Only root may give a file away; the writer keeps it.
    }
    return true;
}

void TemporaryOutput::linkBesideTarget()
{
    const std::string file = writerPath_;
    if (temporaryPath_.make(target_.target() + ".partial-XXXXXX",
                            [&file](char* pattern) { return linkUnderFreeName(file.c_str(), pattern); }) < 0)
        throw writeError(target_.path(), systemReason());
}

void TemporaryOutput::putInPlace(bool replacing)
{
    if (unnamed_) {
        // A new target is the unnamed file linked under its name, in one
        // step; one that exists, or has come to exist meanwhile, is replaced
        // by a rename, as a named file is.
        if (!replacing &&
            linkat(AT_FDCWD, writerPath_.c_str(), AT_FDCWD, target_.target().c_str(), AT_SYMLINK_FOLLOW) == 0) {
            // A local file system's (the only ones with unnamed files): its
            // close reports nothing that the sync did not.
            close(descriptor_);
            descriptor_ = -1;
            return;
        }
        if (!replacing && errno != EEXIST)
            throw writeError(target_.path(), systemReason());
        linkBesideTarget();
    }
    // A file system that writes back on close (a network one) reports its
    // failures there.
    const int closed = close(descriptor_);
    descriptor_ = -1;
    if (closed != 0)
        throw writeError(target_.path(), systemReason());
    if (std::rename(temporaryPath_.path().c_str(), target_.target().c_str()) != 0)
        throw writeError(target_.path(), systemReason());
    temporaryPath_.release();
}

void TemporaryOutput::commit()
{
    throwIfStopped();
    if (target_.isStandardOutput()) {
        copyToStandardOutput();
    } else {
        const bool replacing = giveFinalMode();
        // The data and the length reach the disk before the file is put in
        // place, so that after a crash the target is the old file or the
        // whole new one. The mode and owner need no sync of their own: the
        // file system's journal commits them no later than the link or
        // rename that follows them.
        if (fdatasync(descriptor_) != 0)
            throw writeError(target_.path(), systemReason());
        // The sync may have waited long: a stop that came meanwhile still
        // keeps the old file.
        throwIfStopped();
        putInPlace(replacing);
    }
    committed_ = true;
    const std::lock_guard<std::mutex> hold(committedMutex);
    committedNames.push_back(target_.path());
}

std::vector<std::string> committedOutputs()
{
    const std::lock_guard<std::mutex> hold(committedMutex);
    return committedNames;
}

void TemporaryOutput::copyToStandardOutput()
{
    StandardOutputCopy copy(descriptor_);
    for (;;) {
        throwIfStopped();
        const ssize_t moved = copy.moveSome();
        if (moved == 0)
            break;
        if (moved > 0)
            continue;
        if (errno == EAGAIN) {
            waitUntilReady(STDOUT_FILENO, POLLOUT);
        } else if (errno != EINTR) {
            // A reader that went away is a SIGPIPE: its status, not a failure.
            throwIfStopped();
            throw writeError(StandardOutputName, systemReason());
        }
    }
    discard();
}

} // namespace tul::host
