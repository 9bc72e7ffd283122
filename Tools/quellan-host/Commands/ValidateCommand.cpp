// quellan-host validate: the checks a host's validation tool makes, each a
// row of a pass/fail table with its time. The exit status is 0 only when
// every row passes.

#include "Commands/CommandLine.h"
#include "Commands/Commands.h"
#include "Commands/TestSignal.h"
#include "EditorHost.h"
#include "HostClock.h"
#include "Plugin/PluginInstance.h"
#include "Plugin/PluginLibrary.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/StopSignals.h"
#include "System/Thread.h"
#include "Writing/OutputTarget.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "Platform/Events/CEventQueue.h"
#include "Platform/Windows/CWindowSystem.h"

namespace tul::host {

namespace {

// What the renders use: the lengths a host's validation tool tries (one
// and two frames, a small power of two, the usual slice, one that is not a
// multiple of it, and a large slice), at the three common rates.
constexpr int RenderLengths[] = {1, 2, 64, 512, 1100, 4096};
constexpr double RenderRates[] = {44100, 48000, 96000};
constexpr int MaxRenderFrames = 4096;
constexpr double CheckRate = 48000;
constexpr int CheckChannels = 2;
// Silence may come out as tiny residues of arithmetic, never as sound:
// -120 dB of full scale.
constexpr float SilenceLevel = 1e-6f;
// Where a parameter's value between its ends is set: two fifths of the way,
// which is never halfway between two steps of a plug-in that keeps its
// values in N whole steps of the range (2N/5 = k + 1/2 would make 4N odd),
// where its text and its value might round apart.
constexpr float BetweenFraction = 0.4f;
// A value read back this near the value set, in parts of the range, is
// that value: a plug-in that keeps it in another scale rounds it.
constexpr float ReadBackTolerance = 1e-6f;

CommandLine validateCommandLine()
{
    return CommandLine("quellan-host validate [OPTIONS]",
                       "Checks the plug-in as a host's validation tool does and prints one row per\n"
                       "check with its result and time: opening and closing (cold and warm), the\n"
                       "default formats, the required properties and their sizes, each parameter's\n"
                       "range, default and value texts both ways and the values set to its minimum,\n"
                       "maximum, a value between and its default read back, renders of 1, 2, 64, 512,\n"
                       "1100 and 4096 frames at 44.1, 48 and 96 kHz for every channel pair the plug-in\n"
                       "lists, silence in giving silence out, the reported latency against the measured\n"
                       "delay of an impulse, the host state saved and restored into a fresh instance,\n"
                       "garbage and truncated states refused without a change, every factory preset,\n"
                       "and the editor: listed and opened (cold and warm), drawn (a picture of its\n"
                       "size, not blank), closed clean (the window system's objects and the main\n"
                       "loop's timers back where they were, the link's poll timer among them), two\n"
                       "editors of one instance at once, and an editor open while a thread renders.\n"
                       "Exit status: 0 when every row passes, 1 otherwise, 2 wrong arguments.\n" +
                           std::string(SignalExitText),
                       {
                           pluginOptionDeclaration(),
                       });
}

class ValidationFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void require(bool condition, const std::string& failure)
{
    if (!condition)
        throw ValidationFailure(failure);
}

// A reference to a foundation object, released at the end of its scope.
struct Released {
    void operator()(const void* object) const
    {
        if (object)
            CFRelease(object);
    }
};
using OwnedReference = std::unique_ptr<const void, Released>;

OwnedReference savedState(const PluginInstance& instance)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    const OSStatus status = instance.getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
    require(status == noErr && state, "saving the state failed" + statusText(status));
    return OwnedReference(state);
}

OSStatus restoreState(PluginInstance& instance, CFPropertyListRef state)
{
    return instance.setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
}

class Validation {
public:
    explicit Validation(const PluginLibrary& library) : library_(library) {}

    void run();
    bool allPassed() const { return failures_ == 0; }

private:
    void row(const std::string& name, const std::function<void()>& check);
    // Runs a family of rows; when what they share (an instance, a list)
    // cannot be had, that is one failing row under the family's name.
    void family(const std::string& name, void (Validation::*rows)());
    std::unique_ptr<PluginInstance> open() const { return std::make_unique<PluginInstance>(library_.component()); }

