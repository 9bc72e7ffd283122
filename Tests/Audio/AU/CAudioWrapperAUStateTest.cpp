// The host state: the SDK's class-info dictionary with the wrapper's chunk
// under "TulPluginState", and what a restore refuses.

#include "EffectHost.h"

#include <string>
#include <vector>

namespace tul::test {
namespace {

// Saves an effect's class info, changes one entry and gives the result back to an effect, then
// judges the restore by its status and by what a second save returns. withValue builds the altered
// dictionaries and chunkOf takes out the bytes to compare. A property list from saveState or
// withValue belongs to the caller, who releases it. Each test opens its own hosts, so a state
// passes between instances only as a property list.
CFPropertyListRef saveState(CEffectHost& host)
{
    CFPropertyListRef state = nullptr;
    EXPECT_EQ(host.get(kAudioUnitProperty_ClassInfo, state), noErr);
    return state;
}

OSStatus restoreState(CEffectHost& host, CFPropertyListRef state)
{
    return host.set(kAudioUnitProperty_ClassInfo, state);
}

// A missing entry, an entry of another type and an empty one all give an empty vector. The bytes
// are copied, so the result stays valid after state is released.
std::vector<UInt8> chunkOf(CFPropertyListRef state)
{
    const void* data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("TulPluginState"));
    // The null test comes first because CFGetTypeID needs an object.
    if (!data || CFGetTypeID(data) != CFDataGetTypeID())
        return {};
    const auto* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    return {bytes, bytes + CFDataGetLength(static_cast<CFDataRef>(data))};
}

// A copy of state with key set to value (null: removed).
CFMutableDictionaryRef withValue(CFPropertyListRef state, const char* key, CFTypeRef value)
{
    const auto source = static_cast<CFDictionaryRef>(state);
    const CFIndex count = CFDictionaryGetCount(source);
    std::vector<const void*> keys(size_t(count), nullptr);
    std::vector<const void*> values(size_t(count), nullptr);
    CFDictionaryGetKeysAndValues(source, keys.data(), values.data());
    // Capacity 0 sets no limit. The type callbacks retain keys and values, so the copy outlives
    // the caller's references to state and value.
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (CFIndex i = 0; i < count; ++i)
        CFDictionarySetValue(copy, keys[size_t(i)], values[size_t(i)]);
    if (value)
        CFDictionarySetValue(copy, CFSTR(key), value);
    else
        CFDictionaryRemoveValue(copy, CFSTR(key));
    return copy;
}

TEST(CAudioWrapperAUState, WritesTheStandardKeysAndTheChunk)
{
    CEffectHost host;
    CFPropertyListRef state = saveState(host);
    ASSERT_NE(state, nullptr);
    const auto dictionary = static_cast<CFDictionaryRef>(state);
    for (const char* key : {"version", "type", "subtype", "manufacturer", "data", "name"})
        EXPECT_NE(CFDictionaryGetValue(dictionary, CFSTR(key)), nullptr) << key;
    // The code is read as a signed 32-bit number and cast back to unsigned to match fourCharCode.
    SInt32 subtype = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, CFSTR("subtype"))),
                     kCFNumberSInt32Type, &subtype);
    EXPECT_EQ(UInt32(subtype), fourCharCode("747r"));
    EXPECT_FALSE(chunkOf(state).empty());
    CFRelease(state);
}

