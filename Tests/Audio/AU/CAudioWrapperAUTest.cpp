// The effect through its entry point, as a host sees it: description,
// parameters, presets, formats and layouts.

#include "EffectHost.h"
#include "../WrapperTestSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include "../../Core/StringTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// Drives the effect through AudioUnit calls and checks the statuses and values that come back,
// reaching into host.effect() for what the tests read directly, such as channel labels,
// oversampling mode and stored digits. Each test opens at least one host of its own. Tests that
// render set the formats, initialize, send an impulse and read the position of its peak, which
// shows the delay in samples. The delay digits travel as values from 0 to 1, so digit 5 is 5/9.
// Names and arrays the host receives are released by the test.
TEST(CAudioWrapperAU, DescribesItselfToTheHost)
{
    CEffectHost host;
    // "2.1": major 2, minor 1, third number 0.
    EXPECT_EQ(GetComponentVersion(host.unit), 0x00020100);

    // The property is in seconds.
    Float64 tail = 0.0;
    ASSERT_EQ(host.get(kAudioUnitProperty_TailTime, tail), noErr);
    EXPECT_EQ(tail, 0.5);

    ComponentDescription view{};
    ASSERT_EQ(host.get(kAudioUnitProperty_GetUIComponentList, view), noErr);
    EXPECT_EQ(view.componentType, kAudioUnitCarbonViewComponentType);
    EXPECT_EQ(view.componentSubType, fourCharCode("747r"));
    EXPECT_EQ(view.componentManufacturer, fourCharCode("Tlmr"));
    EXPECT_EQ(view.componentFlags, 0u);

    // Eight internal channels: every pair of 1 to 8, input count major.
    UInt32 size = 0;
    // The size is asked for first; it gives the number of pairs the buffer must hold.
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                       &size, nullptr),
              noErr);
    ASSERT_EQ(size, 64 * sizeof(AUChannelInfo));
    std::vector<AUChannelInfo> pairs(64);
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                   pairs.data(), &size),
              noErr);
    // The pair of in and out channels sits at index (in - 1) * 8 + (out - 1): 2 in and 1 out at 8,
    // 8 in and 8 out at 63.
    EXPECT_EQ(pairs[0].inChannels, 1);
    EXPECT_EQ(pairs[0].outChannels, 1);
    EXPECT_EQ(pairs[1].outChannels, 2);
    EXPECT_EQ(pairs[8].inChannels, 2);
    EXPECT_EQ(pairs[8].outChannels, 1);
    EXPECT_EQ(pairs[63].inChannels, 8);
    EXPECT_EQ(pairs[63].outChannels, 8);

    // Opening primed the graph: 10000 samples at 44.1 kHz.
    Float64 latency = 0.0;
    // Latency is in seconds, here about 0.227, and is already right before the unit is
    // initialized.
    ASSERT_EQ(host.get(kAudioUnitProperty_Latency, latency), noErr);
    EXPECT_DOUBLE_EQ(latency, 10000.0 / 44100.0);
}

