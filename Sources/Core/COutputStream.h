#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace tul {

// An abstract sink of bytes. Every operation returns an error code (0 on
// success). The typed writes produce the encodings that CInputStream's typed
// reads accept: little-endian 32-bit integers and IEEE doubles, string
// records, UTF-8 text and compressed chunks.
//
// Not thread-safe: one thread at a time uses a stream.
class COutputStream : public CCheckedObject {
public:
    virtual ~COutputStream() = default;

    // Writes all count bytes or fails.
    [[nodiscard]] virtual unsigned long write(const void* src, int count) = 0;

    [[nodiscard]] unsigned long writeInt32(int value);
    [[nodiscard]] unsigned long writeDouble(double value);
    // A string record: the UTF-8 byte count as a 32-bit integer, then the
    // bytes of writeText (no terminator). A body longer than readString
    // accepts (CInputStream::MaxStringBytes) is refused and nothing is
    // written.
    [[nodiscard]] unsigned long writeString(const CString& str);
    // The character count, then one byte per character. Only for narrow
    // strings: a wide one is refused and nothing is written.
    [[nodiscard]] unsigned long writeASCIIString(const CString& str);
    // The characters up to the first 0 character as UTF-8, then one 0 byte
    // when terminate is set. Surrogate codes and codes above 0x10FFFF are
    // dropped.
    [[nodiscard]] unsigned long writeText(const CString& str, bool terminate);
    // Writes one compressed chunk of data with identifier id: the identifier,
    // the size, the Adler-32 of the 4 size bytes, then a zlib stream
    // (writeCompressedChunk).
    [[nodiscard]] unsigned long writeCompressedData(const CBuffer<unsigned char>& data, int id);
};

} // namespace tul
