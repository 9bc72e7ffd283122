#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace tul {

// An abstract source of bytes. Every operation returns an error code (0 on
// success). The typed reads fix the encodings that all stored formats share:
// integers are 32-bit two's complement and doubles IEEE binary64, both least
// significant byte first.
//
// Not thread-safe: one thread at a time uses a stream.
class CInputStream : public CCheckedObject {
public:
    virtual ~CInputStream() = default;

    // The unread bytes when the stream reads memory, else null.
    virtual const unsigned char* getDataPtr() const;
    // Skips count bytes.
    [[nodiscard]] virtual unsigned long consume(int count) = 0;
    // Reads exactly count bytes or fails.
    [[nodiscard]] virtual unsigned long read(void* dest, int count) = 0;
    // Reads up to count bytes and sets count to the number read. This version
    // reads exactly count bytes with read, so a short read is an error on
    // streams that do not override it.
    [[nodiscard]] virtual unsigned long readStreamed(void* dest, int& count);
    // The bytes the stream can still deliver, or -1 when it cannot tell.
    // Readers check a stored count against it before they size anything
    // from the count.
    virtual long long getRemainingBytes();

    // value is assigned only on success.
    [[nodiscard]] unsigned long readInt32(int& value);
    [[nodiscard]] unsigned long readDouble(double& value);
    // A string record: a 32-bit byte count, then that many bytes of UTF-8.
    // A negative count gives the empty string; one above MaxStringBytes fails
    // before any byte of the body is read. Decoding stops at a 0 character.
    // str keeps a wide form it already has and becomes wide when a character
    // above 255 is read; it is emptied first, so it holds nothing useful
    // after a failure.
    [[nodiscard]] unsigned long readString(CString& str);
    // readString for stored state, whose strings must save back as they
    // were read: a body that is not well-formed UTF-8, or holds a zero byte,
    // fails (str emptied) where readString would skip or stop. Every record
    // that writeString writes passes.
    [[nodiscard]] unsigned long readWellFormedString(CString& str);
    // Exactly size bytes into a narrow str, which ends at the first 0 byte.
    [[nodiscard]] unsigned long readStringField(int size, CString& str);
    // Reads one compressed chunk with identifier id (the integer whose
    // little-endian bytes spell the four letters) and replaces data's content
    // with the inflated content (readCompressedChunk). The chunk must be the
    // last item read from this stream: the inflater reads ahead and keeps
    // what it does not use.
    [[nodiscard]] unsigned long readCompressedData(CBuffer<unsigned char>& data, int id);

    // The longest string record body that readString accepts.
    static constexpr int MaxStringBytes = 61440;
    // The largest uncompressed chunk size that readCompressedData accepts;
    // the size comes from stored files and must not drive the allocation
    // unchecked.
    static constexpr int MaxChunkBytes = 256 * 1024 * 1024;

private:
    [[nodiscard]] unsigned long readStringRecord(CString& str, bool wellFormed);
};

} // namespace tul
