#include "BufferedFile.h"

#include "HostError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The test hook's log, opened on first use; -1 when not asked for.
int callLog()
{
    static const int descriptor = [] {
        const char* path = std::getenv("QUELLAN_HOST_IO_LOG");
        return path && *path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return descriptor;
}

// One line per call, in one append, so that the jobs' lines do not mix.
void logCall(const char* kind, size_t bytes)
{
    if (callLog() < 0)
        return;
    const std::string line = std::string(kind) + " " + std::to_string(bytes) + "\n";
    if (::write(callLog(), line.data(), line.size()) < 0) {
        // A test's log: losing a line makes its check fail, which says enough.
    }
}

} // namespace

BufferedFile::BufferedFile(int descriptor, bool writeBehind)
    : descriptor_(descriptor), writeBehind_(writeBehind), buffer_(BlockBytes)
{
}

void BufferedFile::fail()
{
    if (failure_.empty())
        failure_ = systemReason();
}

bool BufferedFile::flush()
{
    if (!failure_.empty())
        return false;
    for (size_t done = 0; dirty_ && done < bufferBytes_;) {
        const size_t bytes = std::min(bufferBytes_ - done, WriteCallBytes);
        logCall("write", bytes);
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

// Reads the block that starts at the position; false at the end of the
// file or on failure.
bool BufferedFile::fill()
{
    bufferOffset_ = position_;
    bufferBytes_ = 0;
    for (;;) {
        logCall("read", buffer_.size());
        const ssize_t got = pread(descriptor_, buffer_.data(), buffer_.size(), position_);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail();
        bufferBytes_ = got > 0 ? static_cast<size_t>(got) : 0;
        return got > 0;
    }
}

int64_t BufferedFile::read(void* to, int64_t bytes)
{
    if (!failure_.empty() || (dirty_ && !flush()))
        return 0;
    int64_t done = 0;
    while (done < bytes) {
        if (position_ < bufferOffset_ || position_ >= bufferEnd()) {
            if (!fill())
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
    if (!failure_.empty())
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
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
        fail();
        return -1;
    }
    return std::max<int64_t>(status.st_size, dirty_ ? bufferEnd() : 0);
}

} // namespace tul::host
