#pragma once

#include "Core/COutputStream.h"

#include <zlib.h>

namespace tul {

// Deflates what is written into a zlib stream on another output stream, in
// pieces of BufferBytes. Compressed bytes that do not fill the buffer stay
// there until later writes or close.
class COutputZipStream : public COutputStream {
public:
    static constexpr int BufferBytes = 32768;

    COutputZipStream();
    // Closes; an error of that close is logged.
    ~COutputZipStream() override;
    COutputZipStream(const COutputZipStream&) = delete;
    COutputZipStream& operator=(const COutputZipStream&) = delete;

    // Closes first, then starts deflating to target (not owned) at level
    // (-1 for zlib's default).
    [[nodiscard]] unsigned long open(COutputStream* target, int level);
    [[nodiscard]] unsigned long write(const void* src, int count) override;
    // Finishes the zlib stream and hands the rest on. Does nothing when
    // closed.
    [[nodiscard]] unsigned long close();

private:
    // Hands the first count bytes of the output buffer to out and makes the
    // whole buffer free again.
    [[nodiscard]] unsigned long flushBuffer(COutputStream* out, int count);

    CBuffer<unsigned char> output;
    z_stream zip;
    COutputStream* target = nullptr;
};

} // namespace tul
