#include "Reading/StreamCopy.h"

#include "Reading/BufferedFile.h"
#include "Reading/InputFile.h"
#include "System/HostError.h"
#include "System/TemporaryFiles.h"

#include "Reading/FlacReading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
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
        } else if (!appendFrames(block_.data(), size_t(got))) {
            failure_ = temporaryCopyFailure();
        }
    }
}

void StreamCopy::passOverNoFrames(int64_t from)
{
    const std::lock_guard<std::mutex> hold(mutex_);
    if (framesFrom_ != INT64_MAX)
        return;
    // The bytes copied already are kept, the first of those to come taken
    // for a place a frame may begin.
    framesFrom_ = std::max<int64_t>(from, copied_);
    lastFrameStart_ = framesFrom_;
}

// Whether the map may find anything at the `held` bytes at `bytes` (as
// many as a header takes, or more): a whole frame header (flacFrameStart,
// a frame's or one passed over), or "fLaC" (another stream).
static bool mayBeginFrame(const unsigned char* bytes, int64_t held)
{
    if (bytes[0] == 'f')
        return held >= 4 && std::memcmp(bytes, "fLaC", 4) == 0;
    FlacFrameHeader header;
    return flacFrameStart(bytes, held, false, header) != FlacStart::None;
}

bool StreamCopy::appendFrames(const char* bytes, size_t count)
{
    const int64_t start = copied_;
    if (start + int64_t(count) <= framesFrom_)
        return append(bytes, count);
    // The places a frame may begin, looked at with the bytes before the
    // block whose places wanted bytes after them (a header's length). A
    // byte is passed over where no place lies within KeptNoFrameBytes
    // before it, but for the block's last header's length, whose places
    // the next block tells.
    constexpr int64_t Lookahead = MostFlacFrameHeaderBytes;
    scanned_.assign(carried_.begin(), carried_.end());
    scanned_.insert(scanned_.end(), bytes, bytes + count);
    const int64_t scannedFrom = start - int64_t(carried_.size());
    const auto total = int64_t(scanned_.size());
    const int64_t passable = start + int64_t(count) - Lookahead;
    int64_t kept = start; // the bytes before it are appended or passed over
    const auto passUpTo = [&](int64_t to) {
        const int64_t from = std::max({kept, lastFrameStart_ + KeptNoFrameBytes, framesFrom_});
        to = std::min(to, passable);
        if (from >= to)
            return true;
        if (!append(bytes + (kept - start), size_t(from - kept)))
            return false;
        passOver(to - from);
        kept = to;
        return true;
    };
    // The places are the bytes 0xFF and 'f' with a header's length after
    // them, each byte's next searched for again once passed.
    const unsigned char* scanned = scanned_.data();
    const int64_t last = total - Lookahead;
    const auto nextOf = [&](unsigned char byte, int64_t from) {
        const void* found = from < last ? std::memchr(scanned + from, byte, size_t(last - from)) : nullptr;
        return found ? static_cast<const unsigned char*>(found) - scanned : last;
    };
    int64_t sync = nextOf(0xFF, 0), tag = nextOf('f', 0);
    for (int64_t place; (place = std::min(sync, tag)) < last;) {
        if (mayBeginFrame(scanned + place, total - place)) {
            if (!passUpTo(scannedFrom + place))
                return false;
            lastFrameStart_ = std::max(lastFrameStart_, scannedFrom + place);
        }
        (place == sync ? sync : tag) = nextOf(scanned[place], place + 1);
    }
    const int64_t place = std::max<int64_t>(last, 0);
    if (!passUpTo(passable))
        return false;
    if (!append(bytes + (kept - start), size_t(start + int64_t(count) - kept)))
        return false;
    carried_.assign(scanned_.begin() + place, scanned_.end());
    return true;
}

void StreamCopy::passOver(int64_t count)
{
    if (count == 0)
        return;
    const std::lock_guard<std::mutex> hold(passedMutex_);
    if (!passed_.empty() && passed_.back().from + passed_.back().count == copied_)
        passed_.back().count += count;
    else
        passed_.push_back({copied_, count});
    passedBytes_ += count;
    copied_ += count;
}

int64_t StreamCopy::read(int64_t offset, char* to, int64_t count) const
{
    // The stretches passed over that the read meets, and the bytes passed
    // over before `offset`, which the copy does not hold.
    std::vector<Passed> met;
    int64_t before = 0;
    {
        const std::lock_guard<std::mutex> hold(passedMutex_);
        for (const Passed& stretch : passed_) {
            if (stretch.from + stretch.count <= offset) {
                before += stretch.count;
                continue;
            }
            if (stretch.from >= offset + count)
                break;
            met.push_back(stretch);
        }
    }
    int64_t done = 0;
    const auto copiedUpTo = [&](int64_t end) {
        const int64_t want = end - (offset + done);
        if (want <= 0)
            return true;
        const ssize_t got = pread(copy_, to + done, size_t(want), offset + done - before);
        if (got < 0 && done == 0)
            done = -1;
        if (got <= 0)
            return false;
        done += got;
        return got == want;
    };
    for (const Passed& stretch : met) {
        if (!copiedUpTo(std::min(stretch.from, offset + count)))
            return done;
        const int64_t zeros = std::min(stretch.from + stretch.count, offset + count) - (offset + done);
        std::fill_n(to + done, zeros, '\0');
        done += zeros;
        before += stretch.count;
    }
    copiedUpTo(offset + count);
    return done;
}

// Writes the bytes at the copy's end; a short write (a file system or a
// file-size limit reached in the middle) goes on from where it stopped,
// and the call that fails leaves errno for temporaryCopyFailure.
bool StreamCopy::append(const char* bytes, size_t count)
{
    for (size_t done = 0; done < count;) {
        const ssize_t wrote = pwrite(copy_, bytes + done, count - done, copied_ - passedBytes_);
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
