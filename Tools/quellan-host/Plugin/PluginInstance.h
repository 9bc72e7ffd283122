// One instance of the plug-in, opened through the Component Manager and
// driven only with the host-side calls, as a host drives it. A call the
// plug-in refuses throws a HostError that names the call and the status.
// Every call into the plug-in is made here, each inside the marker that
// names it for the line of a fault (PluginCalls.h).

#pragma once

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <string>
#include <utility>
#include <vector>

namespace tul::host {

struct ParameterDescription {
    AudioUnitParameterID id = 0;
    std::string name;
    std::string unitName;
    UInt32 unit = 0; // kAudioUnitParameterUnit_*
    float minimum = 0;
    float maximum = 0;
    float defaultValue = 0;
    UInt32 flags = 0;
};

// A parameter as a line names it: "parameter Gain", its name shown as a
// word from outside is (shownWord); by its id where it has no name.
std::string parameterText(const ParameterDescription& parameter);
// The same without "parameter": "Gain", or its id.
std::string parameterLabel(const ParameterDescription& parameter);

struct FactoryPreset {
    SInt32 number = 0;
    std::string name;
};

class PluginInstance {
public:
    explicit PluginInstance(Component component);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    AudioUnit unit() const { return unit_; }

    // The property calls as the plug-in answers them, for the checks that
    // look at its statuses and sizes themselves.
    OSStatus propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size,
                          Boolean* writable) const;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         UInt32* size) const;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size);

    UInt32 version() const;
    // The reported latency in seconds and in frames at the output's rate.
    double latencySeconds() const;
    long latencyFrames() const;
    double tailSeconds() const;
    double sampleRate() const;
    std::vector<std::pair<int, int>> channelPairs() const;
    bool takesChannels(int channels) const;

    std::vector<ParameterDescription> parameters() const;
    // A parameter's value got and set, the call named by the parameter's
    // name for the line of a fault inside it.
    float parameter(const ParameterDescription& parameter) const;
    void setParameter(const ParameterDescription& parameter, float value);
    // The plug-in's display text of a value and the value of a text.
    std::string textOfValue(AudioUnitParameterID id, float value) const;
    float valueOfText(AudioUnitParameterID id, const std::string& text) const;
    // The status of the call for the value of a text, for a reading that
    // takes a refusal as a text the plug-in does not read (one longer than
    // it takes); `value` is set only where it answers. A refusal for want of
    // memory throws, as valueOfText's does.
    OSStatus tryValueOfText(AudioUnitParameterID id, const std::string& text, float& value) const;

    std::vector<FactoryPreset> factoryPresets() const;
    void applyPreset(const FactoryPreset& preset);

    // Sets both streams to non-interleaved float32 at the rate with the
    // channel counts, the largest render call to maxFrames, and initialises
    // (again, when it was).
    void configure(double sampleRate, int inputChannels, int outputChannels, int maxFrames);
    // Clears what the plug-in holds of earlier audio and ends its glides, as
    // a host does before the first render call once settings are made: the
    // output reflects them from the first frame.
    void reset();
    // Renders interleaved frames (at most maxFrames) through the plug-in.
    void render(const float* interleavedInput, float* interleavedOutput, int frames);
    // The status of a render call, for checks that expect refusals.
    OSStatus tryRender(const float* interleavedInput, float* interleavedOutput, int frames);
    // Offers the plug-in the host's beat and tempo from now on: a steady
    // tempo in beats per minute, the beat counted from the first frame
    // rendered since configure. A plug-in that takes no host callbacks
    // follows no tempo, which is no failure.
    void setTempo(double beatsPerMinute);

private:
    static OSStatus provideInput(void* instance, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                 UInt32 bus, UInt32 frames, AudioBufferList* buffers);
    static OSStatus provideBeatAndTempo(void* instance, Float64* beat, Float64* tempo);
    // The parameter of that id as a line names it, for a call on it that
    // the plug-in refused: by its name, or by its id where the plug-in
    // does not describe it.
    std::string parameterText(AudioUnitParameterID id) const;
    // Throws the plug-in's refusal of a call on the parameter, `what` then
    // its name: the parameters are listed only once a call is refused.
    void checkParameterCall(OSStatus status, const std::string& what, AudioUnitParameterID id) const;

    AudioUnit unit_ = nullptr;
    bool initialized_ = false;
    int inputChannels_ = 0;
    int outputChannels_ = 0;
    size_t maxFrames_ = 0;
    double renderedFrames_ = 0;
    double sampleRate_ = 0;
    double tempo_ = 0;
    std::vector<float> inputPlanes_;
    std::vector<float> outputPlanes_;
    std::vector<unsigned char> outputList_;
    // Where the plug-in left each output channel in the last render call.
    std::vector<const float*> outputPlanePointers_;
};

// A component version as "major.minor.revision".
std::string versionText(UInt32 version);

// The status as a line's ending: " (status -10868)".
std::string statusText(OSStatus status);

} // namespace tul::host
