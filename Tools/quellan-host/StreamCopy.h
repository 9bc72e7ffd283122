// An input that is no regular file (a stream on standard input, a pipe or
// FIFO given by name, a character device) can be read only once and
// forwards: its bytes are copied into an unnamed temporary file in $TMPDIR,
// which is then read as a file is. The copy is made as the reading needs
// the bytes (BufferedFile asks for them), never more than a block ahead of
// that need: a stream that is no audio is refused after its first bytes,
// one whose header runs past StreamHeaderBytes before its samples before
// the copy passes them (BufferedFile::limitAt), one whose header states its
// length is copied no further than the chunks the host reads
// (HeaderReading), and a FLAC stream no further than its STREAMINFO lets
// its frames go (readFlacMetadata), however long they go on. Once the
// reading has settled where the input ends, the copy holds those bytes and
// lets go of the stream (release). One copy serves every open of the
// stream in a run (a batch naming it twice, the jobs of a render), from any
// thread.

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tul::host {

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
