#include "Audio/AU/CAudioWrapperAU.h"

#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace tul {

namespace {

// Frames fed to the graph at once: every sample block holds at most this
// many doubles, whatever the host's slice.
constexpr UInt32 ChunkFrames = 512;

using CHostChannel = CAudioWrapperAU::CHostChannel;

CHostChannel hostChannel(void* const* buffers, UInt32 bufferCount, int channel, int channelCount, bool interleaved,
                         bool is64Bit)
{
    const UInt32 buffer = interleaved ? 0 : UInt32(channel);
    void* data = buffer < bufferCount ? buffers[buffer] : nullptr;
    if (data && interleaved)
        data = static_cast<unsigned char*>(data) + size_t(channel) * (is64Bit ? 8 : 4);
    return {data, interleaved ? channelCount : 1, is64Bit};
}

// Contiguous channels convert in groups of eight: a fixed-length inner loop
// over size_t indices is one the optimiser turns into vector instructions at
// -O2, where a loop of run-time length stays one sample at a time.
constexpr size_t GroupFrames = 8;

template <typename To, typename From>
void convertContiguous(To* to, const From* from, UInt32 count)
{
    if constexpr (std::is_same_v<To, From>) {
        std::copy(from, from + count, to);
    } else {
        size_t k = 0;
        for (; k + GroupFrames <= count; k += GroupFrames)
            for (size_t i = 0; i < GroupFrames; ++i)
                to[k + i] = To(from[k + i]);
        for (; k < count; ++k)
            to[k] = To(from[k]);
    }
}

template <typename T>
void widen(double* to, const T* from, int stride, UInt32 count)
{
    if (stride == 1)
        return convertContiguous(to, from, count);
    for (UInt32 k = 0; k < count; ++k)
        to[k] = double(from[size_t(k) * size_t(stride)]);
}

template <typename T>
void narrow(T* to, const double* from, int stride, UInt32 count)
{
    if (stride == 1)
        return convertContiguous(to, from, count);
    for (UInt32 k = 0; k < count; ++k)
        to[size_t(k) * size_t(stride)] = T(from[k]);
}

template <typename T>
void fillZero(T* to, int stride, UInt32 count)
{
    if (stride == 1) {
        std::fill(to, to + count, T(0));
        return;
    }
    for (UInt32 k = 0; k < count; ++k)
        to[size_t(k) * size_t(stride)] = T(0);
}

// Frames [start, start + count) of a host channel into a block.
void readFrames(double* block, const CHostChannel& channel, UInt32 start, UInt32 count)
{
    if (!channel.data) {
        std::fill(block, block + count, 0.0);
        return;
    }
    const size_t offset = size_t(start) * size_t(channel.stride);
    if (channel.is64Bit)
        widen(block, static_cast<const double*>(channel.data) + offset, channel.stride, count);
    else
        widen(block, static_cast<const float*>(channel.data) + offset, channel.stride, count);
}

void writeFrames(const CHostChannel& channel, UInt32 start, const double* samples, UInt32 count)
{
    if (!channel.data)
        return;
    const size_t offset = size_t(start) * size_t(channel.stride);
    if (channel.is64Bit)
        narrow(static_cast<double*>(channel.data) + offset, samples, channel.stride, count);
    else
        narrow(static_cast<float*>(channel.data) + offset, samples, channel.stride, count);
}

void zeroFrames(const CHostChannel& channel, UInt32 start, UInt32 count)
{
    if (!channel.data)
        return;
    const size_t offset = size_t(start) * size_t(channel.stride);
    if (channel.is64Bit)
        fillZero(static_cast<double*>(channel.data) + offset, channel.stride, count);
    else
        fillZero(static_cast<float*>(channel.data) + offset, channel.stride, count);
}

// The data pointers of a list, at most MaxChannels.
UInt32 copyDataPointers(const AudioBufferList& list, void** to)
{
    const UInt32 count = std::min(list.mNumberBuffers, AUStreamFormat::MaxChannels);
    for (UInt32 i = 0; i < count; ++i)
        to[i] = list.mBuffers[i].mData;
    return count;
}

} // namespace

OSStatus CAudioWrapperAU::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    CRoundToNearestKeeper roundToNearest;
    // A project that follows the host's tempo asks for it at every call; a
    // host that offers no beat-and-tempo callback leaves the tempo as it is.
    if (getUseHostBPM()) {
        Float64 beat = 0;
        Float64 tempo = 0;
        if (CallHostBeatAndTempo(&beat, &tempo) == noErr)
            updateHostBPM(tempo);
    }
    // The time stamp is the host's for this call only, whichever way it ends.
    struct CStampKeeper {
        const AudioTimeStamp*& stamp;
        ~CStampKeeper() { stamp = nullptr; }
    } keeper{renderTimeStamp};
    renderTimeStamp = &timeStamp;
    return AUMIDIEffectBase::Render(flags, timeStamp, frames);
}

