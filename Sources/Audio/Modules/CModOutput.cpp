#include "Audio/Modules/CModOutput.h"

#include "Audio/Graph/CAudioEnv.h"

namespace tul {

void CModOutput::update()
{
    if (configChangedInStep && getAudioEnv())
        getAudioEnv()->latencySamples.store(inputLatency, std::memory_order_relaxed);
}

} // namespace tul
