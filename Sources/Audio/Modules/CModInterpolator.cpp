/*
 * Zero-stuffs each main input channel into a block of twice the length. regDCDAWFunc0 registers
 * the kernel, getDCDAWFunc0 looks up the index that process runs, and update declares the doubled
 * rate and latency when the configuration changes.
 */
#include "Audio/Modules/CModInterpolator.h"

#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Modules/ResampledOutput.h"

namespace tul {

namespace {

constexpr char Interp2[] = "interp2";

} // namespace

void CModInterpolator::regDCDAWFunc0()
{
    // Two block arguments, of which the mask 1 marks only the first, the output, as written.
    getContext()->registerKernel(Interp2, &DCDAW_interp2, 2, 1, 200, 5);
}

void CModInterpolator::getDCDAWFunc0()
{
    kernelInterp2 = getContext()->findKernel(Interp2);
}

void CModInterpolator::update()
{
    if (isConfigChangedInStep())
        declareResampledOutput(*this, 2 * getInputLatency(), getSampleRate() + getSampleRate());
}

void CModInterpolator::process()
{
    CDCDAWContext& context = *getContext();
    while (acquireInputData()) {
        const int length = getStepLength();
        const CInputPortData& port = *getMainInputPort();
        for (int c = 0; c < port.channelCount; ++c) {
            const CDCDAWHandle output = context.acquireBlock(2 * length * int(sizeof(double)));
            // interp2 is given input samples, the zero fill output samples: 64 and 128 for a step
            // of 64.
            if (kernelInterp2 >= 0)
                runKernel(context, kernelInterp2, length, 0.0, {output, port.channelSlots[c]->block});
            else
                runKernel(context, context.kernelFill0, 2 * length, 0.0, {output});
            handOutputBlock(*this, c, output, 2 * length);
        }
        advanceTime();
        if (closeInputData())
            break;
    }
}

} // namespace tul
