#include "Reading/BufferedFile.h"

#include "Reading/StreamCopy.h"
#include "System/HostError.h"
#include "System/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

BufferedFile::BufferedFile(int descriptor, bool writeBehind)
    : descriptor_(descriptor), writeBehind_(writeBehind), buffer_(BlockBytes)
{
}

BufferedFile::BufferedFile(StreamCopy& stream) : BufferedFile(stream.descriptor())
{
    stream_ = &stream;
}

void BufferedFile::fail()
{
    if (failure_.empty())
        failureNumber_ = errno;
    fail(systemReason());
}

void BufferedFile::fail(const std::string& reason)
{
    if (failure_.empty())
        failure_ = reason;
}

// Whether a stream's copy holds the bytes before `offset`, having copied
// them; a copy that failed, or bytes past the bound, are the file's failure.
bool BufferedFile::copied(int64_t offset)
{
    if (offset > bound_) {
        passedBound_ = true;
        return false;
    }
    if (stream_->ensure(offset))
        return true;
    const std::string failure = stream_->failure();
    if (!failure.empty())
        fail(failure);
    return false;
}

bool BufferedFile::flush()
{
    if (failed())
        return false;
    for (size_t done = 0; dirty_ && done < bufferBytes_;) {
        const size_t bytes = std::min(bufferBytes_ - done, WriteCallBytes);
        logFileCall("write", bytes);
        const ssize_t wrote =
            pwrite(descriptor_, buffer_.data() + done, bytes, bufferOffset_ + static_cast<int64_t>(done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            fail();
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    // Only a start: the writes are not waited for. A file system that cannot
    // do it refuses, and the final sync writes everything as before.
    if (writeBehind_ && dirty_)
        static_cast<void>(sync_file_range(descriptor_, bufferOffset_, static_cast<off_t>(bufferBytes_),
                                          SYNC_FILE_RANGE_WRITE));
    dirty_ = false;
    bufferBytes_ = 0;
    return true;
}

bool BufferedFile::cut(int64_t length)
{
    if (!flush())
        return false;
    while (ftruncate(descriptor_, length) != 0) {
        if (errno != EINTR) {
            fail();
            return false;
        }
    }
    return true;
}

// Reads the block that starts at the position, of which a stream's copy
// holds at least the `wanted` bytes when the stream has them; or, where the
// position lies in the block before the one held, that block, which ends
// where the one held starts: a reader that goes from the end of a file to
// its start (a FLAC's frames written back to front) reads each block once
// too. False at the end of the file or on failure.
bool BufferedFile::fill(int64_t wanted)
{
    const auto blockBytes = int64_t(buffer_.size());
    const int64_t heldFrom = bufferOffset_;
    const bool back = bufferBytes_ > 0 && position_ < heldFrom && heldFrom - position_ <= blockBytes;
    bufferOffset_ = back ? std::max<int64_t>(heldFrom - blockBytes, 0) : position_;
    bufferBytes_ = 0;
    if (stream_ && !copied(position_ + std::min(wanted, INT64_MAX - position_)) && failed())
        return false;
    // The system refuses a read whose end passes the largest offset
    // (EINVAL): a position that a stated size puts there reads as the end.
    const size_t size = static_cast<size_t>(back ? heldFrom - bufferOffset_
                                                 : std::min<int64_t>(blockBytes, INT64_MAX - bufferOffset_));
    for (;;) {
        logFileCall("read", size);
        const ssize_t got = stream_ ? stream_->read(bufferOffset_, buffer_.data(), int64_t(size))
                                    : pread(descriptor_, buffer_.data(), size, bufferOffset_);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail();
        bufferBytes_ = got > 0 ? static_cast<size_t>(got) : 0;
        return got > position_ - bufferOffset_;
    }
}

int64_t BufferedFile::read(void* to, int64_t bytes)
{
    if (failed() || (dirty_ && !flush()))
        return 0;
    if (end_ >= 0)
        bytes = std::clamp<int64_t>(end_ - position_, 0, bytes);
    int64_t done = 0;
    while (done < bytes) {
        if (position_ < bufferOffset_ || position_ >= bufferEnd()) {
            if (!fill(std::min<int64_t>(bytes - done, int64_t(buffer_.size()))))
                break;
        }
        const size_t from = static_cast<size_t>(position_ - bufferOffset_);
        const size_t count = std::min<size_t>(bufferBytes_ - from, static_cast<size_t>(bytes - done));
        std::memcpy(static_cast<char*>(to) + done, buffer_.data() + from, count);
        done += static_cast<int64_t>(count);
        position_ += static_cast<int64_t>(count);
    }
    return done;
}

int64_t BufferedFile::write(const void* from, int64_t bytes)
{
    // Read data is dropped; pending writes are extended or overwritten where
    // the position lies within them or at their end, else written out first.
    if (failed())
        return 0;
    if (!dirty_)
        bufferBytes_ = 0;
    else if ((position_ < bufferOffset_ || position_ > bufferEnd()) && !flush())
        return 0;
    if (bufferBytes_ == 0)
        bufferOffset_ = position_;
    int64_t done = 0;
    while (done < bytes) {
        const size_t at = static_cast<size_t>(position_ - bufferOffset_);
        const size_t count = std::min<size_t>(buffer_.size() - at, static_cast<size_t>(bytes - done));
        std::memcpy(buffer_.data() + at, static_cast<const char*>(from) + done, count);
        done += static_cast<int64_t>(count);
        position_ += static_cast<int64_t>(count);
        bufferBytes_ = std::max(bufferBytes_, at + count);
        dirty_ = true;
        if (bufferBytes_ == buffer_.size()) {
            if (!flush())
                break;
            bufferOffset_ = position_;
        }
    }
    return done;
}

int64_t BufferedFile::seek(int64_t offset, int whence)
{
    const int64_t moved = seekPosition(position_, offset, whence, [this] { return length(); });
    if (moved >= 0)
        position_ = moved;
    return moved;
}

int64_t BufferedFile::length()
{
    // A stream's copy holds its whole length only at the stream's end: up to
    // an end given, the copy is made that far.
    if (stream_ && end_ >= 0 && copied(end_))
        return end_;
    // A bounded copy's length is known only when the stream ends before the bound.
    if (stream_ && bound_ < INT64_MAX && copied(bound_)) {
        passedBound_ = true;
        return -1;
    }
    if (stream_ && !stream_->finish()) {
        fail(stream_->failure());
        return -1;
    }
    if (stream_)
        return end_ >= 0 ? std::min(stream_->copied(), end_) : stream_->copied();
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
        fail();
        return -1;
    }
    const int64_t bytes = std::max<int64_t>(status.st_size, dirty_ ? bufferEnd() : 0);
    return end_ >= 0 ? std::min(bytes, end_) : bytes;
}

bool BufferedFile::holds(int64_t offset)
{
    if (end_ >= 0 && offset > end_)
        return false;
    return stream_ ? copied(offset) : length() >= offset;
}

} // namespace tul::host
