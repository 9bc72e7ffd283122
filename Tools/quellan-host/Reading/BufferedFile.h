// A descriptor read and written through one buffer of BlockBytes, so that
// the system sees few large calls whatever sizes its caller uses: libsndfile
// reads and writes a file in pieces of at most 8 KiB, a render hands it one
// block of frames at a time, and both cost a system call each without it.
// Writes collect in the buffer until it is full or the caller writes
// somewhere it does not cover; reads fill it from the file, after writing
// out what is pending. The calls are pread and pwrite at the buffer's
// offset, so the descriptor's own offset is left as it was. Does not own the
// descriptor; one object per open file, used by one thread at a time.
//
// A reader of a stream's copy (StreamCopy) has the stream copied as its
// reads need the bytes; only its length waits for the stream's end. A
// reader can be given an end, past which the file's bytes are not there,
// and a reader of a stream a bound, past which the copy is not made.
//
// A file that will be synced when finished can have the system start
// writing each block out to the disk as soon as it is written (write-behind):
// the disk then works while the caller goes on, and the final sync finds
// little left to wait for.
//
// Every read and write call is logged under QUELLAN_HOST_IO_LOG
// (logFileCall, TemporaryFiles.h), for tests that check the calls' sizes.

#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace tul::host {

class StreamCopy;

// The position lseek would move `position` to: `offset` from the start,
// from `position` or from the end (SEEK_END; `length` is asked then, and
// gives -1 when the length cannot be known). -1 for a position before the
// start, errno set.
template <class Length>
int64_t seekPosition(int64_t position, int64_t offset, int whence, Length length)
{
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = position;
    else if (whence == SEEK_END && (base = length()) < 0)
        return -1;
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return base + offset;
}

class BufferedFile {
public:
    // 256 KiB: four times the 64 KiB from which a call's own cost no longer
    // shows, and little memory for 64 jobs at once.
    static constexpr size_t BlockBytes = 256 * 1024;
    // A block is written in calls of at most 32 KiB: the system takes the
    // pages of a larger call in pieces of 64 KiB or more, from its free
    // memory at large rather than from the pages it keeps at hand for each
    // processor, and on a virtual machine that hands free memory back to its
    // host those fault in again page by page (writes in calls of 64 KiB or
    // more took ten to thirty times as long, now and then).
    static constexpr size_t WriteCallBytes = 32 * 1024;

    explicit BufferedFile(int descriptor, bool writeBehind = false);
    // Reads the copy of a stream, which it does not own.
    explicit BufferedFile(StreamCopy& stream);
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Each returns the bytes done: fewer at the end of the file, or when a
    // call failed (failure() then says why, and nothing more is written).
    int64_t read(void* to, int64_t bytes);
    int64_t write(const void* from, int64_t bytes);
    // Moves the position as lseek would; -1 for a position before the start.
    int64_t seek(int64_t offset, int whence);
    int64_t tell() const { return position_; }
    // The file's length with the pending writes; -1 when it cannot be known.
    int64_t length();
    // Whether the file holds the bytes before `offset`: a stream's copy is
    // made up to there, or to the stream's end, and no further.
    bool holds(int64_t offset);
    bool isStream() const { return stream_ != nullptr; }
    // Reading: the file's bytes from `end` on are not there.
    void endAt(int64_t end) { end_ = end; }
    // Reading a stream's copy: a read or a hold of bytes from `bound` on
    // fails before the copy is asked for them, and fails the file
    // (passedBound()), until unbound(). What the reading will need is not
    // known yet (a stream's header is read before its samples): the copy
    // stays bounded meanwhile, whatever the bytes state.
    void boundAt(int64_t bound) { bound_ = bound; }
    void unbound() { bound_ = INT64_MAX; }
    // Where the copy is bounded; the largest offset when it is not.
    int64_t bound() const { return bound_; }
    // Writes out what is pending; false when that failed. Must be called
    // before the file is finished: nothing is written on destruction.
    bool flush();
    // Writing: writes out what is pending and ends the file at `length`;
    // false when that failed.
    bool cut(int64_t length);
    // The system's reason for the first failed call, or empty, and its
    // errno (0 for none): kept from the call, for a caller whose own calls
    // since may have changed errno.
    const std::string& failure() const { return failure_; }
    int failureNumber() const { return failureNumber_; }
    // Whether a read or a hold passed the bound: the file's failure too,
    // of no system's reason.
    bool passedBound() const { return passedBound_; }
    // Whether a call, the copy or the bound failed: nothing is read or
    // written since.
    bool failed() const { return passedBound_ || !failure_.empty(); }

private:
    int64_t bufferEnd() const { return bufferOffset_ + static_cast<int64_t>(bufferBytes_); }
    bool fill(int64_t wanted);
    bool copied(int64_t offset);
    void fail();
    void fail(const std::string& reason);

    int descriptor_;
    StreamCopy* stream_ = nullptr;
    int64_t end_ = -1; // none: the file's end
    int64_t bound_ = INT64_MAX; // none
    bool passedBound_ = false;
    bool writeBehind_;
    std::vector<char> buffer_;
    int64_t bufferOffset_ = 0; // where the buffer's first byte is in the file
    size_t bufferBytes_ = 0;
    bool dirty_ = false; // the buffer holds writes not yet made
    int64_t position_ = 0;
    std::string failure_;
    int failureNumber_ = 0;
};

} // namespace tul::host
