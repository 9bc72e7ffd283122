/*
 * Answers what a stream format means for memory and moves samples between buffer lists.
 * BufferCount and BufferFrameBytes turn a format into a buffer layout, on which the size check,
 * the zeroing and the copy all rest. Copy works sample by sample through double, so one loop
 * serves 32 and 64 bits, interleaved or not. CheckBufferList belongs before Zero and Copy, which
 * rely on the buffers being large enough.
 */
#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

#include <algorithm>
#include <cstring>

bool AUStreamFormat::IsStorable(const AudioStreamBasicDescription& format)
{
    // Accepts whole-byte sample sizes only: 16 and 24 bits pass, 20 does not. Storable is wider
    // than what Copy can convert, which is native float alone.
    return format.mFormatID == kAudioFormatLinearPCM && format.mChannelsPerFrame >= 1 &&
           format.mChannelsPerFrame <= MaxChannels && format.mBitsPerChannel >= 8 && format.mBitsPerChannel <= 64 &&
           format.mBitsPerChannel % 8 == 0 && format.mSampleRate > 0.0;
}

bool AUStreamFormat::IsNativeFloat(const AudioStreamBasicDescription& format)
{
    return format.mFormatID == kAudioFormatLinearPCM && (format.mFormatFlags & kAudioFormatFlagIsFloat) &&
           !(format.mFormatFlags & kAudioFormatFlagIsBigEndian) &&
           (format.mBitsPerChannel == 32 || format.mBitsPerChannel == 64);
}

UInt32 AUStreamFormat::BufferCount(const AudioStreamBasicDescription& format)
{
    return IsInterleaved(format) ? 1 : format.mChannelsPerFrame;
}

UInt32 AUStreamFormat::BufferFrameBytes(const AudioStreamBasicDescription& format)
{
    return IsInterleaved(format) ? BytesPerSample(format) * format.mChannelsPerFrame : BytesPerSample(format);
}

AudioStreamBasicDescription AUStreamFormat::Float(Float64 sampleRate, UInt32 channels, UInt32 bits, bool interleaved)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = UInt32(kAudioFormatFlagsNativeFloatPacked) | (interleaved ? 0u : UInt32(kAudioFormatFlagIsNonInterleaved));
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bits;
    format.mFramesPerPacket = 1;
    // Flags, channels and bits must be set before this call, which derives the size from them.
    // Stereo with 4-byte samples gives 8 bytes interleaved and 4 otherwise, where a frame counts
    // one channel's buffer.
    format.mBytesPerFrame = BufferFrameBytes(format);
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}

OSStatus AUStreamFormat::CheckBufferList(const AudioBufferList& list, const AudioStreamBasicDescription& format,
                                         UInt32 frames)
{
    if (list.mNumberBuffers != BufferCount(format) || list.mNumberBuffers > MaxChannels)
        return paramErr;
    // The product is taken in 64 bits so that a large frame count can't wrap and pass. For 512
    // frames of interleaved stereo with 4-byte samples, each buffer needs 4096 bytes.
    const UInt64 needed = UInt64(frames) * BufferFrameBytes(format);
    // A buffer without data is accepted whatever its size, as Zero and Copy skip null pointers.
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
        if (list.mBuffers[i].mData && list.mBuffers[i].mDataByteSize < needed)
            return paramErr;
    return noErr;
}

void AUStreamFormat::Zero(AudioBufferList& list, const AudioStreamBasicDescription& format, UInt32 frames)
{
    // The length comes from frames and the format, not from mDataByteSize. Zero bytes are silence
    // for signed integer and float samples alike.
    const size_t bytes = size_t(frames) * BufferFrameBytes(format);
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
        if (list.mBuffers[i].mData)
            std::memset(list.mBuffers[i].mData, 0, bytes);
}

namespace {

// Sample `frame` of channel `channel`, or 0 where the list has no data.
double readSample(const AudioBufferList& list, const AudioStreamBasicDescription& format, UInt32 channel,
                  UInt32 frame)
{
    const bool interleaved = AUStreamFormat::IsInterleaved(format);
    const void* data = list.mBuffers[interleaved ? 0 : channel].mData;
    if (!data)
        return 0.0;
    // Interleaved samples lie frame by frame: channel 1 of frame 3 in stereo is at index 3 * 2 + 1
    // = 7.
    const size_t index = interleaved ? size_t(frame) * format.mChannelsPerFrame + channel : frame;
    return format.mBitsPerChannel == 64 ? static_cast<const Float64*>(data)[index]
                                        : double(static_cast<const Float32*>(data)[index]);
}

void writeSample(AudioBufferList& list, const AudioStreamBasicDescription& format, UInt32 channel, UInt32 frame,
                 double value)
{
    const bool interleaved = AUStreamFormat::IsInterleaved(format);
    void* data = list.mBuffers[interleaved ? 0 : channel].mData;
    if (!data)
        return;
    const size_t index = interleaved ? size_t(frame) * format.mChannelsPerFrame + channel : frame;
    if (format.mBitsPerChannel == 64)
        static_cast<Float64*>(data)[index] = value;
    else
        static_cast<Float32*>(data)[index] = Float32(value);
}

} // namespace

void AUStreamFormat::Copy(const AudioBufferList& in, const AudioStreamBasicDescription& inFormat, AudioBufferList& out,
                          const AudioStreamBasicDescription& outFormat, UInt32 frames)
{
    // Formats that can't be converted, such as 16-bit integers, give silence instead of misread
    // samples.
    if (!IsNativeFloat(inFormat) || !IsNativeFloat(outFormat)) {
        Zero(out, outFormat, frames);
        return;
    }
    // Channels are matched by number without mixing: mono into stereo leaves channel 1 silent, and
    // stereo into mono drops it.
    const UInt32 shared = std::min(inFormat.mChannelsPerFrame, outFormat.mChannelsPerFrame);
    for (UInt32 channel = 0; channel < outFormat.mChannelsPerFrame; ++channel)
        for (UInt32 frame = 0; frame < frames; ++frame)
            writeSample(out, outFormat, channel, frame,
                        channel < shared ? readSample(in, inFormat, channel, frame) : 0.0);
}
