/*
 * Collects text as single bytes in a fixed buffer and passes it to the file when the buffer is
 * full or a flush is asked for. write feeds appendByte, and open, close and the destructor each
 * flush first, so pending bytes go to the file they were written for. writePointer stands pending
 * bytes into the buffer, and the two must change together.
 */
#include "Core/CTextWriter.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"

namespace tul {

CTextWriter::CTextWriter(bool lineFeedOnly) : lineFeedOnly(lineFeedOnly)
{
    buffer.realloc(BufferSize);
    writePointer = buffer.getData();
}

CTextWriter::~CTextWriter()
{
    unsigned long error = flush();
    CSystem::echoErrorCodeInfo(error);
}

unsigned long CTextWriter::open(const CString& path)
{
    if (const unsigned long error = flush())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = file.open(path, 0, false))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CTextWriter::appendByte(unsigned char byte)
{
    // A full buffer is flushed only when another byte arrives: after 8193 bytes the file has
    // received 8192 and one is pending.
    if (pending == BufferSize) {
        if (const unsigned long error = flush())
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    *writePointer++ = byte;
    ++pending;
    return 0;
}

unsigned long CTextWriter::write(const CString& text, bool newLine)
{
    const int length = text.getLength();
    for (int i = 0; i < length; ++i) {
        const int ch = text.getCharAt(i);
        if (ch == 0)
            break;
        if (const unsigned long error = appendByte(static_cast<unsigned char>(ch)))
            return error;
    }
    if (newLine) {
        if (!lineFeedOnly) {
            if (const unsigned long error = appendByte('\r'))
                return error;
        }
        if (const unsigned long error = appendByte('\n'))
            return error;
    }
    return 0;
}

unsigned long CTextWriter::flush()
{
    // With nothing pending the file is not touched, so a writer that was never opened or used can
    // be destroyed without a write.
    if (pending == 0)
        return 0;
    // The buffer is emptied first: bytes of a failed write are dropped, not
    // written again by the next flush.
    const int count = pending;
    pending = 0;
    writePointer = buffer.getData();
    if (const unsigned long error = file.write(buffer.getData(), count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CTextWriter::close()
{
    if (const unsigned long error = flush())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = file.close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
