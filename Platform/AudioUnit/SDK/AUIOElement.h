#pragma once

#include "Platform/AudioUnit/SDK/AUElement.h"

#include <cstddef>
#include <vector>

// An input or output bus: its stream format, the buffers it renders into
// and its channel layout. The buffers are made by AllocateBuffer outside the
// render path; PrepareBuffer and SetBufferList only point the list at them.
class AUIOElement : public AUElement {
public:
    explicit AUIOElement(AUBase* audioUnit);

    const AudioStreamBasicDescription& GetStreamFormat() const { return streamFormat; }
    // The caller has checked that the format is storable (AUStreamFormat).
    virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& format);
    UInt32 NumberChannels() const { return streamFormat.mChannelsPerFrame; }
    virtual bool NeedsBufferSpace() const { return true; }

    // Makes room for maxFrames frames of the current format.
    void AllocateBuffer(UInt32 maxFrames);
    // Points the list at the element's own buffers, sized for frames.
    AudioBufferList& PrepareBuffer(UInt32 frames);
    // Takes the host's list (checked by the caller): buffers that have data
    // are used as they are, buffers without get the element's own and the
    // host's list is told so.
    AudioBufferList& SetBufferList(AudioBufferList& hostList, UInt32 frames);
    AudioBufferList& GetBufferList() { return *list(); }

    // Channel layouts: the SDK's element offers none.
    virtual UInt32 GetChannelLayoutTags(AudioChannelLayoutTag* tags);
    // The stored layout's size in bytes (0: none), copied into out when given.
    virtual UInt32 GetAudioChannelLayout(AudioChannelLayout* out, Boolean& writable);
    virtual OSStatus SetAudioChannelLayout(const AudioChannelLayout& layout);
    virtual OSStatus RemoveAudioChannelLayout();

private:
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(listStorage); }

    AudioStreamBasicDescription streamFormat;
    std::vector<std::byte> bufferMemory;
    UInt32 framesAllocated = 0;
    alignas(AudioBufferList) std::byte listStorage[AudioBufferListByteSize(32)];
};
