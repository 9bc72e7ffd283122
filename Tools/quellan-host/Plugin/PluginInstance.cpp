/*
 * Drives one Audio Unit from opening to closing: it reads the unit's properties, parameters and
 * presets, sets its formats, and renders interleaved audio through it. The unit is called inside
 * callPlugin, and check turns a failing status into a HostError, except where the caller is handed
 * the status. configure has to succeed before tryRender renders, since it initializes the unit and
 * sizes the buffers. In a render call the input is split into planes, the unit fetches them
 * through provideInput, and its output planes are interleaved again. renderedFrames_ is the clock
 * that the time stamps and the beat position share; configure and reset set it to zero.
 */
#include "Plugin/PluginInstance.h"

#include "System/HostError.h"
#include "System/PluginCalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tul::host {

namespace {

// Interleaved frames to planes and back. Stereo, nearly every render's
// layout, moves four frames a step with two packed shuffles; other channel
// counts go sample by sample.
using Float4 = float __attribute__((vector_size(16)));

// Sample c of frame f moves from interleaved[f * channels + c] to planes[c * planeStride + f].
// planeStride must be at least `frames`, or one channel would overwrite the next.
void deinterleave(const float* interleaved, int channels, int frames, float* planes, size_t planeStride)
{
    int frame = 0;
    if (channels == 2) {
        float* left = planes;
        float* right = planes + planeStride;
        // For 10 frames the loop runs at frames 0 and 4 and stops with `frame` at 8, since 8 + 4
        // is past 10; frames 8 and 9 are left to the loop below.
        for (; frame + 4 <= frames; frame += 4) {
            Float4 first, second;
            // memcpy lets the float pointers have any alignment; reading through a Float4 pointer
            // would demand 16 bytes.
            std::memcpy(&first, interleaved + 2 * frame, sizeof first);
            std::memcpy(&second, interleaved + 2 * frame + 4, sizeof second);
            // `first` holds L0 R0 L1 R1 and `second` L2 R2 L3 R3. Indices 4 to 7 count on into
            // `second`, so 0, 2, 4, 6 picks L0 L1 L2 L3 and 1, 3, 5, 7 the right samples.
            const Float4 lefts = __builtin_shufflevector(first, second, 0, 2, 4, 6);
            const Float4 rights = __builtin_shufflevector(first, second, 1, 3, 5, 7);
            std::memcpy(left + frame, &lefts, sizeof lefts);
            std::memcpy(right + frame, &rights, sizeof rights);
        }
    }
    // Starts where the stereo loop stopped: at most three frames are left for stereo, and all of
    // them for another channel count, where `frame` is still 0.
    for (int channel = 0; channel < channels; ++channel)
        for (int rest = frame; rest < frames; ++rest)
            planes[channel * planeStride + rest] = interleaved[rest * channels + channel];
}

// The inverse of deinterleave, but with a pointer for each plane instead of a stride, because
// after a render the planes may lie in the unit's own buffers and not at even distances.
void interleave(const float* const* planes, int channels, int frames, float* interleaved)
{
    int frame = 0;
    if (channels == 2) {
        const float* left = planes[0];
        const float* right = planes[1];
        for (; frame + 4 <= frames; frame += 4) {
            Float4 lefts, rights;
            std::memcpy(&lefts, left + frame, sizeof lefts);
            std::memcpy(&rights, right + frame, sizeof rights);
            // Lanes 0 to 3 are the left samples and 4 to 7 the right ones, so 0, 4, 1, 5 gives L0
            // R0 L1 R1 and 2, 6, 3, 7 gives L2 R2 L3 R3.
            const Float4 first = __builtin_shufflevector(lefts, rights, 0, 4, 1, 5);
            const Float4 second = __builtin_shufflevector(lefts, rights, 2, 6, 3, 7);
            std::memcpy(interleaved + 2 * frame, &first, sizeof first);
            std::memcpy(interleaved + 2 * frame + 4, &second, sizeof second);
        }
    }
    for (int channel = 0; channel < channels; ++channel)
        for (int rest = frame; rest < frames; ++rest)
            interleaved[rest * channels + channel] = planes[channel][rest];
}

// Null for a status without a name here; statusText then shows the number alone.
const char* statusName(OSStatus status)
{
    switch (status) {
    case kAudioUnitErr_InvalidProperty:
        return "invalid property";
    case kAudioUnitErr_InvalidParameter:
        return "invalid parameter";
    case kAudioUnitErr_InvalidElement:
        return "invalid element";
    case kAudioUnitErr_NoConnection:
        return "no connection";
    case kAudioUnitErr_FailedInitialization:
        return "failed initialization";
    case kAudioUnitErr_TooManyFramesToProcess:
        return "too many frames";
    case kAudioUnitErr_FormatNotSupported:
        return "format not supported";
    case kAudioUnitErr_Uninitialized:
        return "uninitialized";
    case kAudioUnitErr_InvalidScope:
        return "invalid scope";
    case kAudioUnitErr_PropertyNotWritable:
        return "property not writable";
    case kAudioUnitErr_InvalidPropertyValue:
        return "invalid property value";
    case kAudioUnitErr_Initialized:
        return "initialized";
    case memFullErr:
        return "out of memory";
    case badComponentInstance:
        return "bad component instance";
    case badComponentSelector:
        return "bad component selector";
    default:
        return nullptr;
    }
}

// A refusal for want of memory (memFullErr) is a shortage (Shortage.h),
// which a batch tries again once another job has let go of its share.
void check(OSStatus status, const std::string& what)
{
    // `what` ends the sentence "the plug-in refused ...", so callers pass either a verb phrase
    // ("to open") or a thing ("an input callback").
    if (status != noErr)
        throw HostError("the plug-in refused " + what + statusText(status),
                        status == memFullErr ? std::optional(Shortage::Memory) : std::nullopt);
}

// Reads a property of fixed size. The value starts zeroed, so whatever the plug-in leaves
// unwritten reads as zero. `what` follows "to report its" in the error message.
template <typename Value>
Value readProperty(const PluginInstance& instance, AudioUnitPropertyID id, AudioUnitScope scope,
                   AudioUnitElement element, const std::string& what)
{
    Value value {};
    UInt32 size = sizeof value;
    check(instance.getProperty(id, scope, element, &value, &size), "to report its " + what);
    return value;
}

// Copies the text and leaves the reference with the caller, who releases it where it is theirs. A
// null string or a failed conversion gives an empty text.
std::string textOf(CFStringRef string)
{
    if (!string)
        return "";
    // Parameter, unit and preset names are short; a longer text is cut.
    char buffer[256];
    if (!CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return "";
    return buffer;
}

// Gives "1 channel at 48000 Hz" or "2 channels at 44100 Hz"; %g drops the decimals of a whole
// rate.
std::string formatText(double sampleRate, int channels)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d channel%s at %g Hz", channels, channels == 1 ? "" : "s", sampleRate);
    return text;
}

} // namespace

