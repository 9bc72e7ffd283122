/*
 * Builds, describes, starts and restarts one Audio Unit effect, and dispatches the host's
 * component calls to it. The constructor runs the wrapper's init, takes the editor link's base
 * connector, fills the tables the host will ask for and ends with postInit. Initialize then copies
 * the host's formats and rates into the wrapper and starts processing, while a global Reset stops
 * and starts it again; both run inside guardGraph, which turns a memory shortage into memFullErr.
 * CAudioWrapperAUEntry creates the object on open and refuses to render with one whose set-up
 * failed.
 */
#include "Audio/AU/CAudioWrapperAU.h"

#include "Audio/AU/AudioAUStatics.h"
#include "Audio/AU/CAudioInterfaceAU.h"
#include "Audio/AU/CAudioWrapperAUElement.h"
#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CConsole.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "Platform/AudioUnit/SDK/AUStreamFormat.h"
#include "Platform/AudioUnit/SDK/ComponentEntry.h"

#include <new>

namespace tul {

namespace {

// What Initialize and the render accept of a host stream: native-endian
// linear PCM floats of 32 or 64 bits, interleaved or not.
bool isUsableFormat(const AudioStreamBasicDescription& format)
{
    return AUStreamFormat::IsNativeFloat(format);
}

// A stereo stream of separate 32-bit buffers gives 2 channels, not 64-bit, not interleaved.
CAudioWrapper::CBusFormat busFormat(const AudioStreamBasicDescription& format)
{
    return {int(format.mChannelsPerFrame), format.mBitsPerChannel == 64, AUStreamFormat::IsInterleaved(format)};
}

} // namespace

// The caller owns the returned string and must release it. Wide text is narrowed first, because
// the Core Foundation call reads single bytes.
CFStringRef CAudioWrapperAU::makeASCIIString(const CString& text)
{
    const CString narrow = text.isWide() ? text.convertToASCII() : text;
    return CFStringCreateWithCString(kCFAllocatorDefault, narrow.getChars(), kCFStringEncodingASCII);
}

// --- Construction and destruction ---

CAudioWrapperAU::CAudioWrapperAU(ComponentInstance instance) : AUMIDIEffectBase(instance, false)
{
    CRoundToNearestKeeper roundToNearest;
    unsigned long error = init();
    // A failed set-up doesn't throw: the object stays open but not ready, and its methods and the
    // entry point answer for that state.
    if (error) {
        CSystem::echoErrorCodeInfo(error);
        return;
    }
    if (!takeBaseConnector())
        return;
    // An exhausted memory ends the open here: what the steps made so far
    // goes with the exception, the wrapper's part with its destructor.
    try {
        readTail();
        readManufacturerCode();
        makeFactoryPresets();
        makeChannelTable();
        makeUnitNames();
        // Called here and not from a base constructor, since only now do virtual calls reach this
        // class's CreateElement. It has to precede the two steps below, which use the global
        // element and the input scope.
        CreateElements();
        Globals().GetElement(0)->UseIndexedParameters(UInt32(getExtParamList()->getCount()));
        // The second input bus is element 1, which configureInputs reads as the sidechain.
        if (hasSidechain())
            Inputs().SetNumberOfElements(2);
        postInit();
        // The context is the instance's own: a block refused to the priming
        // run is a shortage, which would leave a module without its state.
        if (getDCDAWContext()->getRefusalCount() != 0)
            throw std::bad_alloc();
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the preset records
        // and Core Foundation strings, held as plain pointers, are released by hand.
        releaseFactoryPresets();
        releaseUnitNames();
        throw;
    }
}

CAudioWrapperAU::~CAudioWrapperAU()
{
    releaseFactoryPresets();
    releaseUnitNames();
}

bool CAudioWrapperAU::takeBaseConnector()
{
    // The cast gives null both for a missing connector and for one of another type.
    baseConnector = dynamic_cast<CAudioInterfaceBaseConnectorAU*>(getBaseConnector());
    if (!baseConnector) {
        CConsole::writeToLog(CString(AUBaseConnectorNull));
        return false;
    }
    // Until this call the connector drops whatever is sent to its clients.
    baseConnector->setHostInstance(GetComponentInstance());
    return true;
}

void CAudioWrapperAU::readTail()
{
    const CString text = readProjectString("plugin-tail");
    // A missing text turns tail support off, while tailTime still holds the default of 0.5.
    supportsTail = !text.isEmpty();
    tailTime = supportsTail ? text.getDouble(DefaultTailTime) : DefaultTailTime;
}

void CAudioWrapperAU::readManufacturerCode()
{
    const CString code = readProjectString("app-vendor-code");
    if (code.getLength() != 4) {
        manufacturerCode = DefaultManufacturerCode;
        return;
    }
    manufacturerCode = 0;
    // The first character ends in the top byte: "Abcd" becomes 0x41626364. The uint8_t cast keeps
    // a character above 0x7F from sign-extending over the bytes already packed.
    for (int i = 0; i < 4; ++i)
        manufacturerCode = (manufacturerCode << 8) | OSType(uint8_t(code.getCharAt(i)));
}

// Each preset takes its slot before it is made, and its name once the
// preset holds it, so that nothing made is left unowned when memory runs
// out part way.
void CAudioWrapperAU::makeFactoryPresets()
{
    CStructArray<CString> names;
    int current = 0;
    getParamRegistry()->getPresetNames(true, names, current);
    for (int i = 0; i < names.getCount(); ++i) {
        CString id, name;
        CAudioParamRegistry::separateIdAndName(names[i], id, name);
        factoryPresets.add(nullptr);
        // The preset's number is its index in the registry's list. The constant string keeps
        // presetName non-null when the name has no ASCII form, and CFRelease has no effect on a
        // CFSTR constant, so the release can treat both alike.
        factoryPresets.last() = new AUPreset{i, CFSTR("")};
        if (CFStringRef text = makeASCIIString(name))
            factoryPresets.last()->presetName = text;
    }
}

void CAudioWrapperAU::releaseFactoryPresets()
{
    // A slot can be null when memory ran out between adding it and making its preset. Clearing the
    // array at the end makes a second call harmless.
    for (int i = factoryPresets.getCount() - 1; i >= 0; --i)
        if (AUPreset* preset = factoryPresets[i]) {
            CFRelease(preset->presetName);
            delete preset;
        }
    factoryPresets.clear();
}

// Lists each pairing of 1 to n inputs with 1 to n outputs, row by row. For n = 2 that is (1,1),
// (1,2), (2,1), (2,2), with (2,1) at index (2-1)*2+0 = 2.
void CAudioWrapperAU::makeChannelTable()
{
    const int n = getIntChannelCount();
    channelInfos.realloc(n * n);
    for (int in = 1; in <= n; ++in)
        for (int out = 1; out <= n; ++out)
            channelInfos[(in - 1) * n + (out - 1)] = {SInt16(in), SInt16(out)};
}

// --- Lifecycle ---

OSStatus CAudioWrapperAU::Initialize()
{
    CRoundToNearestKeeper roundToNearest;
    if (!getIsReady())
        return kAudioUnitErr_FailedInitialization;
    const OSStatus status = AUMIDIEffectBase::Initialize();
    if (status != noErr)
        return status;
    return guardGraph([&]() -> OSStatus {
        // The host may initialize again after a format change, so processing is stopped before any
        // setting is touched. A refused format leaves it stopped.
        finishProcessing();
        const AudioStreamBasicDescription& input = GetInput(0)->GetStreamFormat();
        const AudioStreamBasicDescription& output = GetOutput(0)->GetStreamFormat();
        if (!isUsableFormat(input) || !isUsableFormat(output))
            return kAudioUnitErr_FormatNotSupported;

        // Frame limit, rate, oversampling mode and bus formats must all be in place before
        // startProcessing, which comes last.
        setMaxFramesPerSlice(int(GetMaxFramesPerSlice()));
        updateSampleRate(GetSampleRate());
        updateHostOversamplingMode(isOfflineRender);
        const OSStatus configured = configureInputs();
        if (configured != noErr)
            return configured;

        setOutputFormat(busFormat(output));
        startProcessing();
        return noErr;
    });
}

// guardGraph compares this count before and after a step: a rise from 3 to 4 turns a noErr into
// memFullErr, catching refusals that raised no exception.
int CAudioWrapperAU::readRefusalCount() const { return getDCDAWContext()->getRefusalCount(); }

OSStatus CAudioWrapperAU::configureInputs()
{
    // Stays at its default when there is no sidechain, or when the bus is inactive or has an
    // unusable format. Such a sidechain is left out and is no error, unlike an unusable main input
    // in Initialize.
    CBusFormat sidechainBus;
    if (hasSidechain()) {
        AUInputElement* sidechain = GetInput(1);
        const AudioStreamBasicDescription& format = sidechain->GetStreamFormat();
        if (sidechain->IsActive() && isUsableFormat(format))
            sidechainBus = busFormat(format);
    }
    setInputFormats(busFormat(GetInput(0)->GetStreamFormat()), sidechainBus);
    return noErr;
}

OSStatus CAudioWrapperAU::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    CRoundToNearestKeeper roundToNearest;
    if (!getIsReady())
        return kAudioUnitErr_FailedInitialization;
    // Only a global reset restarts the graph; the other scopes go straight to the base class.
    if (scope == kAudioUnitScope_Global) {
        const OSStatus status = guardGraph([&] {
            finishProcessing();
            startProcessing();
            return OSStatus(noErr);
        });
        if (status != noErr)
            return status;
    }
    return AUMIDIEffectBase::Reset(scope, element);
}

