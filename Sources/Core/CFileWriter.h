#pragma once

#include "Core/CPosOutputStream.h"
#include "Core/CString.h"
#include "Platform/Files/CFileHandle.h"

namespace tul {

class CMemoryWriteBuffer;

// A positioned output stream over one file, opened or created by path
// (UTF-8 for the platform). Unbuffered: every write is one platform write.
// Operations on a writer that is not open fail with their own error.
class CFileWriter : public CPosOutputStream {
public:
    CFileWriter() = default;
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;
    // Closes the file; a failure to close only reaches the log.
    ~CFileWriter() override;

    // Opens the file for writing, creating it when its folder exists (missing
    // folders are not created). Rewriting empties the file; appending starts
    // at its end. Mode 1 and 2 also ask that other openers may not read or
    // write, mode 3 opens for reading and writing, any other mode just for
    // writing. A file already open here is closed first. When emptying or
    // finding the end fails the writer stays open and must be closed.
    [[nodiscard]] unsigned long open(const CString& path, int mode, bool append) { return openNamed(path, path, mode, append); }
    // Closes the file if one is open and forgets its name.
    [[nodiscard]] unsigned long close();
    // Forces written data out to the disk.
    [[nodiscard]] unsigned long flush();

    [[nodiscard]] unsigned long write(const void* src, int count) override;
    [[nodiscard]] unsigned long getPosition(long long& pos) override;
    [[nodiscard]] unsigned long setPosition(long long pos) override;
    [[nodiscard]] unsigned long getSize(long long& size) override;

    // Replaces the file at path as a whole, as every stored file of the
    // system is replaced: content goes into the pending file beside it
    // (getPendingPath), which is flushed to the disk, closed and renamed over
    // path in one step, so that a reader sees the old file or the new one and
    // never a part. On any failure the pending file is removed and the file
    // at path keeps its old bytes. A missing file is created in its existing
    // folder (folders are not created). The messages name path.
    [[nodiscard]] static unsigned long replaceFile(const CString& path, const CMemoryWriteBuffer& content);
    // The file that replaceFile writes before renaming it over path: path
    // followed by "..new".
    static CString getPendingPath(const CString& path);

private:
    // open, with messages that show name in place of path.
    [[nodiscard]] unsigned long openNamed(const CString& path, const CString& name, int mode, bool append);

    CFileHandle file;
    // The path given to open, for the messages.
    CString fileName;
};

} // namespace tul
