#pragma once

#include "Core/CBuffer.h"
#include "Platform/AudioUnit/SDK/AUInputElement.h"
#include "Platform/AudioUnit/SDK/AUOutputElement.h"

namespace tul {

// A bus of the effect that offers channel layouts and stores the one the
// host chooses, within the plug-in's channel limit. The input and output
// classes differ only in their SDK base.
template <typename Base>
class CAudioWrapperAUElement : public Base {
public:
    CAudioWrapperAUElement(AUBase* audioUnit, int maxChannels) : Base(audioUnit), maxChannels(maxChannels) {}

    // Mono, stereo and binaural up to 4 channels; beyond, layouts given by
    // channel descriptions.
    UInt32 GetChannelLayoutTags(AudioChannelLayoutTag* tags) override
    {
        if (maxChannels <= 4) {
            if (tags) {
                tags[0] = kAudioChannelLayoutTag_Mono;
                tags[1] = kAudioChannelLayoutTag_Stereo;
                tags[2] = kAudioChannelLayoutTag_Binaural;
            }
            return 3;
        }
        if (tags)
            tags[0] = kAudioChannelLayoutTag_UseChannelDescriptions;
        return 1;
    }

    UInt32 GetAudioChannelLayout(AudioChannelLayout* out, Boolean& writable) override
    {
        if (out && layoutSize > 0)
            std::memcpy(static_cast<void*>(out), layoutData.getData(), size_t(layoutSize));
        writable = true;
        return UInt32(layoutSize);
    }

    // The caller has checked that layout holds its descriptions.
    OSStatus SetAudioChannelLayout(const AudioChannelLayout& layout) override
    {
        if (numberChannels(layout) > UInt32(maxChannels))
            return kAudioUnitErr_FormatNotSupported;
        layoutSize = int(kAudioChannelLayoutHeaderSize + sizeof(AudioChannelDescription) * layout.mNumberChannelDescriptions);
        layoutData.realloc(0);
        layoutData.realloc(layoutSize);
        std::memcpy(layoutData.getData(), &layout, size_t(layoutSize));
        return noErr;
    }

    OSStatus RemoveAudioChannelLayout() override
    {
        layoutSize = 0;
        return noErr;
    }

    // The channels of a layout: its descriptions, the bits of its bitmap, or
    // the count its tag carries.
    static UInt32 numberChannels(const AudioChannelLayout& layout)
    {
        switch (layout.mChannelLayoutTag) {
        case kAudioChannelLayoutTag_UseChannelDescriptions:
            return layout.mNumberChannelDescriptions;
        case kAudioChannelLayoutTag_UseChannelBitmap:
            return UInt32(__builtin_popcount(layout.mChannelBitmap));
        default:
            return AudioChannelLayoutTag_GetNumberOfChannels(layout.mChannelLayoutTag);
        }
    }

private:
    int maxChannels;
    int layoutSize = 0;
    CBuffer<unsigned char, 32> layoutData;
};

class CAudioWrapperAUInputElement final : public CAudioWrapperAUElement<AUInputElement> {
public:
    using CAudioWrapperAUElement::CAudioWrapperAUElement;
};

class CAudioWrapperAUOutputElement final : public CAudioWrapperAUElement<AUOutputElement> {
public:
    using CAudioWrapperAUElement::CAudioWrapperAUElement;
};

} // namespace tul
