// The built component as a host loads it: dlopen, the entry point found by
// name and registered with the Component Manager, an instance opened,
// initialised, rendered and closed, the library unloaded. The component is
// reached only through the platform's shared libraries.

#include "ChildProcessSupport.h"
#include "ComponentLibrarySupport.h"

#include "Platform/Memory/CPageRegion.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

OSStatus supplyImpulse(void* user, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                       AudioBufferList* data)
{
    auto& position = *static_cast<size_t*>(user);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* samples = static_cast<float*>(data->mBuffers[b].mData);
        std::fill(samples, samples + frames, 0.0f);
        if (position == 0)
            samples[0] = 1.0f;
    }
    position += frames;
    return noErr;
}

// The effect of a loaded library registered under the product's
// description; null, the test failed, when the library has no entry.
Component registerEffect(void* library)
{
    auto entry = reinterpret_cast<ComponentRoutine>(dlsym(library, "CAudioWrapperAUEntry"));
    EXPECT_NE(entry, nullptr);
    return entry ? RegisterComponent(&tul::test::ProductDescription, entry, "Tulmera: Quellan", "") : nullptr;
}

TEST(QuellanLibrary, LoadsOpensRendersAndCloses)
{
    void* library = dlopen(QUELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Component component = registerEffect(library);
    ASSERT_NE(component, nullptr);

    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(component, &unit), noErr);
    size_t position = 0;
    AURenderCallbackStruct callback{&supplyImpulse, &position};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                   sizeof callback),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    // The default format: stereo 32-bit floats, planar, 44.1 kHz.
    const size_t length = 10100;
    std::vector<std::vector<float>> output(2, std::vector<float>(length));
    std::vector<std::byte> listBytes(AudioBufferListByteSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    for (size_t at = 0; at < length; at += 1100) {
        const UInt32 frames = UInt32(std::min<size_t>(1100, length - at));
        list->mNumberBuffers = 2;
        for (int c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, frames * 4, output[size_t(c)].data() + at};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp stamp{};
        ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, frames, list), noErr);
    }
    for (const auto& channel : output) {
        const auto peak = std::find(channel.begin(), channel.end(), 1.0f);
        EXPECT_EQ(peak - channel.begin(), 10000);
    }

    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(CloseComponent(unit), noErr);
    EXPECT_EQ(UnregisterComponent(component), noErr);
    EXPECT_EQ(dlclose(library), 0);
}

// Loaded while the system has no memory region for the component's block
// pool, the library's start-up stops at its first request from the pool:
// the load ends nothing, the effect's open answers memFullErr (with memory
// back too: the start-up does not run again) and the library unloads. In a
// child process of its own (this test, with QUELLAN_SHORT_LOAD set), where
// nothing has loaded the component before.
TEST(QuellanLibraryShortLoad, AnEffectLoadedWithoutMemoryAnswersMemFullErr)
{
    if (!std::getenv("QUELLAN_SHORT_LOAD")) {
        tul::test::runCurrentTestInAChild({{"QUELLAN_SHORT_LOAD", "1"}});
        return;
    }
    tul::CPageRegion::setRefusalHook([] { return true; });
    void* library = dlopen(QUELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    tul::CPageRegion::setRefusalHook(nullptr);
    ASSERT_NE(library, nullptr) << dlerror();
    Component component = registerEffect(library);
    ASSERT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    EXPECT_EQ(OpenAComponent(component, &unit), memFullErr);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(UnregisterComponent(component), noErr);
    EXPECT_EQ(dlclose(library), 0);
}

// The manifest beside the library names what a host registers it under:
// the effect, and its editor view under the description the effect lists.
TEST(QuellanLibrary, TheManifestGivesTheRegistration)
{
    std::map<std::string, std::string> entries = tul::test::readManifest(QUELLAN_LIBRARY);
    EXPECT_EQ(entries["type"], "aufx");
    EXPECT_EQ(entries["subtype"], "747r");
    EXPECT_EQ(entries["manufacturer"], "Tlmr");
    EXPECT_EQ(entries["name"], "Tulmera: Quellan");
    EXPECT_EQ(entries["version"], "2.1");
    EXPECT_EQ(entries["entry"], "CAudioWrapperAUEntry");
    EXPECT_EQ(entries["view-type"], "auvw");
    EXPECT_EQ(entries["view-subtype"], "747r");
    EXPECT_EQ(entries["view-manufacturer"], "Tlmr");
    EXPECT_EQ(entries["view-entry"], "CAudioWrapperAUViewEntry");
}

} // namespace
