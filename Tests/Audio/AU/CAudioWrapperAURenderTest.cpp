// The effect's render through the entry point: float32 stereo at 44.1 kHz in
// 1100-frame calls (chunks of 512, 512 and 76 inside), the product's 10000
// samples of latency, the factory presets' delays, the render's edge cases
// and the host's tempo.

#include "EffectHost.h"

#include "../../Core/ErrorTestSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include <atomic>
#include <cfenv>
#include <cmath>

// Every allocation of the process (malloc and new alike), counted while
// countAllocations is set, through the sanitizer's allocator hooks; without
// a sanitizer only the block pool's own count is checked.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook registration (its allocator interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#define QUELLAN_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long> allocationCount{0};

#ifdef QUELLAN_COUNT_ALLOCATIONS
void countMalloc(const volatile void*, size_t)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocationCount.fetch_add(1, std::memory_order_relaxed);
}
void ignoreFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&countMalloc, &ignoreFree);
#endif
} // namespace

namespace tul::test {
namespace {

class CAudioWrapperAURender : public ::testing::Test {
protected:
    void SetUp() override { host.setFormats(2, 2); }
    CEffectHost host;
};

TEST_F(CAudioWrapperAURender, AnImpulseComesOutTenThousandSamplesLater)
{
    ASSERT_EQ(host.initialize(), noErr);
    const auto output = host.renderImpulse(12100, 1100);
    for (const auto& channel : output) {
        EXPECT_EQ(firstPeak(channel), 10000);
        EXPECT_EQ(channel[10000], 1.0f);
        EXPECT_EQ(channel[9999], 0.0f);
    }
}

// Preset "16" gives a sample delay of 16, "10 ms" an audio delay of 441
// samples at 44.1 kHz: the graph's 10000 samples less each.
TEST_F(CAudioWrapperAURender, FactoryPresetsSetBeforeInitializeShortenTheDelay)
{
    struct CCase {
        SInt32 preset;
        long peak;
    };
    for (const CCase c : {CCase{1, 9984}, CCase{11, 9559}}) {
        CEffectHost effect;
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.set(kAudioUnitProperty_PresentPreset, AUPreset{c.preset, nullptr}), noErr);
        ASSERT_EQ(effect.initialize(), noErr);
        const auto output = effect.renderImpulse(10100, 1100);
        EXPECT_EQ(firstPeak(output[0]), c.peak) << "preset " << c.preset;
        EXPECT_EQ(firstPeak(output[1]), c.peak) << "preset " << c.preset;
    }
}

TEST_F(CAudioWrapperAURender, InterleavedFloatInRendersIntoPlanarDoublesOut)
{
    CEffectHost effect;
    effect.setInputFormat(AUStreamFormat::Float(44100.0, 2, 32, true));
    effect.setOutputFormat(AUStreamFormat::Float(44100.0, 2, 64, false));
    ASSERT_EQ(effect.initialize(), noErr);
    effect.input = {std::vector<float>(10100, 0.0f), std::vector<float>(10100, 0.0f)};
    effect.input[0][3] = 0.25f;
    effect.input[1][7] = 0.75f;
    std::vector<std::vector<double>> output(2, std::vector<double>(10100, -1.0));
    std::vector<std::byte> listBytes(AudioBufferListByteSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    for (size_t at = 0; at < 10100; at += 1100) {
        const UInt32 count = UInt32(std::min<size_t>(1100, 10100 - at));
        list->mNumberBuffers = 2;
        for (int c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, count * 8, output[size_t(c)].data() + at};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp stamp{};
        ASSERT_EQ(AudioUnitRender(effect.unit, &flags, &stamp, 0, count, list), noErr);
    }
    // Within one rounding step: the bypass's smooth update mixes a block
    // with itself.
    EXPECT_NEAR(output[0][10003], 0.25, 1e-12);
    EXPECT_NEAR(output[1][10007], 0.75, 1e-12);
    EXPECT_EQ(output[0][10007], 0.0);
    EXPECT_EQ(output[1][10003], 0.0);
}

// Noise through the whole road in each layout and width, in 1100-frame
// calls (chunks of 512, 512 and 76, so runs of whole and partial groups of
// eight, on both sides): every frame comes out exactly 10000 frames later.
TEST_F(CAudioWrapperAURender, EverySampleComesThroughInEachLayoutAndWidth)
{
    struct CCase {
        UInt32 inBits;
        bool inInterleaved;
        UInt32 outBits;
        bool outInterleaved;
    };
    constexpr size_t Frames = 12100;
    constexpr size_t Delay = 10000;
    constexpr UInt32 Block = 1100;
    for (const CCase c : {CCase{32, false, 32, false}, CCase{32, true, 64, false}, CCase{64, false, 32, true},
                          CCase{64, true, 64, true}}) {
        SCOPED_TRACE(testing::Message() << c.inBits << (c.inInterleaved ? "i" : "p") << " -> " << c.outBits
                                        << (c.outInterleaved ? "i" : "p"));
        CEffectHost effect;
        effect.setInputFormat(AUStreamFormat::Float(44100.0, 2, c.inBits, c.inInterleaved));
        effect.setOutputFormat(AUStreamFormat::Float(44100.0, 2, c.outBits, c.outInterleaved));
        ASSERT_EQ(effect.initialize(), noErr);
        effect.input.assign(2, std::vector<float>(Frames));
        unsigned state = 2024;
        for (auto& channel : effect.input)
            for (float& sample : channel) {
                state = state * 1103515245u + 12345u;
                sample = float(int(state >> 8) % 2001 - 1000) / 1000.3f;
            }

        // Two channels of Frames samples, as two buffers or one.
        const size_t sampleBytes = c.outBits / 8;
        std::vector<std::byte> output(2 * Frames * sampleBytes);
        auto sampleAt = [&](size_t channel, size_t frame) {
            const size_t index = c.outInterleaved ? frame * 2 + channel : channel * Frames + frame;
            double value = 0.0;
            if (c.outBits == 64)
                std::memcpy(&value, output.data() + index * 8, 8);
            else {
                float narrow = 0.0f;
                std::memcpy(&narrow, output.data() + index * 4, 4);
                value = narrow;
            }
            return value;
        };
        std::vector<std::byte> listBytes(AudioBufferListByteSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        for (size_t at = 0; at < Frames; at += Block) {
            const UInt32 count = UInt32(std::min<size_t>(Block, Frames - at));
            if (c.outInterleaved) {
                list->mNumberBuffers = 1;
                list->mBuffers[0] = {2, UInt32(count * 2 * sampleBytes), output.data() + at * 2 * sampleBytes};
            } else {
                list->mNumberBuffers = 2;
                for (size_t ch = 0; ch < 2; ++ch)
                    list->mBuffers[ch] = {1, UInt32(count * sampleBytes),
                                          output.data() + (ch * Frames + at) * sampleBytes};
            }
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp stamp{};
            ASSERT_EQ(AudioUnitRender(effect.unit, &flags, &stamp, 0, count, list), noErr);
        }
        size_t wrong = 0;
        for (size_t ch = 0; ch < 2; ++ch) {
            for (size_t frame = 0; frame < Delay; ++frame)
                wrong += sampleAt(ch, frame) != 0.0;
            // Within one rounding step of a double: the bypass's smooth
            // update mixes a block with itself.
            for (size_t frame = Delay; frame < Frames; ++frame)
                wrong += std::abs(sampleAt(ch, frame) - double(effect.input[ch][frame - Delay])) > 1e-12;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(CAudioWrapperAURender, MissingDataReadsAsSilenceAndIsSkippedOnOutput)
{
    ASSERT_EQ(host.initialize(), noErr);
    host.nullInputData = true;
    const auto output = host.renderImpulse(10100, 1100);
    EXPECT_EQ(firstPeak(output[0]), -1);

    // An output buffer without data gets the effect's own; the host's list
    // is told where the samples went.
    std::vector<std::vector<float>> planar(2, std::vector<float>(512, -1.0f));
    std::vector<std::byte> listBytes(AudioBufferListByteSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, 512 * 4, planar[0].data()};
    list->mBuffers[1] = {1, 512 * 4, nullptr};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp{};
    ASSERT_EQ(AudioUnitRender(host.unit, &flags, &stamp, 0, 512, list), noErr);
    EXPECT_NE(list->mBuffers[1].mData, nullptr);
    EXPECT_EQ(planar[0][0], 0.0f);
}

// Lists that do not fit the output format are refused before anything is
// read or written.
TEST_F(CAudioWrapperAURender, RefusesListsThatDoNotFitTheFormat)
{
    ASSERT_EQ(host.initialize(), noErr);
    std::vector<float> samples(2048, -1.0f);
    std::vector<std::byte> listBytes(AudioBufferListByteSize(40));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    AudioTimeStamp stamp{};
    struct CCase {
        const char* name;
        UInt32 buffers;
        UInt32 bytes;
        OSStatus expected;
    };
    const CCase cases[] = {
        {"too few", 1, 1024 * 4, paramErr},
        {"too short", 2, 1023 * 4, paramErr},
        {"over 32", 40, 1024 * 4, paramErr},
    };
    for (const CCase& c : cases) {
        list->mNumberBuffers = c.buffers;
        for (UInt32 i = 0; i < c.buffers; ++i)
            list->mBuffers[i] = {1, c.bytes, samples.data()};
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(AudioUnitRender(host.unit, &flags, &stamp, 0, 1024, list), c.expected) << c.name;
        EXPECT_EQ(samples[0], -1.0f) << c.name;
    }
    list->mNumberBuffers = 2;
    list->mBuffers[0] = list->mBuffers[1] = {1, 2048 * 4, samples.data()};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(host.unit, &flags, &stamp, 0, 2048, list), kAudioUnitErr_TooManyFramesToProcess);
}

// Counts the latency notices the host's listener hears.
void countNotice(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    ++*static_cast<int*>(user);
}

TEST_F(CAudioWrapperAURender, TheFirstRenderSendsOneLatencyNotice)
{
    int notices = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_Latency, &countNotice, &notices), noErr);
    ASSERT_EQ(host.initialize(), noErr);
    std::vector<std::vector<float>> output(2, std::vector<float>(1100));
    // A call of 0 frames converts nothing and still sends the notice.
    ASSERT_EQ(host.renderPlanar(output, 0, 0), noErr);
    EXPECT_EQ(notices, 1);
    ASSERT_EQ(host.renderPlanar(output, 0, 1100), noErr);
    ASSERT_EQ(host.renderPlanar(output, 0, 1100), noErr);
    EXPECT_EQ(notices, 1);
}

// A host that re-initialises the effect when its latency changes, from the
// listener that the render runs on its own thread: the rebuild would free
// the buffers the render is using, so both calls are refused there and the
// render goes on as if they had not been made.
struct CReinitialisingHost {
    AudioUnit unit;
    std::vector<OSStatus> statuses;
    static void onLatency(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
    {
        auto* self = static_cast<CReinitialisingHost*>(user);
        self->statuses.push_back(AudioUnitUninitialize(self->unit));
        self->statuses.push_back(AudioUnitInitialize(self->unit));
    }
};

TEST_F(CAudioWrapperAURender, AListenerCannotRebuildTheEffectFromInsideItsRender)
{
    CReinitialisingHost listener{host.unit, {}};
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_Latency, &CReinitialisingHost::onLatency,
                                           &listener),
              noErr);
    ASSERT_EQ(host.initialize(), noErr);
    const auto output = host.renderImpulse(12100, 1100);
    EXPECT_EQ(listener.statuses, std::vector<OSStatus>(2, kAudioUnitErr_CannotDoInCurrentContext));
    for (const auto& channel : output)
        EXPECT_EQ(firstPeak(channel), 10000);
}

TEST_F(CAudioWrapperAURender, AHostThatReadTheLatencyFirstHearsNoNotice)
{
    int notices = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_Latency, &countNotice, &notices), noErr);
    Float64 latency = 0.0;
    ASSERT_EQ(host.get(kAudioUnitProperty_Latency, latency), noErr);
    ASSERT_EQ(host.initialize(), noErr);
    host.renderImpulse(2200, 1100);
    EXPECT_EQ(notices, 0);
}

