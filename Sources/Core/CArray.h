#pragma once

#include "Core/CBuffer.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>

namespace tul {

// Slot policies of the array templates. A policy says what a slot stores and
// how an item is made, reached and destroyed in it.

// Plain items by value: copied in, never constructed or destroyed.
template <typename T>
struct CArrayAllocator {
    using StorageType = T;
    static T& item(StorageType& slot) { return slot; }
    static void createDefault(StorageType&) {}
    static void createCopy(StorageType& slot, const T& value) { slot = value; }
    static void destroy(StorageType&) {}
};

// Each item in a pool block of its own: items keep their address for life.
template <typename T>
struct CStructArrayAllocator {
    using StorageType = T*;
    static T& item(StorageType& slot) { return *slot; }
    static void allocateItem(void* slot) { *static_cast<T**>(slot) = make(); }
    static void createDefault(StorageType& slot) { slot = make(); }
    static void createCopy(StorageType& slot, const T& value) { slot = make(value); }
    static void destroy(StorageType& slot)
    {
        if (slot) {
            slot->~T();
            freemem(slot);
        }
    }

private:
    // A failing constructor releases its block and leaves the slot alone.
    template <typename... Args>
    static T* make(const Args&... args)
    {
        void* block = allocmem(sizeof(T));
        try {
            return new (block) T(args...);
        } catch (...) {
            freemem(block);
            throw;
        }
    }
};

// Class items constructed and destroyed in place in their slot.
template <typename T>
struct CInitArrayAllocator {
    struct StorageType {
        alignas(T) unsigned char raw[sizeof(T)];
    };
    static T& item(StorageType& slot) { return *std::launder(reinterpret_cast<T*>(slot.raw)); }
    static void createDefault(StorageType& slot) { new (slot.raw) T(); }
    static void createCopy(StorageType& slot, const T& value) { new (slot.raw) T(value); }
    static void destroy(StorageType& slot) { item(slot).~T(); }
};

// A growable array: an item count and a buffer of slots whose size is the
// capacity. Grows to twice the capacity plus one. Takes no locks and does not
// check indices.
template <typename T, typename Alloc, int N = 32>
class CArrayBase {
public:
    using Slot = typename Alloc::StorageType;

    CArrayBase() = default;
    CArrayBase(const CArrayBase& other) { copyFrom(other); }
    CArrayBase& operator=(const CArrayBase& other)
    {
        if (this != &other) {
            setItemCount(0);
            copyFrom(other);
        }
        return *this;
    }
    ~CArrayBase() { destroyDownTo(0); }

    // Destroys the items, then takes other's slots without copying an item
    // (the slots move bitwise, as when the array grows) and leaves other
    // empty.
    void takeOver(CArrayBase& other)
    {
        if (this == &other)
            return;
        destroyDownTo(0);
        storage.takeOver(other.storage);
        count = other.count;
        other.count = 0;
    }

    int getCount() const { return count; }
    int getCapacity() const { return storage.getSize(); }
    bool isEmpty() const { return count == 0; }
    bool isStorageInline() const { return storage.isInline(); }

    T& operator[](int i) { return Alloc::item(storage[i]); }
    const T& operator[](int i) const { return Alloc::item(const_cast<Slot&>(storage[i])); }
    T& last() { return (*this)[count - 1]; }

    // The slots themselves, for owners that reach the storage directly.
    Slot* getSlots() { return storage.getData(); }
    const Slot* getSlots() const { return storage.getData(); }

    T& add(const T& item)
    {
        // The item may be one of this array's own: growing moves the slots
        // (and releases a heap block), so it is copied out first.
        if (count == getCapacity()) {
            const T copy(item);
            growForOne();
            Alloc::createCopy(storage[count], copy);
            return (*this)[count++];
        }
        Alloc::createCopy(storage[count], item);
        return (*this)[count++];
    }

    T& add()
    {
        growForOne();
        Alloc::createDefault(storage[count]);
        return (*this)[count++];
    }

    T& addUnique(const T& item)
    {
        for (int i = 0; i < count; ++i)
            if ((*this)[i] == item)
                return (*this)[i];
        return add(item);
    }

    // Removes the first item equal to item, the later ones moving down one
    // place; false when there is none.
    bool removeFirst(const T& item)
    {
        for (int i = 0; i < count; ++i)
            if ((*this)[i] == item) {
                for (int j = i + 1; j < count; ++j)
                    (*this)[j - 1] = (*this)[j];
                setItemCount(count - 1);
                return true;
            }
        return false;
    }

    // Struct arrays only, whose slots are pointers: a new default item at
    // index, made at the end and its slot rotated into place, the later
    // items moving up one place without being copied.
    T& insertNew(int index)
    {
        static_assert(std::is_pointer_v<Slot>, "slots are rotated, items never move");
        add();
        Slot* slots = getSlots();
        std::rotate(slots + index, slots + count - 1, slots + count);
        return (*this)[index];
    }
    // Struct arrays only: destroys the item at index, the later ones moving
    // down one place.
    void removeAt(int index)
    {
        static_assert(std::is_pointer_v<Slot>, "slots are rotated, items never move");
        Slot* slots = getSlots();
        std::rotate(slots + index, slots + index + 1, slots + count);
        setItemCount(count - 1);
    }

    void setItemCount(int n)
    {
        if (n == count)
            return;
        if (n > getCapacity()) {
            int capacity = getCapacity();
            while (capacity < n)
                capacity = capacity * 2 + 1;
            storage.realloc(capacity);
        }
        if (n > count) {
            // Count after each item, so that a failing constructor leaves a
            // consistent array.
            while (count < n) {
                Alloc::createDefault(storage[count]);
                ++count;
            }
        } else {
            destroyDownTo(n);
        }
    }

    void clear() { setItemCount(0); }

    class Iterator {
    public:
        Iterator(CArrayBase* array, int index) : array(array), index(index) {}
        T& operator*() const { return (*array)[index]; }
        T* operator->() const { return &(*array)[index]; }
        Iterator& operator++() { ++index; return *this; }
        bool operator==(const Iterator& other) const { return index == other.index; }

    private:
        CArrayBase* array;
        int index;
    };
    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, count); }

private:
    void growForOne()
    {
        if (count == getCapacity())
            storage.realloc(getCapacity() * 2 + 1);
    }

    // Items die from the last to the first; each item's destructor sees the
    // array with its own index already removed from the count.
    void destroyDownTo(int n)
    {
        while (count > n) {
            --count;
            Alloc::destroy(storage[count]);
        }
    }

    void copyFrom(const CArrayBase& other)
    {
        for (int i = 0; i < other.count; ++i)
            add(other[i]);
    }

    int count = 0;
    CBuffer<Slot, N, int, CBufferDefaultAllocator> storage;
};

template <typename T, int N = 32>
using CArray = CArrayBase<T, CArrayAllocator<T>, N>;

template <typename T, int N = 32>
using CStructArray = CArrayBase<T, CStructArrayAllocator<T>, N>;

template <typename T, int N = 32>
using CInitArray = CArrayBase<T, CInitArrayAllocator<T>, N>;

// A pair of plain values, the item of index lists and maps of pairs.
template <typename A, typename B>
struct CPair {
    A first;
    B second;
    bool operator==(const CPair&) const = default;
};

} // namespace tul