// The major version is the upper 16 bits, the minor and the patch number a byte each: 0x00010203
// gives "1.2.3".
std::string versionText(UInt32 version)
{
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

// Begins with a space because it is appended straight to a message, as in " (status -10879,
// invalid property)".
std::string statusText(OSStatus status)
{
    const char* name = statusName(status);
    return " (status " + std::to_string(status) + (name ? std::string(", ") + name : "") + ")";
}

// When the open is refused, check throws out of the constructor, so the destructor does not run
// and nothing is closed.
PluginInstance::PluginInstance(Component component)
{
    // A stop caught before the open begins ends the command here; one
    // caught during it ends the host (StopSignals.h).
    check(callPlugin(PluginOpening, [&] { return OpenAComponent(component, &unit_); }), "to open");
}

// An initialized unit is uninitialized before it is closed. The statuses are dropped and not given
// to check, whose exception would leave a destructor and end the process.
PluginInstance::~PluginInstance()
{
    if (initialized_)
        (void)callPlugin(PluginUninitializing, [this] { return AudioUnitUninitialize(unit_); });
    (void)callPlugin(PluginClosing, [this] { return CloseComponent(unit_); });
}

OSStatus PluginInstance::propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      UInt32* size, Boolean* writable) const
{
    return callPlugin(PluginReportingProperty, id,
                      [&] { return AudioUnitGetPropertyInfo(unit_, id, scope, element, size, writable); });
}

// `size` goes in as the room at `data` and comes back as the bytes written. For the text and value
// conversions `data` also carries the question in: the request struct holds the parameter and the
// value or text to convert.
OSStatus PluginInstance::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* data, UInt32* size) const
{
    return callPlugin(PluginReportingProperty, id,
                      [&] { return AudioUnitGetProperty(unit_, id, scope, element, data, size); });
}

OSStatus PluginInstance::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* data, UInt32 size)
{
    return callPlugin(PluginGivenProperty, id,
                      [&] { return AudioUnitSetProperty(unit_, id, scope, element, data, size); });
}