// The product's project following the host's tempo ("use-host-bpm") for
// the life of the object: instances opened meanwhile ask for it.
class CFollowedHostTempo {
public:
    CFollowedHostTempo() { set("true"); }
    ~CFollowedHostTempo() { set("false"); }
    CFollowedHostTempo(const CFollowedHostTempo&) = delete;
    CFollowedHostTempo& operator=(const CFollowedHostTempo&) = delete;

private:
    static void set(const char* value)
    {
        CObject* project = CObject::SharedObject->getNamedChild(CString("project"));
        EXPECT_EQ(errorMessage(project->setAttribute(CString("use-host-bpm"), CString(value), true)), "");
    }
};

// A host's beat-and-tempo callback answering `tempo` and counting its calls.
struct CHostTempo {
    HostCallbackInfo callbacks() { return {this, &CHostTempo::beatAndTempo, nullptr, nullptr, nullptr}; }
    static OSStatus beatAndTempo(void* user, Float64* beat, Float64* tempo)
    {
        auto* self = static_cast<CHostTempo*>(user);
        ++self->calls;
        *beat = 0;
        *tempo = self->tempo;
        return noErr;
    }

    double tempo = 90;
    int calls = 0;
};

// The wrapper's host-bpm parameter. The product defines none, so a float
// definition of the shared tree (as the wrapper's processing tests take)
// stands in.
CAudioParam* hostBPMParam(CEffectHost& host)
{
    auto* def =
        dynamic_cast<CAudioParamDef*>(CObject::SharedObject->findObjectInternal(CString("audio.param-enable-viz")));
    EXPECT_NE(def, nullptr);
    CAudioParam* param = host.effect().getParamCollector()->getParam(CString("plugin.modMain.host-bpm"));
    param->assignParamInfo(def->getParamInfo(), nullptr, {});
    return param;
}