    void checkOpenAndClose();
    void checkDefaultFormats();
    void checkProperties();
    void checkParameters();
    void checkRenders();
    void checkSilence();
    void checkLatency();
    void checkState();
    void checkPresets();
    void checkEditor();

    const PluginLibrary& library_;
    int rows_ = 0;
    int failures_ = 0;
};

void Validation::row(const std::string& name, const std::function<void()>& check)
{
    // A stop signal ends the run before the next check (and before the
    // failing row family() would make of it).
    throwIfStopped();
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    try {
        check();
    } catch (const ValidationFailure& error) {
        failure = error.what();
    } catch (const HostError& error) {
        // A stop that an open inside the check met ends the run, as one
        // before it does.
        if (stopSignal())
            throw;
        failure = error.what();
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++rows_;
    failures_ += failure.empty() ? 0 : 1;
    std::fprintf(standardOutput(), "  %-44s %-6s %10.3f ms%s%s\n", name.c_str(), failure.empty() ? "pass" : "FAIL",
                 milliseconds, failure.empty() ? "" : "  ", shownLine(failure).c_str());
    std::fflush(standardOutput());
}

void Validation::family(const std::string& name, void (Validation::*rows)())
{
    try {
        (this->*rows)();
    } catch (const std::exception& error) {
        const std::string failure = error.what();
        row(name, [&] { throw ValidationFailure(failure); });
    }
}

void Validation::checkOpenAndClose()
{
    // The first instance of the process pays for the plug-in's first use;
    // the second shows the time of every later one.
    for (const char* name : {"open and close, cold", "open and close, warm"})
        row(name, [this] { open().reset(); });
}

void Validation::checkDefaultFormats()
{
    row("default formats", [this] {
        const auto instance = open();
        const auto pairs = instance->channelPairs();
        require(!pairs.empty(), "no channel pairs listed");
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            AudioStreamBasicDescription format {};
            UInt32 size = sizeof format;
            const OSStatus status = instance->getProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format, &size);
            const std::string side = scope == kAudioUnitScope_Input ? "input" : "output";
            require(status == noErr, "the " + side + " format cannot be read" + statusText(status));
            require(format.mFormatID == kAudioFormatLinearPCM && (format.mFormatFlags & kAudioFormatFlagIsFloat) &&
                        !(format.mFormatFlags & kAudioFormatFlagIsBigEndian) && format.mBitsPerChannel == 32,
                    "the " + side + " format is not native 32-bit float linear PCM");
            require(format.mSampleRate > 0 && format.mChannelsPerFrame > 0,
                    "the " + side + " format has no rate or no channels");
        }
        require(instance->takesChannels(2) || instance->takesChannels(1), "neither mono nor stereo is listed");
    });
}

void Validation::checkProperties()
{
    struct Required {
        const char* name;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        UInt32 size; // 0: a whole number of `unit` bytes, at least one
        UInt32 unit;
    };
    static const Required required[] = {
        {"ClassInfo", kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, sizeof(CFPropertyListRef), 0},
        {"ParameterList", kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, sizeof(AudioUnitParameterID)},
        {"StreamFormat (input)", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
         sizeof(AudioStreamBasicDescription), 0},
        {"StreamFormat (output)", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
         sizeof(AudioStreamBasicDescription), 0},
        {"ElementCount (input)", kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, sizeof(UInt32), 0},
        {"ElementCount (output)", kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, sizeof(UInt32), 0},
        {"Latency", kAudioUnitProperty_Latency, kAudioUnitScope_Global, sizeof(Float64), 0},
        {"SupportedNumChannels", kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
         sizeof(AUChannelInfo)},
        {"MaximumFramesPerSlice", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, sizeof(UInt32),
         0},
        {"TailTime", kAudioUnitProperty_TailTime, kAudioUnitScope_Global, sizeof(Float64), 0},
        {"BypassEffect", kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, sizeof(UInt32), 0},
        {"FactoryPresets", kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, sizeof(CFArrayRef), 0},
    };
    const auto instance = open();
    for (const Required& property : required)
        row("property " + std::string(property.name), [&] {
            UInt32 size = 0;
            Boolean writable = 0;
            OSStatus status = instance->propertyInfo(property.id, property.scope, 0, &size, &writable);
            require(status == noErr, "no information" + statusText(status));
            if (property.size)
                require(size == property.size,
                        "size " + std::to_string(size) + ", not " + std::to_string(property.size));
            else
                require(size >= property.unit && size % property.unit == 0,
                        "size " + std::to_string(size) + " is no whole number of " + std::to_string(property.unit) +
                            "-byte entries");
            std::vector<unsigned char> data(size);
            status = instance->getProperty(property.id, property.scope, 0, data.data(), &size);
            require(status == noErr, "cannot be read" + statusText(status));
            // The two properties that hand over references give the caller
            // one to release.
            if (property.id == kAudioUnitProperty_ClassInfo || property.id == kAudioUnitProperty_FactoryPresets) {
                CFTypeRef object = nullptr;
                std::memcpy(&object, data.data(), sizeof object);
                require(object != nullptr, "reads as nothing");
                CFRelease(object);
            }
        });
}