UInt32 PluginInstance::version() const
{
    return static_cast<UInt32>(callPlugin(PluginReportingVersion, [this] { return GetComponentVersion(unit_); }));
}

double PluginInstance::latencySeconds() const
{
    return readProperty<Float64>(*this, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, "latency");
}

// Converts with the unit's own output rate and rounds to the nearest frame: 0.01 s at 44100 Hz is
// 441 frames. The finite test comes first because lround has no meaningful result for a NaN or an
// infinity.
long PluginInstance::latencyFrames() const
{
    const double frames = latencySeconds() * sampleRate();
    // A latency beyond an hour or below zero is a fault of the plug-in, not
    // something to compensate.
    if (!std::isfinite(frames) || frames < 0 || frames > 3600.0 * sampleRate())
        throw HostError("the plug-in reports an impossible latency of " + std::to_string(latencySeconds()) + " s");
    return std::lround(frames);
}

double PluginInstance::tailSeconds() const
{
    return readProperty<Float64>(*this, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, "tail");
}

// Asks the unit for its current output format and does not read sampleRate_, so the answer does
// not depend on configure having run.
double PluginInstance::sampleRate() const
{
    return readProperty<AudioStreamBasicDescription>(*this, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                                     0, "output format")
        .mSampleRate;
}

std::vector<std::pair<int, int>> PluginInstance::channelPairs() const
{
    UInt32 size = 0;
    check(propertyInfo(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size, nullptr),
          "to report its channel pairs");
    // The size is in bytes, so it is divided by the entry's size; at 4 bytes an entry, 8 bytes
    // make two pairs. `size` is then set to what the vector really holds, so the plug-in is never
    // offered more room than there is.
    std::vector<AUChannelInfo> infos(size / sizeof(AUChannelInfo));
    size = static_cast<UInt32>(infos.size() * sizeof(AUChannelInfo));
    if (!infos.empty())
        check(getProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, infos.data(), &size),
              "to report its channel pairs");
    std::vector<std::pair<int, int>> pairs;
    for (const AUChannelInfo& info : infos)
        pairs.emplace_back(info.inChannels, info.outChannels);
    return pairs;
}

bool PluginInstance::takesChannels(int channels) const
{
    // A negative count in the table stands for "any number" (up to its
    // magnitude for -N), as hosts read it.
    for (const auto& [in, out] : channelPairs()) {
        // Both sides of the same pair have to take the count. {1, 2} takes neither 1 nor 2
        // channels, while {-8, -8} takes 6, as 6 <= 8, but not 10.
        const bool inputFits = in == channels || in == -1 || (in < -1 && channels <= -in);
        const bool outputFits = out == channels || out == -1 || (out < -1 && channels <= -out);
        if (inputFits && outputFits)
            return true;
    }
    return false;
}

// Fetches the list of IDs, then asks for each parameter's description in a call of its own, with
// the ID as the element. The order is the plug-in's, and one refused description fails the whole
// list.
std::vector<ParameterDescription> PluginInstance::parameters() const
{
    UInt32 size = 0;
    check(propertyInfo(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr),
          "to list its parameters");
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    size = static_cast<UInt32>(ids.size() * sizeof(AudioUnitParameterID));
    if (!ids.empty())
        check(getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size),
              "to list its parameters");
    std::vector<ParameterDescription> parameters;
    for (AudioUnitParameterID id : ids) {
        const auto info = readProperty<AudioUnitParameterInfo>(*this, kAudioUnitProperty_ParameterInfo,
                                                               kAudioUnitScope_Global, id,
                                                               "parameter " + std::to_string(id));
        ParameterDescription parameter;
        parameter.id = id;
        // The flag tells which of the two name fields is filled. The string is released only when
        // the plug-in hands over its reference with the CFNameRelease flag, and only after textOf
        // has copied it.
        if (info.flags & kAudioUnitParameterFlag_HasCFNameString) {
            parameter.name = textOf(info.cfNameString);
            if (info.flags & kAudioUnitParameterFlag_CFNameRelease)
                CFRelease(info.cfNameString);
        } else {
            // strnlen stops at the array's end, for a name that fills it without a terminating
            // zero.
            parameter.name.assign(info.name, strnlen(info.name, sizeof info.name));
        }
        // The unit name stays the plug-in's.
        if (info.unit == kAudioUnitParameterUnit_CustomUnit)
            parameter.unitName = textOf(info.unitName);
        parameter.unit = info.unit;
        parameter.minimum = info.minValue;
        parameter.maximum = info.maxValue;
        parameter.defaultValue = info.defaultValue;
        parameter.flags = info.flags;
        parameters.push_back(parameter);
    }
    return parameters;
}

