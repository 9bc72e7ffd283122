/*
 * Builds the typed reads on read and consume, which a derived stream supplies. Numbers are
 * assembled from their bytes, so the host's byte order does not matter. Both string record readers
 * share readStringRecord, which takes the count with readInt32 and then gets the body from the
 * stream's own memory or from a temporary buffer. A failure is passed up at once and nothing here
 * rewinds the stream, so bytes already taken stay taken.
 */
#include "Core/CInputStream.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CompressedChunk.h"
#include "Core/NumberFormat.h"
#include "Core/UTF8.h"

#include <cstdint>
#include <cstring>

namespace tul {

namespace {

const char* const StringDataTooLong =
    "@tulstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().";
const char* const NotWellFormed =
    "@tulstr_CInputStream_readWellFormedString_NotWellFormed String of %1 bytes is not well-formed UTF-8 in "
    "readWellFormedString().";

} // namespace

const unsigned char* CInputStream::getDataPtr() const { return nullptr; }

unsigned long CInputStream::readStreamed(void* dest, int& count) { return read(dest, count); }

long long CInputStream::getRemainingBytes() { return -1; }

unsigned long CInputStream::readInt32(int& value)
{
    unsigned char bytes[4];
    if (const unsigned long error = read(bytes, 4))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The unsigned value is turned signed by way of int32_t: bytes FF FF FF FF give -1.
    value = int32_t(loadUInt32LE(bytes));
    return 0;
}

unsigned long CInputStream::readDouble(double& value)
{
    unsigned char bytes[8];
    if (const unsigned long error = read(bytes, 8))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Shifting in from bytes[7] down puts the last byte read on top: six zero bytes, F0 and 3F
    // make 0x3FF0000000000000, which is 1.0.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    std::memcpy(&value, &bits, sizeof value);
    return 0;
}

unsigned long CInputStream::readString(CString& str) { return readStringRecord(str, false); }

unsigned long CInputStream::readWellFormedString(CString& str) { return readStringRecord(str, true); }

unsigned long CInputStream::readStringRecord(CString& str, bool wellFormed)
{
    str.setLength(0, false);
    int count;
    if (const unsigned long error = readInt32(count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (count > MaxStringBytes)
        return TUL_NEW_ERROR("", StringDataTooLong, itos(count));
    if (count <= 0)
        return 0;

    // A stream over memory is decoded where it lies (consuming leaves the
    // memory in place); others are read into a buffer first.
    const unsigned char* text = getDataPtr();
    // Outlives the branch that fills it, because text may point into it until assignUTF8 is done.
    CBuffer<unsigned char> body;
    if (text && getRemainingBytes() >= count) {
        // text has to be fetched before this call: getDataPtr gives the unread bytes, and
        // afterwards these start behind the body.
        if (const unsigned long error = consume(count))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    } else {
        body.realloc(count);
        if (const unsigned long error = read(body.getData(), count))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        text = body.getData();
    }
    if (wellFormed && !isWellFormedUTF8(text, count))
        return TUL_NEW_ERROR("", NotWellFormed, itos(count));

    // The body is decoded as assignUTF8 does with a byte count; only the
    // form differs: a string that was wide stays wide.
    const bool wasWide = str.isWide();
    str.assignUTF8(text, count);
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
    if (const unsigned long error = read(str.getBytes(), size)) {
        str.setLength(0, false);
        return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    const void* zero = std::memchr(str.getBytes(), 0, size_t(size));
    // An 8-byte field that holds abc and then a zero byte gets length 3, though the stream has
    // moved on by 8. Without a zero byte the full size is kept.
    if (zero)
        str.setLength(int(static_cast<const unsigned char*>(zero) - str.getBytes()), true);
    return 0;
}

unsigned long CInputStream::readCompressedData(CBuffer<unsigned char>& data, int id)
{
    return readCompressedChunk(*this, data, id);
}

} // namespace tul