// A value's text, for a line: the plug-in's where it shows values as texts.
std::string valueText(const PluginInstance& instance, const ParameterDescription& parameter, float value)
{
    if (!(parameter.flags & kAudioUnitParameterFlag_ValuesHaveStrings))
        return numberText(value);
    return numberText(value) + " (" + shownWord(instance.textOfValue(parameter.id, value)) + ")";
}

// An indexed or a boolean parameter: a host sets it to whole steps only.
bool inWholeSteps(const ParameterDescription& parameter)
{
    return parameter.unit == kAudioUnitParameterUnit_Indexed || parameter.unit == kAudioUnitParameterUnit_Boolean;
}

// Whether the value read back is the one set, as a host shows it: that
// value, or, for a plug-in that keeps its values in steps (a switch, an
// index, the product's digits), the step that the value set rounds to,
// which shows the same text, or a whole number within half a step for an
// indexed or boolean parameter without texts.
bool readsBackAsSet(const PluginInstance& instance, const ParameterDescription& parameter, float set, float readBack)
{
    if (std::fabs(readBack - set) <= ReadBackTolerance * (parameter.maximum - parameter.minimum))
        return true;
    if (parameter.flags & kAudioUnitParameterFlag_ValuesHaveStrings)
        return instance.textOfValue(parameter.id, readBack) == instance.textOfValue(parameter.id, set);
    return inWholeSteps(parameter) && readBack == std::round(readBack) && std::fabs(readBack - set) <= 0.5f;
}

// Sets the parameter to its minimum, its maximum, a value between and its
// default, as a host's automation does, each read back: a plug-in that
// faults as a host sets a parameter does so here, in the parameter's row,
// and the line of the fault names the parameter. The value between of an
// indexed or boolean parameter is the whole step nearest it, as a host
// sends no other (a switch's is its minimum).
void checkValuesReadBack(PluginInstance& instance, const ParameterDescription& parameter)
{
    float between = parameter.minimum + (parameter.maximum - parameter.minimum) * BetweenFraction;
    if (inWholeSteps(parameter))
        between = std::clamp(std::round(between), parameter.minimum, parameter.maximum);
    for (float value : {parameter.minimum, parameter.maximum, between, parameter.defaultValue}) {
        instance.setParameter(parameter, value);
        const float readBack = instance.parameter(parameter);
        const bool inRange = readBack >= parameter.minimum && readBack <= parameter.maximum;
        require(inRange && readsBackAsSet(instance, parameter, value, readBack),
                "set to " + valueText(instance, parameter, value) + ", it reads back " +
                    (inRange ? valueText(instance, parameter, readBack) : numberText(readBack) + ", out of range"));
    }
}

