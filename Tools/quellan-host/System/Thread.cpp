#include "System/Thread.h"

#include "System/PluginCalls.h"

#include <algorithm>
#include <sys/resource.h>
#include <system_error>

namespace tul::host {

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
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, stackBytes());
        if (error == 0)
            error = pthread_create(&thread_, &attributes, &Thread::run, this);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
}

Thread::~Thread() { pthread_join(thread_, nullptr); }

void* Thread::run(void* thread)
{
    const HostThread hostThread; // with a stack for a fault that overflows its own
    static_cast<Thread*>(thread)->body_();
    return nullptr;
}

} // namespace tul::host
