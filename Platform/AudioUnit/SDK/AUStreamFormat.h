#pragma once

#include "Platform/AudioUnit/AudioUnitAPI.h"

// What the SDK derives from a stream format: the buffers a list of it has
// and their sizes, the checks a host's buffer list must pass, and the copy
// and silence of lists for the bypass and for silent input.
//
// A format the SDK stores is linear PCM of 1 to MaxChannels channels with
// whole bytes of 8 to 64 bits per sample, so every size below fits in 32
// bits for up to MaxFramesPerSlice frames.
struct AUStreamFormat {
    // The largest channel count, and so buffer count, of a list.
    static constexpr UInt32 MaxChannels = 32;
    static constexpr UInt32 MaxFramesPerSlice = 65536;

    static bool IsStorable(const AudioStreamBasicDescription& format);
    static bool IsInterleaved(const AudioStreamBasicDescription& format)
    {
        return !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    }
    static bool IsNativeFloat(const AudioStreamBasicDescription& format);
    static UInt32 BytesPerSample(const AudioStreamBasicDescription& format) { return format.mBitsPerChannel / 8; }
    // One buffer for an interleaved format, one per channel otherwise.
    static UInt32 BufferCount(const AudioStreamBasicDescription& format);
    // Bytes of one frame in one buffer.
    static UInt32 BufferFrameBytes(const AudioStreamBasicDescription& format);
    // A packed linear PCM format of floats.
    static AudioStreamBasicDescription Float(Float64 sampleRate, UInt32 channels, UInt32 bits, bool interleaved);

    // A host's list for frames frames of format: exactly the format's
    // buffer count (never more than MaxChannels), and every buffer that has
    // data holding at least frames frames. paramErr otherwise; nothing
    // beyond the buffers the list claims is read.
    static OSStatus CheckBufferList(const AudioBufferList& list, const AudioStreamBasicDescription& format,
                                    UInt32 frames);
    static void Zero(AudioBufferList& list, const AudioStreamBasicDescription& format, UInt32 frames);
    // Copies the first frames frames of every channel both formats have,
    // converting between 32- and 64-bit floats and the two layouts; other
    // output channels and formats that are not native floats get zeros.
    static void Copy(const AudioBufferList& in, const AudioStreamBasicDescription& inFormat, AudioBufferList& out,
                     const AudioStreamBasicDescription& outFormat, UInt32 frames);
};
