// An output to standard output is written into an unnamed temporary file in
// $TMPDIR (WAV headers are rewritten at the end, which a pipe does not
// allow) and copied out when complete; only a stop during that copy cuts
// the stream there. The copy is TemporaryOutput's commit of such an output
// (TemporaryOutput.h).

#include "Writing/TemporaryOutput.h"

#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/StopSignals.h"
#include "System/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

// The most copied to standard output in one call.
constexpr size_t CopyBlockBytes = 1 << 20;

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
    if (fstat(standardOutputDescriptor(), &output) != 0)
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
                splice(file_, &fileOffset_, standardOutputDescriptor(), nullptr, CopyBlockBytes, SPLICE_F_NONBLOCK);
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
            return send(standardOutputDescriptor(), from, bytes, MSG_DONTWAIT);
        if (kind_ == OutputKind::Other)
            return write(standardOutputDescriptor(), from, bytes);
        pollfd room {standardOutputDescriptor(), POLLOUT, 0};
        if (const int ready = poll(&room, 1, 0); ready <= 0) {
            if (ready == 0)
                errno = EAGAIN;
            return -1;
        }
        return write(standardOutputDescriptor(), from, std::min<size_t>(bytes, PIPE_BUF));
    }

    int file_;
    OutputKind kind_;
    bool spliceRefused_ = false;
    off_t fileOffset_ = 0; // the next byte of the file to move
    std::vector<char> block_;
    size_t blockStart_ = 0; // the bytes of the block read and not yet out
    size_t blockEnd_ = 0;
};

} // namespace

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
            waitUntilReady(standardOutputDescriptor(), POLLOUT);
        } else if (errno != EINTR) {
            // A reader that went away is a SIGPIPE: its status, not a failure.
            throwIfStopped();
            throw writeError(StandardOutputName, systemReason());
        }
    }
    discard();
}

} // namespace tul::host
