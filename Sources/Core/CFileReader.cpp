/*
 * Reads one file through a platform handle and turns each non-zero platform status into an error
 * record that names the file. Both ways of opening meet in openPath, which closes the previous
 * file, checks the path, opens the handle and then stores the path. The reading and positioning
 * methods use that handle and put the stored path in their messages, until close clears it. A
 * returned code is 0 on success; otherwise its record belongs to the caller.
 */
#include "Core/CFileReader.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "Platform/Files/CFileSystem.h"

namespace tul {

namespace {

// Also reported for a relative path given to openAbsolute, so there is no platform error number to
// show.
constexpr const char* FindError = "@tulstr_CFileReader_open_FindError Unable to open file '%1' for reading.";
// %3 is the caller's mode number, not the CFileHandle flags made from it: mode 2 shows as flags 2.
constexpr const char* OpenError =
    "@tulstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2, flags %3).";
constexpr const char* CloseError =
    "@tulstr_CFileReader_close_CloseError Unable to close file '%1' after reading (error %2).";
constexpr const char* ReadError = "@tulstr_CFileReader_read_ReadError Unable to read from file '%1' (error %2).";
constexpr const char* ReadBeyondEnd =
    "@tulstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 bytes).";
constexpr const char* StreamedReadError =
    "@tulstr_CFileReader_readStreamed_ReadError Unable to read from file '%1' (error %2).";
constexpr const char* ConsumeError =
    "@tulstr_CFileReader_consume_PosError Unable to increment file's '%1' consume position by %2 (error %3).";
constexpr const char* SetPositionError =
    "@tulstr_CFileReader_setPosition_PosError Unable to set file's '%1' reading position to %2 (error %3).";
constexpr const char* GetPositionError =
    "@tulstr_CFileReader_getPosition_PosError Unable to get file's '%1' reading position (error %2).";
constexpr const char* FileSizeError = "@tulstr_CFileReader_getSize_FileSizeError Unable to get file's '%1' size (error %2).";

int readerPermission(int mode)
{
    // Mode 3 carries no deny flag, and an unknown number falls to plain reading instead of
    // failing.
    switch (mode) {
    case 1: return CFileHandle::Read | CFileHandle::DenyRead;
    case 2: return CFileHandle::Read | CFileHandle::DenyWrite;
    case 3: return CFileHandle::ReadWrite;
    default: return CFileHandle::Read;
    }
}

} // namespace

CFileReader::~CFileReader()
{
    unsigned long error = close();
    CSystem::echoErrorCodeInfo(error);
}

unsigned long CFileReader::openPath(const CString& path, int mode, bool absoluteOnly)
{
    // A failed close ends the call before the new path is looked at, and fileName still names the
    // old file.
    if (const unsigned long error = close())
        return TUL_PASS_ERROR(error, CString::EmptyString);

    if ((absoluteOnly && !CSystem::isAbsolutePath(path)) || CSystem::getPathKind(path) != CFileSystem::EPathKind::File)
        return TUL_NEW_ERROR(CString::EmptyString, FindError, path);
    if (const int status = file.open(CSystem::getPlatformPath(path), readerPermission(mode)))
        return TUL_NEW_ERROR(CString::EmptyString, OpenError, path, itos(status), itos(mode));
    // Set last: close has emptied the name, so it stays empty after a failed open, and the
    // messages above take path instead.
    fileName = path;
    return 0;
}

unsigned long CFileReader::close()
{
    // The name is cleared only after success, because this message needs it.
    if (const int status = file.close())
        return TUL_NEW_ERROR(CString::EmptyString, CloseError, fileName, itos(status));
    fileName = CString::EmptyString;
    return 0;
}

unsigned long CFileReader::consume(int count)
{
    if (const int status = file.seek(count, CFileHandle::EOrigin::Current))
        return TUL_NEW_ERROR(CString::EmptyString, ConsumeError, fileName, itos(count), itos(status));
    return 0;
}

unsigned long CFileReader::read(void* dest, int count)
{
    int actual;
    if (const int status = file.read(dest, count, actual))
        return TUL_NEW_ERROR(CString::EmptyString, ReadError, fileName, itos(status));
    // Fewer bytes than asked for is an error here, unlike in readStreamed: asking for 16 with 10
    // left fails with required 16, read 10.
    if (actual < count)
        return TUL_NEW_ERROR(CString::EmptyString, ReadBeyondEnd, fileName, itos(count), itos(actual));
    return 0;
}

unsigned long CFileReader::readStreamed(void* dest, int& count)
{
    // A separate local keeps the caller's count unchanged when the read fails.
    int actual;
    if (const int status = file.read(dest, count, actual))
        return TUL_NEW_ERROR(CString::EmptyString, StreamedReadError, fileName, itos(status));
    count = actual;
    return 0;
}

unsigned long CFileReader::getPosition(long long& pos)
{
    if (const int status = file.getPosition(pos))
        return TUL_NEW_ERROR(CString::EmptyString, GetPositionError, fileName, itos(status));
    return 0;
}

unsigned long CFileReader::setPosition(long long pos)
{
    if (const int status = file.seek(pos, CFileHandle::EOrigin::Start))
        return TUL_NEW_ERROR(CString::EmptyString, SetPositionError, fileName, convertIntToString(pos), itos(status));
    return 0;
}

unsigned long CFileReader::getSize(long long& size)
{
    if (const int status = file.getSize(size))
        return TUL_NEW_ERROR(CString::EmptyString, FileSizeError, fileName, itos(status));
    return 0;
}

} // namespace tul