TEST(CAudioWrapperAU, ListsNineHostParameters)
{
    CEffectHost host;
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                       nullptr),
              noErr);
    // Nine parameters have the ids 0 to 8, so 9 is the first unknown id in the checks below.
    EXPECT_EQ(size, 9 * sizeof(AudioUnitParameterID));

    AudioUnitParameterInfo info{};
    // For this property the element argument carries the parameter id.
    ASSERT_EQ(host.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(narrow(info.cfNameString), "Bypass");
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_CustomUnit);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    // The CFNameRelease flag hands the name to the caller, which is why each successful query here
    // is followed by a CFRelease of cfNameString.
    EXPECT_EQ(info.flags, kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
                              kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_ValuesHaveStrings |
                              kAudioUnitParameterFlag_CFNameRelease);
    CFRelease(info.cfNameString);

    // The unit name is the effect's, the same string at every call.
    AudioUnitParameterInfo again{};
    ASSERT_EQ(host.get(kAudioUnitProperty_ParameterInfo, again, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(again.unitName, info.unitName);
    CFRelease(again.cfNameString);

    ASSERT_EQ(host.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 8), noErr);
    EXPECT_EQ(narrow(info.cfNameString), "SDelay3");
    CFRelease(info.cfNameString);
    EXPECT_EQ(host.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 9),
              kAudioUnitErr_InvalidParameter);

    // The value starts at 1 so that the 0 read back must come from the call. Unlike the info
    // query, getting and setting an unknown id both report success.
    AudioUnitParameterValue value = 1.0f;
    EXPECT_EQ(AudioUnitGetParameter(host.unit, 9, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 9, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
}

TEST(CAudioWrapperAU, OffersThirteenFactoryPresetsNamedAfterTheColon)
{
    CEffectHost host;
    CFArrayRef presets = nullptr;
    ASSERT_EQ(host.get(kAudioUnitProperty_FactoryPresets, presets), noErr);
    ASSERT_EQ(CFArrayGetCount(presets), 13);
    const std::vector<std::string> names = {"Default", "16",   "32",   "64",   "128",  "256",  "512",
                                            "1024",    "2048", "4096", "8192", "10 ms", "25 ms"};
    for (CFIndex i = 0; i < 13; ++i) {
        // The array holds plain AUPreset pointers, not CF objects, and each preset's number equals
        // its index.
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
        EXPECT_EQ(preset->presetNumber, i);
        EXPECT_EQ(narrow(preset->presetName), names[size_t(i)]);
    }
    CFRelease(presets);

    // Numbers run from 0 to 12, so 13 is the first one refused.
    EXPECT_EQ(host.set(kAudioUnitProperty_PresentPreset, AUPreset{13, nullptr}), kAudioUnitErr_InvalidParameter);
    // The preset is chosen by number alone; the name may be null, and the query below still
    // returns the effect's own name for it.
    EXPECT_EQ(host.set(kAudioUnitProperty_PresentPreset, AUPreset{1, nullptr}), noErr);
    AUPreset present{};
    ASSERT_EQ(host.get(kAudioUnitProperty_PresentPreset, present), noErr);
    EXPECT_EQ(present.presetNumber, 1);
    EXPECT_EQ(narrow(present.presetName), "16");
    CFRelease(present.presetName);
}

// Initialize takes 32- and 64-bit native floats, interleaved or not, on
// either bus; everything else the effect's own check refuses.
TEST(CAudioWrapperAU, InitializeAcceptsOnlyNativeFloatStreams)
{
    struct CCase {
        const char* name;
        UInt32 bits;
        UInt32 flags;
        OSStatus expected;
    };
    // A format without this flag is interleaved.
    const UInt32 planar = kAudioFormatFlagIsNonInterleaved;
    const CCase cases[] = {
        {"float32 planar", 32, kAudioFormatFlagIsFloat | planar, noErr},
        {"float64 planar", 64, kAudioFormatFlagIsFloat | planar, noErr},
        {"float32 interleaved", 32, kAudioFormatFlagIsFloat, noErr},
        {"int16", 16, kAudioFormatFlagIsSignedInteger | planar, kAudioUnitErr_FormatNotSupported},
        {"big-endian float32", 32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | planar,
         kAudioUnitErr_FormatNotSupported},
    };
    for (const CCase& c : cases)
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            // A new host for each pass, since an initialized one no longer takes formats. Only the
            // bus under test is changed.
            CEffectHost host;
            AudioStreamBasicDescription format = AUStreamFormat::Float(44100.0, 2, c.bits, true);
            // The case's flags replace those set by Float, while the sizes computed from c.bits
            // stay.
            format.mFormatFlags = c.flags;
            // Setting the format succeeds even for the cases that fail; the refusal comes from
            // initialize.
            ASSERT_EQ(host.setFormat(scope, format), noErr) << c.name;
            EXPECT_EQ(host.initialize(), c.expected) << c.name << " on scope " << scope;
        }
}

TEST(CAudioWrapperAU, FormatsAreWritableOnlyWhileUninitialised)
{
    CEffectHost host;
    AudioStreamBasicDescription format = AUStreamFormat::Float(48000.0, 2, 32, false);
    // A format id other than linear PCM is refused as soon as it is set, before initialize is
    // reached.
    format.mFormatID = fourCharCode("aac ");
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Input, format), kAudioUnitErr_FormatNotSupported);
    host.setFormats(2, 2);
    ASSERT_EQ(host.initialize(), noErr);
    // The format itself is plain 32-bit float, so the status comes from the unit being
    // initialized.
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Output, AUStreamFormat::Float(48000.0, 2, 32, false)),
              kAudioUnitErr_PropertyNotWritable);
}

