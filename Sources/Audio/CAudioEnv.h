#pragma once

#include "Core/CObject.h"
#include "Platform/Sync/CSpinLock.h"

namespace tul {

// "audio:audio-env": the audio environment of an instance. The spin lock
// guards the processing flag and the collector's pending events; holders
// keep it for a few instructions and take no other lock inside it but the
// block pool's own. The plug-in wrapper sets and clears the processing flag
// under the lock and advances the running time after each render call.
class CAudioEnv : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    CSpinLock spinLock;
    // Read under spinLock.
    bool isProcessing = false;
    // Seconds of audio processed since the environment was created; written
    // and read by the render thread.
    double runningTime = 0;
};

} // namespace tul
