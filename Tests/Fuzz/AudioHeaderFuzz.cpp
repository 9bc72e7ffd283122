// libFuzzer target of the host's reading of audio files: each input is a
// file, read as the host reads an input. The header's reading finds the
// samples of a WAV, RF64, Wave64 or AIFF header inside the file, or refuses
// it; when it refuses, so does the host's reader, and of a file whose
// header it does not read the reader opens only a FLAC stream (after ID3v2
// tags too). Where a frame has a fixed size, libsndfile counts the header's
// whole frames (the reader never refuses its count) and decodes exactly
// them; coded samples of a WAV or Wave64 header are shown to it in whole
// blocks, which it decodes to the reader's count.
// Crashes, leaks and hangs are reported too. An empty corpus will do; WAV,
// RF64, Wave64 and AIFF files are good seeds.

#include "AudioFile.h"
#include "AudioFormat.h"
#include "BufferedFile.h"
#include "HostError.h"
#include "HeaderReading.h"
#include "SoundFileView.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tul::host;

namespace {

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
        for (const HeaderField& field : chunk ? chunk->shownFields : std::vector<HeaderField> {})
            if (field.offset < 0 || field.offset + field.bytes > chunk->offset)
                __builtin_trap();
        // The chunks hidden from libsndfile lie before the samples.
        for (const auto& [from, to] : chunk ? chunk->hiddenChunks : std::vector<std::pair<int64_t, int64_t>> {})
            if (from < 0 || to < from || to > chunk->offset)
                __builtin_trap();
        return chunk;
    } catch (const HeaderError&) {
        refused = true;
        return std::nullopt;
    }
}

// Whether the bytes begin as FLAC, after the ID3v2 tags that libsndfile
// skips: "ID3", a version of 2 to 4, a revision and flags, and the tag's
// size after these 10 bytes in 4 bytes of 7 bits each.
bool beginsAsFlac(const uint8_t* data, size_t size)
{
    constexpr size_t Id3HeadBytes = 10;
    size_t at = 0;
    while (size - at >= Id3HeadBytes && std::memcmp(data + at, "ID3", 3) == 0 && data[at + 3] >= 2 &&
           data[at + 3] <= 4) {
        size_t tagBytes = 0;
        for (size_t i = 6; i < Id3HeadBytes; ++i)
            tagBytes = tagBytes << 7 | (data[at + i] & 0x7F);
        at += Id3HeadBytes + tagBytes;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // The reader takes a file, as the host's inputs are: the bytes in a file
    // of memory, made once and rewritten for each input.
    static const int descriptor = memfd_create("audio-header-fuzz", 0);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 ||
        pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    bool refused = false;
    const std::optional<HeaderReading> chunk = readHeaderOf(descriptor, size, refused);
    const int64_t bytes = chunk ? frameBytes(descriptor, *chunk) : 0;
    try {
        AudioFileReader reader("/proc/self/fd/" + std::to_string(descriptor));
        // No other kind reaches the libraries under libsndfile.
        if (refused || (!chunk && !beginsAsFlac(data, size)))
            __builtin_trap();
        constexpr int64_t BlockFrames = 1024;
        std::vector<float> block(size_t(BlockFrames * reader.format().channels));
        int64_t decoded = 0;
        for (int64_t got; (got = reader.read(block.data(), BlockFrames)) > 0;)
            decoded += got;
        if (bytes > 0 && (decoded != reader.frames() || decoded != chunk->bytes / bytes))
            __builtin_trap();
    } catch (const HostError& error) {
        // The view of the file makes libsndfile count the header's frames
        // (the reader never refuses a count of its), and all of them lie in
        // the file; only FLAC's, and coded samples of a header whose blocks
        // the host does not know (AIFF-C's), may decode short of their
        // count.
        const std::string message = error.what();
        if (message.find(", libsndfile reads ") != std::string::npos ||
            ((bytes > 0 || (chunk && chunk->blockBytes > 0)) && message.find(": the file ends after ") != std::string::npos))
            __builtin_trap();
    }
    return 0;
}
