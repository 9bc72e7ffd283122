// The SDK base classes under a small effect of their own: what the adapter
// relies on of the dispatch, the standard properties, stream formats,
// Initialize, the render path, state and listeners.

#include "Platform/AudioUnit/SDK/AUEffectBase.h"
#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The entry of the second component library on the SDK
// (fixtures/SDKSecondLibrary.cpp): a pass-through effect.
extern "C" OSStatus SDKSecondLibraryEntry(ComponentParameters* params, void* storage);

namespace {

// Passes one pair or any equal counts (no table), writes 1.0 into every
// output sample and counts its calls.
class CTestEffect : public AUEffectBase {
public:
    explicit CTestEffect(ComponentInstance instance) : AUEffectBase(instance, false) {}

    UInt32 SupportedNumChannels(const AUChannelInfo** out) override
    {
        if (out)
            *out = pairs.data();
        return UInt32(pairs.size());
    }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&, AudioBufferList& output,
                                UInt32 frames) override
    {
        ++processCalls;
        for (UInt32 b = 0; b < output.mNumberBuffers; ++b)
            std::fill_n(static_cast<float*>(output.mBuffers[b].mData), frames, 1.0f);
        return noErr;
    }
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override
    {
        if (duringReset)
            duringReset();
        return AUEffectBase::Reset(scope, element);
    }

    static std::vector<AUChannelInfo> pairs;
    int processCalls = 0;
    std::function<void()> duringReset;
};
std::vector<AUChannelInfo> CTestEffect::pairs;

OSStatus testEntry(ComponentParameters* params, void* storage)
{
    if (params->what == kComponentOpenSelect) {
        const ComponentInstance instance = static_cast<ComponentOpenCloseParams*>(params->params)->instance;
        auto* effect = new CTestEffect(instance);
        effect->PostConstructor();
        effect->Globals().GetElement(0)->UseIndexedParameters(3);
        SetComponentInstanceStorage(instance, static_cast<AUBase*>(effect));
        return noErr;
    }
    return AUBase::ComponentEntryDispatch(params, static_cast<AUBase*>(storage));
}

constexpr ComponentDescription TestDescription{fourCharCode("aufx"), fourCharCode("sdkt"), fourCharCode("Test"), 0,
                                               0};
constexpr ComponentDescription SecondLibraryDescription{fourCharCode("aufx"), fourCharCode("sdk2"),
                                                        fourCharCode("Test"), 0, 0};

class AUSDK : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTestEffect::pairs.clear();
        component = FindNextComponent(nullptr, &TestDescription);
        if (!component)
            component = RegisterComponent(&TestDescription, &testEntry, "SDK test", "");
        ASSERT_EQ(OpenAComponent(component, &unit), noErr);
    }
    void TearDown() override { EXPECT_EQ(CloseComponent(unit), noErr); }

    CTestEffect& effect() { return effectOf(unit); }
    // The pass-through effect of the second library, whose SDK is a copy of
    // its own.
    static Component secondLibrary()
    {
        Component found = FindNextComponent(nullptr, &SecondLibraryDescription);
        return found ? found
                     : RegisterComponent(&SecondLibraryDescription, &SDKSecondLibraryEntry, "SDK second library", "");
    }

    OSStatus setFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format)
    {
        return setFormatOf(unit, scope, format);
    }
    static OSStatus setFormatOf(AudioUnit target, AudioUnitScope scope, const AudioStreamBasicDescription& format)
    {
        return AudioUnitSetProperty(target, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    }
    void connectInput(AURenderCallback proc, void* user) { connectInputOf(unit, proc, user); }
    static void connectInputOf(AudioUnit target, AURenderCallback proc, void* user)
    {
        AURenderCallbackStruct callback{proc, user};
        ASSERT_EQ(AudioUnitSetProperty(target, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                       &callback, sizeof callback),
                  noErr);
    }
    // Renders frames frames of planar stereo into out (two channels).
    OSStatus render(std::vector<std::vector<float>>& out, UInt32 frames, AudioUnitRenderActionFlags flags = 0)
    {
        return renderUnit(unit, out, frames, flags);
    }
    static OSStatus renderUnit(AudioUnit target, std::vector<std::vector<float>>& out, UInt32 frames,
                               AudioUnitRenderActionFlags flags = 0)
    {
        std::vector<std::byte> bytes(AudioBufferListByteSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
        list->mNumberBuffers = 2;
        for (int c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, UInt32(out[size_t(c)].size() * 4), out[size_t(c)].data()};
        AudioTimeStamp stamp{};
        return AudioUnitRender(target, &flags, &stamp, 0, frames, list);
    }
    static CTestEffect& effectOf(AudioUnit target)
    {
        return *static_cast<CTestEffect*>(static_cast<AUBase*>(GetComponentInstanceStorage(target)));
    }

    Component component = nullptr;
    AudioUnit unit = nullptr;
};

// Input of value 0.5 everywhere; silent when the user flag says so.
OSStatus halfInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                   AudioBufferList* data)
{
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        std::fill_n(static_cast<float*>(data->mBuffers[b].mData), frames, 0.5f);
    if (user && *static_cast<bool*>(user))
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

TEST_F(AUSDK, UnknownPropertiesAnswerInvalidProperty)
{
    UInt32 size = 0, value = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, 4242, kAudioUnitScope_Global, 0, &size, nullptr),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(AudioUnitSetProperty(unit, 4242, kAudioUnitScope_Global, 0, &value, 4), kAudioUnitErr_InvalidProperty);
    // Offline render is no property of the SDK's.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &value, 4),
              kAudioUnitErr_InvalidProperty);
    size = 4;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &value,
                                   &size),
              noErr);
    EXPECT_EQ(value, 1156u);
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, &value, &size),
              noErr);
    EXPECT_EQ(value, 1u);
    AudioStreamBasicDescription format{};
    size = sizeof format;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 5, &format, &size),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, 7, 0, &format, &size),
              kAudioUnitErr_InvalidScope);
}

