/*
 * Each pass retires the finished schedule and takes the next under one lock, then signals peers
 * and runs it unlocked.
 */
#include "Audio/Wrapper/CAudioWrapperWorker.h"

#include "Audio/Kernels/CDCDAWContext.h"

namespace tul {

CAudioWrapper::CWorker::CWorker(CSpinLock* queueLock, int workerIndex, CDCDAWContext* context, const CString& name)
    : CThread(name), queueLock(queueLock), workerIndex(workerIndex), context(context)
{
}

void CAudioWrapper::CWorker::signal() { signalUpdate(); }

unsigned long CAudioWrapper::CWorker::execute()
{
    while (waitForUpdateSignal()) {
        CDCDAWSchedule* prev = nullptr;
        for (;;) {
            int mask = 0;
            queueLock->lock();
            // Null on the first pass after a wake-up, so mask stays 0.
            if (prev)
                context->freeSchedule(*prev, workerIndex, mask);
            CDCDAWSchedule* next = queueHead;
            if (next)
                queueHead = next->next;
            else
                isIdle = true;
            queueLock->unlock();
            // Comes before the break, so the last schedule's wake-ups still go out, and after the
            // unlock, so woken peers need not spin on this thread's hold.
            wake(mask);
            if (!next)
                break;
            context->runSchedule(*next);
            prev = next;
        }
    }
    return 0;
}

void CAudioWrapper::CWorker::wake(int mask)
{
    // Mask 5 with three peers signals 0 and 2; bits from peerCount up are ignored.
    for (int bit = 0; bit < peerCount; ++bit)
        if (mask & (1 << bit)) {
            peers[bit]->signal();
            CDCDAWContext::SignalCount.fetch_add(1, std::memory_order_relaxed);
        }
}

} // namespace tul