// A render that runs short of memory gives silence and memFullErr; the next
// one rebuilds the graph first, so the samples of the short one never reach
// the host.
OSStatus CAudioWrapperAU::ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                             AudioBufferList& output, UInt32 frames)
{
    const OSStatus status = guardGraph([&] { return renderLists(input, output, frames); });
    if (status == memFullErr) {
        AUStreamFormat::Zero(output, GetOutput(0)->GetStreamFormat(), frames);
        flags |= kAudioUnitRenderAction_OutputIsSilence;
    }
    return status;
}

OSStatus CAudioWrapperAU::renderLists(const AudioBufferList& input, AudioBufferList& output, UInt32 frames)
{
    if (hasSidechain()) {
        const OSStatus status = configureInputs();
        if (status != noErr)
            return status;
    }
    applyChannelConfig();
    if (getIsGraphDamaged())
        return memFullErr;

    const CBusFormat main = readInputFormat();
    const CBusFormat side = readSidechainFormat();
    const CBusFormat out = readOutputFormat();
    void* sidechainData[AUStreamFormat::MaxChannels] = {};
    UInt32 sidechainBufferCount = 0;
    const int sidechains = side.channelCount;
    if (sidechains > 0) {
        AUInputElement* sidechain = GetInput(1);
        AudioUnitRenderActionFlags sidechainFlags = 0;
        const OSStatus pulled = sidechain->PullInput(sidechainFlags, *renderTimeStamp, 1, frames);
        if (pulled != noErr)
            return pulled;
        sidechainBufferCount = copyDataPointers(sidechain->GetBufferList(), sidechainData);
    }
    void* inputData[AUStreamFormat::MaxChannels];
    void* outputData[AUStreamFormat::MaxChannels];
    const UInt32 inputBufferCount = copyDataPointers(input, inputData);
    const UInt32 outputBufferCount = copyDataPointers(output, outputData);
    beginRender(sidechainData);

    const int mainChannels = main.channelCount;
    const int outputChannels = out.channelCount;
    CHostChannel inputs[AUStreamFormat::MaxChannels];
    CHostChannel outputs[AUStreamFormat::MaxChannels];
    for (int i = 0; i < mainChannels; ++i)
        inputs[i] = hostChannel(inputData, inputBufferCount, i, mainChannels, main.isInterleaved, main.is64Bit);
    for (int j = 0; j < sidechains; ++j)
        inputs[mainChannels + j] =
            hostChannel(sidechainData, sidechainBufferCount, j, sidechains, side.isInterleaved, side.is64Bit);
    for (int c = 0; c < outputChannels; ++c)
        outputs[c] = hostChannel(outputData, outputBufferCount, c, outputChannels, out.isInterleaved, out.is64Bit);

    // A chunk whose input finds no block ends the graph's work for this call.
    bool fed = true;
    for (UInt32 start = 0; start < frames; start += ChunkFrames) {
        const UInt32 chunk = std::min(ChunkFrames, frames - start);
        fed = feedChunk(inputs, mainChannels + sidechains, start, chunk);
        if (!fed)
            break;
        runMainProcess();
        drainChunk(outputs, outputChannels, start, chunk);
    }

    if (endRender(int(frames)))
        PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    return fed ? noErr : memFullErr;
}

// Every input channel's frames of the chunk into a fresh block of the DSP
// context, appended to its channel of the main input port; false, the
// channels after it not fed, when the context has no block for a channel.
bool CAudioWrapperAU::feedChunk(const CHostChannel* inputs, int channelCount, UInt32 start, UInt32 chunk)
{
    CDCDAWContext* context = getDCDAWContext();
    for (int i = 0; i < channelCount; ++i) {
        const CDCDAWHandle block = context->acquireBlock(int(chunk * sizeof(double)));
        if (block == NoBlock)
            return false;
        readFrames(reinterpret_cast<double*>(context->getBlockData(block)), inputs[i], start, chunk);
        feedInput(i, block, int(chunk));
    }
    return true;
}

// Steps the output process while its inputs reach, copying each step's
// samples into the host's channels up to the chunk's end; what the graph
// did not supply, a step's missing block included, is silence.
void CAudioWrapperAU::drainChunk(const CHostChannel* outputs, int channelCount, UInt32 start, UInt32 chunk)
{
    CDCDAWContext* context = getDCDAWContext();
    UInt32 written[AUStreamFormat::MaxChannels] = {};
    drainOutput([&](CAudioProcessBase& out) {
        context->waitForCompletion();
        const CAudioProcessBase::CInputPortData* port = out.getMainInputPort();
        for (int j = 0; port && j < port->channelCount; ++j) {
            const int c = port->channels[j].channel;
            if (c < 0 || c >= channelCount)
                continue;
            const UInt32 count = std::min(UInt32(out.getStepLength()), chunk - written[c]);
            if (const auto* samples =
                    reinterpret_cast<const double*>(context->getBlockData(port->channelSlots[j]->block)))
                writeFrames(outputs[c], start + written[c], samples, count);
            else
                zeroFrames(outputs[c], start + written[c], count);
            written[c] += count;
        }
    });
    for (int c = 0; c < channelCount; ++c)
        zeroFrames(outputs[c], start + written[c], chunk - written[c]);
}

} // namespace tul
