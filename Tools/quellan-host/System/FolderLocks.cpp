#include "System/FolderLocks.h"

#include "System/Files.h"
#include "System/StopSignals.h"
#include "System/WorkingFolder.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The descriptors of the locks that a handler lets go of, each plus 1 (0
// for none): more than the folders a run writes into, its --out-dir's
// first. A lock past them is held all the same; only a folder the run made
// needs its own lock let go of before its removal, and --out-dir's is
// locked before any other it made.
constexpr int PublishedLockCount = 64;
std::atomic<int> publishedLocks[PublishedLockCount];
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

std::mutex heldMutex; // the folders held, for the jobs' threads
std::set<FileIdentity> heldFolders;

// Publishes the lock's descriptor where a slot is free.
void publish(int descriptor)
{
    for (std::atomic<int>& slot : publishedLocks) {
        int none = 0;
        if (slot.compare_exchange_strong(none, descriptor + 1))
            return;
    }
}

} // namespace

bool holdOutputFolder(const std::string& folder)
{
    const int descriptor = openat(workingFolder(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may not read is written unlocked.
    if (descriptor < 0)
        return errno != ENOENT && errno != ENOTDIR;
    // A stop interrupts the wait (the handlers do not restart calls).
    while (flock(descriptor, LOCK_SH) != 0) {
        if (errno != EINTR) {
            // A file system without locks.
            close(descriptor);
            return true;
        }
        if (stopFailure()) {
            close(descriptor);
            throwIfStopped();
        }
    }
    // A removal that held the folder until now has removed it: the path
    // names no folder, or another one made since.
    struct stat locked {};
    struct stat named {};
    if (fstat(descriptor, &locked) != 0 || fstatat(workingFolder(), folder.c_str(), &named, 0) != 0 ||
        identityOf(locked) != identityOf(named)) {
        close(descriptor);
        return false;
    }
    const std::lock_guard<std::mutex> hold(heldMutex);
    if (!heldFolders.insert(identityOf(locked)).second) {
        close(descriptor); // the run's first lock on it stays
        return true;
    }
    publish(descriptor);
    return true;
}

void releaseOutputFolders()
{
    for (std::atomic<int>& slot : publishedLocks)
        if (const int published = slot.load(); published > 0)
            flock(published - 1, LOCK_UN);
}

void removeFolderUnlessHeld(const char* folder)
{
    const int descriptor = openat(workingFolder(), folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool heldByAnother = descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!heldByAnother)
        unlinkat(workingFolder(), folder, AT_REMOVEDIR);
    // The lock goes with the descriptor, once the folder is gone.
    if (descriptor >= 0)
        close(descriptor);
}

} // namespace tul::host