TEST(CAudioWrapperAU, RefusesAChannelPairOutsideTheTable)
{
    CEffectHost host;
    // The table of pairs ends at 8 channels, so 9 inputs match no entry whatever the output count.
    host.setFormats(9, 2);
    EXPECT_EQ(host.initialize(), kAudioUnitErr_FormatNotSupported);
}

// A layout record: tag, bitmap, count and count descriptions.
std::vector<std::byte> layoutBytes(AudioChannelLayoutTag tag, UInt32 descriptions = 0)
{
    // The record has a variable length, hence raw bytes: 12 for the header and 20 for each
    // description, so two descriptions take 52. The vector starts zeroed, which leaves the bitmap
    // and the descriptions at 0.
    std::vector<std::byte> bytes(kAudioChannelLayoutHeaderSize + descriptions * sizeof(AudioChannelDescription));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mChannelLayoutTag = tag;
    layout->mNumberChannelDescriptions = descriptions;
    return bytes;
}

// size is separate from the vector's own size so that a test can announce fewer bytes than the
// layout claims.
OSStatus setLayout(CEffectHost& host, const std::vector<std::byte>& bytes, UInt32 size)
{
    return AudioUnitSetProperty(host.unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Input, 0,
                                bytes.data(), size);
}

// Reads the labels from the effect itself, which shows that a layout set as a property has arrived
// in the wrapper.
std::vector<std::string> labels(CEffectHost& host)
{
    std::vector<std::string> result;
    for (const CString& label : host.effect().readHostChannelLabels())
        result.push_back(toStdString(label));
    return result;
}

TEST(CAudioWrapperAU, InputLayoutsReachTheWrappersChannelLabels)
{
    CEffectHost host;
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Input, 0,
                                       &size, nullptr),
              noErr);
    // With no layout set the query succeeds and reports size 0.
    EXPECT_EQ(size, 0u);

    const auto surround = layoutBytes(kAudioChannelLayoutTag_MPEG_5_1_A);
    ASSERT_EQ(setLayout(host, surround, UInt32(surround.size())), noErr);
    EXPECT_EQ(labels(host), (std::vector<std::string>{"L", "R", "C", "LFE", "Ls", "Rs"}));
    const auto stereo = layoutBytes(kAudioChannelLayoutTag_Stereo);
    ASSERT_EQ(setLayout(host, stereo, UInt32(stereo.size())), noErr);
    EXPECT_EQ(labels(host), (std::vector<std::string>{"L", "R"}));

    // Nine channels are beyond the plug-in: refused, nothing changes.
    const auto nine = layoutBytes(audioChannelLayoutTag(200, 9));
    EXPECT_EQ(setLayout(host, nine, UInt32(nine.size())), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(labels(host), (std::vector<std::string>{"L", "R"}));

    // Descriptions the bytes do not hold: refused before they are read.
    const auto described = layoutBytes(kAudioChannelLayoutTag_UseChannelDescriptions, 2);
    // 51 of the 52 bytes that two descriptions need; the next call gives 8, less than the header
    // alone.
    EXPECT_EQ(setLayout(host, described, UInt32(described.size() - 1)), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(setLayout(host, described, 8), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(labels(host), (std::vector<std::string>{"L", "R"}));

    // Given by descriptions: stored with them, no labels.
    ASSERT_EQ(setLayout(host, described, UInt32(described.size())), noErr);
    EXPECT_TRUE(labels(host).empty());
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Input, 0,
                                       &size, nullptr),
              noErr);
    EXPECT_EQ(size, 12u + 2 * 20);
    // Null data with size 0 removes the layout, and the size query below goes back to 0.
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Input, 0, nullptr,
                                   0),
              noErr);
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Input, 0,
                                       &size, nullptr),
              noErr);
    EXPECT_EQ(size, 0u);
}