TEST_F(AUSDK, FormatsTakeAnyLinearPCMWhileUninitialised)
{
    AudioStreamBasicDescription integer = AUStreamFormat::Float(48000.0, 2, 16, false);
    integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
    EXPECT_EQ(setFormat(kAudioUnitScope_Input, integer), noErr);
    AudioStreamBasicDescription compressed = integer;
    compressed.mFormatID = fourCharCode("aac ");
    EXPECT_EQ(setFormat(kAudioUnitScope_Input, compressed), kAudioUnitErr_FormatNotSupported);
    AudioStreamBasicDescription tooWide = AUStreamFormat::Float(48000.0, 33, 32, false);
    EXPECT_EQ(setFormat(kAudioUnitScope_Output, tooWide), kAudioUnitErr_FormatNotSupported);

    ASSERT_EQ(setFormat(kAudioUnitScope_Input, AUStreamFormat::Float(48000.0, 2, 32, false)), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(setFormat(kAudioUnitScope_Input, AUStreamFormat::Float(44100.0, 2, 32, false)),
              kAudioUnitErr_PropertyNotWritable);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(setFormat(kAudioUnitScope_Input, AUStreamFormat::Float(44100.0, 2, 32, false)), noErr);
}

TEST_F(AUSDK, InitializeRefusesAChannelPairOutsideTheTable)
{
    ASSERT_EQ(setFormat(kAudioUnitScope_Input, AUStreamFormat::Float(44100.0, 1, 32, false)), noErr);
    // Without a table the counts must be equal.
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    CTestEffect::pairs = {{1, 2}};
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    CTestEffect::pairs = {{2, 2}, {1, 1}};
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    CTestEffect::pairs = {{-1, 2}};
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
}

TEST_F(AUSDK, RenderChecksTheCallBeforeItPullsTheInput)
{
    std::vector<std::vector<float>> out(2, std::vector<float>(2048, -1.0f));
    EXPECT_EQ(render(out, 64), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(render(out, 1157), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(render(out, 64), kAudioUnitErr_NoConnection);
    EXPECT_EQ(out[0][0], -1.0f);
    connectInput(&halfInput, nullptr);
    EXPECT_EQ(render(out, 64), noErr);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(effect().processCalls, 1);
}

TEST_F(AUSDK, BypassCopiesTheInputWithoutProcessing)
{
    connectInput(&halfInput, nullptr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const UInt32 on = 1;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, 4), noErr);
    std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
    ASSERT_EQ(render(out, 64), noErr);
    EXPECT_EQ(out[1][63], 0.5f);
    EXPECT_EQ(effect().processCalls, 0);
}

TEST_F(AUSDK, SilentInputZeroesWhatWasProcessed)
{
    bool silent = true;
    connectInput(&halfInput, &silent);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
    ASSERT_EQ(render(out, 64), noErr);
    EXPECT_EQ(effect().processCalls, 1);
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[1][63], 0.0f);
}

// A render on another thread while a reset runs waits for nothing: the
// host's buffers get silence, flagged, and the call succeeds without
// processing; a buffer without data stays without (the unit's own buffers
// are the reset's to rebuild), and a list the render would refuse whatever
// the format is refused. Once the reset is done the render processes again.
TEST_F(AUSDK, ARenderDuringAResetGivesSilenceAtOnce)
{
    connectInput(&halfInput, nullptr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::atomic<int> step{0};
    effect().duringReset = [&] {
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
    };
    std::thread host([&] { EXPECT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr); });
    while (step.load() != 1)
        std::this_thread::yield();

    std::vector<float> samples(64, -1.0f);
    std::vector<std::byte> bytes(AudioBufferListByteSize(40));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, 64 * 4, samples.data()};
    list->mBuffers[1] = {1, 64 * 4, nullptr};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp{};
    EXPECT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, 64, list), noErr);
    EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0f), 64);
    EXPECT_EQ(list->mBuffers[1].mData, nullptr);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 0u);
    EXPECT_EQ(effect().processCalls, 0);

    samples.assign(64, -1.0f);
    list->mNumberBuffers = 40;
    for (UInt32 i = 0; i < 40; ++i)
        list->mBuffers[i] = {1, 64 * 4, samples.data()};
    EXPECT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, 64, list), paramErr);
    EXPECT_EQ(samples[0], -1.0f);

    step = 2;
    host.join();
    std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
    ASSERT_EQ(render(out, 64), noErr);
    EXPECT_EQ(out[1][63], 1.0f);
    EXPECT_EQ(effect().processCalls, 1);
}

// Makes, from inside the render (as a host's input callback, tempo callback
// or listener would), each call that rebuilds what the render is using.
struct CRebuildsFromTheRender {
    std::vector<std::function<OSStatus()>> calls;
    std::vector<OSStatus> statuses;
};

