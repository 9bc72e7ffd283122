#include "TemporaryOutput.h"

#include "HostError.h"
#include "StopSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

// The most copied to standard output in one call.
constexpr size_t CopyBlockBytes = 1 << 20;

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

// Moves the file's bytes from `offset` to standard output, as many as there
// is room for now and at most CopyBlockBytes (through `block` but into a
// pipe): the bytes moved, 0 at the file's end, or -1 with errno set (EAGAIN
// when there is no room).
ssize_t moveToStandardOutput(int file, off_t offset, OutputKind kind, std::vector<char>& block)
{
    if (kind == OutputKind::Pipe)
        return splice(file, &offset, STDOUT_FILENO, nullptr, CopyBlockBytes, SPLICE_F_NONBLOCK);
    const ssize_t got = pread(file, block.data(), block.size(), offset);
    if (got <= 0)
        return got;
    const size_t bytes = static_cast<size_t>(got);
    return kind == OutputKind::Socket ? send(STDOUT_FILENO, block.data(), bytes, MSG_DONTWAIT)
                                      : write(STDOUT_FILENO, block.data(), bytes);
}

} // namespace

int openUnnamedTemporaryFile()
{
    const char* folder = std::getenv("TMPDIR");
    return open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

std::string temporaryCopyFailure()
{
    const bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    return std::string(full ? "no room for its copy in TMPDIR (" : "its copy in TMPDIR failed (") + systemReason() +
           ")";
}

TemporaryOutput::TemporaryOutput(const OutputTarget& target) : target_(target)
{
    if (target.isStandardOutput()) {
        descriptor_ = openUnnamedTemporaryFile();
        if (descriptor_ < 0)
            throw HostError("cannot make a temporary file for standard output: " + systemReason());
        return;
    }
    std::string pattern = target.target() + ".partial-XXXXXX";
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0)
        throw writeError(target.path(), systemReason());
    temporaryPath_.hold(pattern);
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

void TemporaryOutput::commit()
{
    throwIfStopped();
    if (target_.isStandardOutput()) {
        copyToStandardOutput();
    } else {
        // mkstemp makes the file readable by its owner only: it gets the mode
        // of the file it replaces, or the usual one.
        struct stat replaced {};
        if (stat(target_.target().c_str(), &replaced) == 0) {
            fchmod(descriptor_, replaced.st_mode & 07777);
            if (fchown(descriptor_, replaced.st_uid, replaced.st_gid) != 0) {
                // Only root may give a file away; the writer keeps it.
            }
        } else {
            fchmod(descriptor_, 0666 & ~fileCreationMask());
        }
        // The data and the length reach the disk before the rename, so that
        // after a crash the target is the old file or the whole new one. The
        // mode and owner need no sync of their own: the file system's journal
        // commits them no later than the rename that follows them.
        if (fdatasync(descriptor_) != 0 || close(descriptor_) != 0) {
            descriptor_ = -1;
            throw writeError(target_.path(), systemReason());
        }
        descriptor_ = -1;
        // The sync may have waited long: a stop that came meanwhile still
        // keeps the old file.
        throwIfStopped();
        if (std::rename(path().c_str(), target_.target().c_str()) != 0)
            throw writeError(target_.path(), systemReason());
        temporaryPath_.release();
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
    const OutputKind kind = standardOutputKind();
    std::vector<char> block(kind == OutputKind::Pipe ? 0 : CopyBlockBytes);
    for (off_t offset = 0;;) {
        throwIfStopped();
        const ssize_t moved = moveToStandardOutput(descriptor_, offset, kind, block);
        if (moved == 0)
            break;
        if (moved > 0)
            offset += moved;
        else if (errno == EAGAIN)
            waitUntilReady(STDOUT_FILENO, POLLOUT);
        else if (errno != EINTR) {
            // A reader that went away is a SIGPIPE: its status, not a failure.
            throwIfStopped();
            throw writeError("standard output", systemReason());
        }
    }
    discard();
}

} // namespace tul::host
