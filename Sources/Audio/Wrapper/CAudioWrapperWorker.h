#pragma once

#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Kernels/CDCDAWWorker.h"
#include "Core/CThread.h"

namespace tul {

struct CDCDAWSchedule;

// A DSP worker thread over a queue of schedules. Nothing in this system
// creates one: the context's dispatcher, which would fill the queues and
// number the workers, is not built.
//
// Threads and locks: queueHead and isIdle are under *queueLock, which the
// worker never holds while a schedule runs. The peers (the workers that a
// wake mask's bits name, bit i for peers[i]) are set before the threads
// start and only read afterwards.
class CAudioWrapper::CWorker : public CDCDAWWorker, public CThread {
public:
    CWorker(CSpinLock* queueLock, int workerIndex, CDCDAWContext* context, const CString& name);
    ~CWorker() override = default;

    // Wakes the worker's thread.
    void signal() override;
    // Waits for a wake-up, then runs queued schedules until the queue is
    // empty, and waits again; returns 0 once the thread is told to finish.
    [[nodiscard]] unsigned long execute() override;

    CSpinLock* queueLock;
    bool isIdle = false;
    int32_t workerIndex;
    CDCDAWContext* context;
    CDCDAWSchedule* queueHead = nullptr;
    CWorker* const* peers = nullptr;
    int peerCount = 0;

private:
    // Signals every worker whose bit is set, lowest bit first.
    void wake(int mask);
};

} // namespace tul