std::string parameterText(const ParameterDescription& parameter) { return "parameter " + parameterLabel(parameter); }

// A parameter without a name goes by its ID, so messages still tell it from the others.
std::string parameterLabel(const ParameterDescription& parameter)
{
    return parameter.name.empty() ? std::to_string(parameter.id) : shownWord(parameter.name, false);
}

std::string PluginInstance::parameterText(AudioUnitParameterID id) const
{
    // This runs while another failure is being reported, so a HostError from listing the
    // parameters is swallowed and the ID is used; otherwise it would replace the failure that
    // matters. The free function needs its full name below because this member hides it.
    try {
        for (const ParameterDescription& parameter : parameters())
            if (parameter.id == id)
                return tul::host::parameterText(parameter);
    } catch (const HostError&) {
    }
    return "parameter " + std::to_string(id);
}

// The status is tested before the message is built, because parameterText(id) asks the plug-in for
// its whole parameter list. Finding a parameter's texts calls textOfValue for 1001 points of its
// range, and each success would pay for that list.
void PluginInstance::checkParameterCall(OSStatus status, const std::string& what, AudioUnitParameterID id) const
{
    if (status != noErr)
        check(status, what + parameterText(id));
}

float PluginInstance::parameter(const ParameterDescription& parameter) const
{
    AudioUnitParameterValue value = 0;
    const OSStatus status = callPlugin(PluginReportingParameter, parameterLabel(parameter), [&] {
        return AudioUnitGetParameter(unit_, parameter.id, kAudioUnitScope_Global, 0, &value);
    });
    check(status, "to report " + tul::host::parameterText(parameter));
    return value;
}

// The last argument is the offset in frames into the next render, so 0 applies the value from its
// first frame. The range is not tested here; parameterValueOf does that for values given as text.
void PluginInstance::setParameter(const ParameterDescription& parameter, float value)
{
    const OSStatus status = callPlugin(PluginGivenParameter, parameterLabel(parameter), [&] {
        return AudioUnitSetParameter(unit_, parameter.id, kAudioUnitScope_Global, 0, value, 0);
    });
    check(status, "the value of " + tul::host::parameterText(parameter));
}

std::string PluginInstance::textOfValue(AudioUnitParameterID id, float value) const
{
    // The request points at the local `value`, which outlives the call. The returned string
    // belongs to the caller, so it is released once its text is copied.
    AudioUnitParameterStringFromValue request {id, &value, nullptr};
    UInt32 size = sizeof request;
    checkParameterCall(
        getProperty(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &request, &size),
        "to name a value of ", id);
    const std::string text = textOf(request.outString);
    if (request.outString)
        CFRelease(request.outString);
    return text;
}

// The throwing form of tryValueOfText, for callers to whom a refused text is an error.
float PluginInstance::valueOfText(AudioUnitParameterID id, const std::string& text) const
{
    float value = 0;
    checkParameterCall(tryValueOfText(id, text, value), "to read " + shownWord(text) + " as a value of ", id);
    return value;
}

// Has three outcomes: noErr with `value` set; another status with `value` untouched, which lets
// parameterValueOf try its next way of reading the text; or a HostError, for text that is not
// ASCII and for want of memory.
OSStatus PluginInstance::tryValueOfText(AudioUnitParameterID id, const std::string& text, float& value) const
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingASCII);
    if (!string)
        throw HostError("the value " + shownWord(text) + " is not plain ASCII text");
    AudioUnitParameterValueFromString request {id, string, 0};
    UInt32 size = sizeof request;
    const OSStatus status =
        getProperty(kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &request, &size);
    // Released before the check below, which may throw.
    CFRelease(string);
    // A want of memory is no refusal of the text.
    if (status == memFullErr)
        checkParameterCall(status, "to read " + shownWord(text) + " as a value of ", id);
    if (status == noErr)
        value = request.outValue;
    return status;
}

