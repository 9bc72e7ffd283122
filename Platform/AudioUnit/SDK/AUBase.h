#pragma once

#include "Platform/AudioUnit/SDK/AUInputElement.h"
#include "Platform/AudioUnit/SDK/AUOutputElement.h"
#include "Platform/AudioUnit/SDK/AUScope.h"

#include <atomic>
#include <mutex>
#include <vector>

// The skeleton of an audio unit: three scopes of elements, the dispatch of
// the component selectors, the standard properties, parameters on elements,
// the class-info state, presets, property listeners and the render call's
// checks. A unit overrides the virtual operations it serves; what it does
// not serve answers kAudioUnitErr_InvalidProperty (properties) or
// kAudioUnitErr_InvalidParameter (parameters).
//
// Errors inside the SDK travel as thrown OSStatus values (an element that
// does not exist, a parameter that does not exist) and leave the dispatch
// as its status.
//
// Threads: the host serialises the calls of one instance except Render,
// which runs on its render thread while any other call may be made from
// another. The calls that rebuild what the render reads (Initialize,
// Uninitialize, Reset, and setting a bus's stream format or sample rate,
// the maximum frames per slice or an input's source) hold the render guard
// for their whole run; the render only tries it, so it never waits for
// them: while the guard is held a render gives silence (zeros in the host's
// buffers, flagged as silence) and succeeds. The guard is re-entrant, so a
// listener that such a call or the render runs may make host calls of its
// own on that thread, with these exceptions: a rebuilding call made on a
// thread inside a render of the unit (from the input callback, the tempo
// callback or a listener that the render runs) would free what the render
// is using, and is refused with kAudioUnitErr_CannotDoInCurrentContext; a
// render made on the thread of a running rebuild, or inside a render of the
// same unit, gives silence. The property listeners are guarded by their own
// lock, which is never held while a listener runs.
//
// Lock order: the render holds the guard while it calls the host (input
// callback, tempo callback, property listeners). A rebuilding call made on a
// thread inside a render of any unit therefore never waits for a guard: it
// takes it when it is free at once and is refused with
// kAudioUnitErr_CannotDoInCurrentContext otherwise, since its holder may be
// a host thread inside a rebuild whose listener waits for the unit this
// thread renders. A host must not hold, while it calls Reset, Initialize,
// Uninitialize or sets a format, the slice size or an input, a lock that its
// render callbacks take: the rebuilding call would wait for the render,
// which waits for that lock.
class AUBase {
public:
    static constexpr UInt32 DefaultMaxFramesPerSlice = 1156;

    AUBase(ComponentInstance instance, UInt32 inputCount, UInt32 outputCount);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // Every selector but open: the instance's storage is the unit. Close
    // deletes it. An exception leaving a call becomes its status: a thrown
    // OSStatus or OSErr that status, an exhausted memory memFullErr, any
    // other -1.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* unit);

    // Called once after construction: makes the elements.
    virtual void PostConstructor() { CreateElements(); }
    // Makes the scopes' elements unless they exist.
    void CreateElements();
    virtual AUElement* CreateElement(AudioUnitScope scope, AudioUnitElement element);

    // Lifecycle.
    OSStatus DoInitialize();
    void DoUninitialize();
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
    bool IsInitialized() const { return isInitialized; }
    virtual UInt32 Version() { return 0; }

