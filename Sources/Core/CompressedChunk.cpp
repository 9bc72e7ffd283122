#include "Core/CompressedChunk.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/CInputZipStream.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/COutputStream.h"
#include "Core/COutputZipStream.h"
#include "Core/NumberFormat.h"

#include <zlib.h>

// The chunk's errors keep the location lines of the stream methods that are
// its entry points, as the logs have always shown them.
#define TUL_CHUNK_NEW_ERROR(source, ...) ::tul::createErrorCode(0, ::tul::CString(source), __LINE__, "", __VA_ARGS__)
#define TUL_CHUNK_PASS_ERROR(source, code)                                                                             \
    ::tul::createErrorCode((code), ::tul::CString(source), __LINE__, "", ::tul::CString::EmptyString)

namespace tul {

namespace {

constexpr const char* ReaderSource = "Core/CInputStream";
constexpr const char* WriterSource = "Core/COutputStream";

const char* const InvalidData =
    "@tulstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed data "
    "(expected %1, read %2).";
const char* const HeadCRC = "@tulstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
                            "compressed data (expected %1, read %2).";
const char* const InvalidSize = "@tulstr_CInputStream_readCompressedData_InvalidSize Invalid uncompressed size %1 "
                                "encountered when reading compressed data (largest %2).";
const char* const ContentTooLong = "@tulstr_CInputStream_readCompressedData_ContentTooLong Compressed data holds more "
                                   "than its uncompressed size %1.";

constexpr int SizeBytes = 4;
// The most a deflate stream yields per byte: a match of 258 bytes coded in
// 2 bits gives 1032 bytes per byte (the zlib header and trailer yield none).
constexpr long long MaxExpansion = 1032;
// The first room for the content when the source cannot tell how many bytes
// it holds; the room doubles from there as the stream fills it.
constexpr int FirstRoomBytes = 65536;

// The room first made for a content of the stated size: no more than the
// compressed bytes left can yield, so that a header's claim alone allocates
// nothing.
int firstRoom(CInputStream& in, int size)
{
    const long long remaining = in.getRemainingBytes();
    const long long yield = remaining >= 0 ? remaining * MaxExpansion : FirstRoomBytes;
    return int(yield < size ? yield : size);
}

// The room after room bytes are filled: doubled, at least FirstRoomBytes,
// never beyond the stated size.
int grownRoom(int room, int size)
{
    const long long grown = room < FirstRoomBytes / 2 ? FirstRoomBytes : 2LL * room;
    return int(grown < size ? grown : size);
}

// Inflates exactly size bytes into data, which grows with what the stream
// really yields; then the stream must end.
[[nodiscard]] unsigned long inflateContent(CInputZipStream& zip, CBuffer<unsigned char>& data, int size, int room)
{
    data.clear();
    for (int filled = 0;;) {
        data.realloc(room);
        if (const unsigned long error = zip.read(data.getData() + filled, room - filled))
            return error;
        filled = room;
        if (filled == size)
            break;
        room = grownRoom(room, size);
    }
    // One byte more must find the end of the stream, whose trailer is then
    // checked too.
    unsigned char extra;
    int count = 1;
    if (const unsigned long error = zip.readStreamed(&extra, count))
        return error;
    if (count != 0)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, ContentTooLong, itos(size));
    return 0;
}

} // namespace

unsigned long readCompressedChunk(CInputStream& in, CBuffer<unsigned char>& data, int id)
{
    int readId;
    if (const unsigned long error = in.readInt32(readId))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, error);
    if (readId != id)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, InvalidData, itos(id), itos(readId));

    unsigned char sizeBytes[SizeBytes];
    if (const unsigned long error = in.read(sizeBytes, SizeBytes))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, error);
    int checksum;
    if (const unsigned long error = in.readInt32(checksum))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, error);
    const int computed = int(adler32(adler32(0, nullptr, 0), sizeBytes, SizeBytes));
    if (checksum != computed)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, HeadCRC, itos(checksum), itos(computed));

    const int size = int32_t(loadUInt32LE(sizeBytes));
    if (size < 0 || size > CInputStream::MaxChunkBytes)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, InvalidSize, itos(size), itos(CInputStream::MaxChunkBytes));

    const int room = firstRoom(in, size);
    CInputZipStream zip;
    if (const unsigned long error = zip.open(&in))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, error);
    if (const unsigned long error = inflateContent(zip, data, size, room))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, error);
    if (const unsigned long error = zip.close())
        return TUL_CHUNK_PASS_ERROR(ReaderSource, error);
    return 0;
}

unsigned long writeCompressedChunk(COutputStream& out, const CBuffer<unsigned char>& data, int id)
{
    if (const unsigned long error = out.writeInt32(id))
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);

    // The size check covers the 4 bytes exactly as they are stored.
    CMemoryWriteBuffer sizeField;
    if (const unsigned long error = sizeField.writeInt32(data.getSize()))
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);
    if (const unsigned long error = sizeField.exportToResource(out))
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);
    if (const unsigned long error = out.writeInt32(int(sizeField.calcAdler32())))
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);

    COutputZipStream zip;
    if (const unsigned long error = zip.open(&out, Z_DEFAULT_COMPRESSION))
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);
    if (const unsigned long error = zip.write(data.getData(), data.getSize()))
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);
    if (const unsigned long error = zip.close())
        return TUL_CHUNK_PASS_ERROR(WriterSource, error);
    return 0;
}

} // namespace tul