OSStatus rebuildingInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                         UInt32 frames, AudioBufferList* data)
{
    auto& rebuilds = *static_cast<CRebuildsFromTheRender*>(user);
    for (const std::function<OSStatus()>& call : rebuilds.calls)
        rebuilds.statuses.push_back(call());
    return halfInput(nullptr, flags, stamp, bus, frames, data);
}

// A rebuild on the thread of a render would free the buffers the render is
// using: it is refused, and the render goes on as if it had not been asked.
// A render on the thread of a rebuild gives silence without processing.
TEST_F(AUSDK, ARenderAndARebuildOnOneThreadNeverRunInsideEachOther)
{
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
              noErr);
    const Float64 rate = 44100;
    const UInt32 slice = 512;
    AURenderCallbackStruct otherInput{&halfInput, nullptr};
    CRebuildsFromTheRender rebuilds;
    rebuilds.calls = {
        [&] { return AudioUnitInitialize(unit); },
        [&] { return AudioUnitUninitialize(unit); },
        [&] { return AudioUnitReset(unit, kAudioUnitScope_Global, 0); },
        [&] { return setFormat(kAudioUnitScope_Output, format); },
        [&] {
            return AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, &rate,
                                        sizeof rate);
        },
        [&] {
            return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                        &slice, sizeof slice);
        },
        [&] {
            return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                        &otherInput, sizeof otherInput);
        },
    };
    connectInput(&rebuildingInput, &rebuilds);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
    ASSERT_EQ(render(out, 64), noErr);
    EXPECT_EQ(rebuilds.statuses, std::vector<OSStatus>(rebuilds.calls.size(), kAudioUnitErr_CannotDoInCurrentContext));
    EXPECT_TRUE(effect().IsInitialized());
    EXPECT_EQ(effect().GetMaxFramesPerSlice(), AUBase::DefaultMaxFramesPerSlice);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][63], 1.0f);
    EXPECT_EQ(effect().processCalls, 1);
    // The calls that change nothing the render reads still work there.
    rebuilds.calls = {[&] { return AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.5f, 0); }};
    rebuilds.statuses.clear();
    ASSERT_EQ(render(out, 64), noErr);
    EXPECT_EQ(rebuilds.statuses, std::vector<OSStatus>{noErr});

    effect().duringReset = [&] {
        out.assign(2, std::vector<float>(64, -1.0f));
        EXPECT_EQ(render(out, 64), noErr);
    };
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[1][63], 0.0f);
    EXPECT_EQ(effect().processCalls, 2);
}

// A render of the unit from inside its own render, on its thread (a host's
// input callback that renders it again), would advance its state twice: it
// gives silence, flagged, without processing, and the outer render goes on.
struct CRenderAgain {
    AudioUnit unit;
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(2, std::vector<float>(64, -1.0f));
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status = -1;
};

OSStatus renderingAgainInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                             UInt32 frames, AudioBufferList* data)
{
    auto& again = *static_cast<CRenderAgain*>(user);
    std::vector<std::byte> bytes(AudioBufferListByteSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = 2;
    for (int c = 0; c < 2; ++c)
        list->mBuffers[c] = {1, UInt32(again.out[size_t(c)].size() * 4), again.out[size_t(c)].data()};
    again.status = AudioUnitRender(again.unit, &again.flags, stamp, 0, frames, list);
    return halfInput(nullptr, flags, stamp, bus, frames, data);
}

TEST_F(AUSDK, ARenderInsideARenderOfTheSameUnitIsSilent)
{
    CRenderAgain again{unit};
    connectInput(&renderingAgainInput, &again);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
    ASSERT_EQ(render(out, 64), noErr);
    EXPECT_EQ(again.status, noErr);
    EXPECT_TRUE(again.flags & kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(again.out[0][0], 0.0f);
    EXPECT_EQ(again.out[1][63], 0.0f);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][63], 1.0f);
    EXPECT_EQ(effect().processCalls, 1);
}

// Two units rebuilt from each other's callbacks at once: the render thread,
// inside B's render, resets A from B's input callback while the host's
// thread, inside a format set of A, resets B from A's listener. Each waits
// until the other is inside its callback. Were the listener run while the
// format set holds A's guard, each would wait for the other's guard for ever.
struct CCrossedRebuilds {
    AudioUnit a = nullptr;
    AudioUnit b = nullptr;
    std::atomic<bool> renderInCallback{false};
    std::atomic<bool> hostInListener{false};
    OSStatus renderResetOfA = -1;
    OSStatus hostResetOfB = -1;
};

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

OSStatus resettingOtherInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                             UInt32 frames, AudioBufferList* data)
{
    auto& crossed = *static_cast<CCrossedRebuilds*>(user);
    crossed.renderInCallback = true;
    waitFor(crossed.hostInListener);
    crossed.renderResetOfA = AudioUnitReset(crossed.a, kAudioUnitScope_Global, 0);
    return halfInput(nullptr, flags, stamp, bus, frames, data);
}

void resettingOtherListener(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    auto& crossed = *static_cast<CCrossedRebuilds*>(user);
    crossed.hostInListener = true;
    waitFor(crossed.renderInCallback);
    crossed.hostResetOfB = AudioUnitReset(crossed.b, kAudioUnitScope_Global, 0);
}

