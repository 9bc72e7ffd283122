// The C library's function that one of the program's own C functions
// stands in front of (ExitCalls.cpp, ThreadCalls.cpp): the next definition
// of its name after the program's, which is the C library's, or a tool's
// that wraps it where one is loaded before the C library (LD_PRELOAD), or a
// sanitizer's runtime's of its own library.
//
// Each is looked up as the program starts (the initialisation of the file
// that uses it), where no signal handler of the host's runs yet: an ending
// that a handler makes (a timer's, a crash reporter's) must not look it up
// then, as the loader's lock may be held by the code that the handler
// interrupted. A call before the program starts (from a thread of a tool's,
// started as the tool loaded) looks it up then. Written and read by any
// thread.

#pragma once

#include <atomic>
#include <dlfcn.h>

namespace tul::host {

template <typename Function>
class NextFunction {
public:
    // Made before the program starts, with nothing to run.
    constexpr explicit NextFunction(const char* name) : name_(name) {}

    // The function, or null where there is none.
    Function get()
    {
        Function found = found_.load(std::memory_order_acquire);
        if (!found) {
            found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name_));
            found_.store(found, std::memory_order_release);
        }
        return found;
    }

private:
    const char* name_;
    std::atomic<Function> found_ {nullptr};
};

} // namespace tul::host
