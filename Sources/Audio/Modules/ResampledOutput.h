#pragma once

#include "Audio/Graph/CAudioProcessBase.h"

namespace tul {

// The output layout of a rate changer: every channel of the main input
// port, in port order, with its code and group, at the given latency and
// rate, set up anew on every output target.
inline void declareResampledOutput(CAudioProcessBase& process, int latency, double rate)
{
    CAudioChannelDesc channels[CAudioProcessBase::MaxOutputChannels];
    const CAudioProcessBase::CInputPortData* port = process.getMainInputPort();
    const int count = port ? port->channelCount : 0;
    for (int c = 0; c < count && c < CAudioProcessBase::MaxOutputChannels; ++c) {
        channels[c].channel = port->channels[c].channel;
        channels[c].group = port->channels[c].group;
        channels[c].latency = latency;
    }
    process.setOutputChannels(channels, count, rate);
}

// Hands a block the caller made to every output target of channel c (each
// takes a reference) and drops the caller's.
inline void handOutputBlock(CAudioProcessBase& process, int c, CDCDAWHandle block, int length)
{
    process.writeOutputBlock(c, block, length);
    process.getContext()->releaseBlock(block);
}

} // namespace tul