double valueOf(CAudioParam* param)
{
    CSyncKeeper keeper(param->getSyncObject());
    return param->getStorage().getElement(0, 0)[0];
}

// Each render call asks the host, and the wrapper's tempo follows; without
// callbacks it stays where it is.
TEST(CAudioWrapperAUTempo, EachRenderAsksTheHostForItsTempo)
{
    CFollowedHostTempo followed;
    CHostTempo tempo;
    CEffectHost host;
    host.setFormats(2, 2);
    ASSERT_EQ(host.initialize(), noErr);
    CAudioParam* bpm = hostBPMParam(host);
    ASSERT_EQ(host.set(kAudioUnitProperty_HostCallbacks, tempo.callbacks()), noErr);
    host.renderImpulse(2200, 1100);
    EXPECT_EQ(tempo.calls, 2);
    EXPECT_EQ(valueOf(bpm), 90.0);
    tempo.tempo = 135;
    host.renderImpulse(1100, 1100);
    EXPECT_EQ(valueOf(bpm), 135.0);
    // Callbacks removed: the tempo stays.
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, nullptr, 0),
              noErr);
    host.renderImpulse(1100, 1100);
    EXPECT_EQ(tempo.calls, 3);
    EXPECT_EQ(valueOf(bpm), 135.0);
}

