// An input that is no regular file (a stream on standard input, a pipe or
// FIFO given by name, a character device) can be read only once and
// forwards: its bytes are copied into an unnamed temporary file in $TMPDIR
// (openUnnamedTemporaryFile), which is then read as a file is. The copy is made as the reading needs
// the bytes (BufferedFile asks for them), never more than a block ahead of
// that need: a stream that is no audio is refused after its first bytes,
// one whose header runs past StreamHeaderBytes before its samples before
// the copy passes them (the bound below), one whose header the host or
// libsndfile refuses before a byte of its samples is copied
// (HeaderReading), one whose header states its
// length is copied no further than the chunks the host reads
// (HeaderReading), and a FLAC stream no further than its STREAMINFO lets
// its frames go (readFlacMetadata), however long they go on. Once the
// reading has settled where the input ends, the copy holds those bytes and
// lets go of the stream (release). One copy serves every open of the
// stream in a run (a batch naming it twice, the jobs of a render), from any
// thread.
//
// Of a FLAC stream's frames (passOverNoFrames), a long stretch of bytes in
// which no frame can begin (no whole frame header, no "fLaC") is copied no
// further than the most bytes a frame takes after the last place one could:
// the rest is counted, not copied, and reads as zeros, which hold no frame
// either. A good stream followed by megabytes of what is no frame (a
// preallocating writer's zeros, a disk's junk) copies its frames, whatever
// room TMPDIR or a file-size limit leaves for the rest.

#pragma once

#include "System/HostError.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tul::host {

// The most of a stream that its reading copies before the samples (a
// header's chunks, an AIFF's SSND offset, a FLAC stream's metadata), and
// after them before an AIFF's COMM chunk: a header is rarely more than a
// few MiB, and 32 MiB leaves room for the 16 MiB of whole metadata chunks
// that the host keeps (iXML, axml) and the other chunks around them. A
// stream whose reading would pass it is refused before the copy takes the
// bytes (BufferedFile::boundAt, which AudioFileReader::open sets and lifts
// as the header's reading reaches its samples and its end): a chunk that
// states gigabytes is no reason to copy them. The chunks after the samples
// are read as far as the bound past them, whatever size the form states. A
// file's bytes are there already: its header has no bound.
constexpr int64_t StreamHeaderBytes = int64_t(32) << 20;
// StreamHeaderBytes past `offset`, or the largest offset.
int64_t streamHeaderEnd(int64_t offset);

// The refusal of a stream whose header runs past StreamHeaderBytes before
// its samples, or as far past them before its COMM chunk: past the samples
// only an AIFF's search for a COMM chunk that follows them meets the
// bound, the chunks after them being read up to it.
class StreamHeaderTooLong : public HostError {
public:
    enum Where { BeforeSamples, AfterSamples };
    StreamHeaderTooLong(const std::string& name, Where where);
};

class StreamCopy {
public:
    // Takes the stream's descriptor, held open until the stream ends, the
    // copy lets go of it or the copy goes; throws naming the input (`name`)
    // when there is no temporary file for it.
    StreamCopy(int stream, const std::string& name);
    ~StreamCopy();
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    // A stretch that holds no place where a frame may begin is copied
    // this far past the last such place: more than the most bytes a frame
    // takes (65536 samples of 8 channels of 32 bits, written verbatim).
    static constexpr int64_t KeptNoFrameBytes = int64_t(4) << 20;

    // The copy, for reading (pread) what it holds, where it passes nothing
    // over.
    int descriptor() const { return copy_; }
    // Reads as pread does the stream's bytes from `offset` that the copy
    // holds: those passed over as zeros.
    int64_t read(int64_t offset, char* to, int64_t count) const;
    // The stream's bytes copied so far, those passed over counted.
    int64_t copied() const { return copied_; }
    // From the stream's byte `from` on (a FLAC stream's frames), passes over
    // stretches in which no frame may begin, past KeptNoFrameBytes of each.
    void passOverNoFrames(int64_t from);
    // Copies the stream until the copy holds its bytes before `offset`, or
    // to its end; whether it holds them. False too when the copy failed:
    // failure() then says why.
    bool ensure(int64_t offset);
    // Copies the stream to its end; false when that failed.
    bool finish();
    // Closes the stream where the copy has come: it holds all that any
    // reading of it needs, and the bytes past it are as after the stream's
    // end. A FIFO's next writer then waits in its open for the next reader.
    void release();
    // Why the copy failed, to end a line that names the input: the
    // stream's read error, "no room for its copy in TMPDIR (...)", or a
    // stop; empty while it has not. The bytes copied before stay readable.
    std::string failure() const;

private:
    void copyTo(int64_t offset);
    void closeStream();
    bool append(const char* bytes, size_t count);
    // Appends the block, passing over what holds no frame.
    bool appendFrames(const char* bytes, size_t count);
    void passOver(int64_t count);

    // Held while the stream is read and copied: a reader of bytes already
    // copied does not wait for it.
    mutable std::mutex mutex_;
    int stream_; // -1 once it has ended
    int copy_ = -1;
    std::atomic<int64_t> copied_ {0};
    std::vector<char> block_;
    std::string failure_;
    // Passing over stretches that hold no frame: from where, the last place
    // a frame may begin, the bytes before it whose place a frame may still
    // begin at (read with the next block), and the stretches passed over
    // (the stream's offset each begins at, and how many), held under their
    // own lock: the copying holds the other while it waits for the stream.
    int64_t framesFrom_ = INT64_MAX;
    int64_t lastFrameStart_ = 0;
    std::vector<unsigned char> carried_;
    std::vector<unsigned char> scanned_;
    struct Passed {
        int64_t from = 0;
        int64_t count = 0;
    };
    mutable std::mutex passedMutex_;
    std::vector<Passed> passed_;
    int64_t passedBytes_ = 0;
};

} // namespace tul::host
