/*
 * Registers one small component and drives it through the Component Manager and AudioUnit calls,
 * then checks the reference-counted CF types on their own. Calls on an opened instance arrive at a
 * single entry routine as a selector with packed parameters, and the tests look into the
 * instance's storage to see what got there. The registration outlives a single test and is shared
 * between them, so each opened instance has to be closed again: a leftover one would upset the
 * instance counts another test expects. The event test adds listeners on top, which hear a change
 * only when someone notifies them.
 */
#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A small component: its storage counts the selectors it sees; property 1000
// is 8 bytes that reads consume (so a refused read must not reach it), a
// parameter 0 holds a value, and the open fails when asked to.
struct CStandInProbe {
    // Open, close and version return before the recording line, so the list of a freshly opened
    // instance is empty and a test can compare it whole.
    std::vector<SInt16> selectors;
    // Counts only reads that got as far as the entry. Size queries use another selector and leave
    // it alone.
    int propertyReads = 0;
    AudioUnitParameterValue parameter = 0.25f;
    // There is a single slot: adding a second listener replaces the first.
    AudioUnitPropertyListenerProc listener = nullptr;
    void* listenerData = nullptr;
};

// Stays set until a test clears it, so a test that leaves it true makes later opens in the same
// process fail too.
bool failNextOpen = false;

// Works in two stages. The first switch answers the selectors that must not touch the probe as a
// live object: at open it does not exist yet, and after close it is gone. The second switch may
// rely on the probe being there.
OSStatus probeEntry(ComponentParameters* params, void* storage)
{
    auto* probe = static_cast<CStandInProbe*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        // Fails before anything is allocated, so a refused open leaves nothing to free.
        if (failNextOpen)
            return kAudioUnitErr_FailedInitialization;
        auto* instance = static_cast<ComponentOpenCloseParams*>(params->params)->instance;
        // From here the instance holds the only pointer to the probe, and the close case deletes
        // it.
        SetComponentInstanceStorage(instance, new CStandInProbe);
        return noErr;
    }
    case kComponentCloseSelect:
        // A probe pointer that a test took from the storage dangles after CloseComponent, so tests
        // check the probe first and close last.
        delete probe;
        return noErr;
    case kComponentVersionSelect:
        // The return value is the version itself here, not a status.
        return 0x00020100;
    }
    // Recorded before the selector is judged, so one that ends in badComponentSelector is listed
    // as well.
    probe->selectors.push_back(params->what);
    switch (params->what) {
    case kAudioUnitGetPropertyInfoSelect: {
        auto* args = static_cast<AudioUnitGetPropertyInfoParams*>(params->params);
        // The id is checked only in this case; the read below accepts any id. An unknown property
        // is therefore refused by the size query or not at all.
        if (args->id != 1000)
            return kAudioUnitErr_InvalidProperty;
        // The size pointer may be null when the caller only wants to know whether the property
        // exists.
        if (args->outDataSize)
            *args->outDataSize = 8;
        return noErr;
    }
    case kAudioUnitGetPropertySelect: {
        auto* args = static_cast<AudioUnitGetPropertyParams*>(params->params);
        // Copies 8 bytes without looking at the incoming size, so the caller must have made sure
        // that they fit. The text is exactly 8 characters long, and its terminating zero is not
        // copied.
        ++probe->propertyReads;
        std::memcpy(args->outData, "consumed", 8);
        *args->ioDataSize = 8;
        return noErr;
    }
    case kAudioUnitSetParameterSelect: {
        auto* args = static_cast<AudioUnitSetParameterParams*>(params->params);
        probe->parameter = args->value;
        // The value is stored first, so a listener that reads it back gets the new one. The
        // listener runs inside the set call and receives a null unit and property 0, whatever
        // property it was added for.
        if (probe->listener)
            probe->listener(probe->listenerData, nullptr, 0, args->scope, args->element);
        return noErr;
    }
    case kAudioUnitGetParameterSelect:
        *static_cast<AudioUnitGetParameterParams*>(params->params)->outValue = probe->parameter;
        return noErr;
    case kAudioUnitAddPropertyListenerSelect: {
        auto* args = static_cast<AudioUnitPropertyListenerParams*>(params->params);
        probe->listener = args->proc;
        probe->listenerData = args->userData;
        return noErr;
    }
    }
    return badComponentSelector;
}

