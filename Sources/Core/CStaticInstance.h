#pragma once

#include <new>

namespace tul {

// A process-wide object that is constructed on first use (or when the start-up
// asks for it) instead of by the dynamic initialisation of its source file.
// The holder itself is constant-initialised, so code running during the
// static initialisation of any other file can use it safely; nothing depends
// on the order in which files are initialised. Not synchronised: the first
// use happens while the library loads, before other threads exist.
template <typename T>
class CStaticInstance {
public:
    constexpr CStaticInstance() noexcept : placeholder() {}
    CStaticInstance(const CStaticInstance&) = delete;
    CStaticInstance& operator=(const CStaticInstance&) = delete;
    ~CStaticInstance() { destroy(); }

    T& get()
    {
        if (!constructed) {
            ::new (static_cast<void*>(&object)) T();
            constructed = true;
        }
        return object;
    }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }

    bool isConstructed() const { return constructed; }
    // Destroys the object now (the unload sequence fixes the order of the
    // process-wide objects); a later use constructs a new one.
    void destroy()
    {
        if (constructed) {
            constructed = false;
            object.~T();
        }
    }

private:
    union {
        char placeholder;
        T object;
    };
    bool constructed = false;
};

} // namespace tul