// --- Description ---

UInt32 CAudioWrapperAU::Version()
{
    // Version 1.2.3 becomes 0x00010203. Minor and revision have 8 bits each, so a value above 255
    // would run into the field above it.
    return UInt32(getVersionMajor()) << 16 | UInt32(getVersionMinor()) << 8 | UInt32(getVersionRevision());
}

// The editor component is looked up by the plug-in's code and the manufacturer code that
// readManufacturerCode stored.
void CAudioWrapperAU::GetUIComponentDescs(ComponentDescription* out)
{
    *out = ComponentDescription{kAudioUnitCarbonViewComponentType, OSType(getPluginCode()), manufacturerCode, 0, 0};
}

// A null out asks for the count alone. The table remains the effect's own, so the host must not
// free it; the count is 0 when set-up ended before makeChannelTable.
UInt32 CAudioWrapperAU::SupportedNumChannels(const AUChannelInfo** out)
{
    if (out)
        *out = channelInfos.getData();
    return UInt32(channelInfos.getSize());
}

// Input and output buses get the wrapper's own element types, made for its internal channel count;
// the other scopes keep the SDK's elements.
AUElement* CAudioWrapperAU::CreateElement(AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope) {
    case kAudioUnitScope_Input:
        return new CAudioWrapperAUInputElement(this, getIntChannelCount());
    case kAudioUnitScope_Output:
        return new CAudioWrapperAUOutputElement(this, getIntChannelCount());
    default:
        return AUMIDIEffectBase::CreateElement(scope, element);
    }
}

