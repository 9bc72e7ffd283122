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

    // The copy, for reading (pread) what it holds.
    int descriptor() const { return copy_; }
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

    // Held while the stream is read and copied: a reader of bytes already
    // copied does not wait for it.
    mutable std::mutex mutex_;
    int stream_; // -1 once it has ended
    int copy_ = -1;
    std::atomic<int64_t> copied_ {0};
    std::vector<char> block_;
    std::string failure_;
};

} // namespace tul::host
