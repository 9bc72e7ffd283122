#pragma once

namespace tul {

// Threads of the process on POSIX threads. A thread's handle is also its
// identity: the number that current() gives on that thread.
class CPlatformThread {
public:
    using Handle = unsigned long;
    using Entry = void* (*)(void* argument);

    // Starts entry(argument) on a new thread with default attributes (no
    // stack size or priority of its own). 0 with the new thread's handle, or
    // the error number.
    [[nodiscard]] static int create(Entry entry, void* argument, Handle& handle);
    // Waits for the thread to end; its result is dropped. 0 or the error
    // number.
    [[nodiscard]] static int join(Handle handle);
    // The identity of the calling thread.
    static Handle current();
};

} // namespace tul
