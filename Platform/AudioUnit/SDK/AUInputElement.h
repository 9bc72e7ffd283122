#pragma once

#include "Platform/AudioUnit/SDK/AUIOElement.h"

// An input bus: fed by an upstream unit's output (a connection) or by the
// host's render callback, whichever was set last.
class AUInputElement : public AUIOElement {
public:
    explicit AUInputElement(AUBase* audioUnit) : AUIOElement(audioUnit) {}

    // A connection without a source unit, or a callback without a
    // procedure, disconnects the bus.
    void SetConnection(const AudioUnitConnection& connection);
    void SetInputCallback(AURenderCallback proc, void* refCon);
    bool IsActive() const { return source != ESource::None; }

    // Renders frames frames of the source into the element's buffers (the
    // source may point the list at buffers of its own) and checks what it
    // left in the list: kAudioUnitErr_NoConnection without a source,
    // paramErr for a list that does not fit the format, else the source's
    // status.
    OSStatus PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, AudioUnitElement element,
                       UInt32 frames);
    // The list of the last successful pull; throws -1 when there is none.
    AudioBufferList& GetBufferList();

private:
    enum class ESource { None, Connection, Callback };

    ESource source = ESource::None;
    AudioUnitConnection connection{};
    AURenderCallbackStruct callback{};
    bool isPrepared = false;
};
