/*
 * Runs an effect's render cycle and its bypass switch. Initialize accepts or refuses the channel
 * counts of input 0 and output 0; Render then pulls input 0 and hands both buffer lists to
 * ProcessBufferLists, or copies them while bypassed. The bypass property is answered here in
 * global scope, and every other property goes on to AUBase.
 */
#include "Platform/AudioUnit/SDK/AUEffectBase.h"

#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

#include <cstring>

AUEffectBase::AUEffectBase(ComponentInstance instance, bool inPlace, UInt32 inputCount, UInt32 outputCount)
    : AUBase(instance, inputCount, outputCount)
{
    SetProcessesInPlace(inPlace);
}

namespace {

// Of the negative values only -1 is a wildcard; any other negative entry matches no count.
bool matches(SInt16 listed, UInt32 count)
{
    return listed == -1 || (listed >= 0 && UInt32(listed) == count);
}

} // namespace

OSStatus AUEffectBase::Initialize()
{
    const UInt32 inputs = GetInput(0)->NumberChannels();
    const UInt32 outputs = GetOutput(0)->NumberChannels();
    const AUChannelInfo* pairs = nullptr;
    const UInt32 count = SupportedNumChannels(&pairs);
    if (count == 0)
        return inputs == outputs ? noErr : OSStatus(kAudioUnitErr_FormatNotSupported);
    for (UInt32 i = 0; i < count; ++i) {
        const AUChannelInfo& pair = pairs[i];
        // A pair of two wildcards means equal counts, so 3 in and 3 out pass while 1 in and 2 out
        // move on to the next pair. With a single wildcard, as in {-1, 2}, any input count passes
        // as long as the output is stereo.
        if (pair.inChannels == -1 && pair.outChannels == -1) {
            if (inputs == outputs)
                return noErr;
        } else if (matches(pair.inChannels, inputs) && matches(pair.outChannels, outputs)) {
            return noErr;
        }
    }
    return kAudioUnitErr_FormatNotSupported;
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    AUInputElement* input = GetInput(0);
    // The pull comes first because the input's GetBufferList throws until a pull has succeeded.
    // The output's list is only fetched, so the caller must have pointed it at buffers for this
    // many frames beforehand.
    const OSStatus pulled = input->PullInput(flags, timeStamp, 0, frames);
    if (pulled != noErr)
        return pulled;
    AUOutputElement* output = GetOutput(0);
    AudioBufferList& inputList = input->GetBufferList();
    AudioBufferList& outputList = output->GetBufferList();
    if (IsBypassEffect()) {
        AUStreamFormat::Copy(inputList, input->GetStreamFormat(), outputList, output->GetStreamFormat(), frames);
        return noErr;
    }
    const OSStatus status = ProcessBufferLists(flags, inputList, outputList, frames);
    // The flags are tested after processing, so ProcessBufferLists can set or clear the silence
    // bit itself. Zeroing does not change the status returned.
    if (flags & kAudioUnitRenderAction_OutputIsSilence)
        AUStreamFormat::Zero(outputList, output->GetStreamFormat(), frames);
    return status;
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& input,
                                          AudioBufferList& output, UInt32 frames)
{
    AUStreamFormat::Copy(input, GetInput(0)->GetStreamFormat(), output, GetOutput(0)->GetStreamFormat(), frames);
    return noErr;
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       UInt32& size, Boolean& writable)
{
    if (id == kAudioUnitProperty_BypassEffect && scope == kAudioUnitScope_Global) {
        size = sizeof(UInt32);
        writable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data)
{
    if (id == kAudioUnitProperty_BypassEffect && scope == kAudioUnitScope_Global) {
        const UInt32 value = IsBypassEffect() ? 1 : 0;
        // The caller provides room for a UInt32; the byte copy makes no demand on the alignment of
        // data.
        std::memcpy(data, &value, sizeof value);
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, data);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* data, UInt32 size)
{
    if (id == kAudioUnitProperty_BypassEffect && scope == kAudioUnitScope_Global) {
        if (!data || size != sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 value;
        std::memcpy(&value, data, sizeof value);
        // Any nonzero value means on, and listeners are told only of a real change: writing 2
        // while already bypassed succeeds without a notification.
        if ((value != 0) != IsBypassEffect()) {
            SetBypassEffect(value != 0);
            PropertyChanged(id, scope, element);
        }
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}