TEST(CAudioWrapperAUState, ARestoredStateGivesTheSameChunkInAFreshInstance)
{
    CEffectHost first;
    ASSERT_EQ(AudioUnitSetParameter(first.unit, 6, kAudioUnitScope_Global, 0, 4.0f / 9.0f, 0), noErr);
    CFPropertyListRef state = saveState(first);

    CEffectHost second;
    CFPropertyListRef fresh = saveState(second);
    // Without this difference the equality after the restore would prove nothing: parameter 6 at
    // 4/9 must show in the chunk.
    EXPECT_NE(chunkOf(fresh), chunkOf(state));
    CFRelease(fresh);
    ASSERT_EQ(restoreState(second, state), noErr);
    CFPropertyListRef again = saveState(second);
    EXPECT_EQ(chunkOf(again), chunkOf(state));
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(second.unit, 6, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ(value, 4.0f / 9.0f);
    CFRelease(again);
    CFRelease(state);
}

// Every refused state leaves the instance as it was: the same chunk and the
// same SDK part come out afterwards.
TEST(CAudioWrapperAUState, GarbageTruncatedAndForeignStatesFailAndChangeNothing)
{
    CEffectHost source;
    // Parameter 7 is set in the source only, so a refused state that was applied in part would
    // show there.
    ASSERT_EQ(AudioUnitSetParameter(source.unit, 7, kAudioUnitScope_Global, 0, 2.0f / 9.0f, 0), noErr);
    CFPropertyListRef good = saveState(source);
    const std::vector<UInt8> chunk = chunkOf(good);

    const UInt8 garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CFDataRef garbageData = CFDataCreate(kCFAllocatorDefault, garbage, sizeof garbage);
    CFDataRef truncatedData = CFDataCreate(kCFAllocatorDefault, chunk.data(), CFIndex(chunk.size() / 2));
    // Zero bytes from a valid pointer: the entry is present but empty, which is refused, unlike an
    // absent one.
    CFDataRef emptyData = CFDataCreate(kCFAllocatorDefault, chunk.data(), 0);
    SInt32 otherCode = SInt32(fourCharCode("abcd"));
    CFNumberRef foreignCode = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &otherCode);
    SInt32 version = 1;
    CFNumberRef laterVersion = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &version);

    // Each case owns one reference to its state, released at the end of its loop pass; hence the
    // CFRetain in the last case.
    struct CCase {
        const char* name;
        CFPropertyListRef state;
    };
    // All but the last case differ from the good state in a single entry, so a refusal can be
    // traced to that entry.
    const CCase cases[] = {
        {"garbage chunk", withValue(good, "TulPluginState", garbageData)},
        {"truncated chunk", withValue(good, "TulPluginState", truncatedData)},
        {"empty chunk", withValue(good, "TulPluginState", emptyData)},
        {"chunk not data", withValue(good, "TulPluginState", CFSTR("chunk"))},
        {"foreign subtype", withValue(good, "subtype", foreignCode)},
        {"foreign manufacturer", withValue(good, "manufacturer", foreignCode)},
        {"later version", withValue(good, "version", laterVersion)},
        {"no data", withValue(good, "data", nullptr)},
        {"garbage SDK data", withValue(good, "data", garbageData)},
        {"not a dictionary", CFRetain(garbageData)},
    };
    for (const CCase& c : cases) {
        CEffectHost host;
        // A value other than the default makes a refused restore that resets the instance visible
        // as well.
        ASSERT_EQ(AudioUnitSetParameter(host.unit, 8, kAudioUnitScope_Global, 0, 1.0f / 9.0f, 0), noErr);
        CFPropertyListRef before = saveState(host);
        EXPECT_EQ(restoreState(host, c.state), kAudioUnitErr_InvalidPropertyValue) << c.name;
        CFPropertyListRef after = saveState(host);
        // CFEqual compares dictionaries by content, so one check covers the chunk and the SDK's
        // entries.
        EXPECT_TRUE(CFEqual(before, after)) << c.name;
        AudioUnitParameterValue value = 0.0f;
        ASSERT_EQ(AudioUnitGetParameter(host.unit, 7, kAudioUnitScope_Global, 0, &value), noErr);
        // The default is 0; the refused states were made from one holding 2/9.
        EXPECT_EQ(value, 0.0f) << c.name;
        CFRelease(before);
        CFRelease(after);
        CFRelease(c.state);
    }
    // The altered dictionaries held references of their own, so these are the last ones the test
    // has to drop.
    for (CFTypeRef object : {CFTypeRef(garbageData), CFTypeRef(truncatedData), CFTypeRef(emptyData),
                             CFTypeRef(foreignCode), CFTypeRef(laterVersion), good})
        CFRelease(object);
}

TEST(CAudioWrapperAUState, AStateWithoutTheChunkRestoresTheSDKPartOnly)
{
    CEffectHost host;
    CFPropertyListRef state = saveState(host);
    // Null removes the key. An absent chunk is accepted, so a restore has to tell it from one that
    // is empty or of the wrong type.
    CFMutableDictionaryRef bare = withValue(state, "TulPluginState", nullptr);
    EXPECT_EQ(restoreState(host, bare), noErr);
    CFRelease(bare);
    CFRelease(state);
}

} // namespace
} // namespace tul::test
