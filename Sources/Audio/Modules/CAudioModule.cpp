/*
 * Holds the state that a terminal hands to a DSP module and the flags that tell the module which
 * parameters changed. attach comes first, because configure and bindParam both reach through
 * owner. The terminal then binds parameters once, assigns a channel and configures, and afterwards
 * only sets and clears flags.
 */
#include "Audio/Modules/CAudioModule.h"

#include "Audio/Modules/CAudioProcessTerminalBase.h"
#include "Audio/Params/CAudioParamStorageP.h"

namespace tul {

double CAudioModule::readModuleParam(const CAudioParamStorageP* storage, double defaultValue,
                                     int elementOffset) const
{
    if (!storage)
        return defaultValue;
    const double* value = storage->getElement(storage->isGroup0 ? 0 : setup.channelGroup,
                                              storage->isElement0 ? 0 : elementIndex + elementOffset);
    return value ? *value : defaultValue;
}

void CAudioModule::attach(CAudioProcessTerminalBase& terminal)
{
    owner = &terminal;
    processName = terminal.getName();
    dcdawContext = terminal.getContext();
    def = terminal.getDef();
    processEnv = terminal.getEnv();
    elementIndex = terminal.getElementIndex();
}

void CAudioModule::assignChannel(int group, int channelId)
{
    setup.channelGroup = group;
    setup.channelId = channelId;
    // Makes the terminal configure the module again even when its input count, rate and latency
    // are unchanged.
    configured = false;
}

void CAudioModule::configure(const CSetup& given)
{
    setup = given;
    outputCount = setup.inputCount;
    for (int i = 0; i < outputCount; ++i) {
        const CAudioChannelDesc* channel = owner->channelOfSlot(setup.inputSlots[i]);
        CAudioChannelDesc& output = outputs[i];
        // An input slot without a channel still yields an output, so output i keeps matching input
        // i.
        output.channel = channel ? channel->channel : -1;
        output.group = channel ? channel->group : 0;
        output.latency = setup.inputLatency;
        output.block = NoBlock;
    }
    configured = true;
}

void CAudioModule::markParamChanged(int index)
{
    if (index >= 0 && index < MaxParams && changedFlags[index])
        *changedFlags[index] = true;
}

void CAudioModule::setAllParamsChanged(bool changed)
{
    for (int i = 0; i < flagLimit; ++i)
        if (changedFlags[i])
            *changedFlags[i] = changed;
}

void CAudioModule::bindParam(int index, CAudioParamStorageP*& storage, bool* changedFlag)
{
    // index must lie within 0 to MaxParams - 1, the bounds of changedFlags. Binding flags at 0 and
    // 3 makes flagLimit 4, and the unbound entries between stay null and are skipped.
    changedFlags[index] = changedFlag;
    if (changedFlag && index >= flagLimit)
        flagLimit = index + 1;
    owner->regModuleParam(index, storage);
}

} // namespace tul
