#pragma once

#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CString.h"
#include "Platform/AudioUnit/SDK/AUMIDIEffectBase.h"

#include <new>

namespace tul {

class CAudioInterfaceBaseConnectorAU;
class CAudioExtParam;

// The Audio Unit effect of one plug-in instance: the SDK's effect skeleton
// joined to the host-independent wrapper, translating the host's calls
// (lifecycle, properties, parameters, factory presets, state, render) into
// the wrapper's and the wrapper's host operations into notifications.
//
// An instance whose wrapper failed to set up (init or the connector check)
// never touches the wrapper's objects: Initialize, Render, Reset, the state
// and the editor-link properties answer kAudioUnitErr_FailedInitialization,
// and it lists no parameters, presets or channel pairs.
//
// Threads: construction and destruction on the host's thread while it does
// not render; Initialize, Reset and the format changes on the host's thread,
// kept apart from Render (on the render thread) by the SDK's render guard,
// so that processing restarts only between render calls; parameter and
// property calls from any host thread. Channel counts are written under
// the audio environment's spin lock. Every notification is built in a record
// of its own, so notifications from several threads never mix.
class CAudioWrapperAU : public AUMIDIEffectBase, public CAudioWrapper {
public:
    // The effect lives in the block pool; its elements and preset records
    // come from the system heap.
    static void* operator new(size_t size) { return allocmem(size); }
    static void operator delete(void* block) noexcept { freemem(block); }

    static constexpr char AUBaseConnectorNull[] = "AUBaseConnector is NULL!";
    static constexpr char PluginStateKey[] = "TulPluginState";
    static constexpr OSType DefaultManufacturerCode = fourCharCode("Tlmr");
    static constexpr double DefaultTailTime = 0.5;
    // Custom properties of the editor link start here.
    static constexpr AudioUnitPropertyID FirstLinkProperty = 64000;
    // The longest display text a host value may be read from.
    static constexpr int MaxValueTextLength = 63;

    explicit CAudioWrapperAU(ComponentInstance instance);
    ~CAudioWrapperAU() override;

    // Lifecycle and the unit's description: set-up, reset, version, tail,
    // editor component, channel pairs, buses, bypass and MIDI.
    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    UInt32 Version() override;
    bool SupportsTail() override { return supportsTail; }
    Float64 GetTailTime() override { return tailTime; }
    int GetNumCustomUIComponents() override { return 1; }
    void GetUIComponentDescs(ComponentDescription* out) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** out) override;
    AUElement* CreateElement(AudioUnitScope scope, AudioUnitElement element) override;
    void SetBypassEffect(bool flag) override;
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, SInt32 frameOffset);

    // Channel layouts: the input bus's layout names the host's channels.
    OSStatus SetAudioChannelLayout(AudioUnitScope scope, AudioUnitElement element,
                                   const AudioChannelLayout* layout) override;

    // Host parameters and factory presets, and the wrapper's host operations
    // as parameter notifications.
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus GetPresets(CFArrayRef* out) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override;
    void setAutomationValue(int hostIndex, double automationValue) override;
    void updateProgramDisplay() override {}
    void performBeginParamEdit(int hostIndex) override;
    void performEndParamEdit(int hostIndex) override;

    // Properties (value strings, the offline switch, the editor link's
    // custom properties), latency and the host's saved state.
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
                             Boolean& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override;
    Float64 GetLatency() override;
    OSStatus SaveState(CFPropertyListRef* out) override;
    OSStatus RestoreState(CFPropertyListRef state) override;

    // Rendering: the host's buffers fed to the graph in chunks and drained
    // back.
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                AudioBufferList& output, UInt32 frames) override;

    // One host channel of a render call: its samples start at data and lie
    // stride samples apart (1 for a buffer of its own, the channel count
    // when interleaved); null data is silence on input and skipped on output.
    struct CHostChannel {
        void* data;
        int stride;
        bool is64Bit;
    };

    // True once the wrapper is set up and ready; false for good otherwise.
    bool isSetUp() const { return getIsReady(); }

private:
    // A new string of text's narrow form in ASCII; null when it is not ASCII.
    static CFStringRef makeASCIIString(const CString& text);
    // Set-up steps of the constructor after the wrapper's init.
    bool takeBaseConnector();
    void readTail();
    void readManufacturerCode();
    void makeFactoryPresets();
    void releaseFactoryPresets();
    void makeChannelTable();
    void sendParamEvent(AudioUnitEventType type, int hostIndex);
    CAudioExtParam* findExtParam(AudioUnitParameterID id) const;
    // The input configuration of Initialize, also run by each render when
    // the wrapper has a sidechain.
    OSStatus configureInputs();
    // Runs a step that changes or runs the graph (body returns its status):
    // memFullErr, and the graph marked damaged for the next start, when the
    // step runs out of memory (std::bad_alloc), when the context refuses it
    // a block or when a rebuild of the graph runs short. Another exception
    // marks the graph damaged too and passes on.
    template <class Body>
    OSStatus guardGraph(Body body);
    int readRefusalCount() const;
    template <typename T>
    bool answerValueRequest(void* data, OSStatus (CAudioWrapperAU::*answer)(T&), OSStatus& status);
    OSStatus getValueFromString(AudioUnitParameterValueFromString& request);
    OSStatus getStringFromValue(AudioUnitParameterStringFromValue& request);
    void makeUnitNames();
    OSStatus renderLists(const AudioBufferList& input, AudioBufferList& output, UInt32 frames);
    bool feedChunk(const CHostChannel* inputs, int channelCount, UInt32 start, UInt32 chunk);
    void drainChunk(const CHostChannel* outputs, int channelCount, UInt32 start, UInt32 chunk);
    void releaseUnitNames();

    CArray<AUPreset*> factoryPresets;
    CAudioInterfaceBaseConnectorAU* baseConnector = nullptr;
    bool isOfflineRender = false;
    bool supportsTail = false;
    double tailTime = DefaultTailTime;
    OSType manufacturerCode = DefaultManufacturerCode;
    // Eight pairs inside the object, more from the block pool.
    CBuffer<AUChannelInfo, 8 * sizeof(AUChannelInfo)> channelInfos;
    // The unit name of each host parameter (null when the label is not
    // ASCII), made at construction and released at close.
    CArray<CFStringRef> unitNames;
    const AudioTimeStamp* renderTimeStamp = nullptr;
};

template <class Body>
OSStatus CAudioWrapperAU::guardGraph(Body body)
{
    const int refusals = readRefusalCount();
    OSStatus status;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        status = memFullErr;
    } catch (...) {
        markGraphDamaged();
        throw;
    }
    if (status == noErr && (getIsGraphDamaged() || readRefusalCount() != refusals))
        status = memFullErr;
    if (status == memFullErr)
        markGraphDamaged();
    return status;
}

} // namespace tul

// The component's entry point, of the Component Manager's routine type: the
// storage is the instance's CAudioWrapperAU (null during open).
extern "C" OSStatus CAudioWrapperAUEntry(ComponentParameters* params, void* storage);