// A's listener runs once the format set has released A's guard: the render
// thread's reset of A finds A idle and runs, its render of B ends, and the
// host's reset of B then runs. So too when A comes from another component
// library, with a copy of the SDK of its own.
TEST_F(AUSDK, TwoUnitsRebuiltFromEachOthersRenderAndListenerNeverWaitForEachOther)
{
    for (const Component library : {component, secondLibrary()}) {
        SCOPED_TRACE(library == component ? "A of this library" : "A of the second library");
        CCrossedRebuilds crossed;
        ASSERT_EQ(OpenAComponent(library, &crossed.a), noErr);
        ASSERT_EQ(OpenAComponent(component, &crossed.b), noErr);
        ASSERT_EQ(AudioUnitAddPropertyListener(crossed.a, kAudioUnitProperty_StreamFormat, &resettingOtherListener,
                                               &crossed),
                  noErr);
        connectInputOf(crossed.b, &resettingOtherInput, &crossed);
        ASSERT_EQ(AudioUnitInitialize(crossed.b), noErr);

        for (int attempt = 0; attempt < 100; ++attempt) {
            crossed.renderInCallback = false;
            crossed.hostInListener = false;
            std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
            OSStatus rendered = -1;
            std::thread renderThread([&] { rendered = renderUnit(crossed.b, out, 64); });
            // Another rate each time, so that every set is a change.
            const AudioStreamBasicDescription format = AUStreamFormat::Float(attempt % 2 ? 48000 : 44100, 2, 32, false);
            const OSStatus set = setFormatOf(crossed.a, kAudioUnitScope_Output, format);
            renderThread.join();
            ASSERT_EQ(set, noErr);
            ASSERT_EQ(crossed.renderResetOfA, noErr) << "attempt " << attempt;
            ASSERT_EQ(crossed.hostResetOfB, noErr) << "attempt " << attempt;
            ASSERT_EQ(rendered, noErr);
            EXPECT_EQ(out[1][63], 1.0f);
        }
        EXPECT_EQ(effectOf(crossed.b).processCalls, 100);
        EXPECT_EQ(CloseComponent(crossed.b), noErr);
        EXPECT_EQ(CloseComponent(crossed.a), noErr);
    }
}

// One of two threads inside a listener at once: it waits until the other
// thread is inside its own, then makes its call, and, when told to, leaves
// only once the other's call has returned.
struct CCrossedListener {
    std::function<OSStatus()> call;
    std::atomic<bool> inListener{false};
    const std::atomic<bool>* otherInListener = nullptr;
    OSStatus status = -1;
    std::atomic<bool> callReturned{false};
    const std::atomic<bool>* otherCallReturned = nullptr;
};

void crossedListener(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    auto& side = *static_cast<CCrossedListener*>(user);
    side.inListener = true;
    waitFor(*side.otherInListener);
    side.status = side.call();
    side.callReturned = true;
    if (side.otherCallReturned)
        waitFor(*side.otherCallReturned);
}

void crossedEventListener(void* user, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue)
{
    crossedListener(user, nullptr, 0, 0, 0);
}

// Two host threads each set a format of one unit whose listener resets the
// other unit, each listener waiting until the other thread is inside its
// own. Were the listeners run while the format sets hold their guards, each
// reset would wait for ever for the other's.
TEST_F(AUSDK, TwoFormatSetsWhoseListenersResetEachOthersUnitNeverWaitForEachOther)
{
    AudioUnit units[2] = {unit, nullptr};
    ASSERT_EQ(OpenAComponent(component, &units[1]), noErr);
    CCrossedListener sides[2];
    for (int i = 0; i < 2; ++i) {
        sides[i].call = [&units, i] { return AudioUnitReset(units[1 - i], kAudioUnitScope_Global, 0); };
        sides[i].otherInListener = &sides[1 - i].inListener;
        ASSERT_EQ(
            AudioUnitAddPropertyListener(units[i], kAudioUnitProperty_StreamFormat, &crossedListener, &sides[i]),
            noErr);
    }

    for (int attempt = 0; attempt < 100; ++attempt) {
        for (CCrossedListener& side : sides) {
            side.inListener = false;
            side.status = -1;
        }
        // Another rate each time, so that every set is a change.
        const AudioStreamBasicDescription format = AUStreamFormat::Float(attempt % 2 ? 48000 : 44100, 2, 32, false);
        OSStatus secondSet = -1;
        std::thread secondHost([&] { secondSet = setFormatOf(units[1], kAudioUnitScope_Output, format); });
        const OSStatus firstSet = setFormatOf(units[0], kAudioUnitScope_Output, format);
        secondHost.join();
        ASSERT_EQ(firstSet, noErr);
        ASSERT_EQ(secondSet, noErr);
        ASSERT_EQ(sides[0].status, noErr) << "attempt " << attempt;
        ASSERT_EQ(sides[1].status, noErr) << "attempt " << attempt;
    }
    EXPECT_EQ(CloseComponent(units[1]), noErr);
}

// A rebuilding call made from inside B's render on another unit, A, while
// another thread holds A's guard until that call has been made, as a render
// or rebuild of A waiting for B's render would: it never waits for A's guard
// but is refused at once, whichever component library A comes from. Once A
// is idle the same call runs.
struct COccupiedUnit {
    AudioUnit a = nullptr;
    std::atomic<bool> held{false};
    std::atomic<bool> attempted{false};
    OSStatus resetOfA = -1;
};

