/*
 * Answers the host's property requests and saves and restores the plug-in's state. Parameter texts
 * and the offline flag are handled here, global ids from FirstLinkProperty up go to baseConnector,
 * and the rest falls through to the SDK base class. A saved state is the SDK's own dictionary with
 * the plug-in's data added under PluginStateKey, and RestoreState looks for it under that same
 * key. Link properties and state calls fail with kAudioUnitErr_FailedInitialization until the
 * wrapper is ready.
 */
#include "Audio/AU/CAudioWrapperAU.h"

#include "Audio/AU/CAudioInterfaceAU.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Core/CConsole.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"

#include <climits>
#include <cstring>

namespace tul {

namespace {

constexpr char StateChunkNotData[] = "Host state: 'TulPluginState' is not data.";

// The range has no upper end, so another private global property needs an id below
// FirstLinkProperty, or it would be sent to baseConnector.
bool isLinkProperty(AudioUnitPropertyID id, AudioUnitScope scope)
{
    return scope == kAudioUnitScope_Global && id >= CAudioWrapperAU::FirstLinkProperty;
}

} // namespace

// The value-string requests are records larger than 4 bytes: their size is
// reported as it is, so that the host's buffer is checked against it.
OSStatus CAudioWrapperAU::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                          UInt32& size, Boolean& writable)
{
    CRoundToNearestKeeper roundToNearest;
    if (scope == kAudioUnitScope_Global) {
        if (id == kAudioUnitProperty_ParameterValueFromString) {
            size = sizeof(AudioUnitParameterValueFromString);
            // Not writable although the record carries input: the host fills in the request, and
            // GetProperty writes the answer into the same record.
            writable = false;
            return noErr;
        }
        if (id == kAudioUnitProperty_ParameterStringFromValue) {
            size = sizeof(AudioUnitParameterStringFromValue);
            writable = false;
            return noErr;
        }
        if (isLinkProperty(id, scope)) {
            if (!getIsReady())
                return kAudioUnitErr_FailedInitialization;
            return baseConnector->getLinkPropertyInfo(id, element, size, writable);
        }
    }
    return AUMIDIEffectBase::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus CAudioWrapperAU::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      void* data)
{
    CRoundToNearestKeeper roundToNearest;
    if (scope == kAudioUnitScope_Global) {
        OSStatus status = noErr;
        if (id == kAudioUnitProperty_ParameterValueFromString) {
            // A false result means that the id names no parameter; the request then drops through
            // to the base class, which decides the reply.
            if (answerValueRequest(data, &CAudioWrapperAU::getValueFromString, status))
                return status;
        } else if (id == kAudioUnitProperty_ParameterStringFromValue) {
            if (answerValueRequest(data, &CAudioWrapperAU::getStringFromValue, status))
                return status;
        } else if (isLinkProperty(id, scope)) {
            if (!getIsReady())
                return kAudioUnitErr_FailedInitialization;
            return baseConnector->getLinkProperty(id, element, data);
        }
    }
    return AUMIDIEffectBase::GetProperty(id, scope, element, data);
}

// The request record in data, answered in place when it names a host
// parameter; false, data untouched, when it names none.
template <typename T>
bool CAudioWrapperAU::answerValueRequest(void* data, OSStatus (CAudioWrapperAU::*answer)(T&), OSStatus& status)
{
    // Works on a local copy, because data is a bare pointer with no promised alignment, and
    // because a failed answer must leave the host's record as it came.
    T request;
    std::memcpy(&request, data, sizeof request);
    // Both answer methods look the id up again and use the result without a null test, so they may
    // be called only after this check. When it fails, status is left unset by this method.
    if (!findExtParam(request.inParamID))
        return false;
    status = (this->*answer)(request);
    if (status == noErr)
        std::memcpy(data, &request, sizeof request);
    return true;
}

// A text the value is read from: at most MaxValueTextLength ASCII
// characters, else kAudioUnitErr_InvalidPropertyValue.
OSStatus CAudioWrapperAU::getValueFromString(AudioUnitParameterValueFromString& request)
{
    char text[MaxValueTextLength + 1];
    // The order matters: CFGetTypeID must not be given null, and CFStringGetCString needs a real
    // string. The latter fails when a character is not ASCII or when the text and its end zero do
    // not fit the buffer, so a long text is refused and not cut short.
    if (!request.inString || CFGetTypeID(request.inString) != CFStringGetTypeID() ||
        !CFStringGetCString(request.inString, text, sizeof text, kCFStringEncodingASCII))
        return kAudioUnitErr_InvalidPropertyValue;
    request.outValue = float(findExtParam(request.inParamID)->getAutomationValueFromString(CString(text)));
    return noErr;
}

// Without an input value the parameter's current one is shown.
OSStatus CAudioWrapperAU::getStringFromValue(AudioUnitParameterStringFromValue& request)
{
    CAudioExtParam* param = findExtParam(request.inParamID);
    const double value = request.inValue ? double(*request.inValue) : param->automationValue.load();
    const CString text = param->getParameterReadoutVal(value);
    // The new string passes to the host, which by Audio Unit convention releases it.
    request.outString = makeASCIIString(text);
    return noErr;
}

