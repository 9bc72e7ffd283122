/*
 * Implements what the audio units built on it share: it answers component calls for one instance,
 * from properties and parameters to saved state, listeners and rendering. Calls enter through
 * ComponentEntryDispatch and go to Dispatch, which unpacks the argument record and picks the
 * handler. Initialize, uninitialize, reset and the properties that change what the render reads
 * run through Rebuild, which holds the render guard and sends the notices raised meanwhile after
 * letting go of it. A render only tries that guard and gives silence when it cannot have it.
 * Lookups report a bad scope by throwing an OSStatus, so the handlers depend on the entry's
 * wrapper to turn it into a status.
 */
#include "Platform/AudioUnit/SDK/AUBase.h"

#include "Platform/AudioUnit/SDK/AUStreamFormat.h"
#include "Platform/AudioUnit/SDK/ComponentEntry.h"

#include <algorithm>
#include <cstring>

namespace {

// These strings are the keys of the saved state, written by SaveState and looked up by
// RestoreState. Changing any but the name's makes states saved earlier fail to load, because the
// others are required.
constexpr char VersionKey[] = "version";
constexpr char TypeKey[] = "type";
constexpr char SubtypeKey[] = "subtype";
constexpr char ManufacturerKey[] = "manufacturer";
constexpr char DataKey[] = "data";
constexpr char NameKey[] = "name";
// RestoreState accepts this number and no other, so raising it refuses every state saved before.
constexpr SInt32 StateVersion = 0;

// Counts a call under way for as long as it runs.
class CUnderWay {
public:
    // The counter is held by reference and must outlive the guard object. The increment is not
    // atomic, so a shared counter may only be counted under a lock, as Rebuild and GuardedRender
    // do.
    explicit CUnderWay(UInt32& count) : count(count) { ++count; }
    ~CUnderWay() { --count; }
    CUnderWay(const CUnderWay&) = delete;
    CUnderWay& operator=(const CUnderWay&) = delete;

private:
    UInt32& count;
};

// Answers the info query for a property of fixed size. It returns noErr so that a case can finish
// with one return.
template <typename T>
OSStatus sized(UInt32& size, Boolean& writable, bool canWrite)
{
    size = sizeof(T);
    writable = canWrite;
    return noErr;
}

// Copies bytewise because the host's pointer need not be aligned for T. T has to be trivially
// copyable.
template <typename T>
T readValue(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// T is deduced from the argument, so the number of bytes written is the size of the argument's own
// type. It has to agree with the size DispatchGetPropertyInfo reports for the same property.
template <typename T>
void writeValue(void* data, const T& value)
{
    std::memcpy(data, &value, sizeof(T));
}

// A null instance gives an all-zero description. SaveState then stores zero codes, and
// RestoreState compares against the same zeros.
ComponentDescription describe(ComponentInstance instance)
{
    ComponentDescription description{};
    if (instance)
        (void)GetComponentInfo(GetComponentFromInstance(instance), &description, nullptr, nullptr);
    return description;
}

// The dictionary retains what it is given through its value callbacks, so the reference from the
// creation is released here.
void setNumber(CFMutableDictionaryRef dictionary, const char* key, SInt32 value)
{
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, CFSTR(key), number);
    CFRelease(number);
}

// The number under key read as 32 bits, or false.
bool getNumber(CFDictionaryRef dictionary, const char* key, SInt32& value)
{
    const void* found = CFDictionaryGetValue(dictionary, CFSTR(key));
    if (!found || CFGetTypeID(found) != CFNumberGetTypeID())
        return false;
    // Read at 64 bits so that a code above 0x7FFFFFFF stored as a positive number is not lost
    // before the range check.
    SInt64 wide = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(found), kCFNumberSInt64Type, &wide))
        return false;
    // Codes are stored as signed 32-bit numbers; accept them read either way.
    if (wide < INT32_MIN || wide > INT64_C(0xFFFFFFFF))
        return false;
    // Both readings of the same 32 bits end up equal: 4294967295 and -1 each become 0xFFFFFFFF and
    // then -1.
    value = SInt32(UInt32(wide));
    return true;
}

// The properties whose change rebuilds what the render reads: the buses'
// formats and buffers (made for the maximum slice at Initialize) and the
// input's source, which the render pulls.
bool changesRenderSetUp(AudioUnitPropertyID id)
{
    // Dispatch sends the set of a property listed here through Rebuild and runs the others
    // directly, without the render guard. A new property that touches buffers or sources the
    // render uses belongs in this list.
    switch (id) {
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
        return true;
    default:
        return false;
    }
}

