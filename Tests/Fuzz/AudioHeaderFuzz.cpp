// libFuzzer target of the host's reading of audio files and streams. Each
// input is read three ways, as the host reads an input:
//
// - As a file. The header's reading finds the samples of a WAV, RF64,
//   Wave64 or AIFF header inside the file, or refuses it; when it refuses,
//   so does the host's reader, and of a file whose header it does not read
//   the reader opens only a FLAC stream (after ID3v2 tags too). Where a
//   frame has a fixed size, libsndfile counts the header's whole frames (the
//   reader never refuses its count) and decodes exactly them, but for the
//   zero byte that pads an open length's odd count of bytes; coded samples
//   of a WAV or Wave64 header are shown to it in whole blocks, which it
//   decodes to the reader's count.
// - As a stream: the same bytes written into a pipe, which the reader
//   reads through its copy (StreamCopy), as it reads standard input. The
//   answer is the file's but for the differences the README names: both
//   refused in the same words (but that a stream cut short says "the stream
//   ends" where a file ends), or both read with the same format, frames,
//   samples, warnings (the stream's in a file's words) and metadata (but
//   where the file's reading of the header holds whole chunks past its
//   form's stated size that the stream's, held to that size, does not; the
//   stream's chunks are then the file's first ones, and the lines of the
//   layout that an AIFF's CHAN chunk among them holds the file's alone). A
//   stream whose header runs past its bound (32 MiB) is refused as such
//   before its copy gets there, where the stream goes on for a block past
//   the last chunk's head (an endless one, below), and the file, of at most
//   64 KiB, is refused too, ending before the byte that its reading asked
//   for, in the words of the reading that asked (the chunk walk's, or what
//   ID3 tags begin as); a stream that ends before then ends inside its
//   header there, as the file does.
// - As an endless stream, where the stream's reading ran past the input
//   before its samples (it ended inside the header, or, past ID3 tags,
//   began as no audio), for an input whose last byte is a multiple of
//   EndlessShare: the input written into a pipe again and again,
//   until the reader lets go of it or EndlessBytes have gone, where the
//   stream ends. The reading before the samples (the chunk walk, the lists
//   in it, the ID3 tags, a FLAC stream's metadata) is bounded, and refuses
//   before it would pass the bound; a walk without a bound runs to the
//   stream's end instead and says that the stream ends inside its header,
//   or after the tags that it is no audio. Either, once the whole stream
//   has gone, is a finding (__builtin_trap): the stream is longer than the
//   bound and a block of the copy, so no bounded walk gets there. What the
//   header states (samples, the chunks after them, a FLAC stream's frames,
//   an open length) may take the copy to the stream's end: that is the
//   stream's to say, and ends there. A reading that needed no byte past
//   the input reads the same bytes of the endless stream, and answers
//   alike: it is not read again. The endless stream costs up to 33 MiB of
//   copy (some 35 ms), ten times what the other two readings cost: one
//   input in EndlessShare is read so, as its last byte picks.
//
// Crashes, leaks and hangs are reported too, a hang once an input passes
// libFuzzer's -timeout (scripts/test-fuzz.sh gives 10 seconds; libsndfile,
// shown a LIST chunk it goes round in for ever, would pass it). An empty
// corpus will do; WAV, RF64, Wave64, AIFF and FLAC files are good seeds.

#include "Reading/AudioFileReader.h"
#include "Reading/AudioFormat.h"
#include "Reading/AudioMetadata.h"
#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "Reading/HeaderReading.h"
#include "Reading/SoundFileView.h"
#include "Reading/StreamCopy.h"
#include "System/HostError.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tul::host;

