#include "Platform/AudioUnit/AudioUnitAPI.h"

#include "Platform/AudioUnit/CListenerList.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

OSStatus AudioUnitInitialize(AudioUnit unit)
{
    return CallComponentDispatch(unit, kAudioUnitInitializeSelect, nullptr);
}

OSStatus AudioUnitUninitialize(AudioUnit unit)
{
    return CallComponentDispatch(unit, kAudioUnitUninitializeSelect, nullptr);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable)
{
    AudioUnitGetPropertyInfoParams params{id, scope, element, outDataSize, outWritable};
    return CallComponentDispatch(unit, kAudioUnitGetPropertyInfoSelect, &params);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize)
{
    if (!ioDataSize)
        return paramErr;
    UInt32 size = 0;
    const OSStatus infoStatus = AudioUnitGetPropertyInfo(unit, id, scope, element, &size, nullptr);
    if (infoStatus != noErr)
        return infoStatus;
    if (!outData) {
        *ioDataSize = size;
        return noErr;
    }
    // Refused before the component runs: a read may consume what it reads.
    if (*ioDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    UInt32 room = *ioDataSize;
    AudioUnitGetPropertyParams params{id, scope, element, outData, &room};
    const OSStatus status = CallComponentDispatch(unit, kAudioUnitGetPropertySelect, &params);
    if (status == noErr)
        *ioDataSize = std::min(room, size);
    return status;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize)
{
    AudioUnitSetPropertyParams params{id, scope, element, inData, inDataSize};
    return CallComponentDispatch(unit, kAudioUnitSetPropertySelect, &params);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    if (!outValue)
        return paramErr;
    AudioUnitGetParameterParams params{id, scope, element, outValue};
    return CallComponentDispatch(unit, kAudioUnitGetParameterSelect, &params);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffsetInFrames)
{
    AudioUnitSetParameterParams params{id, scope, element, value, bufferOffsetInFrames};
    return CallComponentDispatch(unit, kAudioUnitSetParameterSelect, &params);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBusNumber, UInt32 frameCount, AudioBufferList* ioData)
{
    if (!ioActionFlags || !timeStamp || !ioData)
        return paramErr;
    AudioUnitRenderParams params{ioActionFlags, timeStamp, outputBusNumber, frameCount, ioData};
    return CallComponentDispatch(unit, kAudioUnitRenderSelect, &params);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    AudioUnitResetParams params{scope, element};
    return CallComponentDispatch(unit, kAudioUnitResetSelect, &params);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* userData)
{
    if (!proc)
        return paramErr;
    AudioUnitPropertyListenerParams params{id, proc, userData};
    return CallComponentDispatch(unit, kAudioUnitAddPropertyListenerSelect, &params);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    AudioUnitPropertyListenerParams params{id, proc, nullptr};
    return CallComponentDispatch(unit, kAudioUnitRemovePropertyListenerSelect, &params);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData)
{
    AudioUnitPropertyListenerParams params{id, proc, userData};
    return CallComponentDispatch(unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, &params);
}

struct TulAUEventListener {
    AUEventListenerProc proc;
    void* userData;
};

namespace {

// One registration: a listener's interest in one event, with the object
// passed back to it. The listener's procedure and data are copied in, so
// that a call under way needs nothing of the listener's record, which its
// dispose frees.
struct CEventRegistration {
    AUEventListenerRef listener;
    AUEventListenerProc proc;
    void* userData;
    void* object;
    AudioUnitEvent event;
};

// Lock order: lock, then the registrations' own; a notify takes only the
// latter.
struct CEventRegistry {
    std::mutex lock;
    std::vector<std::unique_ptr<TulAUEventListener>> listeners;
    CListenerList<CEventRegistration> registrations;

    auto find(AUEventListenerRef ref)
    {
        return std::find_if(listeners.begin(), listeners.end(),
                            [ref](const std::unique_ptr<TulAUEventListener>& listener) { return listener.get() == ref; });
    }
};

CEventRegistry& eventRegistry()
{
    static auto* shared = new CEventRegistry; // never destroyed, like the component registry
    return *shared;
}

// Built as the library loads, before any event can be sent: the first
// notify of a process may come from a render thread, which allocates
// nothing.
[[maybe_unused]] const CEventRegistry& builtAtLoad = eventRegistry();

// Whether a registered interest covers a sent event: parameter and property
// addresses share their layout, so one comparison serves both.
bool covers(const AudioUnitEvent& registered, const AudioUnitEvent& sent)
{
    if (registered.mEventType != sent.mEventType)
        return false;
    const AudioUnitParameter& want = registered.mArgument.mParameter;
    const AudioUnitParameter& got = sent.mArgument.mParameter;
    return want.mAudioUnit == got.mAudioUnit && want.mScope == got.mScope && want.mElement == got.mElement &&
           (want.mParameterID == kAUParameterListener_AnyParameter || want.mParameterID == got.mParameterID);
}

bool sameRegistration(const CEventRegistration& registration, AUEventListenerRef listener, void* object,
                      const AudioUnitEvent& event)
{
    const AudioUnitParameter& a = registration.event.mArgument.mParameter;
    const AudioUnitParameter& b = event.mArgument.mParameter;
    return registration.listener == listener && registration.object == object &&
           registration.event.mEventType == event.mEventType && a.mAudioUnit == b.mAudioUnit &&
           a.mParameterID == b.mParameterID && a.mScope == b.mScope && a.mElement == b.mElement;
}

// The value a listener of event is given: a changed parameter's, read back
// from its unit; 0 for any other event, or when the unit cannot answer.
AudioUnitParameterValue sentValue(const AudioUnitEvent& event)
{
    AudioUnitParameterValue value = 0;
    if (event.mEventType != kAudioUnitEvent_ParameterValueChange)
        return value;
    const AudioUnitParameter& parameter = event.mArgument.mParameter;
    if (AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID, parameter.mScope, parameter.mElement,
                              &value) != noErr)
        value = 0;
    return value;
}

} // namespace

