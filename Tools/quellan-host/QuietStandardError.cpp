/*
 * Swaps descriptor 2 for /dev/null and back under one process-wide mutex; where the swap fails,
 * saved_ is left at -1 and the destructor does not touch the descriptor.
 */
#include "QuietStandardError.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tul::host {

namespace {

std::mutex& standardErrorMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::unique_lock<std::mutex> holdStandardError() { return std::unique_lock<std::mutex>(standardErrorMutex()); }

QuietStandardError::QuietStandardError() : lock_(holdStandardError())
{
    std::fflush(stderr);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && dup2(nowhere, STDERR_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
    }
    close(nowhere);
}

QuietStandardError::~QuietStandardError()
{
    if (saved_ < 0)
        return;
    // Text still buffered must go to /dev/null before the descriptor is restored, or it would come
    // out on the real one.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

} // namespace tul::host