// A render that finds the render guard held: zeros in every buffer the host
// brought, the whole size it gave, flagged as silence. A buffer without data
// stays without and its size becomes 0, since the unit's own buffers are what
// the guard's holder may be rebuilding. The list is checked as DoRender
// checks it before anything is written, as far as it can be without the
// output's format.
OSStatus renderSilence(AudioUnitRenderActionFlags& flags, AudioBufferList* hostList)
{
    if (!hostList || hostList->mNumberBuffers > AUStreamFormat::MaxChannels)
        return paramErr;
    for (UInt32 i = 0; i < hostList->mNumberBuffers; ++i) {
        AudioBuffer& buffer = hostList->mBuffers[i];
        if (buffer.mData)
            std::memset(buffer.mData, 0, buffer.mDataByteSize);
        else
            buffer.mDataByteSize = 0;
    }
    flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

// Puts the lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
// 01.
void appendU32(std::vector<UInt8>& bytes, UInt32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(UInt8(value >> shift));
}

// Each byte is widened before its shift. Left as UInt8 it would be promoted to int, and a top byte
// of 0x80 or more would be shifted into the sign bit.
UInt32 readU32(const UInt8* at)
{
    return UInt32(at[0]) | UInt32(at[1]) << 8 | UInt32(at[2]) << 16 | UInt32(at[3]) << 24;
}

// The parameter data of the state, all little-endian 32-bit words:
//   element count E
//   E times: element number, parameter count P, then P pairs of
//            parameter identifier and the value's float bits
// Parsed whole before anything is applied; every count is checked against
// the bytes left.
struct CParameterValue {
    // The element and identifier are as read from the data. Whether the unit has them is tested
    // only when RestoreState applies the value.
    AudioUnitElement element;
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
};

// Parameter identifiers are taken to run from 0 to the count less one. One element with two
// parameters gives 4 bytes for the element count, 8 for the element's header and 16 for the pairs,
// 28 in all.
std::vector<UInt8> writeParameterData(AUScope& scope)
{
    std::vector<UInt8> bytes;
    appendU32(bytes, scope.GetNumberOfElements());
    for (UInt32 e = 0; e < scope.GetNumberOfElements(); ++e) {
        AUElement* element = scope.GetElement(e);
        appendU32(bytes, e);
        appendU32(bytes, element->GetNumberOfParameters());
        for (AudioUnitParameterID id = 0; id < element->GetNumberOfParameters(); ++id) {
            UInt32 bits;
            const AudioUnitParameterValue value = element->GetParameter(id);
            // The float's bits are stored unchanged, so a value comes back exactly, without
            // rounding.
            std::memcpy(&bits, &value, 4);
            appendU32(bytes, id);
            appendU32(bytes, bits);
        }
    }
    return bytes;
}

// Values are appended as they are read, so after a false result the vector may hold part of them
// and must be discarded. Empty data is refused, since even a scope without elements has its count
// word.
bool readParameterData(const UInt8* bytes, size_t length, std::vector<CParameterValue>& values)
{
    size_t at = 0;
    auto take = [&](UInt32& word) {
        // The position never passes the length, so this unsigned subtraction cannot wrap.
        if (length - at < 4)
            return false;
        word = readU32(bytes + at);
        at += 4;
        return true;
    };
    UInt32 elementCount;
    if (!take(elementCount))
        return false;
    // The element count needs no check of its own: a count too large ends at the first header that
    // the remaining bytes cannot fill.
    for (UInt32 e = 0; e < elementCount; ++e) {
        UInt32 element, count;
        // Dividing the bytes left avoids the overflow that multiplying the count could cause. In
        // the 28-byte example 16 bytes are left after the header, so a count of 2 passes and 3 is
        // refused.
        if (!take(element) || !take(count) || count > (length - at) / 8)
            return false;
        // The pairs' eight bytes each are there: the count was checked.
        for (UInt32 i = 0; i < count; ++i, at += 8) {
            const UInt32 id = readU32(bytes + at);
            const UInt32 bits = readU32(bytes + at + 4);
            AudioUnitParameterValue value;
            std::memcpy(&value, &bits, 4);
            values.push_back({element, id, value});
        }
    }
    // Bytes left over after the last element make the whole data invalid.
    return at == length;
}

} // namespace

// Only the bus counts are recorded here. The scopes are set up by CreateElements, which has to run
// before elements are looked up.
AUBase::AUBase(ComponentInstance instance, UInt32 inputCount, UInt32 outputCount)
    : componentInstance(instance), initialInputCount(inputCount), initialOutputCount(outputCount)
{
    // Gives SaveState and the preset properties a name to report before any preset has been
    // chosen.
    currentPreset.presetName = CFSTR("Untitled");
}

// The unit holds one reference to the current preset's name, taken in SetAFactoryPresetAsCurrent,
// and gives it up here.
AUBase::~AUBase()
{
    if (currentPreset.presetName)
        CFRelease(currentPreset.presetName);
}

// Calling this again does nothing. The flag is set last, so if setting up a scope throws, the
// elements do not count as created.
void AUBase::CreateElements()
{
    if (elementsCreated)
        return;
    globalScope.Initialize(this, kAudioUnitScope_Global, 1);
    inputScope.Initialize(this, kAudioUnitScope_Input, initialInputCount);
    outputScope.Initialize(this, kAudioUnitScope_Output, initialOutputCount);
    elementsCreated = true;
}

// Elements of the input and output scopes must derive from AUInputElement and AUOutputElement.
// GetInput, GetOutput, GetIOElement and DoInitialize cast to those types or their base without a
// check.
AUElement* AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement)
{
    switch (scope) {
    case kAudioUnitScope_Input:
        return new AUInputElement(this);
    case kAudioUnitScope_Output:
        return new AUOutputElement(this);
    default:
        return new AUElement(this);
    }
}

// --- Elements ---

AUScope& AUBase::GetScope(AudioUnitScope scope)
{
    switch (scope) {
    case kAudioUnitScope_Global:
        return globalScope;
    case kAudioUnitScope_Input:
        return inputScope;
    case kAudioUnitScope_Output:
        return outputScope;
    default:
        // Thrown as a plain OSStatus, so handlers can use the returned reference at once and leave
        // the refusal to CallComponentEntry.
        throw OSStatus(kAudioUnitErr_InvalidScope);
    }
}

// The scope's result is passed on as it is. Code that takes an element number from outside has to
// test it for null, as RestoreState does.
AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element)
{
    return GetScope(scope).GetElement(element);
}

// For callers that use the element at once, without a null test, such as GetParameter and
// SetParameter.
AUElement* AUBase::SafeGetElement(AudioUnitScope scope, AudioUnitElement element)
{
    return GetScope(scope).SafeGetElement(element);
}

AUIOElement* AUBase::GetIOElement(AudioUnitScope scope, AudioUnitElement element)
{
    // The cast below is valid only for the two bus scopes, because CreateElement gives the global
    // scope a plain AUElement.
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        throw OSStatus(kAudioUnitErr_InvalidScope);
    return static_cast<AUIOElement*>(SafeGetElement(scope, element));
}

