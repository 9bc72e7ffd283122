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

// A value of each thread's, handed to an end call as the thread ends (a
// POSIX thread-specific key), not as the process's first thread exits. Its
// setting takes no memory (the first keys of a process are held in the
// thread's own record) and fails with an error number where it would:
// the C++ runtime's registration of a thread_local object's destructor
// needs memory and ends the process where none is left. As the runtime
// does for a library whose thread_local objects have destructors, the
// library that holds the end call stays loaded once a key is made, so
// that a thread may end at any time after.
class CPlatformThreadValue {
public:
    using End = void (*)(void* value);
    // A key whose values `end` ends; valid() tells whether one was made.
    explicit CPlatformThreadValue(End end);
    ~CPlatformThreadValue();
    CPlatformThreadValue(const CPlatformThreadValue&) = delete;
    CPlatformThreadValue& operator=(const CPlatformThreadValue&) = delete;

    bool valid() const { return valid_; }
    // Sets the calling thread's value (null: none, not ended). 0, or the
    // error number.
    [[nodiscard]] int set(void* value);

private:
    unsigned key_ = 0;
    bool valid_ = false;
};

} // namespace tul
