#pragma once

// The effect as a host sees it: the entry point registered with the
// Component Manager under the product's description, an instance opened and
// closed through it, and the host calls that set formats, feed input through
// a render callback and render into planar or interleaved buffers.
//
//     CEffectHost effect;                  // opened, not initialised
//     effect.setFormats(2, 2);             // 32-bit float, planar, 44.1 kHz
//     ASSERT_EQ(effect.initialize(), noErr);
//     auto out = effect.renderImpulse(12000, 1100);   // per channel

#include "Audio/AU/CAudioWrapperAU.h"
#include "Platform/AudioUnit/AudioUnitAPI.h"
#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tul::test {

inline constexpr ComponentDescription EffectDescription{kAudioUnitType_Effect, fourCharCode("747r"),
                                                        fourCharCode("Tlmr"), 0, 0};

inline Component registeredEffect()
{
    static Component component = [] {
        Component found = FindNextComponent(nullptr, &EffectDescription);
        return found ? found
                     : RegisterComponent(&EffectDescription, &CAudioWrapperAUEntry, "Tulmera: Quellan", "");
    }();
    return component;
}

inline std::string narrow(CFStringRef text)
{
    char buffer[256] = {};
    if (!text || !CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return "<none>";
    return buffer;
}

class CEffectHost {
public:
    // An instance of the product's effect, or of another registration of it.
    explicit CEffectHost(Component component = registeredEffect())
    {
        EXPECT_EQ(OpenAComponent(component, &unit), noErr);
    }
    ~CEffectHost()
    {
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
    }
    CEffectHost(const CEffectHost&) = delete;
    CEffectHost& operator=(const CEffectHost&) = delete;

    CAudioWrapperAU& effect() const { return *static_cast<CAudioWrapperAU*>(GetComponentInstanceStorage(unit)); }

    OSStatus setFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    }
    // Both buses as floats of the given width and layout.
    void setFormats(UInt32 inputs, UInt32 outputs, UInt32 bits = 32, bool inputInterleaved = false,
                    bool outputInterleaved = false, Float64 rate = 44100.0)
    {
        inputFormat = AUStreamFormat::Float(rate, inputs, bits, inputInterleaved);
        outputFormat = AUStreamFormat::Float(rate, outputs, bits, outputInterleaved);
        ASSERT_EQ(setFormat(kAudioUnitScope_Input, inputFormat), noErr);
        ASSERT_EQ(setFormat(kAudioUnitScope_Output, outputFormat), noErr);
    }
    void setOutputFormat(const AudioStreamBasicDescription& format)
    {
        outputFormat = format;
        ASSERT_EQ(setFormat(kAudioUnitScope_Output, format), noErr);
    }
    void setInputFormat(const AudioStreamBasicDescription& format)
    {
        inputFormat = format;
        ASSERT_EQ(setFormat(kAudioUnitScope_Input, format), noErr);
    }

    OSStatus initialize()
    {
        AURenderCallbackStruct callback{&CEffectHost::supplyInput, this};
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                       sizeof callback),
                  noErr);
        return AudioUnitInitialize(unit);
    }

    template <typename T>
    OSStatus get(AudioUnitPropertyID id, T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0)
    {
        UInt32 size = sizeof(T);
        return AudioUnitGetProperty(unit, id, scope, element, &value, &size);
    }
    template <typename T>
    OSStatus set(AudioUnitPropertyID id, const T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0)
    {
        return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof(T));
    }

    // The input the next renders read, channel by channel (planar), from
    // the current read position; flagged silent when silentInput is set.
    std::vector<std::vector<float>> input;
    size_t inputPosition = 0;
    bool silentInput = false;
    bool nullInputData = false;

    // One render call of frames frames into per-channel float vectors from
    // `at` on (planar output of the current format).
    OSStatus renderPlanar(std::vector<std::vector<float>>& output, size_t at, UInt32 frames,
                          AudioUnitRenderActionFlags flags = 0)
    {
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        list->mNumberBuffers = UInt32(output.size());
        for (size_t c = 0; c < output.size(); ++c)
            list->mBuffers[c] = {1, UInt32(frames * sizeof(float)), output[c].data() + at};
        AudioTimeStamp stamp{};
        stamp.mSampleTime = double(at);
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        return AudioUnitRender(unit, &flags, &stamp, 0, frames, list);
    }

    // A unit impulse on every input channel at frame 0 of length frames,
    // rendered in calls of block frames; what comes out, per channel.
    std::vector<std::vector<float>> renderImpulse(size_t frames, UInt32 block, UInt32 channels = 2)
    {
        input.assign(channels, std::vector<float>(frames, 0.0f));
        for (auto& channel : input)
            channel[0] = 1.0f;
        inputPosition = 0;
        std::vector<std::vector<float>> output(outputFormat.mChannelsPerFrame, std::vector<float>(frames, -1.0f));
        for (size_t at = 0; at < frames; at += block) {
            const UInt32 count = UInt32(std::min<size_t>(block, frames - at));
            EXPECT_EQ(renderPlanar(output, at, count), noErr);
        }
        return output;
    }

    AudioUnit unit = nullptr;
    // The host's list, made once so that a render call allocates nothing.
    std::vector<std::byte> listBytes = std::vector<std::byte>(AudioBufferListByteSize(AUStreamFormat::MaxChannels));
    AudioStreamBasicDescription inputFormat = AUStreamFormat::Float(44100.0, 2, 32, false);
    AudioStreamBasicDescription outputFormat = AUStreamFormat::Float(44100.0, 2, 32, false);