// The flags are 4 (bit 2 set) and the mask is 0. The mask cases in the search test depend on that
// bit.
constexpr ComponentDescription probeDescription{fourCharCode("aumf"), fourCharCode("Prob"), fourCharCode("Test"), 4, 0};

Component registerProbe()
{
    return RegisterComponent(&probeDescription, &probeEntry, "Test: Probe", "a probe");
}

TEST(ComponentManager, FindsByDescriptionWithWildcardsAndFlagMask)
{
    const Component probe = registerProbe();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(registerProbe(), probe) << "the same registration twice is one component";
    struct Case {
        ComponentDescription looking;
        bool found;
    };
    // A zero code matches any component, and flags count only where the mask has a bit. With mask
    // 4 the probe gives 4 & 4 = 4, which equals the wanted 4 in the fourth row but not the wanted
    // 0 in the last.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, true},
        {{fourCharCode("aumf"), 0, fourCharCode("Test"), 0, 0}, true},
        {{fourCharCode("aufx"), 0, 0, 0, 0}, false},
        {{0, fourCharCode("Prob"), 0, 4, 4}, true},
        {{0, fourCharCode("Prob"), 0, 0, 4}, false}, // flag bit 2 must be clear
    };
    for (const Case& c : cases) {
        bool seen = false;
        // Null starts the search and the previous hit continues it. The loop goes through all hits
        // because other registered components may match the wildcards too.
        for (Component it = FindNextComponent(nullptr, &c.looking); it; it = FindNextComponent(it, &c.looking))
            seen = seen || it == probe;
        EXPECT_EQ(seen, c.found) << c.looking.componentType << " mask " << c.looking.componentFlagsMask;
    }
    ComponentDescription description{};
    const char* name = nullptr;
    ASSERT_EQ(GetComponentInfo(probe, &description, &name, nullptr), noErr);
    EXPECT_EQ(description.componentSubType, fourCharCode("Prob"));
    EXPECT_STREQ(name, "Test: Probe");
    // Same description but a different function address, which makes this a conflict instead of a
    // repeated registration.
    const ComponentRoutine otherEntry = [](ComponentParameters*, void*) -> OSStatus { return badComponentSelector; };
    EXPECT_EQ(RegisterComponent(&probeDescription, otherEntry, "", ""), nullptr)
        << "another entry under a registered description";
}

TEST(ComponentManager, InstancesCountStoreTheirObjectAndCloseOnce)
{
    const Component probe = registerProbe();
    ComponentInstance first = nullptr;
    ComponentInstance second = nullptr;
    ASSERT_EQ(OpenAComponent(probe, &first), noErr);
    ASSERT_EQ(OpenAComponent(probe, &second), noErr);
    EXPECT_EQ(CountComponentInstances(probe), 2);
    EXPECT_NE(GetComponentInstanceStorage(first), GetComponentInstanceStorage(second));
    EXPECT_EQ(GetComponentVersion(first), 0x00020100);
    // Refused while instances are open. The component stays registered, as the later open through
    // the same handle shows.
    EXPECT_EQ(UnregisterComponent(probe), validInstancesExist);

    EXPECT_EQ(CloseComponent(first), noErr);
    // The first close ended the instance, so the stale handle gets the same error as null, both
    // here and in AudioUnitInitialize.
    EXPECT_EQ(CloseComponent(first), badComponentInstance);
    EXPECT_EQ(AudioUnitInitialize(first), badComponentInstance);
    EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);
    EXPECT_EQ(CountComponentInstances(probe), 1);
    EXPECT_EQ(CloseComponent(second), noErr);

    failNextOpen = true;
    ComponentInstance failed = nullptr;
    // The error from the entry comes through unchanged, the handle stays null and the instance is
    // not counted.
    EXPECT_EQ(OpenAComponent(probe, &failed), kAudioUnitErr_FailedInitialization);
    failNextOpen = false;
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(CountComponentInstances(probe), 0);
}

