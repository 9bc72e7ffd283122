/*
 * Stores the input latency in the audio environment, if there is one, on a configuration change.
 */
#include "Audio/Modules/CModOutput.h"

#include "Audio/Graph/CAudioEnv.h"

namespace tul {

void CModOutput::update()
{
    if (isConfigChangedInStep() && getAudioEnv())
        getAudioEnv()->latencySamples.store(getInputLatency(), std::memory_order_relaxed);
}

} // namespace tul
