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

constexpr int SizeBytes = 4;

} // namespace

unsigned long readCompressedChunk(CInputStream& in, CBuffer<unsigned char>& data, int id)
{
    int readId;
    if (unsigned long err = in.readInt32(readId))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, err);
    if (readId != id)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, InvalidData, itos(id), itos(readId));

    unsigned char sizeBytes[SizeBytes];
    if (unsigned long err = in.read(sizeBytes, SizeBytes))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, err);
    int checksum;
    if (unsigned long err = in.readInt32(checksum))
        return TUL_CHUNK_PASS_ERROR(ReaderSource, err);
    const int computed = int(adler32(adler32(0, nullptr, 0), sizeBytes, SizeBytes));
    if (checksum != computed)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, HeadCRC, itos(checksum), itos(computed));

    const int size = int32_t(loadUInt32LE(sizeBytes));
    if (size < 0 || size > CInputStream::MaxChunkBytes)
        return TUL_CHUNK_NEW_ERROR(ReaderSource, InvalidSize, itos(size), itos(CInputStream::MaxChunkBytes));
    data.clear();
    data.realloc(size);

    CInputZipStream zip;
    unsigned long err = zip.open(&in);
    if (!err)
        err = zip.read(data.getData(), size);
    // The content is only as good as the zlib stream's own checksum, which
    // follows the last content byte.
    if (!err)
        err = zip.readToEnd();
    if (!err)
        err = zip.close();
    return err ? TUL_CHUNK_PASS_ERROR(ReaderSource, err) : 0;
}

unsigned long writeCompressedChunk(COutputStream& out, const CBuffer<unsigned char>& data, int id)
{
    unsigned long err = out.writeInt32(id);
    if (err)
        return TUL_CHUNK_PASS_ERROR(WriterSource, err);

    // The size check covers the 4 bytes exactly as they are stored.
    CMemoryWriteBuffer sizeField;
    err = sizeField.writeInt32(data.getSize());
    if (!err)
        err = sizeField.exportToResource(out);
    if (!err)
        err = out.writeInt32(int(sizeField.calcAdler32()));
    if (err)
        return TUL_CHUNK_PASS_ERROR(WriterSource, err);

    COutputZipStream zip;
    err = zip.open(&out, Z_DEFAULT_COMPRESSION);
    if (!err)
        err = zip.write(data.getData(), data.getSize());
    if (!err)
        err = zip.close();
    return err ? TUL_CHUNK_PASS_ERROR(WriterSource, err) : 0;
}

} // namespace tul
