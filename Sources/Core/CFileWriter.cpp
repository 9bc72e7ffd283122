/*
 * Writes one file through a platform handle, and can also swap a whole file for new content.
 * openNamed closes the previous file, creates a missing one, opens the handle and then either
 * empties the file or moves to its end. replaceFile runs the same steps on a local writer in a
 * fixed order: open the pending file, export into it, flush, close, rename. Messages use the name
 * given at opening, which for a pending file differs from the path written.
 */
#include "Core/CFileWriter.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "Platform/Files/CFileSystem.h"

namespace tul {

namespace {

// This message and the next two share one identifier, so only the text after it tells a folder, a
// missing parent and a failed creation apart.
constexpr const char* IsFolderError = "@tulstr_CFileWriter_open_DirError Unable to open '%1' for %2 because it is a folder.";
constexpr const char* ParentFolderError = "@tulstr_CFileWriter_open_DirError Unable to open parent folder for '%1'.";
constexpr const char* CreateFileError = "@tulstr_CFileWriter_open_DirError Unable to create file '%1'.";
// %2 is the word appending or rewriting, and %4 is the mode number as given, not the flags derived
// from it.
constexpr const char* OpenError = "@tulstr_CFileWriter_open_Error Unable to open file '%1' for %2 (error %3, flags %4).";
constexpr const char* RewriteError = "@tulstr_CFileWriter_open_RewriteError Unable to rewrite file '%1' (error %2).";
constexpr const char* WriteError = "@tulstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).";
constexpr const char* WriteErrorCount =
    "@tulstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, written %3 bytes).";
constexpr const char* FlushError = "@tulstr_CFileWriter_flush_Error Unable to flush data to file '%1' (error %2).";
constexpr const char* CloseError = "@tulstr_CFileWriter_close_Error Unable to close file '%1' after writing (error %2).";
constexpr const char* FileSizeError = "@tulstr_CFileWriter_getSize_Error Unable to get file size of file '%1' (error %2).";
constexpr const char* SetPositionError =
    "@tulstr_CFileWriter_setPosition_Error Unable to set file writing position for file '%1' (error %2).";
constexpr const char* GetPositionError =
    "@tulstr_CFileWriter_getPosition_Error Unable to get file writing position for file '%1' (error %2).";
constexpr const char* RenameError = "@tulstr_CFileWriter_replaceFile_RenameError Unable to replace file '%1' (error %2).";

// Appended to a path to name the file that replaceFile writes first.
constexpr const char* PendingSuffix = "..new";

constexpr const char* Appending = "appending";
constexpr const char* Rewriting = "rewriting";

int writerPermission(int mode)
{
    switch (mode) {
    case 1: return CFileHandle::Write | CFileHandle::DenyRead;
    case 2: return CFileHandle::Write | CFileHandle::DenyWrite;
    case 3: return CFileHandle::ReadWrite;
    default: return CFileHandle::Write;
    }
}

} // namespace

CFileWriter::~CFileWriter()
{
    unsigned long error = close();
    CSystem::echoErrorCodeInfo(error);
}

unsigned long CFileWriter::openNamed(const CString& path, const CString& name, int mode, bool append)
{
    if (const unsigned long error = close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    const CString how = append ? Appending : Rewriting;

    std::string platformPath = CSystem::getPlatformPath(path);
    const CFileSystem::EPathKind kind = CSystem::getPathKind(path);
    if (kind == CFileSystem::EPathKind::Folder)
        return TUL_NEW_ERROR(CString::EmptyString, IsFolderError, name, how);
    if (kind == CFileSystem::EPathKind::None) {
        // A new file, in a folder that must exist already.
        CString folder, leaf;
        CSystem::expandPath(path, folder, leaf);
        if (CSystem::getPathKind(folder) != CFileSystem::EPathKind::Folder)
            return TUL_NEW_ERROR(CString::EmptyString, ParentFolderError, name);
        platformPath = CSystem::getPlatformPath(CSystem::joinPath(folder, leaf));
        // Creation is a step of its own, so the open below meets an existing file in either case.
        // If that open fails, the empty new file stays behind.
        if (CFileSystem::createFile(platformPath) != 0)
            return TUL_NEW_ERROR(CString::EmptyString, CreateFileError, name);
    }

    if (const int status = file.open(platformPath, writerPermission(mode)))
        return TUL_NEW_ERROR(CString::EmptyString, OpenError, name, how, itos(status), itos(mode));
    // Named from here on, so that a failure below names the file it leaves
    // open.
    fileName = name;

    // The same open serves appending, so it has to keep the old bytes. Without this cut, 10 bytes
    // written over a file of 50 would leave 40 old ones behind them.
    if (!append) {
        if (const int status = file.setSize(0))
            return TUL_NEW_ERROR(CString::EmptyString, RewriteError, name, itos(status));
        return 0;
    }
    long long size;
    // The end is found by size: a file of 120 bytes gets position 120, so the first write lands
    // just after its last byte.
    if (const unsigned long error = getSize(size))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = setPosition(size))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CFileWriter::close()
{
    if (const int status = file.close())
        return TUL_NEW_ERROR(CString::EmptyString, CloseError, fileName, itos(status));
    fileName = CString::EmptyString;
    return 0;
}

unsigned long CFileWriter::flush()
{
    if (const int status = file.flush())
        return TUL_NEW_ERROR(CString::EmptyString, FlushError, fileName, itos(status));
    return 0;
}

unsigned long CFileWriter::write(const void* src, int count)
{
    int actual;
    if (const int status = file.write(src, count, actual))
        return TUL_NEW_ERROR(CString::EmptyString, WriteError, fileName, itos(status));
    // A status of 0 alone does not count as success: the number written is compared too. Nothing
    // here takes back the bytes of a partial write.
    if (actual < count)
        return TUL_NEW_ERROR(CString::EmptyString, WriteErrorCount, fileName, itos(count), itos(actual));
    return 0;
}

unsigned long CFileWriter::getPosition(long long& pos)
{
    if (const int status = file.getPosition(pos))
        return TUL_NEW_ERROR(CString::EmptyString, GetPositionError, fileName, itos(status));
    return 0;
}

unsigned long CFileWriter::setPosition(long long pos)
{
    if (const int status = file.seek(pos, CFileHandle::EOrigin::Start))
        return TUL_NEW_ERROR(CString::EmptyString, SetPositionError, fileName, itos(status));
    return 0;
}

unsigned long CFileWriter::getSize(long long& size)
{
    if (const int status = file.getSize(size))
        return TUL_NEW_ERROR(CString::EmptyString, FileSizeError, fileName, itos(status));
    return 0;
}

// The suffix goes on the whole path, extension included: bank.xml becomes bank.xml..new in the
// same folder, so the rename never moves the file between folders.
CString CFileWriter::getPendingPath(const CString& path) { return path + PendingSuffix; }

unsigned long CFileWriter::replaceFile(const CString& path, const CMemoryWriteBuffer& content)
{
    // A folder at path would only show at the rename; it is named as open
    // names it.
    if (CSystem::getPathKind(path) == CFileSystem::EPathKind::Folder)
        return TUL_NEW_ERROR(CString::EmptyString, IsFolderError, path, CString(Rewriting));
    const CString pendingPath = getPendingPath(path);
    CFileWriter pending;
    // path goes in as the name, so that messages show the file asked for. With append false, a
    // pending file left over from an earlier run is emptied first.
    unsigned long error = pending.openNamed(pendingPath, path, 0, false);
    if (!error)
        error = content.exportToResource(pending);
    // The new file must be complete on the disk before it replaces the old.
    if (!error)
        error = pending.flush();
    // Runs after a failure too, so that the close comes before both the rename and the removal.
    // Its code is held apart because the first error is the one reported; a second one is freed by
    // isError, or its record would be lost.
    const unsigned long closeError = pending.close();
    if (!error)
        error = closeError;
    else
        isError(closeError);
    const std::string platformPending = CSystem::getPlatformPath(pendingPath);
    // Reached with error 0 only when opening, export, flush and close have all succeeded. Up to
    // this rename the steps have written to the pending file alone.
    if (!error)
        if (const int status = CFileSystem::renameFile(platformPending, CSystem::getPlatformPath(path)))
            error = TUL_NEW_ERROR(CString::EmptyString, RenameError, path, itos(status));
    if (error) {
        // Clean-up after a failure that is being reported: a pending file
        // left behind is overwritten by the next replacement.
        static_cast<void>(CFileSystem::removeFile(platformPending));
        return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

} // namespace tul
