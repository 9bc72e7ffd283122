#include "Reading/StreamCopy.h"

#include "Reading/BufferedFile.h"
#include "Reading/InputFile.h"
#include "System/HostError.h"
#include "System/TemporaryFiles.h"

#include <cerrno>
#include <unistd.h>

namespace tul::host {

int64_t streamHeaderEnd(int64_t offset)
{
    return offset > INT64_MAX - StreamHeaderBytes ? INT64_MAX : offset + StreamHeaderBytes;
}

StreamHeaderTooLong::StreamHeaderTooLong(const std::string& name, Where where)
    : HostError(readError(name, "its header runs past " + std::to_string(StreamHeaderBytes >> 20) + " MiB " +
                                    (where == BeforeSamples ? "before its samples"
                                                            : "after its samples before its COMM chunk") +
                                    ", more than the host keeps of a stream's"))
{
}

StreamCopy::StreamCopy(int stream, const std::string& name) : stream_(stream)
{
    copy_ = openUnnamedTemporaryFile();
    if (copy_ < 0) {
        const SystemReason reason = systemReason();
        close(stream_);
        throw readError(name, "no temporary file for it (" + reason.text + ")", reason.shortage);
    }
}

StreamCopy::~StreamCopy()
{
    closeStream();
    close(copy_);
}

bool StreamCopy::ensure(int64_t offset)
{
    if (copied_ >= offset)
        return true;
    const std::lock_guard<std::mutex> hold(mutex_);
    copyTo(offset);
    return copied_ >= offset;
}

bool StreamCopy::finish()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    copyTo(INT64_MAX);
    return failure_.empty();
}

void StreamCopy::release()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    closeStream();
}

void StreamCopy::closeStream()
{
    if (stream_ >= 0)
        close(stream_);
    stream_ = -1;
}

std::string StreamCopy::failure() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return failure_;
}

// A block at a time, as the stream gives it: the copy passes `offset` by
// less than a block.
void StreamCopy::copyTo(int64_t offset)
{
    if (block_.empty())
        block_.resize(BufferedFile::BlockBytes);
    while (copied_ < offset && stream_ >= 0 && failure_.empty()) {
        // Each read waits for the writer where a stop ends the wait, which
        // becomes the copy's failure: the reading under libsndfile's calls
        // must not throw. Standard input, shared with other processes, keeps
        // its blocking reads.
        ssize_t got = 0;
        try {
            got = readWhenReady(stream_, block_.data(), block_.size());
        } catch (const HostError& stop) {
            failure_ = stop.what();
            return;
        }
        if (got < 0) {
            failure_ = systemReason();
        } else if (got == 0) {
            closeStream();
        } else if (!append(block_.data(), size_t(got))) {
            failure_ = temporaryCopyFailure();
        }
    }
}

// Writes the bytes at the copy's end; a short write (a file system or a
// file-size limit reached in the middle) goes on from where it stopped,
// and the call that fails leaves errno for temporaryCopyFailure.
bool StreamCopy::append(const char* bytes, size_t count)
{
    for (size_t done = 0; done < count;) {
        const ssize_t wrote = pwrite(copy_, bytes + done, count - done, copied_);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(wrote);
        copied_ += wrote;
    }
    return true;
}

} // namespace tul::host
