// An instance whose wrapper fails to set up: the shared description here
// names no product ("project" has no "app-name"), so the wrapper's init
// stops at its eighth step.
// The instance still opens and closes, never touches the wrapper's objects
// and lists nothing.

#include "../EffectHost.h"

#include "../../../Startup/StartupTestSupport.h"

namespace tul::test {
namespace {

const auto* const FailedEnvironment =
    ::testing::AddGlobalTestEnvironment(new CStartupEnvironment({.resources = StartupTestResources}));

TEST(CAudioWrapperAUFailedInstance, OpensButRefusesWhatNeedsTheWrapper)
{
    // Every instance of the process logs it: the other tests' ones too.
    const int earlier = startupLog().count("Plug-in name is empty.");
    CEffectHost host;
    ASSERT_NE(host.unit, nullptr);
    EXPECT_FALSE(host.effect().isSetUp());
    EXPECT_EQ(startupLog().count("Plug-in name is empty."), earlier + 1);
    EXPECT_EQ(startupLog().count(CAudioWrapperAU::AUBaseConnectorNull), 0);

    host.setFormats(2, 2);
    EXPECT_EQ(host.initialize(), kAudioUnitErr_FailedInitialization);
    std::vector<std::vector<float>> output(2, std::vector<float>(64));
    EXPECT_EQ(host.renderPlanar(output, 0, 64), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), kAudioUnitErr_FailedInitialization);

    CFPropertyListRef state = nullptr;
    EXPECT_EQ(host.get(kAudioUnitProperty_ClassInfo, state), kAudioUnitErr_FailedInitialization);
    UInt32 client = 0;
    EXPECT_EQ(host.get(CAudioWrapperAU::FirstLinkProperty, client), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(host.set(CAudioWrapperAU::FirstLinkProperty + 1, client), kAudioUnitErr_FailedInitialization);
}

TEST(CAudioWrapperAUFailedInstance, ListsNoParametersPresetsOrChannelPairs)
{
    CEffectHost host;
    UInt32 size = 1;
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                       nullptr),
              noErr);
    EXPECT_EQ(size, 0u);
    AudioUnitParameterInfo info{};
    EXPECT_EQ(host.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 0),
              kAudioUnitErr_InvalidParameter);
    AudioUnitParameterValue value = 1.0f;
    EXPECT_EQ(AudioUnitGetParameter(host.unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.0f);

    CFArrayRef presets = nullptr;
    ASSERT_EQ(host.get(kAudioUnitProperty_FactoryPresets, presets), noErr);
    EXPECT_EQ(CFArrayGetCount(presets), 0);
    CFRelease(presets);
    EXPECT_EQ(host.set(kAudioUnitProperty_PresentPreset, AUPreset{0, nullptr}), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                       &size, nullptr),
              kAudioUnitErr_InvalidProperty);
    Float64 latency = 1.0;
    ASSERT_EQ(host.get(kAudioUnitProperty_Latency, latency), noErr);
    EXPECT_EQ(latency, 0.0);
}

} // namespace
} // namespace tul::test
