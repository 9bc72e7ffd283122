#include "Audio/Modules/CModNoise.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Kernels/KernelCalls.h"

#include <cstring>

namespace tul {

namespace {

constexpr char DenormnName[] = "denormn";
constexpr char DenormName[] = "denorm";
// Both write arguments 0 and 1 (the output and the generator state).
constexpr int WrittenMask = 3;
constexpr int PerSampleCost = 15;

} // namespace

namespace {

// The kernel under the name when it is this function with these arguments
// (also in a full registry), else registered; -1 for a clash or a full
// registry without it.
int findOrRegister(CDCDAWContext& context, const char* name, CDCDAWFunction function, int blockArgs)
{
    const int index = context.findKernel(name);
    if (index < 0)
        return context.registerKernel(name, function, blockArgs, WrittenMask, 0, PerSampleCost);
    const CDCDAWFunctionEntry* entry = context.getFunctionEntry(index);
    const bool same = entry && entry->function == function && entry->blockArgs == blockArgs &&
                      entry->writtenMask == WrittenMask;
    return same ? index : -1;
}

} // namespace

int CModNoise::findDenormn(CDCDAWContext& context) { return findOrRegister(context, DenormnName, DCDAW_denormn, 2); }

int CModNoise::findDenorm(CDCDAWContext& context) { return findOrRegister(context, DenormName, DCDAW_denorm, 3); }

void CModNoise::seed(CDCDAWContext& newContext)
{
    release();
    context = &newContext;
    state = context->acquireBlock(int(sizeof(uint32_t)));
    if (state == NoBlock)
        return;
    const uint32_t seedValue = CAudioEnv::drawSeed();
    std::memcpy(context->getBlockData(state), &seedValue, sizeof seedValue);
}

void CModNoise::release()
{
    if (state != NoBlock)
        context->releaseBlock(state);
    state = NoBlock;
}

CDCDAWHandle CModNoise::render(CDCDAWContext& blockContext, int kernel, int length)
{
    const CDCDAWHandle output = blockContext.acquireBlock(length * int(sizeof(double)));
    if (output == NoBlock)
        return output;
    if (kernel >= 0 && state != NoBlock)
        runKernel(blockContext, kernel, length, 0.0, {output, state});
    else
        runKernel(blockContext, blockContext.kernelFill0, length, 0.0, {output});
    return output;
}

} // namespace tul
