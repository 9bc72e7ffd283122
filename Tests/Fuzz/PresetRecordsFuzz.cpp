// libFuzzer target of the readers of presets and banks: every input is read
// as an "abnk" chunk, an "aprs" chunk, a bank record and a preset record. A
// record that reads is written again and must read back (readRecord).
// Errors are expected; crashes, leaks, reads outside the input, allocations
// sized from bad counts and a round trip that differs are what it reports.

#include "Audio/Params/CAudioPreset.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tul;

// The record read from data, written again; false when it does not read.
template <class T>
bool rewrite(const unsigned char* data, int size, CBuffer<unsigned char>& written)
{
    T value;
    CMemoryReader reader(data, size);
    if (isError(value.importData(reader)))
        return false;
    CMemoryWriteBuffer out;
    if (isError(value.exportData(out)))
        __builtin_trap();
    out.assignToBuffer(written, true);
    return true;
}

// Imports the record from bytes; when it reads, what it writes must read
// back, and from the second writing on the bytes must stay the same. (The
// first writing may differ from the input: a repeated item name keeps one
// item, and a name whose bytes are not well-formed UTF-8 is written as the
// characters it was read as.)
template <class T>
void readRecord(const unsigned char* data, int size)
{
    CBuffer<unsigned char> first;
    if (!rewrite<T>(data, size, first))
        return;
    CBuffer<unsigned char> second;
    CBuffer<unsigned char> third;
    if (!rewrite<T>(first.getData(), first.getSize(), second) ||
        !rewrite<T>(second.getData(), second.getSize(), third))
        __builtin_trap();
    if (third.getSize() != second.getSize() ||
        std::memcmp(third.getData(), second.getData(), size_t(second.getSize())) != 0)
        __builtin_trap();
}

// The chunk reader of load, then the record reader over its content.
template <class T>
void readChunk(const unsigned char* data, int size)
{
    CMemoryReader reader(data, size);
    CBuffer<unsigned char> content;
    if (!isError(reader.readCompressedData(content, T::ChunkId)))
        readRecord<T>(content.getData(), content.getSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int length = int(size);
    readChunk<CAudioPresetBank>(data, length);
    readChunk<CAudioPreset>(data, length);
    readRecord<CAudioPresetBank>(data, length);
    readRecord<CAudioPreset>(data, length);
    return 0;
}