OSStatus CAudioWrapperAU::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      const void* data, UInt32 size)
{
    CRoundToNearestKeeper roundToNearest;
    if (isLinkProperty(id, scope)) {
        if (!getIsReady())
            return kAudioUnitErr_FailedInitialization;
        return baseConnector->setLinkProperty(id, element, data, size);
    }
    // Any nonzero value counts as on, and the oversampling mode is updated just when the flag
    // changes: starting from off, 1 followed by 5 updates it once. The base class still receives
    // the property afterwards.
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_OfflineRender && data && size == 4 && getIsReady()) {
        UInt32 value;
        std::memcpy(&value, data, sizeof value);
        const bool flag = value != 0;
        if (flag != isOfflineRender) {
            isOfflineRender = flag;
            updateHostOversamplingMode(flag);
        }
    }
    return AUMIDIEffectBase::SetProperty(id, scope, element, data, size);
}

Float64 CAudioWrapperAU::GetLatency()
{
    if (!getIsReady())
        return 0.0;
    markLatencyChange();
    // Samples divided by the rate give the seconds the host expects: 480 samples at 48000 Hz are
    // 0.01.
    return readLatencySamples() / GetSampleRate();
}

// A chunk that cannot be made fails the save: a state without it would
// restore another program.
OSStatus CAudioWrapperAU::SaveState(CFPropertyListRef* out)
{
    CRoundToNearestKeeper roundToNearest;
    if (!getIsReady())
        return kAudioUnitErr_FailedInitialization;
    // The base class runs first because it creates the dictionary that the chunk is added to.
    const OSStatus status = AUMIDIEffectBase::SaveState(out);
    if (status != noErr)
        return status;
    CBuffer<unsigned char> chunk;
    unsigned long error = storePresetData(chunk, true, 0);
    if (error) {
        CSystem::echoErrorCodeInfo(error);
        // The half-made dictionary is released and the pointer cleared, so that the caller neither
        // uses nor releases it after the error.
        CFRelease(*out);
        *out = nullptr;
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    // An empty chunk adds no key, and RestoreState then takes the state as one with the SDK's part
    // alone.
    if (chunk.getSize() > 0) {
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, chunk.getData(), chunk.getSize());
        // The cast needs the SDK to have built a mutable dictionary, and the release below needs
        // that dictionary to hold its own reference to the data.
        CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(*out)), CFSTR(PluginStateKey),
                             data);
        CFRelease(data);
    }
    return noErr;
}

// Nothing changes unless everything applies: the chunk's type is checked
// before the SDK restores its part, and a chunk the wrapper refuses puts the
// SDK's part back as it was.
OSStatus CAudioWrapperAU::RestoreState(CFPropertyListRef state)
{
    CRoundToNearestKeeper roundToNearest;
    if (!getIsReady())
        return kAudioUnitErr_FailedInitialization;
    const void* chunk = nullptr;
    // The value is borrowed from the dictionary, so it is not released here and state must outlive
    // its use. A state of another type leaves chunk null, and the base class judges it.
    if (state && CFGetTypeID(state) == CFDictionaryGetTypeID())
        chunk = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR(PluginStateKey));
    // The type is tested before the length, since CFDataGetLength needs a data object. The length
    // limit protects the cast to int for loadPresetData.
    if (chunk && (CFGetTypeID(chunk) != CFDataGetTypeID() ||
                  CFDataGetLength(static_cast<CFDataRef>(chunk)) > INT_MAX)) {
        CConsole::writeToLog(CString(StateChunkNotData));
        return kAudioUnitErr_InvalidPropertyValue;
    }
    // Taken just for a state with a chunk, as without one nothing can fail after the SDK's
    // restore. Calling the base class directly keeps the plug-in's chunk out of this copy.
    CFPropertyListRef before = nullptr;
    if (chunk)
        (void)AUMIDIEffectBase::SaveState(&before);
    const OSStatus status = AUMIDIEffectBase::RestoreState(state);
    // The chunk is not loaded when the SDK refuses its part; without a chunk, the SDK's status is
    // the whole answer.
    if (status != noErr || !chunk) {
        if (before)
            CFRelease(before);
        return status;
    }
    const auto data = static_cast<CFDataRef>(chunk);
    unsigned long error = loadPresetData(CFDataGetBytePtr(data), int(CFDataGetLength(data)), true, false);
    if (error) {
        CSystem::echoErrorCodeInfo(error);
        (void)AUMIDIEffectBase::RestoreState(before);
    }
    CFRelease(before);
    // The host gets one general code for any chunk that is refused; the detailed one goes to
    // echoErrorCodeInfo.
    return error ? OSStatus(kAudioUnitErr_InvalidPropertyValue) : OSStatus(noErr);
}

} // namespace tul