// The host's own change reaches the audio and is not echoed back to it; a
// change made inside the plug-in (here a factory preset) is announced once
// per changed parameter, and a change to an equal value not at all.
TEST(CAudioWrapperAU, AHostValueReachesTheAudioAndInnerChangesNotifyOnce)
{
    CEffectHost host;
    // Both listeners are in place before the first change, so their counts cover everything that
    // follows.
    CValueListener units(host.unit, 5);
    CValueListener tens(host.unit, 6);
    // SDelay0 is the units digit of the sample delay: 5 of 0 to 9.
    const float five = 5.0f / 9.0f;
    ASSERT_EQ(AudioUnitSetParameter(host.unit, 5, kAudioUnitScope_Global, 0, five, 0), noErr);
    EXPECT_EQ(units.count, 0);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(host.unit, 5, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ(value, five);

    host.setFormats(2, 2);
    ASSERT_EQ(host.initialize(), noErr);
    const auto output = host.renderImpulse(10100, 1100);
    // The sample delay moves the peak earlier than the 10000 samples of latency: digit 5 puts it
    // at 9995 in both channels.
    EXPECT_EQ(firstPeak(output[0]), 10000 - 5);
    EXPECT_EQ(firstPeak(output[1]), 10000 - 5);

    // Preset "16": units 6, tens 1.
    ASSERT_EQ(host.set(kAudioUnitProperty_PresentPreset, AUPreset{1, nullptr}), noErr);
    // The units go from 5/9 to 6/9 and the tens from 0 to 1/9, one notification each.
    EXPECT_EQ(units.count, 1);
    EXPECT_FLOAT_EQ(units.lastValue, 6.0f / 9.0f);
    EXPECT_EQ(tens.count, 1);
    EXPECT_FLOAT_EQ(tens.lastValue, 1.0f / 9.0f);
    // Choosing the same preset again leaves both values equal, so neither count moves.
    ASSERT_EQ(host.set(kAudioUnitProperty_PresentPreset, AUPreset{1, nullptr}), noErr);
    EXPECT_EQ(units.count, 1);
    EXPECT_EQ(tens.count, 1);
}

// The digits of the audio delay ("adelay", group 0) as stored.
std::vector<double> audioDelayDigits(CEffectHost& host)
{
    CAudioParam* adelay = host.effect().getParamCollector()->getParam(CString("plugin.modMain.modQuellan.adelay"));
    // The lock is held until the function returns, after the digits have been copied, so the
    // storage cannot change under the pointers from getGroupValues.
    CSyncKeeper keeper(adelay->getSyncObject());
    const CAudioParamStorage& storage = adelay->getStorage();
    return std::vector<double>(storage.getGroupValues(0), storage.getGroupValues(0) + storage.getElementCount(0));
}

// ADelay3 (host id 4) is element 3 of the audio delay, whose group holds
// its one default digit at first: the digits between take their default, 0,
// whether the value comes through SetParameter or as a scheduled automation
// event.
TEST(CAudioWrapperAU, AValuePastTheDigitGroupsEndStoresTheSameDigitsEitherWay)
{
    const float seven = 7.0f / 9.0f;
    // Two hosts, one for each route, so that neither finds a group the other has already extended.
    CEffectHost parameterSet;
    ASSERT_EQ(audioDelayDigits(parameterSet), std::vector<double>{0});
    ASSERT_EQ(AudioUnitSetParameter(parameterSet.unit, 4, kAudioUnitScope_Global, 0, seven, 0), noErr);
    CEffectHost scheduled;
    scheduled.effect().handleAutomationEvent(4, double(seven), 0.0);

    // The storage holds the digit itself, not the host's fraction: 7/9 becomes 7, at index 3
    // behind three filled-in zeros.
    const std::vector<double> digits{0, 0, 0, 7};
    EXPECT_EQ(audioDelayDigits(parameterSet), digits);
    EXPECT_EQ(audioDelayDigits(scheduled), digits);
}

TEST(CAudioWrapperAU, ReadsValuesFromTextsAndTextsFromValues)
{
    CEffectHost host;
    CFStringRef seven = CFStringCreateWithCString(kCFAllocatorDefault, "7", kCFStringEncodingASCII);
    // The request is both input and output: the text goes in and outValue comes back. It starts at
    // -1, outside the range, so a result cannot be mistaken for the initial value.
    AudioUnitParameterValueFromString fromText{5, seven, -1.0f};
    ASSERT_EQ(host.get(kAudioUnitProperty_ParameterValueFromString, fromText), noErr);
    EXPECT_FLOAT_EQ(fromText.outValue, 7.0f / 9.0f);
    CFRelease(seven);

    // Longer than 63 characters, or not ASCII: refused, nothing read.
    const std::string longText(64, '1');
    // 64 characters is one past the limit. The second text is a single character outside ASCII, so
    // the strings are created as UTF-8.
    for (const char* text : {longText.c_str(), "\xC3\xA9"}) {
        CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
        AudioUnitParameterValueFromString request{5, string, -1.0f};
        EXPECT_EQ(host.get(kAudioUnitProperty_ParameterValueFromString, request), kAudioUnitErr_InvalidPropertyValue);
        CFRelease(string);
    }

    // Without an input value, the current value is shown.
    ASSERT_EQ(AudioUnitSetParameter(host.unit, 5, kAudioUnitScope_Global, 0, 3.0f / 9.0f, 0), noErr);
    // The second field points to the input value; null asks for the current one.
    AudioUnitParameterStringFromValue current{5, nullptr, nullptr};
    ASSERT_EQ(host.get(kAudioUnitProperty_ParameterStringFromValue, current), noErr);
    EXPECT_EQ(narrow(current.outString), "3");
    CFRelease(current.outString);
    // The request takes a pointer, so the value needs a variable. The parameter still stands at
    // 3/9, so the text 8 must come from the value passed in.
    const AudioUnitParameterValue eight = 8.0f / 9.0f;
    AudioUnitParameterStringFromValue given{5, &eight, nullptr};
    ASSERT_EQ(host.get(kAudioUnitProperty_ParameterStringFromValue, given), noErr);
    EXPECT_EQ(narrow(given.outString), "8");
    CFRelease(given.outString);

    AudioUnitParameterStringFromValue unknown{9, nullptr, nullptr};
    // An unknown id gives InvalidProperty here, whereas ParameterInfo answers InvalidParameter.
    EXPECT_EQ(host.get(kAudioUnitProperty_ParameterStringFromValue, unknown), kAudioUnitErr_InvalidProperty);
}

TEST(CAudioWrapperAU, OfflineRenderSwitchesTheWrapperOnceAndStillAnswersInvalidProperty)
{
    CEffectHost host;
    const int before = host.effect().getHostOversamplingMode();
    // The status cannot tell whether the call took effect, so the test reads the mode from the
    // effect.
    EXPECT_EQ(host.set(kAudioUnitProperty_OfflineRender, UInt32(1)), kAudioUnitErr_InvalidProperty);
    const int offline = host.effect().getHostOversamplingMode();
    EXPECT_NE(offline, before);
    EXPECT_EQ(host.set(kAudioUnitProperty_OfflineRender, UInt32(1)), kAudioUnitErr_InvalidProperty);
    // A second request must not step the mode up again.
    EXPECT_EQ(host.effect().getHostOversamplingMode(), offline);
}

// An offline render at 44100 Hz steps the stored level up by one, at most
// to mode 3: the largest level gives 3, 0 gives 1, and the smallest passes
// through as one more than itself, as every negative level does.
TEST(CAudioWrapperAU, AnOfflineRenderTakesAnyStoredOversamplingLevel)
{
    // The level is text, as the setting is stored, and mode is the value expected after the
    // offline request.
    struct CRow {
        const char* level;
        int mode;
    };
    // The two extremes test the arithmetic: one more than 2147483647 would overflow an int, so the
    // result is capped at 3, while -2147483648 becomes -2147483647.
    for (const CRow& row : {CRow{"2147483647", 3}, CRow{"-2147483648", -2147483647}, CRow{"0", 1}}) {
        // The setting has to be in place before the host opens, so it is declared first and lives
        // for the whole pass.
        CGlobalSetting stored("oversampling-level", row.level);
        CEffectHost host;
        host.setFormats(2, 2);
        ASSERT_EQ(host.initialize(), noErr);
        EXPECT_EQ(host.set(kAudioUnitProperty_OfflineRender, UInt32(1)), kAudioUnitErr_InvalidProperty);
        const auto output = host.renderImpulse(10100, 1100);
        // The peak stays at 10000 for each of the levels, so the latency does not depend on the
        // mode here.
        EXPECT_EQ(firstPeak(output[0]), 10000) << row.level;
        EXPECT_EQ(host.effect().getHostOversamplingMode(), row.mode) << row.level;
    }
}

TEST(CAudioWrapperAU, AGlobalResetRestartsProcessing)
{
    CEffectHost host;
    host.setFormats(2, 2);
    ASSERT_EQ(host.initialize(), noErr);
    // The reset comes between initialize and the first render, and the input scope is accepted
    // too.
    EXPECT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Input, 0), noErr);
    const auto output = host.renderImpulse(10100, 1100);
    // With the delay digits at their default of 0, the peak falls exactly at the latency, as it
    // does without a reset.
    EXPECT_EQ(firstPeak(output[0]), 10000);
}

} // namespace
} // namespace tul::test