AUInputElement* AUBase::GetInput(AudioUnitElement element)
{
    return static_cast<AUInputElement*>(inputScope.SafeGetElement(element));
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement element)
{
    return static_cast<AUOutputElement*>(outputScope.SafeGetElement(element));
}

// --- Lifecycle ---

OSStatus AUBase::DoInitialize()
{
    // A second initialize succeeds without allocating again or calling Initialize twice.
    if (isInitialized)
        return noErr;
    // The buffers of every bus are allocated for the largest slice before Initialize runs. Formats
    // and the maximum slice are therefore refused while the unit is initialized, since a change
    // would no longer match these buffers.
    for (AUScope* scope : {&inputScope, &outputScope})
        for (UInt32 e = 0; e < scope->GetNumberOfElements(); ++e)
            static_cast<AUIOElement*>(scope->GetElement(e))->AllocateBuffer(maxFramesPerSlice);
    // A failed Initialize, by its status or an exception, is cleaned up and
    // leaves the unit uninitialized.
    OSStatus status;
    try {
        status = Initialize();
    } catch (...) {
        Cleanup();
        throw;
    }
    if (status != noErr) {
        Cleanup();
        return status;
    }
    // Set only after Initialize has succeeded, because DoRender takes this flag as permission to
    // use the buffers.
    isInitialized = true;
    return noErr;
}

void AUBase::DoUninitialize()
{
    // A unit that never initialized, or whose Initialize failed and was cleaned up already, does
    // not get another Cleanup.
    if (!isInitialized)
        return;
    Cleanup();
    isInitialized = false;
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement)
{
    return noErr;
}

// --- Properties ---

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&)
{
    // The three property dispatchers fall through to these for identifiers they do not know, so a
    // property that nothing else handles is refused here.
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32)
{
    return kAudioUnitErr_InvalidProperty;
}

