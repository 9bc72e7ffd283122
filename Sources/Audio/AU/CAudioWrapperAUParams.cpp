/*
 * Gives the host its view of the effect's parameters and factory presets, and tells it when a
 * parameter changes. A host parameter id is the index in the external parameter list, and the same
 * index selects the unit name, so makeUnitNames must have run before GetParameterInfo is answered.
 * Lookups go through findExtParam, which yields null until the wrapper is ready. Reads and writes
 * outside the global scope go to the SDK base class.
 */
#include "Audio/AU/CAudioWrapperAU.h"

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CRoundToNearestKeeper.h"

namespace tul {

// The ready test comes first, so the list is not touched before then. The comparison is unsigned,
// so an id above INT_MAX is refused before the cast to int could make it negative.
CAudioExtParam* CAudioWrapperAU::findExtParam(AudioUnitParameterID id) const
{
    if (!getIsReady() || id >= UInt32(getExtParamList()->getCount()))
        return nullptr;
    return getExtParamList()->getParam(int(id));
}

OSStatus CAudioWrapperAU::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                           AudioUnitParameterInfo& info)
{
    CRoundToNearestKeeper roundToNearest;
    CAudioExtParam* param = scope == kAudioUnitScope_Global ? findExtParam(id) : nullptr;
    if (!param)
        return kAudioUnitErr_InvalidParameter;
    // The fixed-size name is left empty because kAudioUnitParameterFlag_HasCFNameString points the
    // host to cfNameString. That string is made anew for each call, and
    // kAudioUnitParameterFlag_CFNameRelease leaves its release to the host.
    info.name[0] = 0;
    info.cfNameString =
        makeASCIIString(param->getExtName());
    info.unitName = unitNames[int(id)];
    info.clumpID = 0;
    info.unit = kAudioUnitParameterUnit_CustomUnit;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = float(param->getDefAutomationValue());
    info.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
                 kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_ValuesHaveStrings |
                 kAudioUnitParameterFlag_CFNameRelease;
    return noErr;
}

// One unit name per parameter, made once: the description's flags do not
// hand it to the host, so the effect keeps it until close. Each takes its
// slot before it is made (see makeFactoryPresets).
void CAudioWrapperAU::makeUnitNames()
{
    for (int i = 0; i < getExtParamList()->getCount(); ++i) {
        // If making the string throws, the slot stays null and releaseUnitNames skips it; if the
        // add throws, no string exists yet that could leak.
        unitNames.add(nullptr);
        unitNames.last() = makeASCIIString(getExtParamList()->getParam(i)->getLabel());
    }
}

// The null test is needed because CFRelease must not be given null. Clearing the list makes a
// second call do nothing.
void CAudioWrapperAU::releaseUnitNames()
{
    for (int i = 0; i < unitNames.getCount(); ++i)
        if (unitNames[i])
            CFRelease(unitNames[i]);
    unitNames.clear();
}

// In the global scope an id without a parameter reads as 0 with noErr, where GetParameterInfo
// refuses it.
OSStatus CAudioWrapperAU::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue& value)
{
    CRoundToNearestKeeper roundToNearest;
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::GetParameter(id, scope, element, value);
    CAudioExtParam* param = findExtParam(id);
    value = param ? float(param->automationValue.load()) : 0.0f;
    return noErr;
}

OSStatus CAudioWrapperAU::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue value, UInt32 bufferOffset)
{
    CRoundToNearestKeeper roundToNearest;
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::SetParameter(id, scope, element, value, bufferOffset);
    if (CAudioExtParam* param = findExtParam(id))
        param->setAutomationValueFromHost(double(value));
    return noErr;
}

OSStatus CAudioWrapperAU::GetPresets(CFArrayRef* out) const
{
    // A null out asks just whether presets are offered, and noErr says yes.
    if (!out)
        return noErr;
    // With null callbacks the array neither retains nor releases its entries, which are plain
    // AUPreset records and not CF objects. They stay owned by factoryPresets and must outlive the
    // array, which the caller releases.
    CFMutableArrayRef presets = CFArrayCreateMutable(kCFAllocatorDefault, factoryPresets.getCount(), nullptr);
    try {
        for (int i = 0; i < factoryPresets.getCount(); ++i)
            CFArrayAppendValue(presets, factoryPresets[i]);
    } catch (...) {
        CFRelease(presets);
        throw;
    }
    *out = presets;
    return noErr;
}

OSStatus CAudioWrapperAU::NewFactoryPresetSet(const AUPreset& preset)
{
    CRoundToNearestKeeper roundToNearest;
    // The preset number is used as an index: with three presets, 0 to 2 pass, while 3 and -1 are
    // refused.
    if (preset.presetNumber < 0 || preset.presetNumber >= factoryPresets.getCount())
        return kAudioUnitErr_InvalidParameter;
    getParamRegistry()->activateFactoryPreset(preset.presetNumber);
    SetAFactoryPresetAsCurrent(*factoryPresets[preset.presetNumber]);
    return noErr;
}

// Each notification fills a record of its own: notifications may come from
// several threads at once. One raised by a rebuilding host call waits until
// that call has released the render guard.
void CAudioWrapperAU::sendParamEvent(AudioUnitEventType type, int hostIndex)
{
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter = {GetComponentInstance(), AudioUnitParameterID(hostIndex), kAudioUnitScope_Global, 0};
    NotifyEvent(event);
}

// The value is not sent, since the event carries just the parameter's identity and a host reads
// the value back through GetParameter. The new value must therefore be stored before this call.
void CAudioWrapperAU::setAutomationValue(int hostIndex, double)
{
    if (getIsReady())
        sendParamEvent(kAudioUnitEvent_ParameterValueChange, hostIndex);
}

void CAudioWrapperAU::performBeginParamEdit(int hostIndex)
{
    sendParamEvent(kAudioUnitEvent_BeginParameterChangeGesture, hostIndex);
}

void CAudioWrapperAU::performEndParamEdit(int hostIndex)
{
    sendParamEvent(kAudioUnitEvent_EndParameterChangeGesture, hostIndex);
}

} // namespace tul
