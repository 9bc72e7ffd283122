#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessBase.h"

#include <cstdint>

namespace tul {

// "audio:modNode": a pass-through. Every step hands each channel of its
// main input port on to every consumer of its output, sharing the block by
// reference (one reference per consumer): no sample is copied and no kernel
// runs. The channels go out at the process's input latency (the base has
// aligned them all to it).
class CModNode : public CAudioProcessBase {
public:
    CModNode() = default;
    ~CModNode() override = default;

    // On a configuration change: announces the input channels as the output.
    void update() override;
    void process() override;

private:
    CAudioChannelDesc* const* forwardSlots = nullptr; // the main input port's channel slots
    int32_t forwardCount = 0;
};

// "audio:modNode".
class CModNodeDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CModNodeDef>(handlers); }
    CAudioProcessBase* createProcessObject() const override { return new CModNode; }
};

} // namespace tul