// Runs before every property read as well as for the info query, so its checks of scope and
// support also protect DispatchGetProperty. The size reported must cover what that method writes,
// as it is the only size the host's buffer is compared with.
OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32& size, Boolean& writable)
{
    // Cases that set the size themselves, without sized, stay read-only unless they change this.
    writable = false;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return sized<CFPropertyListRef>(size, writable, true);
    // The bus is looked up only so that a bad number is refused; the result is dropped. The scope
    // is not consulted, since a connection belongs to an input.
    case kAudioUnitProperty_MakeConnection:
        (void)GetInput(element);
        return sized<AudioUnitConnection>(size, writable, true);
    case kAudioUnitProperty_SetRenderCallback:
        (void)GetInput(element);
        return sized<AURenderCallbackStruct>(size, writable, true);
    // The lookup refuses any scope other than input and output. The writable answer follows
    // isInitialized, because SetStreamFormat refuses a change once the unit is initialized.
    case kAudioUnitProperty_SampleRate:
        (void)GetIOElement(scope, element);
        return sized<Float64>(size, writable, !isInitialized);
    case kAudioUnitProperty_StreamFormat:
        (void)GetIOElement(scope, element);
        return sized<AudioStreamBasicDescription>(size, writable, !isInitialized);
    // With a null list only the count is produced. Five parameters at 4 bytes an identifier give a
    // size of 20.
    case kAudioUnitProperty_ParameterList: {
        UInt32 count = 0;
        const OSStatus status = GetParameterList(scope, nullptr, count);
        size = count * UInt32(sizeof(AudioUnitParameterID));
        return status;
    }
    case kAudioUnitProperty_ParameterInfo:
        return sized<AudioUnitParameterInfo>(size, writable, false);
    case kAudioUnitProperty_ElementCount:
        (void)GetScope(scope);
        return sized<UInt32>(size, writable, false);
    // DispatchGetProperty does not repeat these checks for latency and tail time; it relies on
    // this call having come first.
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (id == kAudioUnitProperty_TailTime && !SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        return sized<Float64>(size, writable, false);
    // A count of 0 means the unit declares no channel configurations. Refusing it here also keeps
    // the read from copying out of a pointer that was never filled.
    case kAudioUnitProperty_SupportedNumChannels: {
        const UInt32 count = SupportedNumChannels(nullptr);
        if (count == 0)
            return kAudioUnitErr_InvalidProperty;
        size = count * UInt32(sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return sized<UInt32>(size, writable, !isInitialized);
    case kAudioUnitProperty_ParameterValueStrings:
        return sized<CFArrayRef>(size, writable, false);
    case kAudioUnitProperty_GetUIComponentList: {
        const int count = GetNumCustomUIComponents();
        if (count <= 0)
            return kAudioUnitErr_InvalidProperty;
        size = UInt32(count) * UInt32(sizeof(ComponentDescription));
        return noErr;
    }
    // A bus without layout tags does not have this property at all. Otherwise the null buffer asks
    // only for the size and for whether the layout can be set.
    case kAudioUnitProperty_AudioChannelLayout: {
        AUIOElement* io = GetIOElement(scope, element);
        if (io->GetChannelLayoutTags(nullptr) == 0)
            return kAudioUnitErr_InvalidProperty;
        Boolean layoutWritable = false;
        size = io->GetAudioChannelLayout(nullptr, layoutWritable);
        writable = layoutWritable;
        return noErr;
    }
    case kAudioUnitProperty_SupportedChannelLayoutTags: {
        const UInt32 count = GetIOElement(scope, element)->GetChannelLayoutTags(nullptr);
        if (count == 0)
            return kAudioUnitErr_InvalidProperty;
        size = count * UInt32(sizeof(AudioChannelLayoutTag));
        return noErr;
    }
    case kAudioUnitProperty_LastRenderError:
        return sized<OSStatus>(size, writable, false);
    // The null pointer only asks whether there are factory presets, so an implementation of
    // GetPresets must accept it and write nothing.
    case kAudioUnitProperty_FactoryPresets: {
        const OSStatus status = GetPresets(nullptr);
        if (status != noErr)
            return status;
        return sized<CFArrayRef>(size, writable, false);
    }
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        return sized<AUPreset>(size, writable, true);
    case kAudioUnitProperty_InPlaceProcessing:
        return sized<UInt32>(size, writable, true);
    case kAudioUnitProperty_HostCallbacks:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        return sized<HostCallbackInfo>(size, writable, true);
    default:
        return GetPropertyInfo(id, scope, element, size, writable);
    }
}

// The buffer is taken to be non-null and as large as DispatchGetPropertyInfo reported. Dispatch
// checks both before calling.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* data)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        // SaveState creates the dictionary and nothing here releases it, so the reference passes
        // to the host.
        CFPropertyListRef state = nullptr;
        const OSStatus status = SaveState(&state);
        if (status == noErr)
            writeValue(data, state);
        return status;
    }
    case kAudioUnitProperty_SampleRate:
        writeValue(data, GetIOElement(scope, element)->GetStreamFormat().mSampleRate);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        writeValue(data, GetIOElement(scope, element)->GetStreamFormat());
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        // The count is not needed here, because the host's buffer was already measured against the
        // same list.
        UInt32 count = 0;
        return GetParameterList(scope, static_cast<AudioUnitParameterID*>(data), count);
    }
    case kAudioUnitProperty_ParameterInfo: {
        // Cleared first, so that fields GetParameterInfo leaves alone reach the host as zeros.
        AudioUnitParameterInfo info{};
        const OSStatus status = GetParameterInfo(scope, element, info);
        if (status == noErr)
            writeValue(data, info);
        return status;
    }
    case kAudioUnitProperty_ElementCount:
        writeValue(data, GetScope(scope).GetNumberOfElements());
        return noErr;
    case kAudioUnitProperty_Latency:
        writeValue(data, GetLatency());
        return noErr;
    case kAudioUnitProperty_TailTime:
        writeValue(data, GetTailTime());
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* infos = nullptr;
        const UInt32 count = SupportedNumChannels(&infos);
        std::memcpy(data, infos, count * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        writeValue(data, maxFramesPerSlice);
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings: {
        CFArrayRef strings = nullptr;
        const OSStatus status = GetParameterValueStrings(scope, element, &strings);
        if (status == noErr)
            writeValue(data, strings);
        return status;
    }
    case kAudioUnitProperty_GetUIComponentList:
        GetUIComponentDescs(static_cast<ComponentDescription*>(data));
        return noErr;
    case kAudioUnitProperty_AudioChannelLayout: {
        Boolean writable = false;
        GetIOElement(scope, element)->GetAudioChannelLayout(static_cast<AudioChannelLayout*>(data), writable);
        return noErr;
    }
    case kAudioUnitProperty_SupportedChannelLayoutTags:
        GetIOElement(scope, element)->GetChannelLayoutTags(static_cast<AudioChannelLayoutTag*>(data));
        return noErr;
    case kAudioUnitProperty_LastRenderError:
        // Reading clears the error in one atomic step, so an error stored by a render at the same
        // moment is either returned now or kept for the next read.
        writeValue(data, lastRenderError.exchange(noErr));
        return noErr;
    case kAudioUnitProperty_FactoryPresets: {
        CFArrayRef presets = nullptr;
        const OSStatus status = GetPresets(&presets);
        if (status == noErr)
            writeValue(data, presets);
        return status;
    }
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: {
        // The present preset's name is the caller's to release.
        if (id == kAudioUnitProperty_PresentPreset && currentPreset.presetName)
            CFRetain(currentPreset.presetName);
        writeValue(data, currentPreset);
        return noErr;
    }
    case kAudioUnitProperty_InPlaceProcessing:
        writeValue(data, processesInPlace);
        return noErr;
    case kAudioUnitProperty_HostCallbacks:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // ReadHostCallbacks returns a copy made under its lock, so the host never gets a
        // half-replaced record.
        writeValue(data, ReadHostCallbacks());
        return noErr;
    // These two can be set and have a size, but their value cannot be read back.
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
        return kAudioUnitErr_InvalidProperty;
    default:
        return GetProperty(id, scope, element, data);
    }
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* data, UInt32 size)
{
    // Fixed-size properties need data of exactly their size; a longer block is refused like a
    // shorter one.
    auto needs = [&](size_t bytes) { return data && size == bytes; };
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        if (!needs(sizeof(CFPropertyListRef)))
            return kAudioUnitErr_InvalidPropertyValue;
        // Listeners hear of the present preset only when the state was accepted, since a refused
        // state changes nothing.
        const OSStatus status = RestoreState(readValue<CFPropertyListRef>(data));
        if (status == noErr)
            PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
        return status;
    }
    case kAudioUnitProperty_MakeConnection: {
        if (!needs(sizeof(AudioUnitConnection)))
            return kAudioUnitErr_InvalidPropertyValue;
        GetInput(element)->SetConnection(readValue<AudioUnitConnection>(data));
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        if (!needs(sizeof(AURenderCallbackStruct)))
            return kAudioUnitErr_InvalidPropertyValue;
        const auto callback = readValue<AURenderCallbackStruct>(data);
        GetInput(element)->SetInputCallback(callback.inputProc, callback.inputProcRefCon);
        return noErr;
    }
    case kAudioUnitProperty_SampleRate: {
        if (!needs(sizeof(Float64)))
            return kAudioUnitErr_InvalidPropertyValue;
        // The sample rate is set as a whole stream format with one field replaced. It passes the
        // same checks as a format, and the change is announced as kAudioUnitProperty_StreamFormat.
        AudioStreamBasicDescription format = GetIOElement(scope, element)->GetStreamFormat();
        format.mSampleRate = readValue<Float64>(data);
        return SetStreamFormat(scope, element, format);
    }
    case kAudioUnitProperty_StreamFormat:
        if (!needs(sizeof(AudioStreamBasicDescription)))
            return kAudioUnitErr_InvalidPropertyValue;
        return SetStreamFormat(scope, element, readValue<AudioStreamBasicDescription>(data));
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (!needs(sizeof(UInt32)))
            return kAudioUnitErr_InvalidPropertyValue;
        // The bus buffers were allocated for the old maximum, so it can change only while the unit
        // is uninitialized.
        if (isInitialized)
            return kAudioUnitErr_Initialized;
        const auto frames = readValue<UInt32>(data);
        if (frames == 0 || frames > AUStreamFormat::MaxFramesPerSlice)
            return kAudioUnitErr_InvalidPropertyValue;
        maxFramesPerSlice = frames;
        // The maximum belongs to the whole unit, so the notice names the global scope and element
        // 0 whatever scope the caller passed.
        PropertyChanged(id, kAudioUnitScope_Global, 0);
        return noErr;
    }
    // A layout varies in length, so its size is checked in SetLayoutProperty rather than by needs.
    case kAudioUnitProperty_AudioChannelLayout:
        return SetLayoutProperty(scope, element, data, size);
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        if (!needs(sizeof(AUPreset)))
            return kAudioUnitErr_InvalidPropertyValue;
        return SetPresetProperty(data, size);
    case kAudioUnitProperty_InPlaceProcessing:
        if (!needs(sizeof(UInt32)))
            return kAudioUnitErr_InvalidPropertyValue;
        processesInPlace = readValue<UInt32>(data) != 0;
        return noErr;
    case kAudioUnitProperty_HostCallbacks:
        return SetHostCallbacks(scope, data, size);
    // These properties exist but are read-only, which gets a different answer from an unknown
    // property. A new read-only one has to be listed here, or it goes on to SetProperty.
    case kAudioUnitProperty_ParameterList:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_ElementCount:
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_SupportedNumChannels:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_GetUIComponentList:
    case kAudioUnitProperty_TailTime:
    case kAudioUnitProperty_SupportedChannelLayoutTags:
    case kAudioUnitProperty_LastRenderError:
    case kAudioUnitProperty_FactoryPresets:
        return kAudioUnitErr_PropertyNotWritable;
    default:
        return SetProperty(id, scope, element, data, size);
    }
}

