/*
 * Decides in update whether a channel passes its processed signal, its dry signal or noise, and
 * carries that out in process. update leaves its decision in the bypass, mute and dry slot fields,
 * which process reads at each step without looking at the parameters again. Signal blocks are
 * passed on without copying; noise is rendered for the step.
 */
#include "Audio/Modules/CModBypassModule.h"

#include "Audio/Params/CAudioParamStorageP.h"
#include "Audio/Modules/CAudioProcessTerminalBase.h"

namespace tul {

namespace {

constexpr double EnableThreshold = 0.5; // on above it
constexpr double SoloThreshold = 0.5;   // soloed at or above it

} // namespace

void CModBypassModule::regParam0()
{
    bindParam(Enable, enableStorage, &enableChanged);
    bindParam(GroupSolo, soloStorage, &soloChanged);
}

void CModBypassModule::getDCDAWFunc0() { noiseKernel = CModNoise::findDenormn(*getContext()); }

void CModBypassModule::update()
{
    if (isResetRequested()) {
        CAudioChannelDesc* const* found = nullptr;
        if (getInputCount() > 0)
            getOwner()->findBlockPtrs(&found, getInputSlots(), 1, DryPort);
        drySlot = found;
    }
    // Without an initialised value the switch falls back to off; a value of exactly 0.5 is off
    // too.
    if (enableChanged) {
        bypassOn = false;
        if (enableStorage && enableStorage->isInitialised()) {
            // The first element of the first group, whatever the module's
            // group: the switch is one for all channels.
            const double* value = enableStorage->getElement(0, 0);
            bypassOn = value && *value > EnableThreshold;
        }
    }

    // The missing dry signal is tested first, so it mutes the channel even when its own group is
    // soloed.
    if (bypassOn && !drySlot) {
        muted = true;
    } else if (!soloStorage || soloStorage->getGroupCount() == 0) {
        muted = false;
    } else {
        // With solo values 0, 1, 0 for groups 0 to 2, a module of group 1 is heard and those of
        // groups 0 and 2 are muted. If no group reaches the threshold, nobody is muted.
        bool anySoloed = false;
        bool ownSoloed = false;
        for (int group = 0; group < soloStorage->getGroupCount(); ++group) {
            const double* values = soloStorage->getGroupValues(group);
            if (soloStorage->getElementCount(group) < 1 || !values || values[0] < SoloThreshold)
                continue;
            anySoloed = true;
            if (group == getChannelGroup())
                ownSoloed = true;
        }
        muted = anySoloed && !ownSoloed;
    }

    if (muted) {
        // A module muted again keeps its generator where it was.
        if (!noise.hasState())
            noise.seed(*getContext());
    } else {
        // Giving up the state makes hasState false, so the next mute seeds the generator afresh.
        noise.release();
    }
}

void CModBypassModule::process()
{
    if (muted) {
        setOutputBlock(0, noise.render(*getContext(), noiseKernel, getStepLength()));
        return;
    }
    // With bypass on, drySlot is not null here, because update mutes that case. The slot may still
    // hold no channel, which gives NoBlock.
    CAudioChannelDesc* const* slot = bypassOn ? drySlot : (getInputCount() > 0 ? getInputSlots()[0] : nullptr);
    const CDCDAWHandle block = slot && *slot ? (*slot)->block : NoBlock;
    // The output needs a reference of its own, as the input side keeps the one it has.
    if (block != NoBlock)
        getContext()->addBlockRef(block);
    setOutputBlock(0, block);
}

} // namespace tul
