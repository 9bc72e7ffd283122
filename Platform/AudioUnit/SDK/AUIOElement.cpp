/*
 * Keeps a bus's stream format and one block of sample memory that is cut into a buffer per
 * channel, or a single buffer when interleaved. AllocateBuffer sizes the block; PrepareBuffer and
 * SetBufferList later fill in the buffer list without allocating. A changed format or a larger
 * frame count therefore needs a new AllocateBuffer before the next prepare.
 */
#include "Platform/AudioUnit/SDK/AUIOElement.h"

#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

// A new bus carries 32-bit float stereo, non-interleaved, at 44.1 kHz.
AUIOElement::AUIOElement(AUBase* audioUnit)
    : AUElement(audioUnit), streamFormat(AUStreamFormat::Float(44100.0, 2, 32, false))
{
    list()->mNumberBuffers = 0;
}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format)
{
    streamFormat = format;
    return noErr;
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames)
{
    if (!NeedsBufferSpace()) {
        bufferMemory.clear();
        framesAllocated = 0;
        return;
    }
    // Each buffer starts on a 16-byte boundary.
    const size_t bufferBytes = (size_t(maxFrames) * AUStreamFormat::BufferFrameBytes(streamFormat) + 15) & ~size_t(15);
    // The 16 spare bytes let PrepareBuffer round the start address up. With 4-byte frames, 1023
    // frames take 4092 bytes, rounded to 4096; two buffers need 8192 + 16 = 8208 bytes.
    bufferMemory.assign(bufferBytes * AUStreamFormat::BufferCount(streamFormat) + 16, std::byte{0});
    framesAllocated = maxFrames;
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames)
{
    AudioBufferList& buffers = *list();
    const UInt32 count = AUStreamFormat::BufferCount(streamFormat);
    const UInt32 frameBytes = AUStreamFormat::BufferFrameBytes(streamFormat);
    // The stride comes from the allocated frame count, not from frames, and must round as in
    // AllocateBuffer; frames may not exceed framesAllocated, or neighbouring buffers overlap.
    const size_t stride = (size_t(framesAllocated) * frameBytes + 15) & ~size_t(15);
    auto base = reinterpret_cast<uintptr_t>(bufferMemory.data());
    base = (base + 15) & ~uintptr_t(15);
    buffers.mNumberBuffers = count;
    for (UInt32 i = 0; i < count; ++i) {
        AudioBuffer& buffer = buffers.mBuffers[i];
        buffer.mNumberChannels = AUStreamFormat::IsInterleaved(streamFormat) ? streamFormat.mChannelsPerFrame : 1;
        buffer.mDataByteSize = frames * frameBytes;
        buffer.mData = bufferMemory.empty() ? nullptr : reinterpret_cast<void*>(base + i * stride);
    }
    return buffers;
}

AudioBufferList& AUIOElement::SetBufferList(AudioBufferList& hostList, UInt32 frames)
{
    AudioBufferList& buffers = PrepareBuffer(frames);
    for (UInt32 i = 0; i < buffers.mNumberBuffers; ++i) {
        // The choice is made per buffer, so a host may supply some and leave others null. The
        // host's list needs at least as many entries as the format has buffers.
        if (hostList.mBuffers[i].mData)
            buffers.mBuffers[i] = hostList.mBuffers[i];
        else
            hostList.mBuffers[i] = buffers.mBuffers[i];
    }
    return buffers;
}

UInt32 AUIOElement::GetChannelLayoutTags(AudioChannelLayoutTag*)
{
    return 0;
}

UInt32 AUIOElement::GetAudioChannelLayout(AudioChannelLayout*, Boolean& writable)
{
    writable = false;
    return 0;
}

OSStatus AUIOElement::SetAudioChannelLayout(const AudioChannelLayout&)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUIOElement::RemoveAudioChannelLayout()
{
    return kAudioUnitErr_InvalidProperty;
}