private:
    // Fills the pulled list from `input` in the input format.
    static OSStatus supplyInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                                UInt32 frames, AudioBufferList* data)
    {
        auto& host = *static_cast<CEffectHost*>(user);
        const AudioStreamBasicDescription& format = host.inputFormat;
        const UInt32 channels = format.mChannelsPerFrame;
        const bool interleaved = AUStreamFormat::IsInterleaved(format);
        for (UInt32 c = 0; c < channels; ++c)
            for (UInt32 k = 0; k < frames; ++k) {
                const size_t at = host.inputPosition + k;
                const double value = c < host.input.size() && at < host.input[c].size() ? host.input[c][at] : 0.0;
                void* buffer = data->mBuffers[interleaved ? 0 : c].mData;
                const size_t index = interleaved ? size_t(k) * channels + c : k;
                if (format.mBitsPerChannel == 64)
                    static_cast<double*>(buffer)[index] = value;
                else
                    static_cast<float*>(buffer)[index] = float(value);
            }
        host.inputPosition += frames;
        if (host.nullInputData)
            for (UInt32 i = 0; i < data->mNumberBuffers; ++i)
                data->mBuffers[i].mData = nullptr;
        if (host.silentInput)
            *flags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }
};

// The frame of the first sample above half a unit, or -1.
inline long firstPeak(const std::vector<float>& samples)
{
    const auto found = std::find_if(samples.begin(), samples.end(), [](float s) { return s > 0.5f; });
    return found == samples.end() ? -1 : long(found - samples.begin());
}

// Counts the value-change notifications of one parameter that a host's
// listener hears.
struct CValueListener {
    CValueListener(AudioUnit unit, AudioUnitParameterID id)
    {
        EXPECT_EQ(AUEventListenerCreate(&CValueListener::heard, this, &listener), noErr);
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        event.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
        EXPECT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
    }
    ~CValueListener() { (void)AUListenerDispose(listener); }
    CValueListener(const CValueListener&) = delete;
    CValueListener& operator=(const CValueListener&) = delete;
    static void heard(void* user, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue value)
    {
        auto& self = *static_cast<CValueListener*>(user);
        ++self.count;
        self.lastValue = value;
    }
    AUEventListenerRef listener = nullptr;
    int count = 0;
    AudioUnitParameterValue lastValue = -1.0f;
};

} // namespace tul::test
