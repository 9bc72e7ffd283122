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
#include "System/HandlerLines.h"
#include "System/HostError.h"
#include "System/PluginCalls.h"
#include "System/ProcessEnd.h"
#include "System/StopSignals.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// A sanitizer's own pthread_create, which keeps its own books of the
// process's threads, by a private name of the sanitizers' runtimes (those
// of GCC 12 and clang 14): where a runtime is linked into the program, its
// definition of pthread_create is a weak alias of this, which the one below
// replaces. A runtime that names its own otherwise leaves the reference
// null, and its threads would start unknown to it: the host then stops at
// its first thread (threadCreator). The name is given to the build of a
// test that stands for such a runtime.
#ifndef QUELLAN_SANITIZER_PTHREAD_CREATE
#define QUELLAN_SANITIZER_PTHREAD_CREATE "__interceptor_pthread_create"
#endif
extern "C" int sanitizerPthreadCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) __asm__(
    QUELLAN_SANITIZER_PTHREAD_CREATE) __attribute__((weak));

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

// Whether the runtime of a sanitizer that keeps books of the process's
// threads is linked, by a function that each has.
bool threadBookingSanitizerLinked()
{
    for (const char* function : {"__asan_init", "__tsan_init", "__msan_init", "__hwasan_init", "__lsan_init"})
        if (dlsym(RTLD_DEFAULT, function))
            return true;
    return false;
}

// Stops the host, with a line, where a sanitizer's runtime is linked and
// its own pthread_create is not found.
[[noreturn]] void stopUnbooked()
{
    tul::host::claimEnd();
    tul::host::letGoOfHeld();
    const iovec parts[] = {tul::host::textPart("quellan-host: the sanitizer's own pthread_create ("),
                           tul::host::textPart(QUELLAN_SANITIZER_PTHREAD_CREATE),
                           tul::host::textPart(") is not found: a thread would start unknown to it\n")};
    tul::host::writeLine(parts);
    tul::host::endProcessNow(tul::host::FailureExit);
}

// The pthread_create that starts threads: the sanitizer's, else the C
// library's.
CreateFunction threadCreator()
{
    if (sanitizerPthreadCreate)
        return sanitizerPthreadCreate;
    static const bool sanitizerLinked = threadBookingSanitizerLinked();
    if (sanitizerLinked)
        stopUnbooked();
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