OSStatus AUBase::SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                 const AudioStreamBasicDescription& format)
{
    // Looked up first, so a bad scope or element is reported as such even when the unit is
    // initialized.
    AUIOElement* io = GetIOElement(scope, element);
    if (isInitialized)
        return kAudioUnitErr_PropertyNotWritable;
    // The general limits come before the element's own decision, so the element is only offered
    // formats that can be stored.
    if (!AUStreamFormat::IsStorable(format))
        return kAudioUnitErr_FormatNotSupported;
    const OSStatus status = io->SetStreamFormat(format);
    if (status == noErr)
        PropertyChanged(kAudioUnitProperty_StreamFormat, scope, element);
    return status;
}

// A layout is refused before anything of it is read beyond its header when
// the bytes given cannot hold its descriptions; no data removes it.
OSStatus AUBase::SetLayoutProperty(AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 size)
{
    AUIOElement* io = GetIOElement(scope, element);
    if (!data)
        return io->RemoveAudioChannelLayout();
    // The description count read below lies within the header, so the header must be complete
    // first.
    if (size < kAudioChannelLayoutHeaderSize)
        return kAudioUnitErr_InvalidPropertyValue;
    const auto* layout = static_cast<const AudioChannelLayout*>(data);
    // Computed at 64 bits because the count comes from the host. At 20 bytes a description,
    // 214748365 of them take 4294967300 bytes, which 32 bits would reduce to 4 and let pass.
    const UInt64 needed =
        kAudioChannelLayoutHeaderSize + UInt64(sizeof(AudioChannelDescription)) * layout->mNumberChannelDescriptions;
    if (size < needed)
        return kAudioUnitErr_InvalidPropertyValue;
    // Copied so that the descriptions are aligned whatever the host's bytes.
    std::vector<std::byte> aligned(std::max<size_t>(size_t(needed), sizeof(AudioChannelLayout)));
    // Only the bytes the count calls for are copied, and anything the host gave beyond them is
    // ignored. The vector starts zeroed and is at least a whole AudioChannelLayout long, so any
    // part of the structure not copied reads as zeros.
    std::memcpy(aligned.data(), data, size_t(needed));
    const OSStatus status =
        SetAudioChannelLayout(scope, element, reinterpret_cast<const AudioChannelLayout*>(aligned.data()));
    if (status == noErr)
        PropertyChanged(kAudioUnitProperty_AudioChannelLayout, scope, element);
    return status;
}

OSStatus AUBase::SetAudioChannelLayout(AudioUnitScope scope, AudioUnitElement element,
                                       const AudioChannelLayout* layout)
{
    AUIOElement* io = GetIOElement(scope, element);
    // Gives the same answer as the info query for a bus without layouts. The layout is never null
    // on the way from SetLayoutProperty, which handles removal itself.
    if (io->GetChannelLayoutTags(nullptr) == 0)
        return kAudioUnitErr_InvalidProperty;
    return io->SetAudioChannelLayout(*layout);
}

OSStatus AUBase::SetPresetProperty(const void* data, UInt32)
{
    const auto preset = readValue<AUPreset>(data);
    OSStatus status = noErr;
    // Numbers from 0 up are factory presets, which NewFactoryPresetSet accepts or refuses. A
    // negative number is a preset of the user's: only its name and number are recorded, and no
    // parameter changes.
    if (preset.presetNumber >= 0) {
        status = NewFactoryPresetSet(preset);
    } else {
        // The name is retained and later saved as a string, so it must be present and really be
        // one. The null test comes first because the type query needs an object.
        if (!preset.presetName || CFGetTypeID(preset.presetName) != CFStringGetTypeID())
            return kAudioUnitErr_InvalidPropertyValue;
        SetAFactoryPresetAsCurrent(preset);
    }
    // Announced as the present preset, whichever of the two preset properties was set.
    if (status == noErr)
        PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
    return status;
}