void CAudioWrapperAU::SetBypassEffect(bool flag)
{
    AUMIDIEffectBase::SetBypassEffect(flag);
}

OSStatus CAudioWrapperAU::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, SInt32 frameOffset)
{
    // Dividing frames by the sample rate turns the offset within the buffer into seconds.
    handleMIDIEvent(status, channel, data1, data2, frameOffset / readSampleRate());
    return noErr;
}

} // namespace tul

using tul::CAudioWrapperAU;

namespace {

// The selectors an instance that failed to set up refuses: everything that
// would reach the wrapper's objects without a property or parameter check
// of its own.
bool isRefusedWhenNotSetUp(SInt16 selector)
{
    // Only the render call needs refusing here; Initialize and Reset, for example, test getIsReady
    // themselves.
    return selector == kAudioUnitRenderSelect;
}

} // namespace

extern "C" __attribute__((visibility("default"))) OSStatus CAudioWrapperAUEntry(ComponentParameters* params,
                                                                              void* instanceStorage)
{
    // What open stored: the effect itself.
    auto* storage = static_cast<CAudioWrapperAU*>(instanceStorage);
    // Open is handled first because there is no storage yet. Close is not among the refused
    // selectors, so an instance that failed to set up can still be released.
    return CallComponentEntry([&]() -> OSStatus {
        if (params && params->what == kComponentOpenSelect)
            return tul::isStartupShort() ? OSStatus(memFullErr) : OpenComponentObject<CAudioWrapperAU>(*params);
        if (params && storage && !storage->isSetUp() && isRefusedWhenNotSetUp(params->what))
            return kAudioUnitErr_FailedInitialization;
        if (params && params->what == kComponentCloseSelect) {
            // A close cannot fail: once memory has run out, what the release
            // of the instance needs comes from the allocator's reserve.
            const tul::CMemoryBlockPoolAllocator::CReserveScope reserve;
            // Dispatched inside this block because the reserve is available only while the scope
            // object lives.
            return AUMIDIEffectBase::ComponentEntryDispatch(params, storage);
        }
        return AUMIDIEffectBase::ComponentEntryDispatch(params, storage);
    });
}