// B's input: resets A once A is held.
OSStatus resettingHeldInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* data)
{
    auto& occupied = *static_cast<COccupiedUnit*>(user);
    waitFor(occupied.held);
    occupied.resetOfA = AudioUnitReset(occupied.a, kAudioUnitScope_Global, 0);
    occupied.attempted = true;
    return halfInput(nullptr, flags, stamp, bus, frames, data);
}

// A's input, inside A's render: holds A until B's render has tried A.
OSStatus holdingInput(void* user, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                      UInt32 frames, AudioBufferList* data)
{
    auto& occupied = *static_cast<COccupiedUnit*>(user);
    occupied.held = true;
    waitFor(occupied.attempted);
    return halfInput(nullptr, flags, stamp, bus, frames, data);
}

TEST_F(AUSDK, ARebuildFromInsideARenderIsRefusedWhileTheOtherUnitRendersOrRebuilds)
{
    struct CCase {
        const char* name;
        Component library;
        bool rebuilds; // A is held by a reset, else by a render
    };
    const CCase cases[] = {
        {"A renders", component, false},
        {"A of the second library renders", secondLibrary(), false},
        {"A rebuilds", component, true},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        COccupiedUnit occupied;
        ASSERT_EQ(OpenAComponent(test.library, &occupied.a), noErr);
        if (test.rebuilds) {
            effectOf(occupied.a).duringReset = [&] {
                occupied.held = true;
                waitFor(occupied.attempted);
            };
        } else {
            connectInputOf(occupied.a, &holdingInput, &occupied);
            ASSERT_EQ(AudioUnitInitialize(occupied.a), noErr);
        }
        connectInput(&resettingHeldInput, &occupied);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
        std::vector<std::vector<float>> outOfA = out;

        for (int attempt = 0; attempt < 100; ++attempt) {
            occupied.held = false;
            occupied.attempted = false;
            OSStatus occupier = -1;
            std::thread holder([&] {
                occupier = test.rebuilds ? AudioUnitReset(occupied.a, kAudioUnitScope_Global, 0)
                                         : renderUnit(occupied.a, outOfA, 64);
            });
            const OSStatus rendered = render(out, 64);
            holder.join();
            ASSERT_EQ(rendered, noErr);
            ASSERT_EQ(occupier, noErr);
            ASSERT_EQ(occupied.resetOfA, kAudioUnitErr_CannotDoInCurrentContext) << "attempt " << attempt;
        }
        if (test.rebuilds)
            effectOf(occupied.a).duringReset = nullptr;
        ASSERT_EQ(render(out, 64), noErr);
        EXPECT_EQ(occupied.resetOfA, noErr);
        ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
        EXPECT_EQ(CloseComponent(occupied.a), noErr);
    }
}

// What the host heard, in order.
struct CNoticesHeard {
    AudioUnit unit = nullptr;
    std::vector<std::string> notices;
    std::function<void()> onLatency;
};

void hearProperty(void* user, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    auto& heard = *static_cast<CNoticesHeard*>(user);
    EXPECT_EQ(unit, heard.unit);
    EXPECT_EQ(scope, kAudioUnitScope_Global);
    EXPECT_EQ(element, 0u);
    heard.notices.push_back(id == kAudioUnitProperty_Latency ? "latency" : "tail time");
    if (id == kAudioUnitProperty_Latency)
        heard.onLatency();
}

void hearEvent(void* user, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue)
{
    auto& heard = *static_cast<CNoticesHeard*>(user);
    EXPECT_EQ(event->mArgument.mParameter.mAudioUnit, heard.unit);
    heard.notices.push_back("parameter " + std::to_string(event->mArgument.mParameter.mParameterID));
}

// The property changes and parameter events a rebuild raises reach the host
// in the order raised, once the rebuild has released the guard (a render on
// another thread from the first listener processes) and before the call
// returns.
TEST_F(AUSDK, ARebuildsNoticesReachTheHostOnceItsGuardIsReleasedInOrder)
{
    connectInput(&halfInput, nullptr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    CNoticesHeard heard;
    heard.unit = unit;
    OSStatus rendered = -1;
    std::vector<std::vector<float>> out(2, std::vector<float>(64, -1.0f));
    heard.onLatency = [&] { std::thread([&] { rendered = render(out, 64); }).join(); };
    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime})
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, &hearProperty, &heard), noErr);
    AudioUnitEvent valueChange{};
    valueChange.mEventType = kAudioUnitEvent_ParameterValueChange;
    valueChange.mArgument.mParameter = {unit, 2, kAudioUnitScope_Global, 0};
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&hearEvent, &heard, &listener), noErr);
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &valueChange), noErr);
    effect().duringReset = [&] {
        effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        effect().NotifyEvent(valueChange);
        effect().PropertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
        heard.notices.push_back("end of reset");
    };

    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(heard.notices, (std::vector<std::string>{"end of reset", "latency", "parameter 2", "tail time"}));
    EXPECT_EQ(rendered, noErr);
    EXPECT_EQ(out[1][63], 1.0f);
    EXPECT_EQ(effect().processCalls, 1);
    EXPECT_EQ(AUListenerDispose(listener), noErr);
}

