// A thread of the host's own: a render's job, the script's render thread,
// validate's render thread. It is one of the host's (HostThread) from its
// first instruction, and its stack has a size of the host's choosing rather
// than the one the stack limit gives every thread (ulimit -s): 8 MiB, the
// main thread's under the usual limit, or the limit where it is larger, so
// that a small limit starves no plug-in's render of its stack and no limit
// (unlimited) shrinks it to the system's 2 MiB.

#pragma once

#include <functional>
#include <pthread.h>

namespace tul::host {

class Thread {
public:
    // Starts `body` on a thread of its own. Throws std::system_error where
    // the system makes no more threads (EAGAIN: a limit of processes, as
    // ulimit -u or a container's pids limit sets it, or no address space
    // for the stack under ulimit -v).
    explicit Thread(std::function<void()> body);
    // Waits for the thread to end.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The stack each of the host's threads gets, in bytes.
    static size_t stackBytes();

private:
    static void* run(void* thread);

    std::function<void()> body_;
    pthread_t thread_ {};
};

} // namespace tul::host
