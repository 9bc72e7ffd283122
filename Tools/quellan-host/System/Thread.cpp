#include "System/Thread.h"

#include "System/HostError.h"
#include "System/PluginCalls.h"

#include <algorithm>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The failure of a thread that cannot start, for want of what `error` says.
HostError startFailure(int error, std::optional<Shortage> shortage)
{
    return HostError("cannot start a thread: " + systemReason(error).text, shortage);
}

} // namespace

size_t Thread::stackBytes()
{
    constexpr size_t LeastStackBytes = size_t(8) << 20;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return LeastStackBytes;
    return std::max<size_t>(LeastStackBytes, size_t(limit.rlim_cur));
}

Thread::Thread(std::function<void()> body) : body_(std::move(body))
{
    // Below the stack, a page that no access reaches: an overflow faults
    // there, on the thread's signal stack (HostThread), rather than writing
    // over what lies below.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = (stackBytes() + page - 1) / page * page;
    mappingBytes_ = bytes + page;
    mapping_ = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping_ == MAP_FAILED) {
        const int error = errno;
        mapping_ = nullptr;
        throw startFailure(error, shortageOfError(error));
    }
    void* const stack = static_cast<char*>(mapping_) + page;
    int error = mprotect(mapping_, page, PROT_NONE) == 0 ? 0 : errno;
    pthread_attr_t attributes;
    if (error == 0)
        error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstack(&attributes, stack, bytes);
        if (error == 0)
            error = pthread_create(&thread_, &attributes, &Thread::run, this);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        munmap(mapping_, mappingBytes_);
        throw startFailure(error, error == EAGAIN ? std::optional(Shortage::Threads) : shortageOfError(error));
    }
}

Thread::~Thread()
{
    pthread_join(thread_, nullptr);
    munmap(mapping_, mappingBytes_);
}

void* Thread::run(void* thread)
{
    const HostThread hostThread; // with a stack for a fault that overflows its own
    static_cast<Thread*>(thread)->body_();
    return nullptr;
}

} // namespace tul::host