TEST(AudioUnitHostCalls, GetPropertyRefusesTooSmallBufferBeforeTheComponentReads)
{
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenAComponent(registerProbe(), &unit), noErr);
    auto* probe = static_cast<CStandInProbe*>(GetComponentInstanceStorage(unit));
    char data[16] = {};
    // One byte short of the 8 the property needs. The call must fail on the size query alone,
    // because a read would consume the data.
    UInt32 size = 7;
    EXPECT_EQ(AudioUnitGetProperty(unit, 1000, kAudioUnitScope_Global, 0, data, &size),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(probe->propertyReads, 0);
    size = 0;
    // Without a data buffer the call only asks for the size: 0 goes in, 8 comes out, and nothing
    // is read.
    EXPECT_EQ(AudioUnitGetProperty(unit, 1000, kAudioUnitScope_Global, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(probe->propertyReads, 0);
    size = sizeof(data);
    EXPECT_EQ(AudioUnitGetProperty(unit, 1000, kAudioUnitScope_Global, 0, data, &size), noErr);
    // The size is both input and output: 16 bytes offered, 8 filled.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(data, 8), "consumed");
    // The size is still 8 from the previous read, so the refusal is due to the id and not to a
    // short buffer.
    EXPECT_EQ(AudioUnitGetProperty(unit, 1001, kAudioUnitScope_Global, 0, data, &size), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(probe->propertyReads, 1);
    EXPECT_EQ(CloseComponent(unit), noErr);
}

struct CHeard {
    std::vector<std::pair<AudioUnitEventType, AudioUnitParameterValue>> events;
};

void hear(void* userData, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value)
{
    static_cast<CHeard*>(userData)->events.emplace_back(event->mEventType, value);
}

TEST(AudioUnitEvents, NotifyReachesMatchingListenersWithTheValueReadBack)
{
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenAComponent(registerProbe(), &unit), noErr);
    CHeard any;
    CHeard other;
    AUEventListenerRef anyListener = nullptr;
    AUEventListenerRef otherListener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&hear, &any, &anyListener), noErr);
    ASSERT_EQ(AUEventListenerCreate(&hear, &other, &otherListener), noErr);
    AudioUnitEvent interest{};
    // The wildcard covers any parameter id, while unit, scope and element still have to match.
    interest.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    for (AudioUnitEventType type : {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture}) {
        interest.mEventType = type;
        ASSERT_EQ(AUEventListenerAddEventType(anyListener, nullptr, &interest), noErr);
    }
    interest.mEventType = kAudioUnitEvent_ParameterValueChange;
    // The events sent below concern parameter 0, so this listener, bound to parameter 5, must stay
    // silent.
    interest.mArgument.mParameter.mParameterID = 5;
    ASSERT_EQ(AUEventListenerAddEventType(otherListener, nullptr, &interest), noErr);

    // Setting the value sends no event by itself: the single value change heard later comes from
    // the notify call. That call is given no value, so 0.75 can only have been read back from the
    // unit.
    ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    AudioUnitEvent sent{};
    sent.mEventType = kAudioUnitEvent_ParameterValueChange;
    sent.mArgument.mParameter = {unit, 0, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &sent), noErr);
    sent.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &sent), noErr);
    EXPECT_EQ(AUEventListenerNotify(anyListener, nullptr, &sent), noErr) << "the sender hears not itself";
    // Both listeners registered for the global scope, so an input scope event reaches neither.
    sent.mArgument.mParameter.mScope = kAudioUnitScope_Input;
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &sent), noErr);

    using Heard = std::vector<std::pair<AudioUnitEventType, AudioUnitParameterValue>>;
    // Of four notifications two are heard: the one sent by the listener itself and the one in the
    // other scope are missing. A gesture event carries the value 0.
    EXPECT_EQ(any.events, (Heard{{kAudioUnitEvent_ParameterValueChange, 0.75f},
                                 {kAudioUnitEvent_BeginParameterChangeGesture, 0.0f}}));
    EXPECT_TRUE(other.events.empty());

    EXPECT_EQ(AUListenerDispose(anyListener), noErr);
    EXPECT_EQ(AUListenerDispose(anyListener), paramErr);
    EXPECT_EQ(AUListenerDispose(otherListener), noErr);
    EXPECT_EQ(CloseComponent(unit), noErr);
}

void propertyChanged(void* userData, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    ++*static_cast<int*>(userData);
}