// Each parameter's row has an instance of its own, as opened: a parameter
// that changes others as it is set (a mode, a link) leaves no later row
// another instance than the one a host opens.
void Validation::checkParameters()
{
    for (const ParameterDescription& parameter : open()->parameters())
        row("parameter " + std::to_string(parameter.id) + " " + shownWord(parameter.name, false), [&] {
            require(!parameter.name.empty(), "no name");
            const std::string range = "range " + numberText(parameter.minimum) + " to " + numberText(parameter.maximum);
            require(std::isfinite(parameter.minimum) && std::isfinite(parameter.maximum),
                    range + " has a bound that is no finite number");
            require(parameter.minimum <= parameter.maximum, range + " is empty");
            require(parameter.defaultValue >= parameter.minimum && parameter.defaultValue <= parameter.maximum,
                    "default " + numberText(parameter.defaultValue) + " is out of range");
            require((parameter.flags & kAudioUnitParameterFlag_IsReadable) &&
                        (parameter.flags & kAudioUnitParameterFlag_IsWritable),
                    "not readable and writable");
            const auto instance = open();
            const float current = instance->parameter(parameter);
            require(current >= parameter.minimum && current <= parameter.maximum,
                    "current value " + numberText(current) + " is out of range");
            checkValuesReadBack(*instance, parameter);
            if (!(parameter.flags & kAudioUnitParameterFlag_ValuesHaveStrings))
                return;
            // Both conversions answer: a value has a text, and a text reads as
            // a value in range. (A text need not read back as its own value:
            // a plug-in may read numbers only, as the product's switches do.)
            for (float value : {parameter.minimum, parameter.maximum, parameter.defaultValue}) {
                const std::string text = instance->textOfValue(parameter.id, value);
                require(!text.empty(), "no text for " + numberText(value));
                const float readBack = instance->valueOfText(parameter.id, text);
                require(readBack >= parameter.minimum && readBack <= parameter.maximum,
                        "text " + shownWord(text) + " of " + numberText(value) + " reads as " + numberText(readBack) +
                            ", out of range");
            }
        });
}

void Validation::checkRenders()
{
    const auto pairs = open()->channelPairs();
    for (double rate : RenderRates)
        row("renders at " + numberText(rate) + " Hz, " + std::to_string(pairs.size()) + " channel pairs", [&] {
            const auto instance = open();
            std::vector<float> input;
            std::vector<float> output;
            for (const auto& [in, out] : pairs) {
                // A negative count (any number) is tried with two channels.
                const int inputChannels = in < 0 ? 2 : in;
                const int outputChannels = out < 0 ? 2 : out;
                const std::string pair = std::to_string(inputChannels) + ">" + std::to_string(outputChannels);
                instance->configure(rate, inputChannels, outputChannels, MaxRenderFrames);
                TestSignal noise(TestSignal::Kind::Noise, MaxRenderFrames, static_cast<int>(rate), inputChannels);
                input.resize(static_cast<size_t>(MaxRenderFrames) * inputChannels);
                (void)noise.read(input.data(), MaxRenderFrames);
                output.assign(static_cast<size_t>(MaxRenderFrames) * outputChannels, 0.0f);
                for (int frames : RenderLengths) {
                    const OSStatus status = instance->tryRender(input.data(), output.data(), frames);
                    require(status == noErr, pair + ", " + std::to_string(frames) + " frames: refused" +
                                                 statusText(status));
                    for (int i = 0; i < frames * outputChannels; ++i)
                        if (!std::isfinite(output[i]))
                            throw ValidationFailure(pair + ", " + std::to_string(frames) + " frames: sample " +
                                                    std::to_string(i) + " is " + numberText(output[i]));
                }
            }
        });
}

// Renders `frames` frames of the signal in slices of 512 at the check rate
// in stereo and returns the interleaved output.
std::vector<float> renderSignal(PluginInstance& instance, TestSignal::Kind kind, long frames)
{
    constexpr int Slice = 512;
    instance.configure(CheckRate, CheckChannels, CheckChannels, Slice);
    TestSignal signal(kind, frames, static_cast<int>(CheckRate), CheckChannels);
    std::vector<float> output(static_cast<size_t>(frames) * CheckChannels);
    std::vector<float> input(static_cast<size_t>(Slice) * CheckChannels);
    for (long done = 0; done < frames; done += Slice) {
        const int slice = static_cast<int>(std::min<long>(Slice, frames - done));
        (void)signal.read(input.data(), slice);
        instance.render(input.data(), output.data() + done * CheckChannels, slice);
    }
    return output;
}

