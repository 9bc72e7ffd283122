// libFuzzer target of the core's readers of stored bytes. The first byte
// picks what the rest is read as:
//   0  one compressed chunk (its identifier taken from its own first four
//      bytes, so that inputs get past that check), read from a reader that
//      tells its size and from one that cannot, whose content grows as the
//      stream yields it
//   1  string records, one after the other, read leniently and strictly
//   2  UTF-8 text decoded into a string
// The oracles: both chunk readers agree, and content that reads is written
// again and reads back the same; a record that readWellFormedString accepts
// decodes as readString decodes it and is written back byte for byte;
// decoded text written as UTF-8 decodes to itself. Crashes, leaks, reads
// outside the input and allocations sized from stated counts are what the
// sanitizers and libFuzzer's -malloc_limit_mb report. An empty corpus will
// do.

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tul;

// The bytes of a memory block without the count of those that remain, as a
// zip stream or a pipe gives them.
class CUnsizedReader : public CInputStream {
public:
    CUnsizedReader(const unsigned char* data, int size) : memory(data, size) {}
    [[nodiscard]] unsigned long consume(int count) override { return memory.consume(count); }
    [[nodiscard]] unsigned long read(void* dest, int count) override { return memory.read(dest, count); }
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override
    {
        return memory.readStreamed(dest, count);
    }

private:
    CMemoryReader memory;
};

bool sameBytes(const CBuffer<unsigned char>& a, const unsigned char* b, long long size)
{
    return a.getSize() == size && (size == 0 || std::memcmp(a.getData(), b, size_t(size)) == 0);
}

void readChunk(const unsigned char* data, int size)
{
    if (size < 4)
        return;
    const int id = int(loadUInt32LE(data));
    CMemoryReader sized(data, size);
    CUnsizedReader unsized(data, size);
    CBuffer<unsigned char> content;
    CBuffer<unsigned char> grown;
    const bool read = !isError(sized.readCompressedData(content, id));
    if (read != !isError(unsized.readCompressedData(grown, id)))
        __builtin_trap();
    if (!read)
        return;
    if (!sameBytes(grown, content.getData(), content.getSize()))
        __builtin_trap();

    CMemoryWriteBuffer out;
    if (isError(out.writeCompressedData(content, id)))
        __builtin_trap();
    CBuffer<unsigned char> written;
    out.assignToBuffer(written, true);
    CMemoryReader again(written.getData(), written.getSize());
    CBuffer<unsigned char> reread;
    if (isError(again.readCompressedData(reread, id)) || !sameBytes(reread, content.getData(), content.getSize()))
        __builtin_trap();
}

long long positionOf(CMemoryReader& reader)
{
    long long position = 0;
    if (isError(reader.getPosition(position)))
        __builtin_trap();
    return position;
}

void readStrings(const unsigned char* data, int size)
{
    CMemoryReader lenient(data, size);
    CMemoryReader strict(data, size);
    for (;;) {
        const long long start = positionOf(lenient);
        CString text;
        CString wellFormed;
        const bool readLenient = !isError(lenient.readString(text));
        const bool readStrict = !isError(strict.readWellFormedString(wellFormed));
        if (!readLenient) {
            if (readStrict)
                __builtin_trap();
            return;
        }
        if (!readStrict) {
            // Past the refused record, where the lenient reader is.
            if (isError(strict.setPosition(positionOf(lenient))))
                __builtin_trap();
            continue;
        }
        if (text != wellFormed || positionOf(strict) != positionOf(lenient))
            __builtin_trap();
        // A negative count reads as the empty string, written with count 0.
        if (int32_t(loadUInt32LE(data + start)) < 0)
            continue;
        CMemoryWriteBuffer out;
        if (isError(out.writeString(wellFormed)))
            __builtin_trap();
        CBuffer<unsigned char> written;
        out.assignToBuffer(written, true);
        if (!sameBytes(written, data + start, positionOf(lenient) - start))
            __builtin_trap();
    }
}

void decodeText(const unsigned char* data, int size)
{
    CString text;
    text.assignUTF8(data, size);
    CMemoryWriteBuffer out;
    if (isError(out.writeText(text, false)))
        __builtin_trap();
    CBuffer<unsigned char> written;
    out.assignToBuffer(written, true);
    CString again;
    again.assignUTF8(written.getData(), written.getSize());
    if (again != text || again.isWide() != text.isWide())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const int length = int(size) - 1;
    switch (data[0] % 3) {
    case 0:
        readChunk(data + 1, length);
        break;
    case 1:
        readStrings(data + 1, length);
        break;
    default:
        decodeText(data + 1, length);
        break;
    }
    return 0;
}
