// A thread of the host's own: a render's job, the script's render thread,
// validate's render thread. It is one of the host's (HostThread) from its
// first instruction, and its stack has a size of the host's choosing rather
// than the one the stack limit gives every thread (ulimit -s): 8 MiB, the
// main thread's under the usual limit, or the limit where it is larger, so
// that a small limit starves no plug-in's render of its stack and no limit
// (unlimited) shrinks it to the system's 2 MiB. The stack is the host's own
// mapping, given back to the system as the thread is joined: the C
// library keeps the stacks of ended threads for its next ones (some tens of
// MiB), which under an address-space limit (ulimit -v) are memory that the
// next job's render does not get.

#pragma once

#include <functional>
#include <pthread.h>

namespace tul::host {

class Thread {
public:
    // Starts `body` on a thread of its own. Throws a HostError for want of
    // threads where the system makes no more (EAGAIN: a limit of
    // processes, as ulimit -u or a container's pids limit sets it), or for
    // want of memory where its stack cannot be mapped (ulimit -v).
    explicit Thread(std::function<void()> body);
    // Waits for the thread to end, and gives back its stack.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The stack each of the host's threads gets, in bytes.
    static size_t stackBytes();

private:
    static void* run(void* thread);

    std::function<void()> body_;
    pthread_t thread_ {};
    // The stack's mapping, a guard page below the stack.
    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
};

} // namespace tul::host
