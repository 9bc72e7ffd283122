/*
 * Chooses at each step between noise and the channel's own input. init prepares the noise state
 * and kernel that process needs once muted, and update turns the parameter into the muted flag.
 */
#include "Audio/Modules/CModMuteModule.h"

#include "Audio/Params/CAudioParamStorageP.h"
#include "Audio/Modules/CAudioProcessTerminalBase.h"

namespace tul {

namespace {

constexpr double MuteThreshold = 0.5; // muted at or above it

} // namespace

void CModMuteModule::regParam0()
{
    bindParam(Mute, muteStorage, &muteChanged);
}

void CModMuteModule::init()
{
    kernelContext = getContext();
    // Registered for the family, never scheduled here.
    CModNoise::findDenorm(*kernelContext);
    noiseKernel = CModNoise::findDenormn(*kernelContext);
    noise.seed(*kernelContext);
}

void CModMuteModule::update()
{
    if (!muteChanged)
        return;
    // Stays unmuted unless the storage exists and is initialised.
    muted = false;
    if (muteStorage && muteStorage->isInitialised())
        muted = readModuleParam(muteStorage, 0.0) >= MuteThreshold;
}

void CModMuteModule::process()
{
    if (muted) {
        setOutputBlock(0, noise.render(*kernelContext, noiseKernel, getStepLength()));
        return;
    }
    const CAudioChannelDesc* input = getInput(0);
    const CDCDAWHandle block = input ? input->block : NoBlock;
    // setOutputBlock takes over a reference: a rendered noise block arrives with one, the shared
    // input block needs one added.
    if (block != NoBlock)
        getContext()->addBlockRef(block);
    setOutputBlock(0, block);
}

} // namespace tul
