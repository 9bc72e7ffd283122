#include "Platform/Files/CFileHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tul {

namespace {

// What setFreeSpace left of the disk; negative for no limit.
std::atomic<long long>& freeSpace()
{
    static std::atomic<long long> bytes{-1};
    return bytes;
}

// The part of count that the disk takes: all of it without a limit, else
// what is left, which it uses up.
int takeSpace(int count)
{
    std::atomic<long long>& space = freeSpace();
    long long left = space.load();
    for (;;) {
        if (left < 0)
            return count;
        const long long taken = std::min<long long>(left, count);
        if (space.compare_exchange_weak(left, left - taken))
            return int(taken);
    }
}

} // namespace

void CFileHandle::setFreeSpace(long long bytes) { freeSpace().store(bytes < 0 ? -1 : bytes); }

// A destructor has nobody to tell of a failed close; owners that care close
// first.
CFileHandle::~CFileHandle() { static_cast<void>(close()); }

int CFileHandle::open(std::string_view path, int permission)
{
    if (isOpen())
        return EBUSY;
    if (path.find('\0') != std::string_view::npos)
        return EINVAL;
    const std::string systemPath(path);
    int access = O_RDONLY;
    if ((permission & ReadWrite) == ReadWrite)
        access = O_RDWR;
    else if (permission & Write)
        access = O_WRONLY;
    // Not blocking while opening, so that a pipe without a writer cannot
    // hang the caller; reads and writes block as usual afterwards.
    const int opened = ::open(systemPath.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return errno;
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(opened);
        return error;
    }
    descriptor = opened;
    return 0;
}

int CFileHandle::close()
{
    if (!isOpen())
        return 0;
    const int closing = descriptor;
    descriptor = -1;
    return ::close(closing) == 0 ? 0 : errno;
}

int CFileHandle::read(void* dest, int count, int& actual)
{
    actual = 0;
    if (count < 0)
        return EINVAL;
    char* to = static_cast<char*>(dest);
    while (actual < count) {
        const ssize_t done = ::read(descriptor, to + actual, size_t(count - actual));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (done == 0)
            break;
        actual += int(done);
    }
    return 0;
}

int CFileHandle::write(const void* src, int count, int& actual)
{
    actual = 0;
    if (count < 0)
        return EINVAL;
    const char* from = static_cast<const char*>(src);
    const int fitting = takeSpace(count);
    while (actual < fitting) {
        const ssize_t done = ::write(descriptor, from + actual, size_t(fitting - actual));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (done == 0)
            break;
        actual += int(done);
    }
    return fitting < count ? ENOSPC : 0;
}

int CFileHandle::seek(long long offset, EOrigin origin)
{
    return ::lseek(descriptor, off_t(offset), origin == EOrigin::Start ? SEEK_SET : SEEK_CUR) < 0 ? errno : 0;
}

int CFileHandle::getPosition(long long& position)
{
    const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
    if (at < 0)
        return errno;
    position = at;
    return 0;
}

int CFileHandle::getSize(long long& size)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return errno;
    size = status.st_size;
    return 0;
}

int CFileHandle::setSize(long long size) { return ::ftruncate(descriptor, off_t(size)) == 0 ? 0 : errno; }

int CFileHandle::flush() { return ::fsync(descriptor) == 0 ? 0 : errno; }

} // namespace tul
