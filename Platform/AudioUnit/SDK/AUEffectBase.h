#pragma once

#include "Platform/AudioUnit/SDK/AUBase.h"

#include <atomic>

// An effect: one input and one output bus (or more), the bypass switch
// (kAudioUnitProperty_BypassEffect), a check of the channel pair against
// SupportedNumChannels at Initialize, and a render that pulls input 0 and
// then processes, or copies while bypassed, and silences an output whose
// input came flagged as silent.
//
// The bypass switch is set from the host's threads and read once by each
// render call, hence the atomic.
class AUEffectBase : public AUBase {
public:
    // Input and output buffers are separate unless inPlace.
    AUEffectBase(ComponentInstance instance, bool inPlace = true, UInt32 inputCount = 1, UInt32 outputCount = 1);

    // kAudioUnitErr_FormatNotSupported when the buses' channel counts are
    // not a listed pair (-1 stands for any count; two -1 for equal counts);
    // without a list, input and output must have equal counts.
    OSStatus Initialize() override;
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) override;
    // Called once per render call that is not bypassed, with input 0's and
    // output 0's lists; the SDK's copies the input.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                        AudioBufferList& output, UInt32 frames);

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
                             Boolean& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override;

    virtual void SetBypassEffect(bool flag) { isBypassed.store(flag); }
    bool IsBypassEffect() const { return isBypassed.load(); }
    Float64 GetSampleRate() { return GetOutput(0)->GetStreamFormat().mSampleRate; }

private:
    std::atomic<bool> isBypassed{false};
};