static_assert(sizeof(AudioUnitParameter) == sizeof(AudioUnitProperty));

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, AUEventListenerRef* outListener)
{
    if (!proc || !outListener)
        return paramErr;
    CEventRegistry& shared = eventRegistry();
    try {
        auto listener = std::make_unique<TulAUEventListener>(TulAUEventListener{proc, userData});
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.listeners.push_back(std::move(listener));
        *outListener = shared.listeners.back().get();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    if (!event)
        return paramErr;
    CEventRegistry& shared = eventRegistry();
    std::lock_guard<std::mutex> hold(shared.lock);
    const auto found = shared.find(listener);
    if (found == shared.listeners.end())
        return paramErr;
    try {
        shared.registrations.add({listener, (*found)->proc, (*found)->userData, object, *event});
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    if (!event)
        return paramErr;
    const size_t removed = eventRegistry().registrations.remove(
        [&](const CEventRegistration& registration) { return sameRegistration(registration, listener, object, *event); });
    return removed > 0 ? noErr : paramErr;
}

OSStatus AUListenerDispose(AUEventListenerRef listener)
{
    CEventRegistry& shared = eventRegistry();
    std::unique_ptr<TulAUEventListener> disposed;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        const auto found = shared.find(listener);
        if (found == shared.listeners.end())
            return paramErr;
        disposed = std::move(*found);
        shared.listeners.erase(found);
    }
    // Once the listener is unknown, no registration of it is added; its
    // record is freed only after they are all gone, so that a listener
    // created meanwhile cannot take its address and lose its own here.
    shared.registrations.remove(
        [listener](const CEventRegistration& registration) { return registration.listener == listener; });
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject, const AudioUnitEvent* event)
{
    if (!event)
        return paramErr;
    // Read once, when the first listener is due, so that an event no one
    // listens to asks the unit nothing.
    bool valueRead = false;
    AudioUnitParameterValue value = 0;
    eventRegistry().registrations.send(
        [&](const CEventRegistration& registration) {
            return covers(registration.event, *event) &&
                   !(registration.listener == sendingListener && registration.object == sendingObject);
        },
        [&](const CEventRegistration& registration) {
            if (!valueRead) {
                value = sentValue(*event);
                valueRead = true;
            }
            registration.proc(registration.userData, registration.object, event, 0, value);
        });
    return noErr;
}

UInt32& TulAURendersOnThisThread()
{
    thread_local UInt32 renders = 0;
    return renders;
}

UInt32& TulAUListenerCallsOnThisThread()
{
    thread_local UInt32 calls = 0;
    return calls;
}