namespace {

constexpr size_t MostInputBytes = 1 << 16;
// Past a stream's header bound and a block of its copy, with room for a
// pipe's worth of bytes that the reader has not taken.
constexpr int64_t EndlessBytes = StreamHeaderBytes + 4 * int64_t(BufferedFile::BlockBytes);
constexpr uint8_t EndlessShare = 8;
// The frames decoded of an input: more than the frames of fixed size or in
// coded blocks that 64 KiB hold (GSM 6.10's 320 in 65 bytes, some 323000),
// fewer than FLAC's frames of constant subframes may state (65535 samples
// in a few bytes), whose decoding would take seconds.
constexpr int64_t MostDecodedFrames = int64_t(1) << 20;

// The header's reading; none for a file of another kind, or one refused.
std::optional<HeaderReading> readHeaderOf(int descriptor, size_t size, bool& refused)
{
    BufferedFile file(descriptor);
    try {
        const std::optional<HeaderReading> chunk = readHeader(file);
        const int64_t fileBytes = int64_t(size);
        // Coded samples end with their whole blocks.
        const int64_t shownBytes = chunk && chunk->blockBytes > 0 ? chunk->bytes - chunk->bytes % chunk->blockBytes
                                   : chunk                        ? chunk->bytes
                                                                  : 0;
        if (chunk && (chunk->offset < 0 || chunk->bytes < 0 || chunk->offset + shownBytes > chunk->end ||
                      chunk->end > fileBytes))
            __builtin_trap();
        // The fields shown to libsndfile lie before the samples or after
        // them (a chunk's size after them).
        for (const HeaderField& field : chunk ? chunk->shownFields : std::vector<HeaderField> {})
            if (field.offset < 0 ||
                (field.offset + field.bytes > chunk->offset && field.offset < chunk->offset + shownBytes))
                __builtin_trap();
        // The chunks hidden from libsndfile lie before the samples or after
        // them (an AIFF's CHAN chunk may lie between them and a COMM chunk
        // after them).
        for (const auto& [from, to] : chunk ? chunk->hiddenChunks : std::vector<std::pair<int64_t, int64_t>> {})
            if (from < 0 || to < from || (to > chunk->offset && from < chunk->offset + shownBytes))
                __builtin_trap();
        return chunk;
    } catch (const HeaderError&) {
        refused = true;
        return std::nullopt;
    }
}

// The read end of a pipe that holds the input, written whole before the
// reading starts (a pipe made to hold it).
int pipeOf(const uint8_t* data, size_t size)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[1], F_SETPIPE_SZ, int(2 * MostInputBytes)) < 0 ||
        write(ends[1], data, size) != ssize_t(size))
        std::abort();
    close(ends[1]);
    return ends[0];
}

// The chunks of a header's reading that the input holds whole; none of a
// file of another kind, or refused.
struct HeldChunks {
    std::vector<std::pair<int64_t, uint64_t>> chunks; // where each starts, and its size
    size_t whole = 0;                                  // how many of the first the input holds whole
};
HeldChunks heldChunks(BufferedFile& file)
{
    HeldChunks held;
    try {
        if (const std::optional<HeaderReading> header = readHeader(file))
            for (const Chunk& chunk : header->chunks) {
                held.chunks.emplace_back(chunk.head, chunk.size);
                held.whole += file.holds(chunk.end()) && held.whole + 1 == held.chunks.size();
            }
    } catch (const HeaderError&) {
    }
    return held;
}

// The input's chunks as a file's reading of its header and a stream's
// (the same bytes in a pipe) hold them.
std::pair<HeldChunks, HeldChunks> heldChunksOf(int descriptor, const uint8_t* data, size_t size)
{
    BufferedFile file(descriptor);
    StreamCopy copy(pipeOf(data, size), "the stream");
    BufferedFile stream(copy);
    return {heldChunks(file), heldChunks(stream)};
}

// Whether two readings carry the same metadata.
bool sameMetadata(const AudioMetadata& one, const AudioMetadata& other)
{
    return one.channelMap == other.channelMap && one.broadcastInfo == other.broadcastInfo &&
           one.strings == other.strings && one.charset == other.charset && one.cues == other.cues &&
           one.instrument == other.instrument && one.chunks == other.chunks &&
           one.unkeptInfoEntries == other.unkeptInfoEntries && one.unkeptLabelEntries == other.unkeptLabelEntries &&
           one.unkeptChunks == other.unkeptChunks && one.flacFields == other.flacFields &&
           one.commentsWithoutFields == other.commentsWithoutFields && one.flacBlocks == other.flacBlocks &&
           one.passedCuePoints == other.passedCuePoints && one.passedCueLabels == other.passedCueLabels &&
           one.unheldChunks == other.unheldChunks;
}

// Whether the bytes begin as FLAC, after the ID3v2 tags that libsndfile
// skips: "ID3", a version of 2 to 4, a revision and flags, and the tag's
// size after these 10 bytes in 4 bytes of 7 bits each; a version 4 tag
// flagged 0x10 has a footer of 10 bytes more.
bool beginsAsFlac(const uint8_t* data, size_t size)
{
    constexpr size_t Id3HeadBytes = 10;
    size_t at = 0;
    while (size - at >= Id3HeadBytes && std::memcmp(data + at, "ID3", 3) == 0 && data[at + 3] >= 2 &&
           data[at + 3] <= 4) {
        size_t tagBytes = 0;
        for (size_t i = 6; i < Id3HeadBytes; ++i)
            tagBytes = tagBytes << 7 | (data[at + i] & 0x7F);
        const bool footer = data[at + 3] == 4 && (data[at + 5] & 0x10);
        at += Id3HeadBytes + tagBytes + (footer ? Id3HeadBytes : 0);
        if (at > size)
            return false;
    }
    return size - at >= 4 && std::memcmp(data + at, "fLaC", 4) == 0;
}

