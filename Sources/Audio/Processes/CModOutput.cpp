/*
 * Publishes the input latency to the environment, but only in a step that changed the
 * configuration.
 */
#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"

namespace tul {

void CModOutput::update()
{
    if (configChangedInStep && audioEnv)
        audioEnv->latencySamples.store(inputLatency, std::memory_order_relaxed);
}

} // namespace tul