TEST_F(AUSDK, StateRoundTripsParametersAndRefusesForeignStates)
{
    ASSERT_EQ(AudioUnitSetParameter(unit, 2, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, 2, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state),
              noErr);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(unit, 2, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.75f);

    // A state of another unit type: refused, nothing changes.
    ASSERT_EQ(AudioUnitSetParameter(unit, 2, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    CFMutableDictionaryRef foreign = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
    const auto source = static_cast<CFDictionaryRef>(state);
    std::vector<const void*> keys(size_t(CFDictionaryGetCount(source))), values(keys.size());
    CFDictionaryGetKeysAndValues(source, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i)
        CFDictionarySetValue(foreign, keys[i], values[i]);
    SInt32 other = SInt32(fourCharCode("aumu"));
    CFNumberRef type = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &other);
    CFDictionarySetValue(foreign, CFSTR("type"), type);
    CFPropertyListRef foreignState = foreign;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &foreignState,
                                   sizeof foreignState),
              kAudioUnitErr_InvalidPropertyValue);
    // Parameter data cut short: refused too.
    const UInt8 cut[] = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, cut, sizeof cut);
    CFDictionarySetValue(foreign, CFSTR("type"), CFDictionaryGetValue(source, CFSTR("type")));
    CFDictionarySetValue(foreign, CFSTR("data"), data);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &foreignState,
                                   sizeof foreignState),
              kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(AudioUnitGetParameter(unit, 2, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.25f);
    for (CFTypeRef object : {CFTypeRef(data), CFTypeRef(type), CFTypeRef(foreign), state})
        CFRelease(object);
}

void countChange(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    ++*static_cast<int*>(user);
}

TEST_F(AUSDK, PropertyChangedCallsTheListenersAtOnce)
{
    int changes = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &countChange, &changes), noErr);
    effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(changes, 1);
    effect().PropertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_Latency, &countChange, &changes),
              noErr);
    effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(changes, 1);
}

// A listener that removes the counting listener of removed (registered
// before or after it), then frees removed's count, noting it first.
struct CRemoval {
    int* removed = nullptr;
    int removedCalls = -1;
};

void removingListener(void* user, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
{
    auto& removal = *static_cast<CRemoval*>(user);
    if (!removal.removed)
        return;
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, id, &countChange, removal.removed), noErr);
    removal.removedCalls = *removal.removed;
    delete removal.removed;
    removal.removed = nullptr;
}

// A listener removed by another during a notice is not called for it once
// the removal has returned (a call would write its freed count), nor called
// twice when it had been called already; the listeners after both are still
// called, once.
TEST_F(AUSDK, AListenerRemovedDuringANoticeIsNotCalledAfterItsRemoval)
{
    for (const bool removedFirst : {false, true}) {
        SCOPED_TRACE(removedFirst ? "removed before its remover" : "removed after its remover");
        CRemoval removal{new int(0)};
        int later = 0;
        const auto addRemoved = [&] {
            ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &countChange, removal.removed),
                      noErr);
        };
        if (removedFirst)
            addRemoved();
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &removingListener, &removal), noErr);
        if (!removedFirst)
            addRemoved();
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &countChange, &later), noErr);

        effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        EXPECT_EQ(removal.removedCalls, removedFirst ? 1 : 0);
        EXPECT_EQ(later, 1);
        effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        EXPECT_EQ(later, 2);
        ASSERT_EQ(AudioUnitRemovePropertyListener(unit, kAudioUnitProperty_Latency, &removingListener), noErr);
        ASSERT_EQ(AudioUnitRemovePropertyListener(unit, kAudioUnitProperty_Latency, &countChange), noErr);
    }
}

void countEvent(void* user, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue)
{
    ++*static_cast<int*>(user);
}

// An event listener that disposes the counting event listener removed, or
// removes its event type, then frees its count, noting it first.
struct CEventRemoval {
    bool disposes = false;
    int* removedCount = nullptr;
    AUEventListenerRef removed = nullptr;
    int removedCalls = -1;
};

void removingEventListener(void* user, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue)
{
    auto& removal = *static_cast<CEventRemoval*>(user);
    if (!removal.removedCount)
        return;
    EXPECT_EQ(removal.disposes ? AUListenerDispose(removal.removed)
                               : AUEventListenerRemoveEventType(removal.removed, nullptr, event),
              noErr);
    removal.removedCalls = *removal.removedCount;
    delete removal.removedCount;
    removal.removedCount = nullptr;
}

