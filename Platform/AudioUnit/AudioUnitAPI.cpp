#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <algorithm>
#include <memory>
#include <mutex>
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
// passed back to it. The listener is shared so that a call already on its
// way outside the lock still finds it.
struct CEventRegistration {
    std::shared_ptr<TulAUEventListener> listener;
    void* object;
    AudioUnitEvent event;
};

struct CEventRegistry {
    std::mutex lock;
    std::vector<std::shared_ptr<TulAUEventListener>> listeners;
    std::vector<CEventRegistration> registrations;

    std::shared_ptr<TulAUEventListener> find(AUEventListenerRef ref)
    {
        for (auto& listener : listeners)
            if (listener.get() == ref)
                return listener;
        return nullptr;
    }
};

CEventRegistry& eventRegistry()
{
    static auto* shared = new CEventRegistry; // never destroyed, like the component registry
    return *shared;
}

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
    return registration.listener.get() == listener && registration.object == object &&
           registration.event.mEventType == event.mEventType && a.mAudioUnit == b.mAudioUnit &&
           a.mParameterID == b.mParameterID && a.mScope == b.mScope && a.mElement == b.mElement;
}

} // namespace

static_assert(sizeof(AudioUnitParameter) == sizeof(AudioUnitProperty));

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, AUEventListenerRef* outListener)
{
    if (!proc || !outListener)
        return paramErr;
    CEventRegistry& shared = eventRegistry();
    auto listener = std::make_shared<TulAUEventListener>(TulAUEventListener{proc, userData});
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.listeners.push_back(listener);
    *outListener = listener.get();
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    if (!event)
        return paramErr;
    CEventRegistry& shared = eventRegistry();
    std::lock_guard<std::mutex> hold(shared.lock);
    auto found = shared.find(listener);
    if (!found)
        return paramErr;
    shared.registrations.push_back(CEventRegistration{std::move(found), object, *event});
    return noErr;
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    if (!event)
        return paramErr;
    CEventRegistry& shared = eventRegistry();
    std::lock_guard<std::mutex> hold(shared.lock);
    const auto removed = std::erase_if(shared.registrations, [&](const CEventRegistration& registration) {
        return sameRegistration(registration, listener, object, *event);
    });
    return removed > 0 ? noErr : paramErr;
}

OSStatus AUListenerDispose(AUEventListenerRef listener)
{
    CEventRegistry& shared = eventRegistry();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.find(listener))
        return paramErr;
    std::erase_if(shared.registrations,
                  [listener](const CEventRegistration& registration) { return registration.listener.get() == listener; });
    std::erase_if(shared.listeners, [listener](const auto& entry) { return entry.get() == listener; });
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject, const AudioUnitEvent* event)
{
    if (!event)
        return paramErr;
    std::vector<CEventRegistration> targets;
    {
        CEventRegistry& shared = eventRegistry();
        std::lock_guard<std::mutex> hold(shared.lock);
        for (const CEventRegistration& registration : shared.registrations)
            if (covers(registration.event, *event) &&
                !(registration.listener.get() == sendingListener && registration.object == sendingObject))
                targets.push_back(registration);
    }
    if (targets.empty())
        return noErr;
    AudioUnitParameterValue value = 0;
    if (event->mEventType == kAudioUnitEvent_ParameterValueChange) {
        const AudioUnitParameter& parameter = event->mArgument.mParameter;
        if (AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID, parameter.mScope,
                                  parameter.mElement, &value) != noErr)
            value = 0;
    }
    for (const CEventRegistration& target : targets)
        target.listener->proc(target.listener->userData, target.object, event, 0, value);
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