// A record shorter than the whole one (an older host's) sets the callbacks
// it holds, the others none; no data removes them all.
OSStatus AUBase::SetHostCallbacks(AudioUnitScope scope, const void* data, UInt32 size)
{
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    // A null pointer is accepted only with size 0, which clears the callbacks. The upper bound
    // keeps the copy below inside the local record.
    if (size > sizeof(HostCallbackInfo) || (!data && size != 0))
        return kAudioUnitErr_InvalidPropertyValue;
    HostCallbackInfo callbacks{};
    if (data)
        std::memcpy(&callbacks, data, size);
    {
        // The lock covers only the assignment. It is released before the notice goes out, because
        // a listener that leads back to ReadHostCallbacks on this thread would otherwise wait for
        // itself.
        std::lock_guard<std::mutex> hold(hostCallbackLock);
        hostCallbacks = callbacks;
    }
    PropertyChanged(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0);
    return noErr;
}

HostCallbackInfo AUBase::ReadHostCallbacks()
{
    std::lock_guard<std::mutex> hold(hostCallbackLock);
    return hostCallbacks;
}

OSStatus AUBase::CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo)
{
    // Works on a copy so that the host's procedure runs without the lock. If the host replaces its
    // callbacks during the call, this call still finishes with the old procedure and its matching
    // user data.
    const HostCallbackInfo callbacks = ReadHostCallbacks();
    if (!callbacks.beatAndTempoProc)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return callbacks.beatAndTempoProc(callbacks.hostUserData, outCurrentBeat, outCurrentTempo);
}

void AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData)
{
    listeners.add({id, proc, userData});
}

void AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                                    bool matchUserData)
{
    // Without matchUserData a registration matches on property and procedure alone, whatever user
    // data it was added with.
    listeners.remove([&](const CListener& l) {
        return l.id == id && l.proc == proc && (!matchUserData || l.userData == userData);
    });
}

// The change is packed as an event record so that property changes and other events can wait in
// the same list, in the order they were raised.
void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    CNotice change{false, {}};
    change.event.mEventType = kAudioUnitEvent_PropertyChange;
    change.event.mArgument.mProperty = {componentInstance, id, scope, element};
    Raise(change);
}

void AUBase::NotifyEvent(const AudioUnitEvent& event)
{
    Raise({true, event});
}

