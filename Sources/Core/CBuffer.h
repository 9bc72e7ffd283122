#pragma once

#include "Core/CMemoryBlockPoolAllocator.h"

#include <cstring>

namespace tul {

// The allocation policy of every buffer: the block pool.
struct CBufferDefaultAllocator {
    static void* alloc(size_t bytes) { return allocmem(bytes); }
    static void* realloc(void* block, size_t bytes) { return reallocmem(block, bytes); }
    static void free(void* block) { freemem(block); }
};

// A resizable run of items of a plain type with room for at least N bytes of
// items inside the object, so that short runs need no allocation. Items move
// bitwise when the storage changes; the buffer never runs item code. It holds
// exactly as many items as it was last told: growth policies belong to its
// users.
template <typename T, int N = 32, typename SizeT = int, typename Alloc = CBufferDefaultAllocator>
class CBuffer {
public:
    static constexpr SizeT InlineCount = SizeT((N + sizeof(T) - 1) / sizeof(T) > 0 ? (N + sizeof(T) - 1) / sizeof(T) : 1);

    CBuffer() = default;
    CBuffer(const CBuffer& other) { assign(other.data, other.size); }
    CBuffer& operator=(const CBuffer& other)
    {
        if (this != &other)
            assign(other.data, other.size);
        return *this;
    }
    ~CBuffer() { releaseBlock(); }

    T* getData() { return data; }
    const T* getData() const { return data; }
    SizeT getSize() const { return size; }
    bool isInline() const { return data == inlineItems(); }
    T& operator[](SizeT i) { return data[i]; }
    const T& operator[](SizeT i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + size; }
    const T* begin() const { return data; }
    const T* end() const { return data + size; }

    // Makes the buffer hold n items, keeping the first min(size, n).
    void realloc(SizeT n)
    {
        if (n == size)
            return;
        if (!data) {
            data = n <= InlineCount ? inlineItems() : static_cast<T*>(Alloc::alloc(bytes(n)));
        } else if (isInline()) {
            if (n > InlineCount) {
                T* block = static_cast<T*>(Alloc::alloc(bytes(n)));
                std::memcpy(static_cast<void*>(block), inlineItems(), bytes(size));
                data = block;
            }
        } else if (n <= InlineCount) {
            moveInline(n);
        } else {
            data = static_cast<T*>(Alloc::realloc(data, bytes(n)));
        }
        size = n;
    }

    // Like realloc, but a shrink that still needs a heap block keeps the block.
    void setCapacity(SizeT n)
    {
        if (n > size) {
            realloc(n);
            return;
        }
        if (data && !isInline() && n <= InlineCount)
            moveInline(n);
        size = n;
    }

    // Replaces the content with a copy of count items.
    void assign(const T* items, SizeT count)
    {
        realloc(count);
        if (count > 0)
            std::memmove(static_cast<void*>(data), items, bytes(count));
    }

    void clear() { realloc(0); }

    // Takes other's items and leaves other empty: a heap block changes
    // owner, items held inside other are copied.
    void takeOver(CBuffer& other)
    {
        if (this == &other)
            return;
        if (!other.data || other.isInline()) {
            assign(other.data, other.size);
            other.clear();
            return;
        }
        releaseBlock();
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }

private:
    static size_t bytes(SizeT n) { return size_t(n) * sizeof(T); }
    T* inlineItems() { return reinterpret_cast<T*>(inlineStorage); }
    const T* inlineItems() const { return reinterpret_cast<const T*>(inlineStorage); }

    void moveInline(SizeT n)
    {
        std::memcpy(inlineStorage, static_cast<const void*>(data), bytes(n));
        Alloc::free(data);
        data = inlineItems();
    }
    void releaseBlock()
    {
        if (data && !isInline())
            Alloc::free(data);
    }

    alignas(T) alignas(void*) unsigned char inlineStorage[sizeof(T) * InlineCount];
    T* data = nullptr;
    SizeT size = 0;
};

} // namespace tul
