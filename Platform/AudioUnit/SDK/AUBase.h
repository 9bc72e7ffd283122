#pragma once

#include "Platform/AudioUnit/CListenerList.h"
#include "Platform/AudioUnit/SDK/AUInputElement.h"
#include "Platform/AudioUnit/SDK/AUOutputElement.h"
#include "Platform/AudioUnit/SDK/AUScope.h"

#include <atomic>
#include <mutex>
#include <thread>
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
// while they rebuild; the render only tries it, so it never waits for
// them: while the guard is held a render gives silence (zeros in the host's
// buffers, flagged as silence) and succeeds. The property changes and
// parameter events that a rebuilding call raises (PropertyChanged,
// NotifyEvent) reach the host once it has released the guard, in the order
// raised, on its thread, before it returns. The guard is re-entrant, so a
// callback or listener that the render runs may make host calls of its own
// on that thread, with these exceptions: a rebuilding call made on a thread
// inside a render of the unit (from the input callback, the tempo callback
// or a listener that the render runs) would free what the render is using,
// and is refused with kAudioUnitErr_CannotDoInCurrentContext; a render made
// on the thread of a running rebuild, or inside a render of the same unit,
// gives silence. The property listeners keep rules of their own, stated
// above their members. A unit may be closed only when no call of it is
// under way, a render pulled through another unit included: a close during
// that pull frees the unit under it.
//
// Lock order: a rebuild waits for nothing while it holds its guard and runs
// no host code under it (a unit's own Initialize, Cleanup, Reset and format
// code must not call the host either), so no cycle of waits passes through a
// rebuild. A render holds its guard while it calls the host (input callback,
// tempo callback, latency listener, parameter events), whose code may make a
// rebuilding call on another unit. A thread inside a render of any unit
// therefore never waits for a guard: such a call takes the other unit's
// guard only when it is free at once, so it runs when that unit is idle and
// is refused with kAudioUnitErr_CannotDoInCurrentContext while that unit
// renders or rebuilds (a retry later runs); otherwise two renders that each
// rebuild the other's unit would wait for each other for ever. The renders
// under way on a thread are counted by the shared Audio Unit library
// (TulAURendersOnThisThread): every component library compiles its own copy
// of this SDK, and a render of another library's unit counts too. A host
// must not hold, while it makes a rebuilding call, a lock that its render
// callbacks take: the call would wait for the render, which waits for that
// lock.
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
    // Calls the listeners of id on this thread: at once, or, on the thread of
    // a rebuilding call of this unit, once that call has released the guard.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    // Sends event to the host's event listeners (AUEventListenerNotify) on
    // this thread, at once or after a rebuild as PropertyChanged does, in
    // order with the property changes.
    void NotifyEvent(const AudioUnitEvent& event);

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
    // What a rebuild holds back until it has released the guard: a property
    // change (event.mArgument.mProperty) for this unit's listeners, or an
    // event for the host's event listeners.
    struct CNotice {
        bool isEvent;
        AudioUnitEvent event;
    };

    OSStatus SetStreamFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);
    OSStatus SetLayoutProperty(AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 size);
    OSStatus SetPresetProperty(const void* data, UInt32 size);
    OSStatus SetHostCallbacks(AudioUnitScope scope, const void* data, UInt32 size);
    HostCallbackInfo ReadHostCallbacks();
    void AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    void RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                                bool matchUserData);
    // Sends notice now, or holds it back when this thread is rebuilding this
    // unit.
    void Raise(const CNotice& notice);
    void Send(const CNotice& notice);
    OSStatus Dispatch(SInt16 selector, void* params);
    // A call that rebuilds what the render reads, run with the render guard
    // held, then the notices it raised; refused on a thread inside a render
    // of this unit.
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
    // The thread that runs the outermost rebuild, set and cleared by it with
    // the guard held and read by any thread that raises a notice; the
    // notices it holds back, touched by it alone.
    std::atomic<std::thread::id> rebuildingThread{};
    std::vector<CNotice> heldNotices;

    // Property listeners. A notice goes, on the thread that sends it, to the
    // listeners of its property that were registered before it was sent and
    // are still registered when their turn comes, in the order registered,
    // one call at a time, with no lock of the unit's held but the render
    // guard of a render that sends it: a listener may add or remove
    // listeners, make host calls, rebuild units and wait for other threads.
    // An exception leaving a listener is caught and dropped at its call, so
    // the later listeners and notices still go out and nothing of the host's
    // unwinds through the unit. The host's event listeners keep these rules
    // too, for the events sent to them (AUEventListenerNotify) and their
    // removals (AUEventListenerRemoveEventType, AUListenerDispose): one
    // CListenerList serves both.
    //
    // Once a removal has returned, no call of the listeners it removed
    // starts; and it returns only when no call of them is under way on
    // another thread, so that the host may free their data then. A removal
    // made on a thread that is inside a call of a property or event listener
    // or a render, of any unit of any component library
    // (TulAUListenerCallsOnThisThread, TulAURendersOnThisThread), waits for
    // nothing: the call it would wait for may be waiting for this thread (two
    // threads each inside a listener, removing each other's; a listener that
    // rebuilds the unit whose render removes it). There a call under way on
    // another thread may outlive the removal, as does the listener call that
    // the removal is made from.
    //
    // Any other removal waits, and waits for ever when the call under way
    // waits for the removing thread in any way: for a lock that thread holds,
    // or for a task the listener hands to that thread (a GUI host's main
    // thread) while it removes the listener. Such a host removes the listener
    // from a thread that the listener does not wait for, or first stops the
    // hand-off (the listener then returns without waiting) and then removes
    // it.
    //
    // Lock order: the list's lock is taken last (inside the render guard
    // when a render sends a notice), nothing is taken while it is held, and a
    // removal waits with it released and holding nothing else of the unit's,
    // so it waits only for the listeners' own code.
    CListenerList<CListener> listeners;
    // Set by the host on any thread, read by the render: hostCallbackLock
    // is held only to copy the record.
    std::mutex hostCallbackLock;
    HostCallbackInfo hostCallbacks{};
};
