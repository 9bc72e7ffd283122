// The block pool built into a shared library, as the component ships it:
// loaded with dlopen by bench_allocator, reached through these C functions.
// Everything else in the library is hidden, so that calls inside it bind
// directly, as they do in the component.

#include "Core/CMemoryBlockPoolAllocator.h"

extern "C" {

__attribute__((visibility("default"))) void* benchPoolAllocate(size_t n) { return tul::allocmem(n); }
__attribute__((visibility("default"))) void benchPoolRelease(void* p) { tul::freemem(p); }
__attribute__((visibility("default"))) void* benchPoolReallocate(void* p, size_t n) { return tul::reallocmem(p, n); }

}
