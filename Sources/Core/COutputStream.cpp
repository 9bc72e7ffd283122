#include "Core/COutputStream.h"

#include "Core/UTF8.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/CompressedChunk.h"
#include "Core/NumberFormat.h"

#include <cstdint>
#include <cstring>

namespace tul {

namespace {

const char* const NotASCIIString =
    "@tulstr_COutputStream_writeASCIIString_NotASCIIString Not an ASCII string '%1' supplied.";
const char* const StringDataTooLong =
    "@tulstr_COutputStream_writeString_StringDataTooLong String length %1 too long in writeString().";

// writeText hands its bytes on in pieces of at most this many.
constexpr int TextStagingBytes = 128;

void encodeInt32(int32_t value, unsigned char* bytes)
{
    const uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The leading characters of str that are their own UTF-8 bytes: the ASCII
// run of a narrow string, written straight from its storage.
int plainPrefix(const CString& str)
{
    return str.isWide() ? 0 : asciiRunLength(str.getBytes(), str.getLength());
}

// The number of bytes writeText writes for str without a terminator,
// counted without staging them: a string record's length comes first.
long long textBytes(const CString& str)
{
    unsigned char scratch[4];
    const int plain = plainPrefix(str);
    long long count = plain;
    for (int i = plain; i < str.getLength(); ++i) {
        const int code = str.getCharAt(i);
        if (code == 0)
            break;
        count += encodeUTF8(uint32_t(code), scratch);
    }
    return count;
}

} // namespace

unsigned long COutputStream::writeInt32(int value)
{
    unsigned char bytes[4];
    encodeInt32(value, bytes);
    if (const unsigned long error = write(bytes, 4))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long COutputStream::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    if (const unsigned long error = write(bytes, 8))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// A record that readString would refuse is not written: stored, it would read
// back as an error and so as the empty string.
unsigned long COutputStream::writeString(const CString& str)
{
    const long long size = textBytes(str);
    if (size > CInputStream::MaxStringBytes)
        return TUL_NEW_ERROR("", StringDataTooLong, convertIntToString(size));
    if (const unsigned long error = writeInt32(int(size)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = writeText(str, false))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long COutputStream::writeASCIIString(const CString& str)
{
    if (str.isWide())
        return TUL_NEW_ERROR("", NotASCIIString, str);
    if (const unsigned long error = writeInt32(str.getLength()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = write(str.getBytes(), str.getLength()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long COutputStream::writeText(const CString& str, bool terminate)
{
    const int plain = plainPrefix(str);
    if (plain > 0) {
        if (const unsigned long error = write(str.getBytes(), plain))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    unsigned char staging[TextStagingBytes];
    int staged = 0;
    for (int i = plain; i < str.getLength(); ++i) {
        const int code = str.getCharAt(i);
        if (code == 0)
            break;
        if (staged > TextStagingBytes - 4) {
            if (const unsigned long error = write(staging, staged))
                return TUL_PASS_ERROR(error, CString::EmptyString);
            staged = 0;
        }
        staged += encodeUTF8(uint32_t(code), staging + staged);
    }
    if (terminate) {
        if (staged == TextStagingBytes) {
            if (const unsigned long error = write(staging, staged))
                return TUL_PASS_ERROR(error, CString::EmptyString);
            staged = 0;
        }
        staging[staged++] = 0;
    }
    if (staged > 0) {
        if (const unsigned long error = write(staging, staged))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

unsigned long COutputStream::writeCompressedData(const CBuffer<unsigned char>& data, int id)
{
    return writeCompressedChunk(*this, data, id);
}

} // namespace tul
