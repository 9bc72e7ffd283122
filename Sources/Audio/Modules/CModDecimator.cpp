/*
 * Drops every second sample of each channel, carrying the phase from step to step so that the
 * choice stays regular across step borders. A configuration change makes update rebuild the delay
 * lines and declare latency and rate; process then works through the input steps available.
 * Kernels are registered, then looked up, and init copies the indices found, so the lookup has to
 * come before init.
 */
#include "Audio/Modules/CModDecimator.h"

#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Modules/ResampledOutput.h"

#include <cmath>

namespace tul {

namespace {

constexpr char Decim2[] = "decim2";
constexpr char Decim2s[] = "decim2s";

} // namespace

CModDecimator::~CModDecimator()
{
    destroyDelayLines();
}

unsigned long CModDecimator::init()
{
    // Indexed by phase. An index of -1 is kept as it is, and process then uses the fill kernel
    // instead.
    phaseKernels[0] = kernelDecim2;
    phaseKernels[1] = kernelDecim2s;
    phase = 0;
    return 0;
}

void CModDecimator::clear()
{
    CAudioProcessBase::clear();
    // The stream starts anew, so its first sample is at an even position again.
    phase = 0;
    for (CModUtilDelay* line : delayLines)
        line->clear();
}

// A registry that already holds a kernel of the name keeps it; a full one
// registers nothing, and the lookup then finds -1.
void CModDecimator::regDCDAWFunc0()
{
    CDCDAWContext& context = *getContext();
    context.registerKernel(Decim2, &DCDAW_decim2, 2, 1, 200, 4);
    context.registerKernel(Decim2s, &DCDAW_decim2s, 2, 1, 200, 4);
}

void CModDecimator::getDCDAWFunc0()
{
    const CDCDAWContext& context = *getContext();
    kernelDecim2 = context.findKernel(Decim2);
    kernelDecim2s = context.findKernel(Decim2s);
}

void CModDecimator::update()
{
    if (!isConfigChangedInStep())
        return;
    destroyDelayLines();
    const int inputLatency = getInputLatency();
    // An input latency of 5 becomes (5 + 1) / 2 = 3, the extra sample coming from the delay lines;
    // a latency of 4 becomes 2 without them.
    const int latency = (inputLatency + (inputLatency & 1)) / 2;
    declareResampledOutput(*this, latency, getSampleRate() * 0.5);
    const int channelCount = getMainInputPort() ? getMainInputPort()->channelCount : 0;
    // With an even latency the list stays empty, which process takes as no delay.
    if ((inputLatency & 1) == 0)
        return;
    for (int c = 0; c < channelCount; ++c) {
        auto* line = new CModUtilDelay;
        line->init(getContext(), DelayBlockLength, int(std::lround(DelayTransitionSeconds * getSampleRate())), 0.0,
                   true);
        line->clear();
        line->setDelay(1);
        delayLines.add(line);
    }
}

void CModDecimator::process()
{
    CDCDAWContext& context = *getContext();
    while (acquireInputData()) {
        const int length = getStepLength();
        // Five samples at phase 0 give (5 + 1 - 0) / 2 = 3 outputs, from positions 0, 2 and 4, and
        // leave phase 1. Five more then give 2, from positions 1 and 3. A single sample at phase 1
        // gives none.
        const int outputCount = (length + 1 - phase) / 2;
        const int kernel = phaseKernels[phase];
        const CInputPortData& port = *getMainInputPort();
        for (int c = 0; c < port.channelCount; ++c) {
            CDCDAWHandle source = port.channelSlots[c]->block;
            const bool delayed = c < delayLines.getCount();
            if (delayed)
                source = delayInput(c, source, length);
            if (outputCount >= 1) {
                const CDCDAWHandle output = context.acquireBlock(outputCount * int(sizeof(double)));
                if (kernel >= 0)
                    runKernel(context, kernel, outputCount, 0.0, {output, source});
                else
                    runKernel(context, context.kernelFill0, outputCount, 0.0, {output});
                handOutputBlock(*this, c, output, outputCount);
            }
            // Only the block made by delayInput is released here; the undelayed source belongs to
            // the input port.
            if (delayed)
                context.releaseBlock(source);
        }
        // Moved on after the channel loop, since all channels of a step share one phase.
        phase = (phase + length) & 1;
        advanceTime();
        if (closeInputData())
            break;
    }
}

CDCDAWHandle CModDecimator::delayInput(int c, CDCDAWHandle input, int length)
{
    const CDCDAWHandle delayed = getContext()->acquireBlock(length * int(sizeof(double)));
    delayLines[c]->process(input, delayed, length);
    return delayed;
}

void CModDecimator::destroyDelayLines()
{
    // The array holds plain pointers, so each line is deleted before its entry is cut off. The
    // count ends at 0, ready for update to add new lines.
    while (!delayLines.isEmpty()) {
        delete delayLines.last();
        delayLines.setItemCount(delayLines.getCount() - 1);
    }
}

} // namespace tul
