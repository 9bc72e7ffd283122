#pragma once

#include "Platform/AudioUnit/SDK/AUEffectBase.h"

// An effect that also takes MIDI events (kMusicDeviceMIDIEventSelect). The
// SDK's handler ignores them; a unit that wants them overrides HandleMIDIEvent.
class AUMIDIEffectBase : public AUEffectBase {
public:
    AUMIDIEffectBase(ComponentInstance instance, bool inPlace = true) : AUEffectBase(instance, inPlace) {}

    virtual OSStatus HandleMIDIEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offsetSampleFrame);

    // The MIDI selector, then AUBase's.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUMIDIEffectBase* unit);
};
