#pragma once

#include <utility>

namespace tul {

template <typename P>
class CPtrKeeper;

// An owning pointer: deletes what it holds (through the object's virtual
// destructor when it has one). A receiver may take the object out with
// `release`, which leaves the keeper empty without deleting anything.
template <typename T>
class CPtrKeeper<T*> {
public:
    CPtrKeeper() = default;
    explicit CPtrKeeper(T* object) : held(object) {}
    CPtrKeeper(const CPtrKeeper&) = delete;
    CPtrKeeper& operator=(const CPtrKeeper&) = delete;
    CPtrKeeper(CPtrKeeper&& other) noexcept : held(other.release()) {}
    CPtrKeeper& operator=(CPtrKeeper&& other) noexcept
    {
        if (this != &other)
            set(other.release());
        return *this;
    }
    ~CPtrKeeper() { delete held; }

    // Deletes the object held (the keeper reads null meanwhile), then holds
    // the new one.
    void set(T* object)
    {
        T* old = std::exchange(held, nullptr);
        delete old;
        held = object;
    }
    CPtrKeeper& operator=(T* object)
    {
        set(object);
        return *this;
    }
    void clear() { set(nullptr); }
    [[nodiscard]] T* release() { return std::exchange(held, nullptr); }

    T* get() const { return held; }
    T* operator->() const { return held; }
    T& operator*() const { return *held; }
    explicit operator bool() const { return held != nullptr; }

private:
    T* held = nullptr;
};

template <typename P>
class cptr;

// A plain pointer holder that owns nothing: arrays and maps of cptr release
// no objects.
template <typename T>
class cptr<T*> {
public:
    cptr() = default;
    cptr(T* object) : held(object) {}
    cptr& operator=(T* object)
    {
        held = object;
        return *this;
    }

    T* get() const { return held; }
    T* operator->() const { return held; }
    T& operator*() const { return *held; }
    operator T*() const { return held; }
    bool operator==(const cptr&) const = default;

private:
    T* held = nullptr;
};

} // namespace tul