TEST(AudioUnitHostCalls, ListenerRegistrationReachesTheComponent)
{
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenAComponent(registerProbe(), &unit), noErr);
    int calls = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &propertyChanged, &calls), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    // The probe calls its listener on a parameter change although the registration named the
    // latency property, which is enough to show that procedure and user data arrived intact.
    EXPECT_EQ(calls, 1);
    auto* probe = static_cast<CStandInProbe*>(GetComponentInstanceStorage(unit));
    EXPECT_EQ(probe->selectors,
              (std::vector<SInt16>{kAudioUnitAddPropertyListenerSelect, kAudioUnitSetParameterSelect}));
    EXPECT_EQ(CloseComponent(unit), noErr);
}

TEST(CFTypes, ReferenceCountsAndContainersThatRetainOrNot)
{
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "TulPluginState", kCFStringEncodingASCII);
    const UInt8 bytes[] = {1, 2, 3};
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, 3);
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dictionary, key, data);
    // One reference belongs to the creator and one to the dictionary. After the release below, the
    // dictionary alone keeps the data alive for the checks that follow.
    EXPECT_EQ(CFGetRetainCount(data), 2);
    CFRelease(data);
    EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("TulPluginState")), data) << "keys compare by text";
    EXPECT_EQ(CFGetTypeID(CFDictionaryGetValue(dictionary, key)), CFDataGetTypeID());
    EXPECT_EQ(CFDataGetLength(data), 3);

    AUPreset preset{0, key};
    // Null callbacks make the array store bare pointers. The preset is a struct on the stack, so
    // treating it as a counted object would corrupt memory.
    CFMutableArrayRef plain = CFArrayCreateMutable(kCFAllocatorDefault, 1, nullptr);
    CFArrayAppendValue(plain, &preset); // not an object: must not be retained
    EXPECT_EQ(CFArrayGetValueAtIndex(plain, 0), &preset);
    EXPECT_EQ(CFArrayGetValueAtIndex(plain, 1), nullptr);
    CFRelease(plain);

    // Drops the dictionary's references to key and data. The data ends here, and the key is back
    // to its creator's one.
    CFRelease(dictionary);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    CFRelease(key);
    CFRelease(nullptr);
}

TEST(CFTypes, StringsRefuseWhatTheEncodingCannotHoldOrTheBufferCannotFit)
{
    // The two bytes of the accented letter lie outside ASCII. In the next line the lead byte lacks
    // its second byte, so it is not valid UTF-8.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "caf\xC3\xA9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\xC3", kCFStringEncodingUTF8), nullptr);
    CFStringRef accented = CFStringCreateWithCString(kCFAllocatorDefault, "caf\xC3\xA9", kCFStringEncodingUTF8);
    ASSERT_NE(accented, nullptr);
    // Counts characters, not bytes: the text has 4 characters in 5 bytes.
    EXPECT_EQ(CFStringGetLength(accented), 4);
    // Exactly 5 bytes of UTF-8 plus the terminating zero.
    char buffer[6];
    EXPECT_FALSE(CFStringGetCString(accented, buffer, sizeof(buffer), kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(accented, buffer, sizeof(buffer), kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(accented, buffer, 5, kCFStringEncodingUTF8)) << "no room for the zero";
    // The refused call also empties the buffer, so the text from the successful call before it is
    // gone.
    EXPECT_STREQ(buffer, "");
    CFRelease(accented);
    // Compares pointers: equal literals must yield the same object.
    EXPECT_EQ(CFSTR("x"), CFSTR("x"));
}

TEST(CFTypes, NumbersConvertOnlyWithoutLoss)
{
    const double half = 0.5;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &half);
    SInt32 integer = 0;
    Float32 single = 0;
    EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt32Type, &integer));
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberFloat32Type, &single));
    // 0.5 is a power of two, so the float holds it exactly. As an integer it would lose its
    // fraction.
    EXPECT_EQ(single, 0.5f);
    CFRelease(number);
    // 2 to the power of 40 is far above the largest SInt32, 2147483647, so narrowing has to be
    // refused.
    const SInt64 big = SInt64(1) << 40;
    number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &big);
    EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt32Type, &integer));
    CFRelease(number);
}

} // namespace
