#include "Platform/Memory/CPageRegion.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

namespace tul {

namespace {

std::atomic<bool (*)()> RefusalHook{nullptr};

} // namespace

void CPageRegion::setRefusalHook(bool (*hook)()) { RefusalHook.store(hook); }

void* CPageRegion::map(size_t bytes)
{
    if (const auto hook = RefusalHook.load(std::memory_order_relaxed); hook && hook())
        return nullptr;
    // One huge page more than asked, so that an aligned start lies inside;
    // the unaligned ends go back at once.
    const size_t reserved = bytes + HugePageBytes;
    void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto first = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (first + HugePageBytes - 1) & ~uintptr_t(HugePageBytes - 1);
    if (start > first)
        munmap(mapped, start - first);
    if (const size_t tail = first + reserved - (start + bytes); tail > 0)
        munmap(reinterpret_cast<void*>(start + bytes), tail);
    // Only advice: without transparent huge pages the region is plain pages.
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void CPageRegion::unmap(void* region, size_t bytes) { munmap(region, bytes); }

} // namespace tul