// A frame's bytes as libsndfile reads the format of the header's samples;
// 0 for coded samples.
int64_t frameBytes(int descriptor, const HeaderReading& chunk)
{
    BufferedFile file(descriptor);
    SoundFileView view(file);
    view.showAsRead(chunk);
    view.endAt(chunk.end);
    SF_INFO info {};
    SNDFILE* sound = view.open(SFM_READ, info);
    if (!sound)
        return 0;
    sf_close(sound);
    return int64_t(storedSampleBytes(info.format & SF_FORMAT_SUBMASK)) * info.channels;
}

// A reader, or the line of its refusal, and whether that refused a
// stream's header past its bound.
struct Reading {
    std::unique_ptr<AudioFileReader> reader;
    std::string refusal;
    bool headerTooLong = false;
};
template <class... Arguments> Reading openReading(Arguments&&... arguments)
{
    try {
        return {std::make_unique<AudioFileReader>(std::forward<Arguments>(arguments)...), ""};
    } catch (const StreamHeaderTooLong& error) {
        return {nullptr, error.what(), true};
    } catch (const HostError& error) {
        return {nullptr, error.what()};
    }
}

// The reading of the stream of a pipe's read end, as one named `name`.
Reading openStreamReading(int readEnd, const std::string& name)
{
    return openReading(std::make_shared<StreamCopy>(readEnd, name), name);
}

// The next frames the reading decodes into `to`; -1 when it fails, its
// line then its refusal.
int64_t decodeBlock(Reading& reading, float* to, int64_t frames)
{
    try {
        return reading.reader->read(to, frames);
    } catch (const HostError& error) {
        reading.refusal = error.what();
        return -1;
    }
}

// A stream's line in a file's words (see above).
std::string inFileWords(std::string line)
{
    if (const size_t at = line.find("the stream ends"); at != std::string::npos)
        line.replace(at, std::strlen("the stream"), "the file");
    return line;
}
std::vector<std::string> inFileWords(std::vector<std::string> lines)
{
    for (std::string& line : lines)
        line = inFileWords(line);
    return lines;
}

// The input in a pipe, read as a stream named `name`.
Reading readAsStream(const uint8_t* data, size_t size, const std::string& name)
{
    return openStreamReading(pipeOf(data, size), name);
}

// Whether a stream's refusal says that its reading before the samples
// needed bytes past it (see above).
bool ranPastStream(const std::string& refusal)
{
    return refusal.find("the stream ends inside its header") != std::string::npos ||
           refusal.find("not a WAV, AIFF, FLAC, RF64 or Wave64 file") != std::string::npos;
}

// Reads the input as an endless stream (see above).
void readAsEndlessStream(const uint8_t* data, size_t size, const std::string& name)
{
    // Whole copies of the input, enough of them for large writes.
    std::vector<uint8_t> copies;
    while (copies.size() < MostInputBytes)
        copies.insert(copies.end(), data, data + size);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        std::abort();
    int64_t written = 0;
    std::thread writer([&] {
        while (written < EndlessBytes) {
            const int64_t at = written % int64_t(copies.size());
            const ssize_t wrote = write(ends[1], copies.data() + at,
                                        size_t(std::min(EndlessBytes - written, int64_t(copies.size()) - at)));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break; // the reader has let go (EPIPE)
            written += wrote;
        }
        close(ends[1]);
    });
    const std::string refusal = openStreamReading(ends[0], name).refusal;
    writer.join();
    if (written == EndlessBytes && ranPastStream(refusal))
        __builtin_trap();
}