// The product as it is does not follow the tempo.
TEST_F(CAudioWrapperAURender, AProjectThatDoesNotFollowTheTempoNeverAsksForIt)
{
    CHostTempo tempo;
    ASSERT_EQ(host.initialize(), noErr);
    ASSERT_EQ(host.set(kAudioUnitProperty_HostCallbacks, tempo.callbacks()), noErr);
    host.renderImpulse(1100, 1100);
    EXPECT_EQ(tempo.calls, 0);
}

TEST_F(CAudioWrapperAURender, WhileBypassedTheInputIsCopiedAndTheGraphStands)
{
    int notices = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_Latency, &countNotice, &notices), noErr);
    ASSERT_EQ(host.set(kAudioUnitProperty_BypassEffect, UInt32(1)), noErr);
    ASSERT_EQ(host.initialize(), noErr);
    const auto output = host.renderImpulse(1100, 1100);
    EXPECT_EQ(firstPeak(output[0]), 0);
    EXPECT_EQ(notices, 0);

    // The graph did not advance: once bypass is off the impulse that comes
    // next is 10000 samples late, counted from the first frame the graph saw.
    ASSERT_EQ(host.set(kAudioUnitProperty_BypassEffect, UInt32(0)), noErr);
    const auto after = host.renderImpulse(10100, 1100);
    EXPECT_EQ(firstPeak(after[0]), 10000);
}

