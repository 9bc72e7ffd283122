#pragma once

#include "Audio/Graph/CAudioProcessBase.h"

namespace tul {

// Doubles the sample rate of every channel of its main input by zero
// stuffing ("interp2": each input sample x becomes 2x, 0); it does not
// filter and keeps no history. The declared output latency is twice the
// input latency, in output samples. Output blocks go to every output
// target by reference. Threads: those of the graph; no lock.
class CModInterpolator : public CAudioProcessBase {
public:
    CModInterpolator() = default;
    ~CModInterpolator() override = default;

    void update() override;
    void process() override;
    void regDCDAWFunc0() override;
    void getDCDAWFunc0() override;

    int32_t kernelInterp2 = -1;
};

} // namespace tul