std::vector<FactoryPreset> PluginInstance::factoryPresets() const
{
    CFArrayRef array = nullptr;
    // The size of the reference, not of the list: the plug-in answers with a pointer to an array,
    // which is released here after use.
    UInt32 size = sizeof array;
    const OSStatus status = getProperty(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &array, &size);
    // A plug-in without factory presets may not know the property at all.
    if (status == kAudioUnitErr_InvalidProperty)
        return {};
    check(status, "to list its factory presets");
    std::vector<FactoryPreset> presets;
    // Success with a null array also counts as no presets; CFArrayGetCount must not be given null.
    if (!array)
        return presets;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        if (preset)
            presets.push_back({preset->presetNumber, textOf(preset->presetName)});
    }
    // The preset records belong to the array, so it is released only after the loop has copied
    // their numbers and names.
    CFRelease(array);
    return presets;
}

void PluginInstance::applyPreset(const FactoryPreset& preset)
{
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, preset.name.c_str(), kCFStringEncodingUTF8);
    const AUPreset record {preset.number, name};
    const OSStatus status =
        setProperty(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &record, sizeof record);
    // The name is null when the text could not be converted, and CFRelease crashes on null. It is
    // released before check, which may throw.
    if (name)
        CFRelease(name);
    check(status, "the factory preset " + shownWord(preset.name));
}

// Formats and the largest render call are set while the unit is uninitialized, since a unit
// allocates for them when it initializes. A second call therefore uninitializes first, and each
// call sizes the buffers anew.
void PluginInstance::configure(double sampleRate, int inputChannels, int outputChannels, int maxFrames)
{
    if (initialized_)
        check(callPlugin(PluginUninitializing, [this] { return AudioUnitUninitialize(unit_); }), "to uninitialize");
    // Stays false until AudioUnitInitialize succeeds. If a step below throws, tryRender refuses to
    // render and the destructor skips the uninitializing.
    initialized_ = false;
    // Differing counts read "1 channel at 48000 Hz in, 2 out".
    const std::string what = inputChannels == outputChannels
                                 ? formatText(sampleRate, inputChannels)
                                 : formatText(sampleRate, inputChannels) + " in, " + std::to_string(outputChannels) + " out";
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AudioStreamBasicDescription format {};
        format.mSampleRate = sampleRate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
        // In a non-interleaved format the byte counts describe one channel's buffer, so a frame is
        // 4 bytes whatever the channel count.
        format.mBytesPerPacket = sizeof(float);
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = sizeof(float);
        format.mChannelsPerFrame = static_cast<UInt32>(scope == kAudioUnitScope_Input ? inputChannels : outputChannels);
        format.mBitsPerChannel = 32;
        check(setProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format), what);
    }
    const UInt32 maxFramesPerSlice = static_cast<UInt32>(maxFrames);
    check(setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFramesPerSlice,
                      sizeof maxFramesPerSlice),
          "render calls of " + std::to_string(maxFrames) + " frames");
    // The unit keeps this pointer for its later calls of provideInput, so the object must stay at
    // its address for as long as the unit can render.
    const AURenderCallbackStruct callback {&PluginInstance::provideInput, this};
    check(setProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback),
          "an input callback");
    check(callPlugin(PluginInitializing, [this] { return AudioUnitInitialize(unit_); }), "to initialize with " + what);
    initialized_ = true;
    inputChannels_ = inputChannels;
    outputChannels_ = outputChannels;
    maxFrames_ = static_cast<size_t>(maxFrames);
    renderedFrames_ = 0;
    sampleRate_ = sampleRate;
    // Channel c begins at c * maxFrames_, however short a render call is. Two channels of 512
    // frames take 1024 floats, and the right one starts at 512.
    inputPlanes_.assign(maxFrames_ * inputChannels, 0.0f);
    outputPlanes_.assign(maxFrames_ * outputChannels, 0.0f);
    // Sized in bytes, because AudioBufferList ends in an array declared with one entry and needs
    // room for one per channel.
    outputList_.assign(AudioBufferListByteSize(static_cast<UInt32>(outputChannels)), 0);
    outputPlanePointers_.assign(static_cast<size_t>(outputChannels), nullptr);
}

// The clock goes back to zero only when the unit accepted the reset. Formats and buffers stay, so
// rendering can go on without configure.
void PluginInstance::reset()
{
    check(callPlugin(PluginResetting, [this] { return AudioUnitReset(unit_, kAudioUnitScope_Global, 0); }), "to reset");
    renderedFrames_ = 0;
}

