// libFuzzer target of the host's audio header reader: each input is a file
// whose WAV, RF64, Wave64 or AIFF header is searched for its samples, as
// the host does before handing an input to libsndfile. A sample chunk
// found has no negative offset or length, and an open RF64 size lies inside
// the file; crashes, leaks and hangs are reported too. An empty corpus will
// do; any WAV, RF64, Wave64 or AIFF file is a good seed.

#include "BufferedFile.h"
#include "SampleChunk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // The reader takes a descriptor, as the host's inputs are: the bytes in
    // a file of memory, made once and rewritten for each input.
    static const int descriptor = memfd_create("audio-header-fuzz", 0);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 ||
        pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    tul::host::BufferedFile file(descriptor);
    const std::optional<tul::host::SampleChunk> chunk = tul::host::findSampleChunk(file);
    if (chunk && (chunk->offset < 0 || (chunk->bytes && *chunk->bytes < 0) ||
                  (chunk->openSizeField >= 0 && chunk->openSizeField + 8 > int64_t(size))))
        __builtin_trap();
    return 0;
}
