#pragma once

#include "Core/CMemoryBlockPoolAllocator.h"

#include <cstddef>

namespace tul {

// Base of the framework classes whose objects live in the block pool: new and
// delete of a derived class go through the pool allocator.
class CCheckedObject {
public:
    static void* operator new(size_t size) { return allocmem(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* p) noexcept { freemem(p); }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace tul
