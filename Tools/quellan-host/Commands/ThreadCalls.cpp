// The C library's pthread_create() and pthread_exit() as the host's program
// defines them: the loader binds every call of them (the plug-in's and its
// libraries', a tool's, the C++ runtime's for std::thread, the host's own)
// to the program's definitions before the C library's. Every thread that
// pthread_create() starts notes whose it is as its first step, before its
// start routine runs (PluginCalls.h); the thread is then started by the C
// library's pthread_create (or a tool's that wraps it, loaded before the C
// library, which sees the host's start routine for every thread), or by a
// sanitizer's where the host is built with one. A
// pthread_exit() ends the thread where the thread may end itself, and
// else, on a thread of the host's (whose work on it would never be done,
// and which the host waits for) or one that shares another's thread
// storage, ends the host as an abort() does.

#include "Commands/NextFunction.h"
#include "System/PluginCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <pthread.h>

// A sanitizer's pthread_create, which keeps its own books of the process's
// threads: where its runtime is linked into the program, its definition of
// pthread_create is a weak alias of this, which the one below replaces.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

tul::host::NextFunction<CreateFunction> nextCreate("pthread_create");
tul::host::NextFunction<void (*)(void*)> nextThreadExit("pthread_exit");
[[maybe_unused]] const bool nextFound = (nextCreate.get(), nextThreadExit.get(), true);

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
// library's.
CreateFunction threadCreator()
{
    if (__interceptor_pthread_create)
        return __interceptor_pthread_create;
    return nextCreate.get();
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    const CreateFunction create = threadCreator();
    if (!create)
        return EAGAIN;
    const uintptr_t caller = tul::host::callAddress(__builtin_return_address(0));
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

extern "C" void pthread_exit(void* value)
{
    const auto end = nextThreadExit.get();
    if (end && tul::host::threadMayEndItself())
        end(value);
    // Named by the code that called it, as an abort of its own.
    tul::host::noteAbortCaller(tul::host::callAddress(__builtin_return_address(0)));
    std::abort();
}
