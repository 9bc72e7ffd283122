#pragma once

// Replaces the global operator new of the benchmark that includes it (one
// translation unit per benchmark) with one that counts its calls, so that a
// benchmark can show that its steady state allocates nothing.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> NewCalls{0};

} // namespace

void* operator new(size_t size)
{
    NewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