// The same of event listeners, disposed or with their event type removed
// during an event that the unit sends.
TEST_F(AUSDK, AnEventListenerRemovedDuringAnEventIsNotCalledAfterItsRemoval)
{
    AudioUnitEvent valueChange{};
    valueChange.mEventType = kAudioUnitEvent_ParameterValueChange;
    valueChange.mArgument.mParameter = {unit, 2, kAudioUnitScope_Global, 0};
    const auto listen = [&](AUEventListenerProc proc, void* user, AUEventListenerRef& listener) {
        ASSERT_EQ(AUEventListenerCreate(proc, user, &listener), noErr);
        ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &valueChange), noErr);
    };
    for (const bool disposes : {true, false}) {
        for (const bool removedFirst : {false, true}) {
            SCOPED_TRACE(std::string(disposes ? "disposed " : "its event type removed ") +
                         (removedFirst ? "before its remover" : "after its remover"));
            CEventRemoval removal{disposes, new int(0)};
            AUEventListenerRef remover = nullptr;
            AUEventListenerRef laterListener = nullptr;
            int later = 0;
            if (removedFirst)
                listen(&countEvent, removal.removedCount, removal.removed);
            listen(&removingEventListener, &removal, remover);
            if (!removedFirst)
                listen(&countEvent, removal.removedCount, removal.removed);
            listen(&countEvent, &later, laterListener);

            effect().NotifyEvent(valueChange);
            EXPECT_EQ(removal.removedCalls, removedFirst ? 1 : 0);
            EXPECT_EQ(later, 1);
            effect().NotifyEvent(valueChange);
            EXPECT_EQ(later, 2);
            EXPECT_EQ(AUListenerDispose(remover), noErr);
            EXPECT_EQ(AUListenerDispose(laterListener), noErr);
            EXPECT_EQ(AUListenerDispose(removal.removed), disposes ? paramErr : noErr);
        }
    }
}

// A listener's data, on the heap and freed once its removal has returned: a
// call still under way then, or one made later, writes freed memory.
struct CListenerData {
    // Set, the call waits until the removal has begun and a little longer,
    // so that the removal meets it under way.
    const std::atomic<bool>* removing = nullptr;
    std::atomic<bool> called{false};
    bool returned = false;
};

void slowListener(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    auto& data = *static_cast<CListenerData*>(user);
    data.called = true;
    if (data.removing) {
        waitFor(*data.removing);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    data.returned = true;
}

void slowEventListener(void* user, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue)
{
    slowListener(user, nullptr, 0, 0, 0);
}

// A removal on the host's thread while another thread sends notices returns
// only once no call of the listener is under way: first with the call
// known to be under way when the removal begins, then at any moment of the
// sends.
TEST_F(AUSDK, ARemovalOnAnotherThreadReturnsOnceTheListenersCallHasEnded)
{
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load())
            effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    });
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const bool underWay = attempt < 50;
        std::atomic<bool> removing{false};
        auto* data = new CListenerData;
        if (underWay)
            data->removing = &removing;
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &slowListener, data), noErr);
        if (underWay)
            waitFor(data->called);
        removing = true;
        ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_Latency, &slowListener, data),
                  noErr);
        if (underWay) {
            EXPECT_TRUE(data->returned) << "attempt " << attempt;
        }
        delete data;
    }
    stop = true;
    sender.join();
}

// A dispose on the host's thread while another thread sends events returns
// only once no call of the listener is under way, and no call of it starts
// afterwards: first with a call known to be under way when the dispose
// begins, of the disposed listener or of a slow one before it, then at any
// moment of the sends.
TEST_F(AUSDK, ADisposeOnAnotherThreadReturnsOnceTheEventListenersCallHasEnded)
{
    AudioUnitEvent valueChange{};
    valueChange.mEventType = kAudioUnitEvent_ParameterValueChange;
    valueChange.mArgument.mParameter = {unit, 2, kAudioUnitScope_Global, 0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load())
            effect().NotifyEvent(valueChange);
    });
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const bool underWay = attempt < 100;
        std::atomic<bool> removing{false};
        // The slow listener first, then the one after it.
        CListenerData* data[2] = {new CListenerData, new CListenerData};
        if (underWay)
            data[0]->removing = &removing;
        AUEventListenerRef listeners[2] = {};
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(AUEventListenerCreate(&slowEventListener, data[i], &listeners[i]), noErr);
            ASSERT_EQ(AUEventListenerAddEventType(listeners[i], nullptr, &valueChange), noErr);
        }
        if (underWay)
            waitFor(data[0]->called);
        removing = true;
        const int first = attempt % 2;
        for (const int i : {first, 1 - first}) {
            ASSERT_EQ(AUListenerDispose(listeners[i]), noErr);
            if (underWay && i == 0) {
                EXPECT_TRUE(data[0]->returned) << "attempt " << attempt;
            }
            delete data[i];
        }
    }
    stop = true;
    sender.join();
}

