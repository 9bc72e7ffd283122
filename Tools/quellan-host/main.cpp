// The command-line host. Until the plug-in can render audio, its default job
// demonstrates the core runtime that exists so far and prints what it did.

#include "Core/CArray.h"
#include "Core/CMemoryBlockPoolAllocator.h"
#include "Core/CPtrKeeper.h"

#include <cstdio>

namespace {

using tul::CMemoryBlockPoolAllocator;

void demonstrateAllocator()
{
    std::printf("Block-pool allocator\n");
    const size_t requests[] = {0, 16, 17, 100, 4080, 4081, 100000};
    for (size_t request : requests) {
        void* block = tul::allocmem(request);
        const int pool = CMemoryBlockPoolAllocator::blockPoolIndex(block);
        if (pool == CMemoryBlockPoolAllocator::LargeBlockMark)
            std::printf("  %6zu bytes -> system heap, capacity %zu\n", request,
                        CMemoryBlockPoolAllocator::blockCapacity(block));
        else
            std::printf("  %6zu bytes -> pool %3d, capacity %zu\n", request, pool,
                        CMemoryBlockPoolAllocator::blockCapacity(block));
        tul::freemem(block);
    }
    void* first = tul::allocmem(64);
    tul::freemem(first);
    void* again = tul::allocmem(64);
    std::printf("  a released block is reused next: %s\n", first == again ? "yes" : "no");
    tul::freemem(again);
}

void demonstrateArrays()
{
    std::printf("Arrays\n  appending 16 ints, capacities:");
    tul::CArray<int> numbers;
    int lastCapacity = -1;
    for (int i = 0; i < 16; ++i) {
        numbers.add(i);
        if (numbers.getCapacity() != lastCapacity) {
            lastCapacity = numbers.getCapacity();
            std::printf(" %d%s", lastCapacity, numbers.isStorageInline() ? " (inline)" : "");
        }
    }
    std::printf("\n");

    tul::CStructArray<tul::CArray<double>> rows;
    rows.add().add(1.5);
    tul::CArray<double>* firstRow = &rows[0];
    rows.setItemCount(20);
    std::printf("  struct array grown to %d items, first item kept its address: %s\n", rows.getCount(),
                firstRow == &rows[0] ? "yes" : "no");

    tul::CBuffer<unsigned char> bytes;
    bytes.realloc(100);
    std::printf("  byte buffer of 100 on the heap: %s", bytes.isInline() ? "no" : "yes");
    bytes.realloc(10);
    std::printf(", shrunk to 10 inline: %s\n", bytes.isInline() ? "yes" : "no");

    tul::CPtrKeeper<tul::CArray<int>*> keeper(new tul::CArray<int>);
    keeper->add(42);
    std::printf("  owning pointer holds an array of %d item\n", keeper->getCount());
}

} // namespace

int main()
{
    demonstrateAllocator();
    demonstrateArrays();
    return 0;
}
