/*
 * Runs one deflate state against one fixed output buffer: write feeds input until zlib has taken
 * all of it, close drains what zlib still holds, and both pass the buffer on through flushBuffer.
 * A non-null target doubles as the sign that zip holds a live state, so it is set only once
 * deflateInit has succeeded. The data on the target is complete only after close has returned 0,
 * and the target must stay alive until then.
 */
#include "Core/COutputZipStream.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CInputZipStream.h"
#include "Core/NumberFormat.h"

#include <cstring>

namespace tul {

namespace {

const char* const DeflateInitFailed = "@tulstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).";
const char* const NoStream = "@tulstr_COutputZipStream_write_NoStream Output stream not specified.";
const char* const WriteDeflateFailed = "@tulstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).";
const char* const CloseDeflateFailed = "@tulstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).";
const char* const DeflateEndFailed = "@tulstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).";

} // namespace

COutputZipStream::COutputZipStream()
{
    output.realloc(BufferBytes);
    std::memset(&zip, 0, sizeof zip);
}

// A caller that must know whether the tail reached the target calls close itself, since a
// destructor has no way to return the error.
COutputZipStream::~COutputZipStream()
{
    if (const unsigned long error = close()) {
        errorInfo(error)->echoLines();
        isError(error);
    }
}

unsigned long COutputZipStream::open(COutputStream* target, int level)
{
    // A stream still open is finished first, so its deflate state is not overwritten and lost. If
    // that fails, nothing new is opened and the object ends up closed.
    if (const unsigned long error = close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    zip.zalloc = zliballoc;
    zip.zfree = zlibfree;
    zip.opaque = nullptr;
    zip.msg = nullptr;
    const int result = deflateInit(&zip, level);
    throwIfZlibOutOfMemory(result);
    if (result != Z_OK)
        return TUL_NEW_ERROR("", DeflateInitFailed, itos(result), zlibMessage(zip));
    this->target = target;
    zip.next_in = nullptr;
    zip.avail_in = 0;
    zip.next_out = output.getData();
    zip.avail_out = BufferBytes;
    return 0;
}

// deflate is called only while input remains: called with nothing to do it
// answers Z_BUF_ERROR, which would turn a write whose input ends exactly as
// the buffer fills into a failure.
unsigned long COutputZipStream::write(const void* src, int count)
{
    if (!target)
        return TUL_NEW_ERROR("", NoStream);
    if (count <= 0)
        return 0;
    zip.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    zip.avail_in = uInt(count);
    for (;;) {
        // A full buffer is emptied before the input check, so a successful write leaves room for
        // the next deflate call, even when the last byte of input filled the buffer.
        if (zip.avail_out == 0) {
            if (const unsigned long error = flushBuffer(target, BufferBytes))
                return TUL_PASS_ERROR(error, CString::EmptyString);
        }
        if (zip.avail_in == 0)
            return 0;
        const int result = deflate(&zip, Z_NO_FLUSH);
        if (result != Z_OK)
            return TUL_NEW_ERROR("", WriteDeflateFailed, itos(result), zlibMessage(zip));
    }
}

// The zlib state is released on every way out, so a failed close leaks
// nothing.
unsigned long COutputZipStream::close()
{
    if (!target)
        return 0;
    COutputStream* out = target;
    // Cleared before any step can fail, so a second close, such as the destructor's, does not end
    // the same state twice.
    target = nullptr;
    for (;;) {
        const int result = deflate(&zip, Z_FINISH);
        if (result == Z_STREAM_END) {
            // Only the filled part goes out: with avail_out at 32000, 768 bytes are written, and
            // with the buffer still empty none.
            const unsigned long error = flushBuffer(out, BufferBytes - int(zip.avail_out));
            const int endResult = deflateEnd(&zip);
            if (error)
                return TUL_PASS_ERROR(error, CString::EmptyString);
            if (endResult != Z_OK)
                return TUL_NEW_ERROR("", DeflateEndFailed, itos(endResult), zlibMessage(zip));
            return 0;
        }
        // Z_OK means the stream is not finished yet, so the loop flushes a full buffer and calls
        // deflate again.
        if (result != Z_OK) {
            const unsigned long error = TUL_NEW_ERROR("", CloseDeflateFailed, itos(result), zlibMessage(zip));
            deflateEnd(&zip);
            return error;
        }
        if (zip.avail_out == 0) {
            if (const unsigned long error = flushBuffer(out, BufferBytes)) {
                deflateEnd(&zip);
                return TUL_PASS_ERROR(error, CString::EmptyString);
            }
        }
    }
}

unsigned long COutputZipStream::flushBuffer(COutputStream* out, int count)
{
    const unsigned long error = count > 0 ? out->write(output.getData(), count) : 0;
    zip.next_out = output.getData();
    zip.avail_out = BufferBytes;
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
