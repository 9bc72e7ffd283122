/*
 * Forwards input blocks unchanged. update announces the input's layout as the output's and caches
 * the port's slots and channel count, which process then uses at every step until the next
 * configuration change.
 */
#include "Audio/Modules/CModNode.h"

namespace tul {

void CModNode::update()
{
    if (!isConfigChangedInStep())
        return;
    const CInputPortData* port = findInputPort(0);
    CAudioChannelDesc layout[MaxOutputChannels];
    // Without an input port the output has no channels and process forwards nothing.
    const int count = port ? port->channelCount : 0;
    for (int j = 0; j < count; ++j) {
        layout[j].channel = port->channels[j].channel;
        layout[j].group = port->channels[j].group;
        layout[j].latency = getInputLatency();
    }
    setOutputChannels(layout, count, getSampleRate());
    forwardSlots = port ? port->channelSlots : nullptr;
    forwardCount = count;
}

void CModNode::process()
{
    while (acquireInputData()) {
        for (int j = 0; j < forwardCount; ++j) {
            const CDCDAWHandle block = forwardSlots[j]->block;
            if (block != NoBlock)
                writeOutputBlock(j, block, getStepLength());
        }
        advanceTime();
        if (closeInputData())
            break;
    }
}

} // namespace tul
