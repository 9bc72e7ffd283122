#pragma once

#include "Core/CPosInputStream.h"
#include "Core/CString.h"
#include "Platform/Files/CFileHandle.h"

namespace tul {

// A positioned input stream over one file, opened by path (UTF-8 for the
// platform). Unbuffered: every read is one platform read. Operations on a
// reader that is not open fail with their own error.
class CFileReader : public CPosInputStream {
public:
    CFileReader() = default;
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
    // Closes the file; a failure to close only reaches the log.
    ~CFileReader() override;

    // Opens the file for reading. Mode 1 and 2 also ask that other openers
    // may not read or write, mode 3 opens for reading and writing, any other
    // mode just for reading. A file already open here is closed first.
    [[nodiscard]] unsigned long open(const CString& path, int mode) { return openPath(path, mode, false); }
    // The same for a path that must be absolute: a relative one fails as a
    // missing file would, without the file system being asked, so that it is
    // never resolved against the process's current folder.
    [[nodiscard]] unsigned long openAbsolute(const CString& path, int mode) { return openPath(path, mode, true); }
    // Closes the file if one is open and forgets its name.
    [[nodiscard]] unsigned long close();

    // Moves the position by count bytes (negative: back).
    [[nodiscard]] unsigned long consume(int count) override;
    [[nodiscard]] unsigned long read(void* dest, int count) override;
    // Reads up to count bytes; count becomes the number read, 0 at the end.
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override;
    [[nodiscard]] unsigned long getPosition(long long& pos) override;
    [[nodiscard]] unsigned long setPosition(long long pos) override;
    [[nodiscard]] unsigned long getSize(long long& size) override;

private:
    [[nodiscard]] unsigned long openPath(const CString& path, int mode, bool absoluteOnly);

    CFileHandle file;
    // The path given to open, for the messages.
    CString fileName;
};

} // namespace tul
