#include "Core/CInputStream.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputZipStream.h"
#include "Core/NumberFormat.h"

#include <cstdint>
#include <cstring>

#include <zlib.h>

namespace tul {

namespace {

const char* const StringDataTooLong =
    "@tulstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().";
const char* const InvalidData =
    "@tulstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed data "
    "(expected %1, read %2).";
const char* const HeadCRC = "@tulstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
                            "compressed data (expected %1, read %2).";
const char* const InvalidSize = "@tulstr_CInputStream_readCompressedData_InvalidSize Invalid uncompressed size %1 "
                                "encountered when reading compressed data (largest %2).";

} // namespace

const unsigned char* CInputStream::getDataPtr() const { return nullptr; }

unsigned long CInputStream::readStreamed(void* dest, int& count) { return read(dest, count); }

unsigned long CInputStream::readInt32(int& value)
{
    unsigned char bytes[4];
    if (unsigned long err = read(bytes, 4))
        return TUL_PASS_ERROR(err, "");
    value = int32_t(loadUInt32LE(bytes));
    return 0;
}

unsigned long CInputStream::readDouble(double& value)
{
    unsigned char bytes[8];
    if (unsigned long err = read(bytes, 8))
        return TUL_PASS_ERROR(err, "");
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    std::memcpy(&value, &bits, sizeof value);
    return 0;
}

unsigned long CInputStream::readString(CString& str)
{
    str.setLength(0, false);
    int count;
    if (unsigned long err = readInt32(count))
        return TUL_PASS_ERROR(err, "");
    if (count > MaxStringBytes)
        return TUL_NEW_ERROR("", StringDataTooLong, itos(count));
    if (count <= 0)
        return 0;

    CBuffer<unsigned char> body;
    body.realloc(count);
    if (unsigned long err = read(body.getData(), count))
        return TUL_PASS_ERROR(err, "");

    // The body is decoded as assignUTF8 does with a byte count; only the
    // form differs: a string that was wide stays wide.
    const bool wasWide = str.isWide();
    str.assignUTF8(body.getData(), count);
    if (wasWide && !str.isWide())
        str.forceUnicodeNoCheck();
    return 0;
}

unsigned long CInputStream::readStringField(int size, CString& str)
{
    str.assign("", 0);
    if (size <= 0)
        return 0;
    str.setLength(size, false);
    if (unsigned long err = read(str.getBytes(), size)) {
        str.setLength(0, false);
        return TUL_PASS_ERROR(err, "");
    }
    const void* zero = std::memchr(str.getBytes(), 0, size_t(size));
    if (zero)
        str.setLength(int(static_cast<const unsigned char*>(zero) - str.getBytes()), true);
    return 0;
}

unsigned long CInputStream::readCompressedData(CBuffer<unsigned char>& data, int id)
{
    int readId;
    if (unsigned long err = readInt32(readId))
        return TUL_PASS_ERROR(err, "");
    if (readId != id)
        return TUL_NEW_ERROR("", InvalidData, itos(id), itos(readId));

    unsigned char sizeBytes[4];
    if (unsigned long err = read(sizeBytes, 4))
        return TUL_PASS_ERROR(err, "");
    int checksum;
    if (unsigned long err = readInt32(checksum))
        return TUL_PASS_ERROR(err, "");
    const int computed = int(adler32(adler32(0, nullptr, 0), sizeBytes, 4));
    if (checksum != computed)
        return TUL_NEW_ERROR("", HeadCRC, itos(checksum), itos(computed));

    const int size = int32_t(loadUInt32LE(sizeBytes));
    if (size < 0 || size > MaxChunkBytes)
        return TUL_NEW_ERROR("", InvalidSize, itos(size), itos(MaxChunkBytes));
    data.clear();
    data.realloc(size);

    CInputZipStream zip;
    unsigned long err = zip.open(this);
    if (!err)
        err = zip.read(data.getData(), size);
    // The content is only as good as the zlib stream's own checksum, which
    // follows the last content byte.
    if (!err)
        err = zip.readToEnd();
    if (!err)
        err = zip.close();
    return err ? TUL_PASS_ERROR(err, "") : 0;
}

} // namespace tul
