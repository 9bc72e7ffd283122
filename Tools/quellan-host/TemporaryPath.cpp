#include "TemporaryPath.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tul::host {

namespace {

// More than the host holds at once: a partial output for each of at most
// 64 jobs, a script's output and the private settings copy.
constexpr int SlotCount = 128;
// The folders below a held folder that a signal handler's removal goes
// into: the settings copy is a few deep; each level takes a buffer of
// entries on the stack. The removal on the normal way out has no bound.
constexpr int MaxFolderDepth = 16;

enum SlotState : int { Free, Making, Held, Claimed };
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

struct Slot {
    std::atomic<int> state {Free};
    char path[PATH_MAX];
};
Slot slots[SlotCount];
// Set by the first removal, before it looks at any slot: a making that
// takes its slot after that sees it and makes nothing (the slot's state and
// this flag are both sequentially consistent, so one of the two sees the
// other).
std::atomic<bool> removalBegun {false};

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entry `name` of the open folder `folder` (AT_FDCWD for a
// path), a folder with what it holds, with calls that are safe in a signal
// handler: getdents64 into a buffer on the stack, no allocation.
void removeEntry(int folder, const char* name, int depthLeft)
{
    if (unlinkat(folder, name, 0) == 0 || errno != EISDIR || depthLeft == 0)
        return;
    const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
        return;
    // The entries removed are ones read already: the others are all read.
    alignas(dirent64) char entries[1024];
    for (ssize_t got; (got = getdents64(inner, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (!isDotEntry(entry->d_name))
                removeEntry(inner, entry->d_name, depthLeft - 1);
        }
    }
    close(inner);
    unlinkat(folder, name, AT_REMOVEDIR);
}

// A free slot, now Making, or -1.
int takeSlot()
{
    for (int slot = 0; slot < SlotCount; ++slot) {
        int free = Free;
        if (slots[slot].state.compare_exchange_strong(free, Making))
            return slot;
    }
    return -1;
}

} // namespace

int TemporaryPath::make(const std::string& pattern, const std::function<int(char* pattern)>& maker)
{
    remove();
    std::string unheld = pattern; // the name, when no slot holds it
    sigset_t every;
    sigset_t before;
    sigfillset(&every);
    // No handler runs on this thread until the path is held or given up.
    pthread_sigmask(SIG_BLOCK, &every, &before);
    const int slot = pattern.size() < PATH_MAX ? takeSlot() : -1;
    int made = -1;
    if (removalBegun.load()) {
        if (slot >= 0)
            slots[slot].state.store(Free);
        errno = EINTR;
    } else if (slot < 0) {
        made = maker(unheld.data());
    } else {
        std::memcpy(slots[slot].path, pattern.c_str(), pattern.size() + 1);
        made = maker(slots[slot].path);
        slots[slot].state.store(made >= 0 ? Held : Free);
        // A removal that began meanwhile passed the slot by: what was made is
        // removed here. The slot stays held, as the host is ending.
        if (made >= 0 && removalBegun.load()) {
            removeEntry(AT_FDCWD, slots[slot].path, MaxFolderDepth);
            made = -1;
            errno = EINTR;
        }
    }
    const int makeErrno = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (made >= 0) {
        // A handler that claimed the slot meanwhile only reads it.
        path_ = slot < 0 ? unheld : std::string(slots[slot].path);
        slot_ = slot;
    }
    errno = makeErrno;
    return made;
}

void TemporaryPath::remove()
{
    if (path_.empty())
        return;
    std::error_code ignored; // what cannot be removed is left, as by the handler
    std::filesystem::remove_all(path_, ignored);
    release();
}

void TemporaryPath::release()
{
    // A slot that a handler has claimed stays claimed: the host is ending.
    if (slot_ >= 0) {
        int held = Held;
        slots[slot_].state.compare_exchange_strong(held, Free);
    }
    slot_ = -1;
    path_.clear();
}

void removeHeldPaths()
{
    removalBegun.store(true);
    for (Slot& slot : slots) {
        // A slot being made is passed by: its making removes what it makes.
        // A path that another removal claimed is removed again, never waited
        // for: that removal may be the one this handler interrupted, on this
        // thread (a fault in a second stop's removal), or may end the host
        // first. Two removals of one path leave nothing between them.
        int held = Held;
        if (slot.state.compare_exchange_strong(held, Claimed) || held == Claimed)
            removeEntry(AT_FDCWD, slot.path, MaxFolderDepth);
    }
}

} // namespace tul::host
