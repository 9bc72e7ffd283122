#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessBase.h"

#include <cstdint>

namespace tul {

// "audio:modOutput": the sink at the end of the graph. The plug-in wrapper
// steps it inside the render call and copies what reaches its main input
// port into the host's buffers; its own work is to publish the latency it
// receives to the audio environment whenever its input configuration
// changes.
class CModOutput : public CAudioProcessBase {
public:
    CModOutput() = default;
    ~CModOutput() override = default;

    // On a configuration change: the input latency becomes the audio
    // environment's latency.
    void update() override;

    // The host's output buffers, set by the wrapper at the host's Initialize.
    bool is64BitOutput = false;
    bool isInterleavedOutput = false;
    int32_t hostChannelCount = 0;
};

// "audio:modOutput".
class CModOutputDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CModOutputDef>(handlers); }
    CAudioProcessBase* createProcessObject() const override { return new CModOutput; }
};

} // namespace tul