void Validation::checkSilence()
{
    row("silence in gives silence out", [this] {
        const auto instance = open();
        // One second, past the latency of most plug-ins.
        const long frames = static_cast<long>(CheckRate);
        instance->configure(CheckRate, CheckChannels, CheckChannels, 512);
        std::vector<float> zeros(512 * CheckChannels, 0.0f), output(zeros.size());
        for (long done = 0; done < frames; done += 512) {
            instance->render(zeros.data(), output.data(), 512);
            for (size_t i = 0; i < output.size(); ++i)
                if (!(std::fabs(output[i]) <= SilenceLevel))
                    throw ValidationFailure("frame " + std::to_string(done + i / CheckChannels) + " is " +
                                            numberText(output[i]));
        }
    });
}

void Validation::checkLatency()
{
    row("reported latency is the impulse's delay", [this] {
        const auto instance = open();
        instance->configure(CheckRate, CheckChannels, CheckChannels, 512);
        const long latency = instance->latencyFrames();
        // The impulse must come out within the latency plus a margin for a
        // plug-in that reports too little.
        const std::vector<float> output = renderSignal(*instance, TestSignal::Kind::Impulse, latency + 4096);
        long peakFrame = -1;
        float peak = 0;
        for (size_t i = 0; i < output.size(); ++i)
            if (std::fabs(output[i]) > peak) {
                peak = std::fabs(output[i]);
                peakFrame = static_cast<long>(i / CheckChannels);
            }
        require(peak > 0.5f, "no impulse within " + std::to_string(latency + 4096) + " frames of a reported " +
                                 std::to_string(latency));
        require(peakFrame == latency, "reports " + std::to_string(latency) + " frames, the impulse comes out after " +
                                          std::to_string(peakFrame));
    });
}

