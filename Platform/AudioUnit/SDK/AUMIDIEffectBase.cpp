/*
 * Adds the MIDI event selector to an effect's component dispatch and leaves the rest to AUBase.
 */
#include "Platform/AudioUnit/SDK/AUMIDIEffectBase.h"

OSStatus AUMIDIEffectBase::HandleMIDIEvent(UInt8, UInt8, UInt8, UInt8, UInt32)
{
    return noErr;
}

OSStatus AUMIDIEffectBase::ComponentEntryDispatch(ComponentParameters* params, AUMIDIEffectBase* unit)
{
    if (params && unit && params->what == kMusicDeviceMIDIEventSelect)
        return noErr;
    // A can-do query is answered with 1 for yes; null arguments fall through to AUBase.
    if (params && unit && params->what == kComponentCanDoSelect && params->params &&
        static_cast<ComponentCanDoParams*>(params->params)->selector == kMusicDeviceMIDIEventSelect)
        return 1;
    return AUBase::ComponentEntryDispatch(params, unit);
}