TEST_F(CAudioWrapperAURender, SilentInputStillAdvancesTheGraphButGivesZeros)
{
    ASSERT_EQ(host.initialize(), noErr);
    host.input.assign(2, std::vector<float>(11000, 0.0f));
    host.input[0][0] = host.input[1][0] = 1.0f;
    std::vector<std::vector<float>> output(2, std::vector<float>(11000, -1.0f));
    host.silentInput = true;
    ASSERT_EQ(host.renderPlanar(output, 0, 1100), noErr);
    EXPECT_EQ(output[0][0], 0.0f);
    host.silentInput = false;
    for (size_t at = 1100; at < 11000; at += 1100)
        ASSERT_EQ(host.renderPlanar(output, at, 1100), noErr);
    // The impulse of the silent call went through the graph all the same.
    EXPECT_EQ(firstPeak(output[0]), 10000);
}

// The render keeps no trace of the host's rounding mode: the same bytes
// come out, and the mode is the host's again afterwards.
TEST_F(CAudioWrapperAURender, UnderRoundingUpwardTheOutputIsByteIdentical)
{
    auto renderNoise = [](int mode) {
        CEffectHost effect;
        effect.setFormats(2, 2);
        EXPECT_EQ(AudioUnitSetParameter(effect.unit, 5, kAudioUnitScope_Global, 0, 3.0f / 9.0f, 0), noErr);
        EXPECT_EQ(effect.initialize(), noErr);
        effect.input.assign(2, std::vector<float>(11000));
        unsigned state = 12345;
        for (auto& channel : effect.input)
            for (float& sample : channel) {
                state = state * 1103515245u + 12345u;
                sample = float(int(state >> 8) % 2001 - 1000) / 1000.3f;
            }
        std::vector<std::vector<float>> output(2, std::vector<float>(11000));
        std::fesetround(mode);
        for (size_t at = 0; at < 11000; at += 1100)
            EXPECT_EQ(effect.renderPlanar(output, at, 1100), noErr);
        EXPECT_EQ(std::fegetround(), mode);
        std::fesetround(FE_TONEAREST);
        return output;
    };
    const auto nearest = renderNoise(FE_TONEAREST);
    const auto upward = renderNoise(FE_UPWARD);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(nearest[c].data(), upward[c].data(), nearest[c].size() * sizeof(float)), 0);
}

TEST_F(CAudioWrapperAURender, ASteadyRenderAllocatesNothing)
{
    ASSERT_EQ(host.initialize(), noErr);
    // Past the delay line's first laps, whose ring grows as it fills.
    host.renderImpulse(33000, 1100);
    std::vector<std::vector<float>> output(2, std::vector<float>(1100));
    host.input.assign(2, std::vector<float>(1100, 0.5f));
    const uint64_t poolBefore = CMemoryBlockPoolAllocator::getThreadAllocationCount();
    allocationCount = 0;
    countAllocations = true;
    for (int call = 0; call < 8; ++call) {
        host.inputPosition = 0;
        ASSERT_EQ(host.renderPlanar(output, 0, 1100), noErr);
    }
    countAllocations = false;
    EXPECT_EQ(allocationCount.load(), 0);
    EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), poolBefore);
}

} // namespace
} // namespace tul::test