// Notices raised by the thread that is rebuilding this unit wait in heldNotices until Rebuild has
// released the guard; those from other threads go out at once. Only the guard's holder touches the
// list, so it needs no lock of its own.
void AUBase::Raise(const CNotice& notice)
{
    // Equal only to an identity this thread stored itself and has not cleared.
    if (rebuildingThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
        heldNotices.push_back(notice);
    else
        Send(notice);
}

void AUBase::Send(const CNotice& notice)
{
    // Parameter and other events go to the event listeners, while property changes go to the
    // listeners registered with this unit. The union's mProperty member is valid only for the
    // second kind.
    if (notice.isEvent) {
        (void)AUEventListenerNotify(nullptr, nullptr, &notice.event);
        return;
    }
    const AudioUnitProperty& change = notice.event.mArgument.mProperty;
    listeners.send([&](const CListener& l) { return l.id == change.mPropertyID; },
                   [&](const CListener& l) {
                       l.proc(l.userData, change.mAudioUnit, change.mPropertyID, change.mScope, change.mElement);
                   });
}

// --- Parameters ---

OSStatus AUBase::GetParameterList(AudioUnitScope scope, AudioUnitParameterID* list, UInt32& count)
{
    // Element 0 stands for the whole scope. A scope without elements gives a count of 0 and noErr,
    // and a list passed in must have room for the count an earlier call returned.
    AUElement* element = GetScope(scope).GetElement(0);
    count = element ? element->GetNumberOfParameters() : 0;
    if (list && element)
        element->GetParameterList(list);
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue& value)
{
    value = SafeGetElement(scope, element)->GetParameter(id);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32)
{
    // The value takes effect at once. The offset into the slice, which Dispatch passes as the last
    // argument, is not used here.
    SafeGetElement(scope, element)->SetParameter(id, value);
    return noErr;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*)
{
    return kAudioUnitErr_InvalidProperty;
}

// --- State and presets ---

OSStatus AUBase::SaveState(CFPropertyListRef* out)
{
    // The component's codes are stored with the state so that RestoreState can refuse a state made
    // by a different component. The caller owns the dictionary returned.
    const ComponentDescription description = describe(componentInstance);
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    setNumber(state, VersionKey, StateVersion);
    // Codes above 0x7FFFFFFF become negative numbers here. RestoreState casts them back to UInt32
    // before comparing, so nothing is lost.
    setNumber(state, TypeKey, SInt32(description.componentType));
    setNumber(state, SubtypeKey, SInt32(description.componentSubType));
    setNumber(state, ManufacturerKey, SInt32(description.componentManufacturer));
    // Only the global scope's parameters are saved; values held by input or output elements are
    // not part of the state.
    const std::vector<UInt8> bytes = writeParameterData(globalScope);
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(state, CFSTR(DataKey), data);
    CFRelease(data);
    // A dictionary value cannot be null, so a missing name is stored as an empty string.
    CFDictionarySetValue(state, CFSTR(NameKey), currentPreset.presetName ? currentPreset.presetName : CFSTR(""));
    *out = state;
    return noErr;
}

// Everything is checked and parsed before the first parameter is set, so a refused state leaves
// the unit as it was. The caller raises the notice.
OSStatus AUBase::RestoreState(CFPropertyListRef state)
{
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    const auto dictionary = static_cast<CFDictionaryRef>(state);
    const ComponentDescription description = describe(componentInstance);
    SInt32 version, type, subtype, manufacturer;
    // Each number is read before its comparison, and the chain stops at the first failure, so no
    // unset variable is compared.
    if (!getNumber(dictionary, VersionKey, version) || version != StateVersion ||
        !getNumber(dictionary, TypeKey, type) || UInt32(type) != description.componentType ||
        !getNumber(dictionary, SubtypeKey, subtype) || UInt32(subtype) != description.componentSubType ||
        !getNumber(dictionary, ManufacturerKey, manufacturer) ||
        UInt32(manufacturer) != description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    const void* data = CFDictionaryGetValue(dictionary, CFSTR(DataKey));
    if (!data || CFGetTypeID(data) != CFDataGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    // The name may be absent, but a value of another type under its key refuses the state.
    const void* name = CFDictionaryGetValue(dictionary, CFSTR(NameKey));
    if (name && CFGetTypeID(name) != CFStringGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    std::vector<CParameterValue> values;
    const auto bytes = static_cast<CFDataRef>(data);
    if (!readParameterData(CFDataGetBytePtr(bytes), size_t(CFDataGetLength(bytes)), values))
        return kAudioUnitErr_InvalidPropertyValue;

    // Values of elements or parameters this unit does not have are skipped.
    for (const CParameterValue& value : values) {
        AUElement* element = globalScope.GetElement(value.element);
        if (element && element->HasParameterID(value.id))
            element->SetParameter(value.id, value.value);
    }
    // The number -1 marks a preset of the user's, the same negative range SetPresetProperty uses.
    // Without a name in the state the current preset stays as it is.
    if (name)
        SetAFactoryPresetAsCurrent({-1, static_cast<CFStringRef>(name)});
    return noErr;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&)
{
    return kAudioUnitErr_InvalidProperty;
}

// The new name is retained before the old one is released. Both can be the same string, and in the
// other order its last reference could go before it is kept.
void AUBase::SetAFactoryPresetAsCurrent(const AUPreset& preset)
{
    if (preset.presetName)
        CFRetain(preset.presetName);
    if (currentPreset.presetName)
        CFRelease(currentPreset.presetName);
    currentPreset = preset;
}

// A count of 0 makes the property dispatcher report that this property does not exist.
UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**)
{
    return 0;
}

// --- Rendering ---

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList* hostList)
{
    if (!isInitialized)
        return kAudioUnitErr_Uninitialized;
    // The bus buffers were allocated for maxFramesPerSlice, so a longer slice would not fit them.
    if (frames > maxFramesPerSlice)
        return kAudioUnitErr_TooManyFramesToProcess;
    AUOutputElement* output = GetOutput(bus);
    if (!hostList)
        return paramErr;
    // The host's list is checked against the output's format and the slice length before the
    // output element takes it over, so Render works on a list already known to fit.
    const OSStatus fits = AUStreamFormat::CheckBufferList(*hostList, output->GetStreamFormat(), frames);
    if (fits != noErr)
        return fits;
    output->SetBufferList(*hostList, frames);
    const OSStatus status = Render(flags, timeStamp, frames);
    // Only failures of Render itself are kept for kAudioUnitProperty_LastRenderError. The refusals
    // above are returned without being recorded.
    if (status != noErr)
        lastRenderError.store(status);
    return status;
}

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32)
{
    return noErr;
}

// --- Dispatch ---

template <class Call>
OSStatus AUBase::Rebuild(Call call)
{
    // Declared outside the locked block so that the notices outlive the guard and can be sent
    // after it is released.
    std::vector<CNotice> notices;
    OSStatus status = noErr;
    {
        // Another thread's render is waited for; this thread's own render
        // holds the guard already, with the buffers it uses further up the
        // stack. A thread inside a render holds that unit's guard: it never
        // waits for another's, whose holder may be a render waiting for this
        // one (see Lock order).
        std::unique_lock<std::recursive_mutex> hold(renderGuard, std::defer_lock);
        // A thread with no render under way may wait for the guard. One inside any unit's render
        // only tries it, so two renders that each rebuild the other's unit cannot wait for each
        // other forever.
        if (TulAURendersOnThisThread() == 0)
            hold.lock();
        else if (!hold.try_lock())
            return kAudioUnitErr_CannotDoInCurrentContext;
        // The mutex is recursive, so this thread gets it even from within its own render of this
        // unit. A count above 0 here means exactly that case, because another thread's render
        // would still hold the guard.
        if (rendersUnderWay)
            return kAudioUnitErr_CannotDoInCurrentContext;
        // While this count is up, a render of this unit on the same thread gets silence from
        // GuardedRender, although the recursive mutex would let it in.
        const CUnderWay rebuilding(rebuildsUnderWay);
        // The count is 1 for the first rebuild and 2 for one started inside it. Only the first
        // sets and clears the thread identity and collects the notices, so those of an inner
        // rebuild wait for the outer one to finish.
        const bool outermost = rebuildsUnderWay == 1;
        if (outermost)
            rebuildingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        // An exception becomes the status here, as at the entry, so that the
        // notices raised before it still go out.
        status = CallComponentEntry(call);
        if (outermost) {
            // Cleared while the guard is still held. A notice that a listener raises during the
            // sending below then goes out directly instead of into a list that has just been
            // emptied.
            rebuildingThread.store(std::thread::id(), std::memory_order_relaxed);
            notices.swap(heldNotices);
        }
    }
    // Sent in the order raised, even when the call failed, and without the guard, so a listener
    // may call back into the unit or wait for another thread that renders it.
    for (const CNotice& notice : notices)
        Send(notice);
    return status;
}

OSStatus AUBase::GuardedRender(AudioUnitRenderParams& p)
{
    // A render of this unit from inside its own (a host's input callback
    // that renders it again) would advance its state twice over: it gets
    // the silence of a render inside a rebuild.
    const std::unique_lock<std::recursive_mutex> render(renderGuard, std::try_to_lock);
    // A render never waits. Failing to get the guard means another thread holds it, while the two
    // counters catch this thread's own rebuild or render, which the recursive mutex does not keep
    // out.
    if (!render.owns_lock() || rebuildsUnderWay || rendersUnderWay)
        return renderSilence(*p.ioActionFlags, p.ioData);
    // Declared after the lock and so destroyed before it, which means the count is back down by
    // the time another thread can take the guard.
    const CUnderWay rendering(rendersUnderWay);
    // Counts renders of all units on this thread, so that a Rebuild of any unit called from inside
    // this one does not block.
    const CUnderWay onThisThread(TulAURendersOnThisThread());
    return DoRender(*p.ioActionFlags, *p.inTimeStamp, p.inOutputBusNumber, p.inNumberFrames, p.ioData);
}

OSStatus AUBase::Dispatch(SInt16 selector, void* params)
{
    switch (selector) {
    case kComponentCloseSelect:
        // The object and its guard are gone after this line, so nothing may touch a member on the
        // way out. No guard is taken, so the caller has to make sure that no other call on the
        // unit is still running.
        delete this;
        return noErr;
    case kComponentVersionSelect:
        return OSStatus(Version());
    case kComponentCanDoSelect:
        // This list has to be kept in step with the cases of the outer switch. Open is included
        // although that switch has no case for it, because it is sent before a unit exists.
        switch (static_cast<ComponentCanDoParams*>(params)->selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitGetParameterSelect:
        case kAudioUnitSetParameterSelect:
        case kAudioUnitResetSelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        case kAudioUnitRenderSelect:
            return 1;
        default:
            return 0;
        }
    case kAudioUnitInitializeSelect:
        return Rebuild([&] { return DoInitialize(); });
    case kAudioUnitUninitializeSelect:
        return Rebuild([&] {
            DoUninitialize();
            return OSStatus(noErr);
        });
    case kAudioUnitGetPropertyInfoSelect: {
        auto* p = static_cast<AudioUnitGetPropertyInfoParams*>(params);
        UInt32 size = 0;
        Boolean writable = false;
        const OSStatus status = DispatchGetPropertyInfo(p->id, p->scope, p->element, size, writable);
        // Either result may be left out by passing null. On failure both are set to 0, so the host
        // does not read stale values.
        if (p->outDataSize)
            *p->outDataSize = status == noErr ? size : 0;
        if (p->outWritable)
            *p->outWritable = status == noErr ? writable : false;
        return status;
    }
    case kAudioUnitGetPropertySelect: {
        auto* p = static_cast<AudioUnitGetPropertyParams*>(params);
        UInt32 size = 0;
        Boolean writable = false;
        // The info query comes first and settles both whether the property can be read and how
        // many bytes it takes.
        OSStatus status = DispatchGetPropertyInfo(p->id, p->scope, p->element, size, writable);
        if (status != noErr)
            return status;
        if (!p->ioDataSize)
            return paramErr;
        // Without a buffer the call is a query for the size alone.
        if (!p->outData) {
            *p->ioDataSize = size;
            return noErr;
        }
        // A buffer that is too small is refused before anything is written. A larger one is
        // accepted and its size corrected: with 8 bytes offered for a UInt32, 4 are written and
        // the size becomes 4.
        if (*p->ioDataSize < size)
            return kAudioUnitErr_InvalidPropertyValue;
        status = DispatchGetProperty(p->id, p->scope, p->element, p->outData);
        if (status == noErr)
            *p->ioDataSize = size;
        return status;
    }
    case kAudioUnitSetPropertySelect: {
        auto* p = static_cast<AudioUnitSetPropertyParams*>(params);
        const auto set = [&] { return DispatchSetProperty(p->id, p->scope, p->element, p->inData, p->inDataSize); };
        // Only the properties that changesRenderSetUp names pay for the guard, so setting any
        // other neither waits for a render nor is refused during one.
        return changesRenderSetUp(p->id) ? Rebuild(set) : set();
    }
    case kAudioUnitGetParameterSelect: {
        auto* p = static_cast<AudioUnitGetParameterParams*>(params);
        if (!p->outValue)
            return paramErr;
        return GetParameter(p->id, p->scope, p->element, *p->outValue);
    }
    case kAudioUnitSetParameterSelect: {
        auto* p = static_cast<AudioUnitSetParameterParams*>(params);
        return SetParameter(p->id, p->scope, p->element, p->value, p->bufferOffsetInFrames);
    }
    case kAudioUnitResetSelect: {
        auto* p = static_cast<AudioUnitResetParams*>(params);
        // A null record resets the global scope. Reset runs as a rebuild so that no render is
        // using the state while it is cleared.
        return Rebuild([&] { return p ? Reset(p->scope, p->element) : Reset(kAudioUnitScope_Global, 0); });
    }
    case kAudioUnitAddPropertyListenerSelect: {
        auto* p = static_cast<AudioUnitPropertyListenerParams*>(params);
        if (!p->proc)
            return paramErr;
        AddPropertyListener(p->id, p->proc, p->userData);
        return noErr;
    }
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect: {
        auto* p = static_cast<AudioUnitPropertyListenerParams*>(params);
        RemovePropertyListener(p->id, p->proc, p->userData,
                               selector == kAudioUnitRemovePropertyListenerWithUserDataSelect);
        return noErr;
    }
    case kAudioUnitRenderSelect: {
        auto* p = static_cast<AudioUnitRenderParams*>(params);
        // Both are dereferenced on the way to the render, and the flags also on the silent path.
        // The buffer list is left to DoRender and renderSilence, which each test it for null.
        if (!p->ioActionFlags || !p->inTimeStamp)
            return paramErr;
        return GuardedRender(*p);
    }
    default:
        return badComponentSelector;
    }
}

// A null unit is refused before anything is called on it. The wrapper turns exceptions from the
// handlers into a status, so that none leaves through the component's entry point.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit)
{
    if (!params || !unit)
        return badComponentInstance;
    return CallComponentEntry([&] { return unit->Dispatch(params->what, params->params); });
}
