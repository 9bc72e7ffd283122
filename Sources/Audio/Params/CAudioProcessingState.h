#pragma once

#include "Platform/Sync/CSpinLock.h"

namespace tul {

// The running state of an instance's audio side that the parameter
// collector reads when it queues a change: whether processing runs, under
// the spin lock that also guards the collector's pending events. The audio
// environment ("audio:audio-env") is one; the collector finds it by its
// "env" attribute without knowing the graph that owns it.
struct CAudioProcessingState {
    virtual ~CAudioProcessingState() = default;

    CSpinLock spinLock;
    // Processing started and not finished; under spinLock.
    bool isProcessing = false;
};

} // namespace tul