// Two threads, each inside a listener, remove each other's listener while it
// is under way, each leaving its listener only once the other's removal has
// returned: neither removal waits for the other's call, so both return. So
// for property listeners, event listeners (disposed) and one of each, since a
// removal inside either kind of listener waits for no other thread.
TEST_F(AUSDK, TwoListenersRemovingEachOtherOnTwoThreadsNeverWaitForEachOther)
{
    const AudioUnitPropertyID properties[2] = {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime};
    for (const auto& [firstIsEvent, secondIsEvent] :
         {std::pair{false, false}, std::pair{true, true}, std::pair{true, false}}) {
        const bool isEvent[2] = {firstIsEvent, secondIsEvent};
        SCOPED_TRACE(std::string(firstIsEvent ? "event" : "property") + " listener and " +
                     (secondIsEvent ? "event" : "property") + " listener");
        for (int attempt = 0; attempt < 100; ++attempt) {
            CCrossedListener sides[2];
            AUEventListenerRef eventListeners[2] = {};
            std::function<void()> sends[2];
            for (int i = 0; i < 2; ++i) {
                sides[i].otherInListener = &sides[1 - i].inListener;
                sides[i].otherCallReturned = &sides[1 - i].callReturned;
                if (isEvent[i]) {
                    AudioUnitEvent valueChange{};
                    valueChange.mEventType = kAudioUnitEvent_ParameterValueChange;
                    valueChange.mArgument.mParameter = {unit, AudioUnitParameterID(i), kAudioUnitScope_Global, 0};
                    ASSERT_EQ(AUEventListenerCreate(&crossedEventListener, &sides[i], &eventListeners[i]), noErr);
                    ASSERT_EQ(AUEventListenerAddEventType(eventListeners[i], nullptr, &valueChange), noErr);
                    sends[i] = [this, valueChange] { effect().NotifyEvent(valueChange); };
                    sides[1 - i].call = [&eventListeners, i] { return AUListenerDispose(eventListeners[i]); };
                } else {
                    ASSERT_EQ(AudioUnitAddPropertyListener(unit, properties[i], &crossedListener, &sides[i]), noErr);
                    sends[i] = [&, i] { effect().PropertyChanged(properties[i], kAudioUnitScope_Global, 0); };
                    sides[1 - i].call = [&, i] {
                        return AudioUnitRemovePropertyListener(unit, properties[i], &crossedListener);
                    };
                }
            }
            std::thread second(sends[1]);
            sends[0]();
            second.join();
            ASSERT_EQ(sides[0].status, noErr) << "attempt " << attempt;
            ASSERT_EQ(sides[1].status, noErr) << "attempt " << attempt;
        }
    }
}

void throwingListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    throw std::runtime_error("host listener");
}

void throwingEventListener(void*, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue)
{
    throw OSStatus(-50);
}

// An exception leaving a listener or an event listener is dropped at its
// call: the listeners and notices after it still go out, whether sent at
// once or held back until a rebuild is done, and the rebuild succeeds.
TEST_F(AUSDK, AListenersExceptionIsDroppedAndTheNoticesAfterItGoOut)
{
    int latencies = 0, tailTimes = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &throwingListener, nullptr), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &countChange, &latencies), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_TailTime, &countChange, &tailTimes), noErr);
    AudioUnitEvent valueChange{};
    valueChange.mEventType = kAudioUnitEvent_ParameterValueChange;
    valueChange.mArgument.mParameter = {unit, 2, kAudioUnitScope_Global, 0};
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&throwingEventListener, nullptr, &listener), noErr);
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &valueChange), noErr);
    int valueChanges = 0;
    AUEventListenerRef laterListener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&countEvent, &valueChanges, &laterListener), noErr);
    ASSERT_EQ(AUEventListenerAddEventType(laterListener, nullptr, &valueChange), noErr);
    const auto raise = [&] {
        effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        effect().NotifyEvent(valueChange);
        effect().PropertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
    };

    raise();
    EXPECT_EQ(latencies, 1);
    EXPECT_EQ(valueChanges, 1);
    EXPECT_EQ(tailTimes, 1);
    effect().duringReset = raise;
    EXPECT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(latencies, 2);
    EXPECT_EQ(valueChanges, 2);
    EXPECT_EQ(tailTimes, 2);
    EXPECT_EQ(AUListenerDispose(listener), noErr);
    EXPECT_EQ(AUListenerDispose(laterListener), noErr);
}

// A host's beat-and-tempo callback answering 3 beats at 90 per minute, with
// the user data it was given.
OSStatus beatAndTempo(void* user, Float64* beat, Float64* tempo)
{
    *static_cast<int*>(user) += 1;
    if (beat)
        *beat = 3;
    if (tempo)
        *tempo = 90;
    return noErr;
}

TEST_F(AUSDK, HostCallbacksAreTheHostsToSetAndTheUnitsToCall)
{
    Float64 beat = 0, tempo = 0;
    EXPECT_EQ(effect().CallHostBeatAndTempo(&beat, &tempo), kAudioUnitErr_CannotDoInCurrentContext);
    UInt32 size = 0;
    Boolean writable = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &size,
                                       &writable),
              noErr);
    EXPECT_EQ(size, sizeof(HostCallbackInfo));
    EXPECT_TRUE(writable);

    int calls = 0;
    const HostCallbackInfo callbacks{&calls, &beatAndTempo, nullptr, nullptr, nullptr};
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Input, 0, &callbacks,
                                   sizeof callbacks),
              kAudioUnitErr_InvalidScope);
    int changes = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_HostCallbacks, &countChange, &changes), noErr);
    // An older host's record of two fields sets those.
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                   2 * sizeof(void*)),
              noErr);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(effect().CallHostBeatAndTempo(&beat, &tempo), noErr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(beat, 3);
    EXPECT_EQ(tempo, 90);
    ASSERT_EQ(effect().CallHostBeatAndTempo(nullptr, &tempo), noErr);
    HostCallbackInfo read{};
    size = sizeof read;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &read, &size),
              noErr);
    EXPECT_EQ(read.hostUserData, &calls);
    EXPECT_EQ(read.beatAndTempoProc, &beatAndTempo);

    // A record longer than the whole is refused; no data removes them.
    std::vector<std::byte> longer(sizeof callbacks + 8);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, longer.data(),
                                   UInt32(longer.size())),
              kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, nullptr, 0),
              noErr);
    EXPECT_EQ(effect().CallHostBeatAndTempo(&beat, &tempo), kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_EQ(calls, 2);
}

} // namespace
