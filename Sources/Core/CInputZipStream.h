#pragma once

#include "Core/CInputStream.h"

#include <zlib.h>

namespace tul {

// Inflates a zlib stream read from another input stream. Input is pulled in
// pieces of up to BufferBytes and never given back, so the source's position
// after use lies anywhere past the end of the zlib stream.
class CInputZipStream : public CInputStream {
public:
    static constexpr int BufferBytes = 32768;

    CInputZipStream();
    // Closes; an error of that close is logged.
    ~CInputZipStream() override;
    CInputZipStream(const CInputZipStream&) = delete;
    CInputZipStream& operator=(const CInputZipStream&) = delete;

    // Closes first, then starts inflating from source (not owned).
    [[nodiscard]] unsigned long open(CInputStream* source);
    // Inflates exactly count bytes or fails.
    [[nodiscard]] unsigned long read(void* dest, int count) override;
    // Inflates up to count bytes and sets count to the number inflated,
    // fewer only where the zlib stream ends; its Adler-32 trailer has then
    // been checked. After the end every call gives 0 bytes.
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override;
    // Always fails: inflated data cannot be skipped.
    [[nodiscard]] unsigned long consume(int count) override;
    // Does nothing when closed.
    [[nodiscard]] unsigned long close();
    // Pulls up to BufferBytes from the source into the input buffer.
    [[nodiscard]] unsigned long fillInput();

private:
    CBuffer<unsigned char> input;
    z_stream zip;
    CInputStream* source = nullptr;
};

// zlib's allocation functions for both zip streams: memory from the block
// pool; opaque is unused. An exhausted memory is Z_NULL to zlib (which
// reports Z_MEM_ERROR), never an exception through its frames.
voidpf zliballoc(voidpf opaque, uInt items, uInt size);
void zlibfree(voidpf opaque, voidpf address);
// Throws std::bad_alloc for zlib's Z_MEM_ERROR, which a refused allocation
// gives, once zlib has returned: a want of memory is no damaged stream, and
// is not reported as one.
void throwIfZlibOutOfMemory(int result);
// zlib's text for its last error, empty when it gave none.
CString zlibMessage(const z_stream& zip);

} // namespace tul
