// The C library's pthread_create() as the host's program defines it: the
// loader binds every call of it (the plug-in's and its libraries', a
// tool's, the C++ runtime's for std::thread, the host's own) to the
// program's definition before the C library's, so that every thread it
// starts notes whose it is as its first step, before its start routine
// runs (PluginCalls.h). The thread is then started by the C library's
// pthread_create, or by a sanitizer's where the host is built with one.

#include "System/PluginCalls.h"

#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// A sanitizer's pthread_create, which keeps its own books of the process's
// threads: where its runtime is linked into the program, its definition of
// pthread_create is a weak alias of this, which the one below replaces.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// What a thread needs before its start routine runs.
struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
    tul::host::CodeOwner owner;
};

void* startNoted(void* noted)
{
    const ThreadStart start = *static_cast<ThreadStart*>(noted);
    delete static_cast<ThreadStart*>(noted);
    tul::host::noteThreadOwner(start.owner);
    return start.routine(start.argument);
}

// The pthread_create that starts threads: the sanitizer's, else the C
// library's, found then, not as the program starts: a library loaded
// before the program (a preloaded tool's) may start a thread before that.
CreateFunction threadCreator()
{
    if (__interceptor_pthread_create)
        return __interceptor_pthread_create;
    static const auto create = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    const CreateFunction create = threadCreator();
    if (!create)
        return EAGAIN;
    // The return address less one, inside the call instruction.
    const auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) - 1;
    auto* start =
        new (std::nothrow) ThreadStart {routine, argument, tul::host::startedThreadOwner(routine, argument, caller)};
    // Where no memory is left for the note, the thread starts without it:
    // a thread of the process, whose owner the host cannot tell.
    if (!start)
        return create(thread, attributes, routine, argument);
    const int error = create(thread, attributes, startNoted, start);
    if (error != 0)
        delete start;
    return error;
}
