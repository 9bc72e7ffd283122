#pragma once

#include <string_view>

namespace tul {

// One open file of the file system, without buffering. Every operation
// returns 0 or the platform's error number (errno); on a handle that is not
// open they fail with EBADF. Closes its file when destroyed.
class CFileHandle {
public:
    // Access bits of open. The two deny bits ask that other openers may not
    // read or write; POSIX files have no share modes, so they are accepted
    // and have no effect.
    enum EPermission { Read = 0x01, Write = 0x02, ReadWrite = 0x03, DenyRead = 0x10, DenyWrite = 0x20 };
    enum class EOrigin { Start, Current };

    CFileHandle() = default;
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    ~CFileHandle();

    // Opens an existing file (a path holding a zero byte is refused with
    // EINVAL); the position starts at 0. Fails with EBUSY when this handle
    // is open already.
    [[nodiscard]] int open(std::string_view path, int permission);
    // Releases the file even when the platform reports an error. Closing a
    // closed handle does nothing and succeeds.
    [[nodiscard]] int close();
    bool isOpen() const { return descriptor >= 0; }

    // Reads up to count bytes at the position; actual is the number read,
    // fewer than count only at the end of the file.
    [[nodiscard]] int read(void* dest, int count, int& actual);
    // Writes count bytes at the position, extending the file as needed;
    // actual is the number written.
    [[nodiscard]] int write(const void* src, int count, int& actual);
    // Moves the position; a position before the start is refused (EINVAL).
    [[nodiscard]] int seek(long long offset, EOrigin origin);
    [[nodiscard]] int getPosition(long long& position);
    [[nodiscard]] int getSize(long long& size);
    [[nodiscard]] int setSize(long long size);
    // Forces written data out to the disk.
    [[nodiscard]] int flush();

    // Lets the disk take only bytes more bytes, written through any handle,
    // as a full disk would: a write that does not fit writes what fits and
    // fails with ENOSPC. A test hook, so that a write can be refused part
    // way; a negative count restores the disk without limit, as at start.
    static void setFreeSpace(long long bytes);

private:
    int descriptor = -1;
};

} // namespace tul