// Both readings decoded a block at a time, to the same samples and the
// same end. `bytes` is a frame's of the header's samples (0 for coded
// ones, or none read).
void compareDecodes(Reading& file, Reading& stream, const std::optional<HeaderReading>& chunk, int64_t bytes)
{
    const int channels = file.reader->format().channels;
    constexpr int64_t BlockFrames = 1024;
    std::vector<float> block(size_t(BlockFrames * channels));
    std::vector<float> streamBlock(block.size());
    for (int64_t decoded = 0; decoded < MostDecodedFrames;) {
        const int64_t got = decodeBlock(file, block.data(), BlockFrames);
        if (got != decodeBlock(stream, streamBlock.data(), BlockFrames) ||
            std::memcmp(block.data(), streamBlock.data(), size_t(std::max<int64_t>(got, 0) * channels) * sizeof(float)) !=
                0 ||
            inFileWords(stream.refusal) != file.refusal)
            __builtin_trap();
        // The view of the file makes libsndfile count the header's frames
        // (the reader never refuses a count of its), and all of them lie in
        // the file; only FLAC's, and coded samples of a header whose blocks
        // the host does not know (AIFF-C's), may decode short of their
        // count.
        if (got < 0 && (bytes > 0 || (chunk && chunk->blockBytes > 0)) &&
            file.refusal.find(": the file ends after ") != std::string::npos)
            __builtin_trap();
        // Of an open length, the zero byte that pads an odd count of bytes
        // at its end is no sample: a frame of 1 byte the fewer.
        if (got == 0 && bytes > 0 &&
            (decoded != file.reader->frames() ||
             (decoded != chunk->bytes / bytes && !(chunk->openLength && decoded == (chunk->bytes - 1) / bytes))))
            __builtin_trap();
        if (got <= 0)
            return;
        decoded += got;
    }
}

// The file's reading of the chunks, and the stream's, differ only where the
// file holds whole chunks past its form's stated size (see above): the
// stream's chunks are the file's first ones, as whole. Whether they differ.
bool readsPastForm(const std::pair<HeldChunks, HeldChunks>& held)
{
    const auto& [file, stream] = held;
    if (stream.chunks.size() > file.chunks.size() || stream.whole > file.whole ||
        !std::equal(stream.chunks.begin(), stream.chunks.end(), file.chunks.begin()))
        __builtin_trap();
    return file.whole > stream.whole;
}

// A reading's lines as compared with another's: where the file's reading
// holds chunks past its form's stated size (readsPastForm), without those
// of the layout that a CHAN chunk among them may hold.
std::vector<std::string> comparedLines(std::vector<std::string> lines, bool pastForm)
{
    if (pastForm)
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) {
                                       return line.find(": its CHAN chunk") != std::string::npos;
                                   }),
                    lines.end());
    return lines;
}

// The stream's reading answers as the file's (see above).
void compareReadings(Reading& file, Reading& stream, const std::optional<HeaderReading>& chunk, int64_t bytes,
                     const std::pair<HeldChunks, HeldChunks>& held)
{
    if (stream.headerTooLong) {
        if (file.reader)
            __builtin_trap();
        return;
    }
    if (bool(file.reader) != bool(stream.reader) || inFileWords(stream.refusal) != file.refusal)
        __builtin_trap();
    if (!file.reader)
        return;
    const bool pastForm = readsPastForm(held);
    const AudioFormat format = file.reader->format();
    const AudioFormat streamFormat = stream.reader->format();
    if (format.sampleRate != streamFormat.sampleRate || format.channels != streamFormat.channels ||
        format.sampleFormat != streamFormat.sampleFormat || file.reader->frames() != stream.reader->frames() ||
        comparedLines(file.reader->warnings(), pastForm) !=
            comparedLines(inFileWords(stream.reader->warnings()), pastForm))
        __builtin_trap();
    if (!pastForm && !sameMetadata(file.reader->metadata(), stream.reader->metadata()))
        __builtin_trap();
    compareDecodes(file, stream, chunk, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MostInputBytes)
        return 0;
    // A pipe that the reader has let go of fails the writer's write.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    // The reader takes a file, as the host's inputs are: the bytes in a file
    // of memory, made once and rewritten for each input.
    static const int descriptor = memfd_create("audio-header-fuzz", 0);
    if (!pipeSignalIgnored || descriptor < 0 || ftruncate(descriptor, 0) != 0 ||
        pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    bool refused = false;
    const std::optional<HeaderReading> chunk = readHeaderOf(descriptor, size, refused);
    const int64_t bytes = chunk ? frameBytes(descriptor, *chunk) : 0;
    Reading file = openReading(path);
    // No other kind reaches the libraries under libsndfile, and libsndfile
    // counts the header's frames.
    if (file.reader && (refused || (!chunk && !beginsAsFlac(data, size))))
        __builtin_trap();
    if (file.refusal.find(", libsndfile reads ") != std::string::npos)
        __builtin_trap();
    Reading stream = readAsStream(data, size, path);
    compareReadings(file, stream, chunk, bytes, heldChunksOf(descriptor, data, size));
    if (size > 0 && data[size - 1] % EndlessShare == 0 && ranPastStream(stream.refusal))
        readAsEndlessStream(data, size, path);
    return 0;
}
