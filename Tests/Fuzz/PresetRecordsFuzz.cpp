// libFuzzer target of the readers of presets and banks: every input is read
// as an "abnk" chunk, an "aprs" chunk, a bank record and a preset record. A
// record that reads is written again and must read back to the same bytes.
// Errors are expected; crashes, leaks, reads outside the input, allocations
// sized from bad counts and a round trip that differs are what it reports.

#include "Audio/CAudioPreset.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tul;

template <class T>
void writeAndForget(const T& value, CBuffer<unsigned char>& bytes)
{
    CMemoryWriteBuffer out;
    if (isError(value.exportData(out)))
        __builtin_trap();
    out.assignToBuffer(bytes, true);
}

// Imports the record from bytes; when it reads, its export must import to
// an object that exports the same bytes again.
template <class T>
void readRecord(const unsigned char* data, int size)
{
    T value;
    CMemoryReader reader(data, size);
    if (isError(value.importData(reader)))
        return;
    CBuffer<unsigned char> written;
    writeAndForget(value, written);
    T again;
    CMemoryReader rereader(written.getData(), written.getSize());
    if (isError(again.importData(rereader)))
        __builtin_trap();
    CBuffer<unsigned char> rewritten;
    writeAndForget(again, rewritten);
    if (rewritten.getSize() != written.getSize() ||
        std::memcmp(rewritten.getData(), written.getData(), size_t(written.getSize())) != 0)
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
