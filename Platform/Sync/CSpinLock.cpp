#include "Platform/Sync/CSpinLock.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TUL_CPU_RELAX() _mm_pause()
#else
#define TUL_CPU_RELAX() ((void)0)
#endif

namespace tul {

void CSpinLock::lockContended() noexcept
{
    // Spin on a plain load (no cache-line ping-pong), give the core away after
    // a while so that a preempted holder can finish.
    unsigned spins = 0;
    do {
        while (flag.test(std::memory_order_relaxed)) {
            if (++spins < 64)
                TUL_CPU_RELAX();
            else
                std::this_thread::yield();
        }
    } while (flag.test_and_set(std::memory_order_acquire));
}

} // namespace tul