// A copy of a state dictionary with every data value changed by `change`.
OwnedReference changedState(CFPropertyListRef state, const std::function<CFDataRef(CFDataRef)>& change)
{
    require(CFGetTypeID(state) == CFDictionaryGetTypeID(), "the state is no dictionary");
    const auto dictionary = static_cast<CFDictionaryRef>(state);
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(count), values(count);
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(kCFAllocatorDefault, count, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    bool changed = false;
    for (CFIndex i = 0; i < count; ++i) {
        if (CFGetTypeID(values[i]) == CFDataGetTypeID()) {
            CFDataRef data = change(static_cast<CFDataRef>(values[i]));
            CFDictionarySetValue(copy, keys[i], data);
            CFRelease(data);
            changed = true;
        } else {
            CFDictionarySetValue(copy, keys[i], values[i]);
        }
    }
    OwnedReference result(copy);
    require(changed, "the state holds no data to change");
    return result;
}

void Validation::checkState()
{
    // A state that differs from the defaults: the last factory preset.
    auto prepared = [this] {
        auto instance = open();
        const auto presets = instance->factoryPresets();
        if (!presets.empty())
            instance->applyPreset(presets.back());
        return instance;
    };
    row("state restored into a fresh instance", [&] {
        const OwnedReference state = savedState(*prepared());
        const auto fresh = open();
        const OSStatus status = restoreState(*fresh, state.get());
        require(status == noErr, "refused" + statusText(status));
        require(CFEqual(savedState(*fresh).get(), state.get()), "the fresh instance saves another state");
    });
    const std::pair<const char*, std::function<CFDataRef(CFDataRef)>> damages[] = {
        {"garbage state refused, nothing changed",
         [](CFDataRef) {
             std::vector<UInt8> garbage(256);
             for (size_t i = 0; i < garbage.size(); ++i)
                 garbage[i] = static_cast<UInt8>(i * 167 + 13);
             return CFDataCreate(kCFAllocatorDefault, garbage.data(), static_cast<CFIndex>(garbage.size()));
         }},
        {"truncated state refused, nothing changed",
         [](CFDataRef data) {
             return CFDataCreate(kCFAllocatorDefault, CFDataGetBytePtr(data), CFDataGetLength(data) / 2);
         }},
    };
    // Not a structured binding: clang before 16 cannot capture one.
    for (const auto& damage : damages)
        row(damage.first, [&] {
            const auto instance = prepared();
            const OwnedReference before = savedState(*instance);
            const OwnedReference damaged = changedState(before.get(), damage.second);
            const OSStatus status = restoreState(*instance, damaged.get());
            require(status != noErr, "taken");
            require(CFEqual(savedState(*instance).get(), before.get()), "refused" + statusText(status) +
                                                                            " but the state changed");
        });
}

void Validation::checkPresets()
{
    const auto instance = open();
    for (const FactoryPreset& preset : instance->factoryPresets())
        row("factory preset " + std::to_string(preset.number) + " " + shownWord(preset.name), [&] {
            instance->applyPreset(preset);
            AUPreset current {};
            UInt32 size = sizeof current;
            const OSStatus status =
                instance->getProperty(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &current, &size);
            require(status == noErr, "the present preset cannot be read" + statusText(status));
            // The present preset's name is the caller's to release.
            const OwnedReference name(current.presetName);
            require(current.presetNumber == preset.number,
                    "the present preset is number " + std::to_string(current.presetNumber));
        });
}

void Validation::run()
{
    std::fprintf(standardOutput(), "Validating %s\n", shownName(library_.name()).c_str());
    std::fprintf(standardOutput(), "  %-44s %-6s %13s\n", "check", "result", "time");
    family("open and close", &Validation::checkOpenAndClose);
    family("default formats", &Validation::checkDefaultFormats);
    family("properties", &Validation::checkProperties);
    family("parameters", &Validation::checkParameters);
    family("renders", &Validation::checkRenders);
    family("silence", &Validation::checkSilence);
    family("latency", &Validation::checkLatency);
    family("state", &Validation::checkState);
    family("factory presets", &Validation::checkPresets);
    family("editor", &Validation::checkEditor);
    std::fprintf(standardOutput(), "%d of %d checks passed\n", rows_ - failures_, rows_);
}

// The window system's live objects and the main loop's timers: an editor
// closed clean leaves them as they were before it opened (its link polls on
// a timer of the main loop).
struct LiveObjects {
    int windows = 0;
    int controls = 0;
    int handlers = 0;
    int timers = 0;

    static LiveObjects take()
    {
        HostClock::settle();
        const CWindowSystem& system = CWindowSystem::get();
        return {system.getWindowCount(), system.getControlCount(), system.getHandlerCount(),
                CEventQueue::getMainQueue().getTimers().getCount()};
    }
    std::string differenceFrom(const LiveObjects& before) const
    {
        std::string text;
        const std::pair<const char*, int> changes[] = {{"windows", windows - before.windows},
                                                       {"controls", controls - before.controls},
                                                       {"event handlers", handlers - before.handlers},
                                                       {"timers", timers - before.timers}};
        for (const auto& [name, change] : changes)
            if (change)
                text += (text.empty() ? "" : ", ") + std::string(change > 0 ? "+" : "") + std::to_string(change) +
                        " " + name;
        return text;
    }
};

// Long enough for an editor's first drawing and its link's first ticks.
constexpr double EditorSettling = 0.25;

// One editor of an instance in a host window.
void openEditor(EditorHost& editor, const PluginInstance& instance)
{
    const OSStatus status = editor.open(instance.unit(), true);
    require(status == noErr, "the editor does not open" + statusText(status));
}

// The host window's pixels, row by row, without the filler bytes.
std::vector<uint8_t> pictureOf(const EditorHost& editor)
{
    const CGraphicsContext* context = CWindowSystem::get().getWindowContext(editor.getWindow());
    require(context != nullptr, "the host window has no picture");
    std::vector<uint8_t> pixels;
    for (int row = 0; row < context->getHeight(); ++row)
        for (int column = 0; column < context->getWidth(); ++column) {
            const uint8_t* pixel = context->getPixels() + row * context->getStride() + column * 4;
            pixels.insert(pixels.end(), pixel + 1, pixel + 4);
        }
    return pixels;
}

void Validation::checkEditor()
{
    // A plug-in that lists no editor gets the host's generic one: nothing
    // more to check.
    std::vector<ComponentDescription> views;
    const OSStatus listed = EditorHost::getViewDescriptions(open()->unit(), views);
    if (listed == kAudioUnitErr_InvalidProperty || (listed == noErr && views.empty())) {
        row("no editor listed", [] {});
        return;
    }
    row("editor listed", [&] { require(listed == noErr, "the view list cannot be read" + statusText(listed)); });
    for (const char* name : {"editor opens, cold", "editor opens, warm"})
        row(name, [this] {
            HostClock clock;
            const auto instance = open();
            EditorHost editor;
            openEditor(editor, *instance);
        });
    row("editor draws", [this] {
        HostClock clock;
        const auto instance = open();
        EditorHost editor;
        openEditor(editor, *instance);
        clock.run(EditorSettling);
        const CGraphicsContext* context = CWindowSystem::get().getWindowContext(editor.getWindow());
        require(context != nullptr, "the host window has no picture");
        require(editor.getEditorWidth() > 0 && editor.getEditorHeight() > 0, "the editor reports no size");
        require(context->getWidth() == editor.getEditorWidth() && context->getHeight() == editor.getEditorHeight(),
                "a picture of " + std::to_string(context->getWidth()) + " x " + std::to_string(context->getHeight()) +
                    " for an editor of " + std::to_string(editor.getEditorWidth()) + " x " +
                    std::to_string(editor.getEditorHeight()));
        const std::vector<uint8_t> pixels = pictureOf(editor);
        bool blank = true;
        for (size_t i = 3; i < pixels.size() && blank; i += 3)
            blank = std::equal(pixels.begin(), pixels.begin() + 3, pixels.begin() + long(i));
        require(!blank, "the picture is blank");
    });
    row("editor closes clean", [this] {
        HostClock clock;
        const auto instance = open();
        const LiveObjects before = LiveObjects::take();
        {
            EditorHost editor;
            openEditor(editor, *instance);
            clock.run(EditorSettling);
        }
        const std::string left = LiveObjects::take().differenceFrom(before);
        require(left.empty(), "left behind: " + left);
    });
    row("two editors at once", [this] {
        HostClock clock;
        const auto instance = open();
        const LiveObjects before = LiveObjects::take();
        {
            EditorHost first, second;
            openEditor(first, *instance);
            openEditor(second, *instance);
            clock.run(EditorSettling);
            require(pictureOf(first) == pictureOf(second), "the two editors show different pictures");
            // Parameters moved to the other end of their range, as an editor
            // sets them through the host, from the last, until one shows:
            // both show it alike. (A plug-in's first parameter is often a
            // switch whose control may animate on its own clock.)
            bool shown = false;
            const std::vector<ParameterDescription> parameters = instance->parameters();
            for (auto each = parameters.rbegin(); each != parameters.rend() && !shown; ++each) {
                const ParameterDescription& parameter = *each;
                const std::vector<uint8_t> earlier = pictureOf(first);
                const float current = instance->parameter(parameter);
                instance->setParameter(parameter, current == parameter.maximum ? parameter.minimum : parameter.maximum);
                clock.run(EditorSettling);
                require(pictureOf(first) == pictureOf(second), "after setting " + shownWord(parameter.name, false) +
                                                                   ", the two editors show different pictures");
                shown = pictureOf(first) != earlier;
            }
            require(shown, "setting no parameter changes the editors");
        }
        const std::string left = LiveObjects::take().differenceFrom(before);
        require(left.empty(), "left behind: " + left);
    });
    row("editor open while rendering", [this] {
        HostClock clock;
        const auto instance = open();
        instance->configure(CheckRate, CheckChannels, CheckChannels, 512);
        EditorHost editor;
        openEditor(editor, *instance);
        // Half a second of noise rendered on a thread of its own while the
        // editor runs on the main loop.
        std::string failure;
        {
            const Thread renderer([&] {
                try {
                    constexpr int Slice = 512;
                    const long frames = long(CheckRate / 2);
                    TestSignal noise(TestSignal::Kind::Noise, frames, int(CheckRate), CheckChannels);
                    std::vector<float> input(Slice * CheckChannels), output(input.size());
                    for (long done = 0; done < frames; done += Slice) {
                        const int slice = int(std::min<long>(Slice, frames - done));
                        static_cast<void>(noise.read(input.data(), slice));
                        instance->render(input.data(), output.data(), slice);
                    }
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            });
            clock.run(0.5);
        }
        require(failure.empty(), "the render failed: " + failure);
    });
}

} // namespace

int runValidate(const Arguments& arguments)
{
    CommandLine commandLine = validateCommandLine();
    if (!commandLine.parseOrShowHelp(arguments, false))
        return 0;
    checkStandardOutputOpen();
    const PluginLibrary library(pluginPathOption(commandLine));
    Validation validation(library);
    validation.run();
    return validation.allPassed() ? 0 : FailureExit;
}

} // namespace tul::host
