#include "Core/COutputStream.h"

#include "Core/UTF8.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/COutputZipStream.h"

#include <cstdint>
#include <cstring>

#include <zlib.h>

namespace tul {

namespace {

const char* const NotASCIIString =
    "@tulstr_COutputStream_writeASCIIString_NotASCIIString Not an ASCII string '%1' supplied.";

// writeText hands its bytes on in pieces of at most this many.
constexpr int TextStagingBytes = 128;

void encodeInt32(int32_t value, unsigned char* bytes)
{
    const uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

} // namespace

unsigned long COutputStream::writeInt32(int value)
{
    unsigned char bytes[4];
    encodeInt32(value, bytes);
    if (unsigned long err = write(bytes, 4))
        return TUL_PASS_ERROR(err, "");
    return 0;
}

unsigned long COutputStream::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    if (unsigned long err = write(bytes, 8))
        return TUL_PASS_ERROR(err, "");
    return 0;
}

unsigned long COutputStream::writeString(const CString& str)
{
    CMemoryWriteBuffer text;
    unsigned long err = text.writeText(str, false);
    if (!err) {
        long long size;
        text.getSize(size);
        err = writeInt32(int(size));
    }
    if (!err)
        err = text.exportToResource(*this);
    return err ? TUL_PASS_ERROR(err, "") : 0;
}

unsigned long COutputStream::writeASCIIString(const CString& str)
{
    if (str.isWide())
        return TUL_NEW_ERROR("", NotASCIIString, str);
    unsigned long err = writeInt32(str.getLength());
    if (!err)
        err = write(str.getBytes(), str.getLength());
    return err ? TUL_PASS_ERROR(err, "") : 0;
}

unsigned long COutputStream::writeText(const CString& str, bool terminate)
{
    unsigned char staging[TextStagingBytes];
    int staged = 0;
    for (int i = 0; i < str.getLength(); ++i) {
        const int code = str.getCharAt(i);
        if (code == 0)
            break;
        if (staged > TextStagingBytes - 4) {
            if (unsigned long err = write(staging, staged))
                return TUL_PASS_ERROR(err, "");
            staged = 0;
        }
        staged += encodeUTF8(uint32_t(code), staging + staged);
    }
    if (terminate) {
        if (staged == TextStagingBytes) {
            if (unsigned long err = write(staging, staged))
                return TUL_PASS_ERROR(err, "");
            staged = 0;
        }
        staging[staged++] = 0;
    }
    if (staged > 0) {
        if (unsigned long err = write(staging, staged))
            return TUL_PASS_ERROR(err, "");
    }
    return 0;
}

unsigned long COutputStream::writeCompressedData(const CBuffer<unsigned char>& data, int id)
{
    unsigned long err = writeInt32(id);
    if (err)
        return TUL_PASS_ERROR(err, "");

    // The size checksum covers the 4 bytes exactly as they are stored.
    CMemoryWriteBuffer sizeField;
    sizeField.writeInt32(data.getSize());
    err = sizeField.exportToResource(*this);
    if (!err)
        err = writeInt32(int(sizeField.calcAdler32()));
    if (err)
        return TUL_PASS_ERROR(err, "");

    COutputZipStream zip;
    err = zip.open(this, Z_DEFAULT_COMPRESSION);
    if (!err)
        err = zip.write(data.getData(), data.getSize());
    if (!err)
        err = zip.close();
    return err ? TUL_PASS_ERROR(err, "") : 0;
}

} // namespace tul
