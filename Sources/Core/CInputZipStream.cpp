/*
 * Drives zlib's inflate from another stream, using source both as the input and as the mark that
 * the stream is open. open fills the input buffer and starts zlib; after that readStreamed
 * alternates between inflate and fillInput until the output is full or the zlib stream ends, and
 * read turns a short result into an error. close clears source before it ends zlib's state, and
 * reading then needs a new open.
 */
#include "Core/CInputZipStream.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

#include <cstring>
#include <new>

namespace tul {

namespace {

const char* const InflateInitFailed = "@tulstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).";
const char* const NoStream = "@tulstr_CInputZipStream_read_NoStream Input stream not specified.";
const char* const PrematureEOF = "@tulstr_CInputZipStream_read_EOF Premature end of file.";
const char* const InflateFailed = "@tulstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).";
const char* const ConsumeUnsupported =
    "@tulstr_CInputZipStream_consume_Unsupported Consuming is not supported in zip streams.";
const char* const InflateEndFailed = "@tulstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).";

} // namespace

voidpf zliballoc(voidpf, uInt items, uInt size)
{
    try {
        // Multiplied as size_t, so the product is not cut to the width of uInt.
        return allocmem(size_t(items) * size);
    } catch (const std::bad_alloc&) {
        return Z_NULL;
    }
}

void zlibfree(voidpf, voidpf address) { freemem(address); }

void throwIfZlibOutOfMemory(int result)
{
    if (result == Z_MEM_ERROR)
        throw std::bad_alloc();
}

CString zlibMessage(const z_stream& zip) { return zip.msg ? CString(zip.msg) : CString::EmptyString; }

CInputZipStream::CInputZipStream()
{
    input.realloc(BufferBytes);
    std::memset(&zip, 0, sizeof zip);
}

CInputZipStream::~CInputZipStream()
{
    // A destructor has no way to return the error. After an explicit close, source is null and
    // this call does nothing.
    if (const unsigned long error = close()) {
        errorInfo(error)->echoLines();
        isError(error);
    }
}

// Overwrites the buffer from its start, so input that inflate has not taken would be lost:
// readStreamed calls it only when avail_in is 0.
unsigned long CInputZipStream::fillInput()
{
    int count = BufferBytes;
    if (const unsigned long error = source->readStreamed(input.getData(), count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    zip.next_in = input.getData();
    zip.avail_in = uInt(count);
    return 0;
}

unsigned long CInputZipStream::open(CInputStream* source)
{
    if (const unsigned long error = close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    zip.zalloc = zliballoc;
    zip.zfree = zlibfree;
    zip.opaque = nullptr;
    zip.msg = nullptr;
    // Set while the stream is open: a failure before inflateInit, an
    // exception included, leaves it unset, so that close ends no zlib state
    // that was never made.
    this->source = source;
    try {
        if (const unsigned long error = fillInput()) {
            this->source = nullptr;
            return TUL_PASS_ERROR(error, CString::EmptyString);
        }
    } catch (...) {
        this->source = nullptr;
        throw;
    }
    const int result = inflateInit(&zip);
    if (result != Z_OK) {
        // Cleared first, because the next call may throw.
        this->source = nullptr;
        throwIfZlibOutOfMemory(result);
        return TUL_NEW_ERROR("", InflateInitFailed, itos(result), zlibMessage(zip));
    }
    return 0;
}

unsigned long CInputZipStream::read(void* dest, int count)
{
    int inflated = count;
    if (const unsigned long error = readStreamed(dest, inflated))
        return error;
    if (inflated < count)
        return TUL_NEW_ERROR("", PrematureEOF);
    return 0;
}

// inflate is asked first and given more input only when it can go no
// further without: a call that ended with the output full may leave output
// that needs no more input.
unsigned long CInputZipStream::readStreamed(void* dest, int& count)
{
    if (!source)
        return TUL_NEW_ERROR("", NoStream);
    // avail_out is unsigned, so a negative count must become 0: -1 would ask for 4294967295 bytes.
    const int wanted = count > 0 ? count : 0;
    // Stays 0 on each error return below, even when dest has been partly written.
    count = 0;
    zip.next_out = static_cast<Bytef*>(dest);
    zip.avail_out = uInt(wanted);
    while (zip.avail_out > 0) {
        const int result = inflate(&zip, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only says that no progress was possible; after a refill the loop goes on at
        // the same output position.
        if (result == Z_BUF_ERROR && zip.avail_in == 0) {
            if (const unsigned long error = fillInput())
                return TUL_PASS_ERROR(error, CString::EmptyString);
            // Without this check an exhausted source would repeat Z_BUF_ERROR and an empty refill
            // for ever.
            if (zip.avail_in == 0)
                return TUL_NEW_ERROR("", PrematureEOF);
        } else if (result != Z_OK) {
            // The stream stays open: its close ends what inflate made.
            throwIfZlibOutOfMemory(result);
            return TUL_NEW_ERROR("", InflateFailed, itos(result), zlibMessage(zip));
        }
    }
    count = wanted - int(zip.avail_out);
    return 0;
}

unsigned long CInputZipStream::consume(int) { return TUL_NEW_ERROR("", ConsumeUnsupported); }

unsigned long CInputZipStream::close()
{
    if (!source)
        return 0;
    // Cleared before inflateEnd, so that a failed close is not tried again by the destructor or
    // the next open.
    source = nullptr;
    const int result = inflateEnd(&zip);
    if (result != Z_OK)
        return TUL_NEW_ERROR("", InflateEndFailed, itos(result), zlibMessage(zip));
    return 0;
}

} // namespace tul
