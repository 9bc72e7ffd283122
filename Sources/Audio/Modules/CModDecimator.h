#pragma once

#include "Audio/Kernels/CModUtilDelay.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CArray.h"

namespace tul {

// Halves the sample rate of every channel of its main input by keeping
// every second sample ("decim2" at phase 0, "decim2s" at phase 1); it does
// not filter. The phase is the parity of the next input sample's position
// in the stream since the last start, carried across steps.
//
// The declared output latency is a whole number of output samples,
// (L + (L & 1)) / 2 for an input latency L: while L is odd every channel is
// delayed by one input sample before decimation (a CModUtilDelay of block
// 512 that starts from its first sample). The lines see every input sample,
// also on a step that yields no output, so that the delayed stream stays
// whole.
//
// Output blocks go to every output target by reference. Threads: those of
// the graph; no lock.
class CModDecimator : public CAudioProcessBase {
public:
    static constexpr int DelayBlockLength = 512;
    static constexpr double DelayTransitionSeconds = 0.015;

    CModDecimator() = default;
    ~CModDecimator() override;

    [[nodiscard]] unsigned long init() override;
    void clear() override;
    void update() override;
    void process() override;
    void regDCDAWFunc0() override;
    void getDCDAWFunc0() override;

    int getPhase() const { return phase; }
    int getDelayLineCount() const { return delayLines.getCount(); }
    int32_t kernelDecim2 = -1;
    int32_t kernelDecim2s = -1;

private:
    void destroyDelayLines();
    // Runs channel c's delay line over the step; the caller owns the result.
    CDCDAWHandle delayInput(int c, CDCDAWHandle input, int length);

    int32_t phaseKernels[2] = {-1, -1};
    int32_t phase = 0;
    CArray<CModUtilDelay*> delayLines;
};

} // namespace tul
