#pragma once

#include <cstddef>

namespace tul {

// Anonymous memory straight from the system, in regions aligned to the size
// of a huge page that ask for transparent huge pages: where the system grants
// them, a fresh region costs one page fault per 2 MiB instead of one per
// 4 KiB, which on some machines (virtual ones above all) is a good part of a
// library's first use. Thread-safe.
class CPageRegion {
public:
    static constexpr size_t HugePageBytes = size_t(2) << 20;

    // A zeroed region of bytes (a multiple of HugePageBytes) that starts on a
    // multiple of HugePageBytes, or null when the system has no room.
    [[nodiscard]] static void* map(size_t bytes);
    // Gives back a region that map returned, with the same size.
    static void unmap(void* region, size_t bytes);
    // Test hook: while set, asked at every map; true refuses the region as a
    // system without room does.
    static void setRefusalHook(bool (*hook)());
};

} // namespace tul
