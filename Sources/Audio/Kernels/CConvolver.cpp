/*
 * Hands engines from installResponse to process through a single pending slot, and builds and
 * deletes them outside the lock.
 */
#include "Audio/Kernels/CConvolver.h"

#include "Audio/Kernels/KernelCalls.h"

namespace tul {

CConvolver::CConvolver(CDCDAWContext* context, int blockLength, bool isSynchronous)
    : context(context), blockLength(blockLength), isSynchronous(isSynchronous)
{
}

CConvolver::~CConvolver()
{
    delete engine;
    delete pendingEngine;
}

void CConvolver::installResponse(const CDCDAWBlockList& response)
{
    CConvolverEngine* built = new CConvolverEngine(context, blockLength, isSynchronous, response);
    CConvolverEngine* replaced = nullptr;
    {
        CCriticalRegionKeeper keeper(lock);
        replaced = pendingEngine;
        pendingEngine = built;
        hasPendingEngine = true;
    }
    // Null when process has already taken the previous pending engine, else an engine that never
    // ran.
    delete replaced;
}

void CConvolver::process(CDCDAWHandle input, CDCDAWHandle output, int n)
{
    // An empty step returns before the hand-over, so a pending engine stays pending.
    if (n <= 0)
        return;
    CConvolverEngine* taken = nullptr;
    bool takeOver = false;
    {
        CCriticalRegionKeeper keeper(lock);
        taken = pendingEngine;
        takeOver = hasPendingEngine;
        // Cleared because ownership moves to this call; left set, the next step would delete the
        // engine it had just put to use.
        pendingEngine = nullptr;
        hasPendingEngine = false;
    }
    if (takeOver) {
        delete engine;
        engine = taken;
    }
    if (engine)
        engine->process(input, output, n);
    else
        runKernel(*context, context->kernelFill0, n, 0.0, {output});
}

} // namespace tul
