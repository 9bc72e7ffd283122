#include "Audio/Modules/CModMuteModule.h"

#include "Audio/Params/CAudioParamStorageP.h"
#include "Audio/Modules/CAudioProcessTerminalBase.h"

namespace tul {

namespace {

constexpr double MuteThreshold = 0.5; // muted at or above it

} // namespace

void CModMuteModule::regParam0()
{
    changedFlags[Mute] = &muteChanged;
    owner->regModuleParam(Mute, muteStorage);
}

void CModMuteModule::init()
{
    kernelContext = dcdawContext;
    // Registered for the family, never scheduled here.
    CModNoise::findDenorm(*kernelContext);
    noiseKernel = CModNoise::findDenormn(*kernelContext);
    noise.seed(*kernelContext);
}

void CModMuteModule::update()
{
    if (!muteChanged)
        return;
    muted = false;
    if (muteStorage && muteStorage->isInitialised())
        muted = readModuleParam(muteStorage, 0.0) >= MuteThreshold;
}

void CModMuteModule::process()
{
    if (muted) {
        outputs[0].block = noise.render(*kernelContext, noiseKernel, stepLength);
        return;
    }
    const CAudioChannelDesc* input = inputCount > 0 ? *inputSlots[0] : nullptr;
    const CDCDAWHandle block = input ? input->block : NoBlock;
    if (block != NoBlock)
        dcdawContext->addBlockRef(block);
    outputs[0].block = block;
}

} // namespace tul
