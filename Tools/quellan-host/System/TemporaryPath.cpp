#include "System/TemporaryPath.h"

#include "System/FolderLocks.h"
#include "System/WorkingFolder.h"

#include <algorithm>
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
// 64 jobs, a script's output and the private settings copy; then the output
// folders, in slots of their own, so that a deep --out-dir never takes a
// partial output's slot (the new folders of one past the 64th are held by
// their objects alone, which remove() them).
constexpr int OwnSlotCount = 128;
constexpr int OutputFolderSlotCount = 64;
constexpr int SlotCount = OwnSlotCount + OutputFolderSlotCount;
// The folders below a held folder that a signal handler's removal goes
// into: the settings copy is a few deep; each level takes a buffer of
// entries on the stack. The removal on the normal way out has no bound.
constexpr int MaxFolderDepth = 16;

enum SlotState : int { Free, Making, Held, Claimed };
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// Every member given its value, so that the table is initialized as the
// program loads, all zeros that the system maps on first use: a path left
// uninitialized makes the compiler set each slot's state as the host
// starts, which touches a page of memory for each of them.
struct Slot {
    std::atomic<int> state {Free};
    char path[PATH_MAX] {};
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

// Removes the entry `name` of the open folder `folder` (the working folder
// for a path), a folder with what it holds, with calls that are safe in a
// signal handler: getdents64 into a buffer on the stack, no allocation.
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

// Removes the held path of the slot as its kind is removed.
void removeSlotPath(int slot)
{
    if (slot < OwnSlotCount)
        removeEntry(workingFolder(), slots[slot].path, MaxFolderDepth);
    else
        removeFolderUnlessHeld(slots[slot].path);
}

// Claims the slot for a handler's removal, where it holds a path: one held,
// or claimed by another removal already.
bool claim(Slot& slot)
{
    int held = Held;
    return slot.state.compare_exchange_strong(held, Claimed) || held == Claimed;
}

// A free slot for the kind, now Making, or -1.
int takeSlot(TemporaryKind kind)
{
    const bool own = kind == TemporaryKind::Own;
    for (int slot = own ? 0 : OwnSlotCount; slot < (own ? OwnSlotCount : SlotCount); ++slot) {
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
    const int slot = pattern.size() < PATH_MAX ? takeSlot(kind_) : -1;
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
            removeSlotPath(slot);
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
    // What cannot be removed is left, as by the handler.
    if (kind_ == TemporaryKind::OutputFolder) {
        removeFolderUnlessHeld(path_.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(absolutePath(path_), ignored);
    }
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
    // A slot being made is passed by: its making removes what it makes. A
    // path that another removal claimed is removed again, never waited for:
    // that removal may be the one this handler interrupted, on this thread
    // (a fault in a second stop's removal), or may end the host first. Two
    // removals of one path leave nothing between them.
    for (int slot = 0; slot < OwnSlotCount; ++slot)
        if (claim(slots[slot]))
            removeSlotPath(slot);
    // The output folders, deepest first: each one's path is that of the
    // folder it is in and more, and so longer.
    const auto claimedLength = [](int slot) {
        return slots[slot].state.load() == Claimed ? std::strlen(slots[slot].path) : 0;
    };
    for (int slot = OwnSlotCount; slot < SlotCount; ++slot)
        claim(slots[slot]);
    // Those that another run writes into are kept: the run's own locks must
    // not count as another's.
    releaseOutputFolders();
    for (size_t shorterThan = PATH_MAX;;) {
        size_t longest = 0;
        for (int slot = OwnSlotCount; slot < SlotCount; ++slot)
            if (const size_t length = claimedLength(slot); length < shorterThan)
                longest = std::max(longest, length);
        if (longest == 0)
            return;
        for (int slot = OwnSlotCount; slot < SlotCount; ++slot)
            if (claimedLength(slot) == longest)
                removeSlotPath(slot);
        shorterThan = longest;
    }
}

} // namespace tul::host