// The unit calls this during AudioUnitRender to fetch its input. `instance` is the pointer
// configure registered, and the planes hold the block tryRender has just split.
OSStatus PluginInstance::provideInput(void* instance, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                      UInt32 frames, AudioBufferList* buffers)
{
    const InHostCallback ownCode;
    auto* self = static_cast<PluginInstance*>(instance);
    // More frames than maxFrames_ would read past a plane, and another buffer count would not
    // match the planes; both are answered with the same status.
    if (frames > self->maxFrames_ || buffers->mNumberBuffers != static_cast<UInt32>(self->inputChannels_))
        return kAudioUnitErr_TooManyFramesToProcess;
    for (int channel = 0; channel < self->inputChannels_; ++channel) {
        float* plane = self->inputPlanes_.data() + channel * self->maxFrames_;
        AudioBuffer& buffer = buffers->mBuffers[channel];
        // The plug-in may offer buffers of its own or take ours.
        if (buffer.mData)
            std::copy_n(plane, frames, static_cast<float*>(buffer.mData));
        else
            buffer.mData = plane;
        // Set in either case, so the size matches the frames asked for: 512 frames are 2048 bytes.
        buffer.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// Returns the status and does not throw. The buffers hold `frames` times the input or output
// channel count of samples, and the output is written only on success.
OSStatus PluginInstance::tryRender(const float* interleavedInput, float* interleavedOutput, int frames)
{
    if (!initialized_ || frames < 0 || static_cast<size_t>(frames) > maxFrames_)
        return kAudioUnitErr_TooManyFramesToProcess;
    deinterleave(interleavedInput, inputChannels_, frames, inputPlanes_.data(), maxFrames_);

    auto* list = reinterpret_cast<AudioBufferList*>(outputList_.data());
    list->mNumberBuffers = static_cast<UInt32>(outputChannels_);
    // Filled anew for every call, because a unit may leave pointers to its own buffers in the
    // list. Each entry is one channel's plane.
    for (int channel = 0; channel < outputChannels_; ++channel)
        list->mBuffers[channel] = {1, static_cast<UInt32>(frames * sizeof(float)),
                                   outputPlanes_.data() + channel * maxFrames_};
    // Only the sample time is marked valid. After two calls of 512 frames it is 1024.
    AudioTimeStamp timeStamp {};
    timeStamp.mSampleTime = renderedFrames_;
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = callPlugin(PluginRendering, [&] {
        return AudioUnitRender(unit_, &flags, &timeStamp, 0, static_cast<UInt32>(frames), list);
    });
    if (status != noErr)
        return status;
    // Advanced only after the unit has rendered, so that during the call provideBeatAndTempo gives
    // the position of the block's first frame, and a refused call does not move the clock.
    renderedFrames_ += frames;
    for (int channel = 0; channel < outputChannels_; ++channel) {
        // Read back from the list and not from outputPlanes_, since the unit may have put its own
        // buffer there.
        outputPlanePointers_[channel] = static_cast<const float*>(list->mBuffers[channel].mData);
        if (!outputPlanePointers_[channel])
            return kAudioUnitErr_NoConnection;
    }
    interleave(outputPlanePointers_.data(), outputChannels_, frames, interleavedOutput);
    return noErr;
}

void PluginInstance::setTempo(double beatsPerMinute)
{
    // Stored before the callback is registered, and read again at each callback. The other
    // callbacks in the struct stay null, so only beat and tempo are offered.
    tempo_ = beatsPerMinute;
    HostCallbackInfo callbacks {};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &PluginInstance::provideBeatAndTempo;
    // A refusal only means that the plug-in takes no tempo.
    static_cast<void>(
        setProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks));
}

// Called by the plug-in during a render call, on its thread.
OSStatus PluginInstance::provideBeatAndTempo(void* instance, Float64* beat, Float64* tempo)
{
    const InHostCallback ownCode;
    const auto* self = static_cast<const PluginInstance*>(instance);
    // Seconds rendered times beats per minute over 60: 48000 frames at 48000 Hz and 120 beats per
    // minute give beat 2. Without a rate the beat is 0, which avoids dividing by zero. The unit
    // may pass null for a value it does not want.
    if (beat)
        *beat = self->sampleRate_ > 0 ? self->renderedFrames_ / self->sampleRate_ * self->tempo_ / 60 : 0;
    if (tempo)
        *tempo = self->tempo_;
    return noErr;
}

// The throwing form of tryRender; through check, a unit that ran out of memory is reported as a
// shortage.
void PluginInstance::render(const float* interleavedInput, float* interleavedOutput, int frames)
{
    // The message is made only on failure: a render of minutes makes millions of calls.
    const OSStatus status = tryRender(interleavedInput, interleavedOutput, frames);
    if (status != noErr)
        check(status, "to render " + std::to_string(frames) + " frames");
}

} // namespace tul::host
