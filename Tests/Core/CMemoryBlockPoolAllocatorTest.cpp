#include "Core/CMemoryBlockPoolAllocator.h"
#include <gtest/gtest.h>
TEST(CMemoryBlockPoolAllocator, Placeholder) { void* p = tul::allocmem(10); tul::freemem(p); }