    // Properties: what the dispatch does not answer itself reaches these;
    // the SDK's own know nothing.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& size, Boolean& writable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 size);
    // Calls the listeners of id at once, on this thread.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    // Parameters on the elements.
    virtual OSStatus GetParameterList(AudioUnitScope scope, AudioUnitParameterID* list, UInt32& count);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info);
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& value);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* strings);

    // The class-info state: a dictionary of "version" (0), "type",
    // "subtype" and "manufacturer" (the component's description), "data"
    // (the global scope's parameter values) and "name" (the current
    // preset's). RestoreState checks every key before it changes anything.
    virtual OSStatus SaveState(CFPropertyListRef* out);
    virtual OSStatus RestoreState(CFPropertyListRef state);

    // Presets.
    virtual OSStatus GetPresets(CFArrayRef* presets) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& preset);
    // preset becomes the current one; its name is retained.
    void SetAFactoryPresetAsCurrent(const AUPreset& preset);
    const AUPreset& GetCurrentPreset() const { return currentPreset; }

    // Description of the unit.
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    // The supported (input, output) channel pairs; out, when given, points
    // at them. 0: the unit states none.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** out);
    virtual int GetNumCustomUIComponents() { return 0; }
    virtual void GetUIComponentDescs(ComponentDescription*) {}
    virtual OSStatus SetAudioChannelLayout(AudioUnitScope scope, AudioUnitElement element,
                                           const AudioChannelLayout* layout);

    // The host's beat and tempo through its callback (kAudioUnitProperty_
    // HostCallbacks), on the calling thread; either pointer may be null.
    // kAudioUnitErr_CannotDoInCurrentContext when the host set none,
    // otherwise the callback's status.
    OSStatus CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo);

    // Rendering: DoRender checks the call and the host's list, then Render.
    OSStatus DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus, UInt32 frames,
                      AudioBufferList* hostList);
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames);
    UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice; }

    // Elements; the Safe accessors throw kAudioUnitErr_InvalidScope or
    // kAudioUnitErr_InvalidElement.
    AUScope& GetScope(AudioUnitScope scope);
    AUScope& Globals() { return globalScope; }
    AUScope& Inputs() { return inputScope; }
    AUScope& Outputs() { return outputScope; }
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element);
    AUElement* SafeGetElement(AudioUnitScope scope, AudioUnitElement element);
    AUIOElement* GetIOElement(AudioUnitScope scope, AudioUnitElement element);
    AUInputElement* GetInput(AudioUnitElement element);
    AUOutputElement* GetOutput(AudioUnitElement element);

    ComponentInstance GetComponentInstance() const { return componentInstance; }
    // kAudioUnitProperty_InPlaceProcessing; the SDK keeps input and output
    // buffers separate either way.
    bool ProcessesInPlace() const { return processesInPlace != 0; }
    void SetProcessesInPlace(bool flag) { processesInPlace = flag ? 1 : 0; }

protected:
    // The standard properties, then the unit's own.
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& size, Boolean& writable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 size);

private:
    struct CListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };

    OSStatus SetStreamFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);
    OSStatus SetLayoutProperty(AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 size);
    OSStatus SetPresetProperty(const void* data, UInt32 size);
    OSStatus SetHostCallbacks(AudioUnitScope scope, const void* data, UInt32 size);
    HostCallbackInfo ReadHostCallbacks();
    void AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    void RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                                bool matchUserData);
    OSStatus Dispatch(SInt16 selector, void* params);
    // A call that rebuilds what the render reads, run with the render guard
    // held; refused on a thread inside a render of this unit.
    template <class Call>
    OSStatus Rebuild(Call call);
    // The host's render call: silence while the guard is another thread's or
    // this thread is rebuilding.
    OSStatus GuardedRender(AudioUnitRenderParams& params);

    ComponentInstance componentInstance;
    UInt32 initialInputCount;
    UInt32 initialOutputCount;
    bool elementsCreated = false;
    bool isInitialized = false;
    AUScope globalScope;
    AUScope inputScope;
    AUScope outputScope;
    UInt32 maxFramesPerSlice = DefaultMaxFramesPerSlice;
    // Written by the render, read and cleared by the host's thread.
    std::atomic<OSStatus> lastRenderError{noErr};
    UInt32 processesInPlace = 0;
    AUPreset currentPreset{-1, nullptr};
    // Held by the calls that rebuild what the render reads, only tried by
    // the render (see Threads above).
    std::recursive_mutex renderGuard;
    // How many renders and rebuilds the guard's holder has under way on its
    // thread; read and written only with the guard held.
    UInt32 rendersUnderWay = 0;
    UInt32 rebuildsUnderWay = 0;
    std::mutex listenerLock;
    std::vector<CListener> listeners;
    // Set by the host on any thread, read by the render: hostCallbackLock
    // is held only to copy the record.
    std::mutex hostCallbackLock;
    HostCallbackInfo hostCallbacks{};
};
