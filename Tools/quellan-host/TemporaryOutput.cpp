#include "TemporaryOutput.h"

#include "HostError.h"
#include "StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

// The piece copied to standard output at a time.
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

} // namespace

int openUnnamedTemporaryFile()
{
    const char* folder = std::getenv("TMPDIR");
    return open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
    if (lseek(descriptor_, 0, SEEK_SET) != 0)
        throw HostError("cannot read back the temporary file for standard output: " + systemReason());
    // A pipe or a socket waits for its reader, who may stop reading: a write
    // there is made once there is room, and of no more than the room that
    // POLLOUT promises (PIPE_BUF), so that it never waits past a stop.
    struct stat output {};
    const bool waitsForReader =
        fstat(STDOUT_FILENO, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
    const size_t writeBytes = waitsForReader ? PIPE_BUF : CopyBlockBytes;
    std::vector<char> block(CopyBlockBytes);
    for (;;) {
        const ssize_t got = read(descriptor_, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw HostError("cannot read back the temporary file for standard output: " + systemReason());
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            waitUntilReady(STDOUT_FILENO, POLLOUT);
            const size_t piece = std::min(writeBytes, static_cast<size_t>(got - done));
            const ssize_t wrote = write(STDOUT_FILENO, block.data() + done, piece);
            if (wrote < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (wrote < 0) {
                // A reader that went away is a SIGPIPE: its status, not a failure.
                throwIfStopped();
                throw writeError("standard output", systemReason());
            }
            done += wrote;
        }
    }
    discard();
}

} // namespace tul::host
