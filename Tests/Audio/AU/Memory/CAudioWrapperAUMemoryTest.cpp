// The effect through its entry point while memory runs out. Every request
// of the test's thread, from the block pool (its refusal hook) and from
// operator new (replaced here, and used by the Audio Unit library too), is
// counted while a run is armed, and the n-th is refused, for every n from 1
// until a run makes no more requests than that. A run opens the effect, sets
// the render callback, the factory preset "16" (from the factory bank that
// the open reads: a bank left unread for want of memory has no preset to
// set) and a sample delay of 9936 (the SDelay digits, units first, in the
// preset's place), initializes it, renders calls of 64 frames, each with an
// impulse at its first frame, and uninitializes and closes it with the
// system refusing all memory: every pool request there is the reserve's,
// every operator new fails. The graph's 10000 samples of latency less 9936
// are one call: the impulse of a call comes out at the first frame of the
// next. The calls go on until the context has grown blocks in the
// middle of the graph's work: the graph's latency line takes a new block of
// 1024 samples as it fills, at frame 2048 the third, and the blocks it holds
// then leave the render short of grown ones two calls later (blocks grow in
// calls 1, 32 and 34 of a run without refusals). Then the host moves the
// units digit nine times, between 7 and 8, to end at 7, a delay of 9937:
// more changes at once than the render side's event lists have held, so
// that they grow as the next render takes the changes up. Each call's own
// impulse then comes out at its frame 63 once the delay line has glided
// there in 0.015 s (662 samples, 11 calls). What a run saw is kept in plain
// records and checked once it is disarmed, since a check's message needs
// memory. A binary of its own: no other suite should meet the replaced
// operator new.

#include "../EffectHost.h"

#include "../../../Startup/StartupTestSupport.h"

#include "Audio/AU/AudioAUStatics.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

namespace tul {
extern const CResourceReader::CResourceEntry AudioTestResources[];
}

namespace {

// The requests of the armed thread, counted from 1 by where they came from:
// the one numbered `refused` (and with `fromThereOn` every later one) is
// refused, none when it is 0. While `allRefused` every request is, and none
// is counted.
struct CRefusals {
    bool armed = false;
    long refused = 0;
    bool fromThereOn = false;
    bool allRefused = false;
    long count = 0;
    long poolRequests = 0;
    long newRequests = 0;
    long poolRequestsAllRefused = 0;
};
thread_local CRefusals refusals;

bool refuseRequest()
{
    if (!refusals.armed)
        return false;
    if (refusals.allRefused)
        return true;
    const long number = ++refusals.count;
    return refusals.refused > 0 &&
           (number == refusals.refused || (refusals.fromThereOn && number > refusals.refused));
}

bool refusePoolRequest()
{
    refusals.poolRequests += refusals.armed;
    refusals.poolRequestsAllRefused += refusals.armed && refusals.allRefused;
    return refuseRequest();
}

void* allocate(std::size_t size)
{
    refusals.newRequests += refusals.armed;
    if (refuseRequest())
        throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace tul::test {
namespace {

const auto* const Environment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = AudioTestResources, .contribute = &registerAudioAUStatics}));

constexpr UInt32 Frames = 64;
// The host parameters of the sample delay's digits, units first, and their
// automation values (digit / 9) for 9936; then the units' moves.
struct CDigit {
    AudioUnitParameterID id;
    float value;
};
constexpr CDigit SDelayDigits[] = {{5, 6.0f / 9}, {6, 3.0f / 9}, {7, 1.0f}, {8, 1.0f}};
constexpr CDigit LaterUnits[] = {{5, 7.0f / 9}, {5, 8.0f / 9}, {5, 7.0f / 9}, {5, 8.0f / 9}, {5, 7.0f / 9},
                                 {5, 8.0f / 9}, {5, 7.0f / 9}, {5, 8.0f / 9}, {5, 7.0f / 9}};
// The calls before the change (past the growth in call 34) and after it
// (past the glide), and where an impulse comes out in each part.
constexpr int CallsBefore = 36;
constexpr int CallsAfter = 12;
constexpr UInt32 PeakBefore = 0;
constexpr UInt32 PeakAfter = 63;

// A unit impulse at the first frame of every call, on every channel.
OSStatus supplyImpulses(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                        AudioBufferList* data)
{
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* samples = static_cast<float*>(data->mBuffers[b].mData);
        std::fill(samples, samples + frames, 0.0f);
        samples[0] = 1.0f;
    }
    return noErr;
}

// One call of a run: its status, whether it was refused and made again and
// with what status, and for a render whether every buffer was silent.
struct CCall {
    std::string_view what;
    OSStatus status;
    bool repeated;
    OSStatus again;
    bool silent;
};

// One run's host side, every buffer made before the run is armed.
class CRun {
public:
    CRun()
    {
        list->mNumberBuffers = 2;
        for (UInt32 c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, Frames * sizeof(float), output[c]};
    }
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    // Runs the calls with the n-th request refused (none for 0), and with
    // fromThereOn every later one; with retry a refused call is made again.
    // The run stops at a failure left standing; the uninitialize and the
    // close, with all memory refused, come last in any case once the open
    // went through. Returns whether the n-th request came.
    bool run(long n, bool fromThereOn, bool retry)
    {
        const uint64_t taken = CMemoryBlockPoolAllocator::getThreadAllocationCount();
        const uint64_t given = CMemoryBlockPoolAllocator::getThreadReleaseCount();
        refusals = {true, n, fromThereOn};
        AudioUnit unit = nullptr;
        if (call("open", retry, [&] { return OpenAComponent(registeredEffect(), &unit); })) {
            const bool ready = call("render callback", retry, [&] { return setRenderCallback(unit); }) &&
                               call("preset", retry, [&] { return setFactoryPreset(unit); }) &&
                               std::all_of(std::begin(SDelayDigits), std::end(SDelayDigits), [&](CDigit digit) {
                                   return call("digit", retry, [&] {
                                       return AudioUnitSetParameter(unit, digit.id, kAudioUnitScope_Global, 0,
                                                                    digit.value, 0);
                                   });
                               }) &&
                               call("initialize", retry, [&] { return AudioUnitInitialize(unit); });
            if (ready && renderCalls(unit, retry, CallsBefore, before) &&
                std::all_of(std::begin(LaterUnits), std::end(LaterUnits), [&](CDigit digit) {
                    return call("later digit", retry, [&] {
                        return AudioUnitSetParameter(unit, digit.id, kAudioUnitScope_Global, 0, digit.value, 0);
                    });
                }))
                renderCalls(unit, retry, CallsAfter, after);
            refusals.allRefused = true;
            call("uninitialize", false, [&] { return AudioUnitUninitialize(unit); });
            call("close", false, [&] { return CloseComponent(unit); });
        }
        const bool reached = n > 0 && refusals.count >= n;
        requests = refusals;
        refusals = {};
        leftBlocks = long(CMemoryBlockPoolAllocator::getThreadAllocationCount() - taken) -
                     long(CMemoryBlockPoolAllocator::getThreadReleaseCount() - given);
        return reached;
    }

    // Every call answered noErr or memFullErr, a refused render left
    // silence, a repeated call worked, the uninitialize and the close went
    // through, and every pool block the run took it gave back, the
    // reserve's to the reserve.
    void expectOnlyShortagesReported(long n) const
    {
        EXPECT_EQ(leftBlocks, 0) << "pool blocks left by run " << n;
        EXPECT_EQ(CMemoryBlockPoolAllocator::getReserveBytesInUse(), 0u) << "the reserve after run " << n;
        for (int i = 0; i < callCount; ++i) {
            const CCall& made = calls[i];
            EXPECT_TRUE(made.status == noErr || made.status == memFullErr)
                << made.what << " of run " << n << ": " << made.status;
            if (made.status == memFullErr && made.what == "render") {
                EXPECT_TRUE(made.silent) << "the refused render of run " << n;
            }
            if (made.repeated) {
                EXPECT_EQ(made.again, noErr) << made.what << " made again, run " << n;
            }
            if (made.what == "uninitialize" || made.what == "close") {
                EXPECT_EQ(made.status, noErr) << "the " << made.what << " of run " << n;
            }
        }
    }

    // The last call of each part: before the change the impulse of the call
    // before, at frame 0; after it the call's own, at frame 63.
    void expectTheImpulses(long n) const
    {
        for (const CPart* part : {&before, &after}) {
            const UInt32 peak = part == &before ? PeakBefore : PeakAfter;
            ASSERT_TRUE(part->done) << "run " << n;
            for (const auto& channel : part->output)
                for (UInt32 k = 0; k < Frames; ++k)
                    ASSERT_EQ(channel[k], k == peak ? 1.0f : 0.0f) << "frame " << k << " of run " << n;
        }
    }

    // What the run asked for, and the pool blocks it did not give back.
    CRefusals requests;
    long leftBlocks = 0;

private:
    // A part's calls and what the last one gave.
    struct CPart {
        bool done = false;
        float output[2][Frames] = {};
    };

    // At least least calls, and until a call follows one that went through
    // at once: a refused render drops what the graph held, and its
    // repetition starts it afresh. False when a call failed in the end.
    bool renderCalls(AudioUnit unit, bool retry, int least, CPart& part)
    {
        for (int made = 0, inARow = 0; made < least || inARow < 2; ++made) {
            if (!call("render", retry, [&] { return render(unit); }))
                return false;
            inARow = calls[callCount - 1].status == noErr ? inARow + 1 : 1;
        }
        std::copy(&output[0][0], &output[0][0] + 2 * Frames, &part.output[0][0]);
        part.done = true;
        return true;
    }

    // Makes the call (again when refused and retry is set), kept in calls;
    // false when it failed in the end.
    template <typename Call>
    bool call(std::string_view what, bool retry, Call make)
    {
        CCall& made = calls[callCount++];
        made.what = what;
        made.status = make();
        made.silent = silent;
        made.repeated = made.status == memFullErr && retry;
        if (made.repeated)
            made.again = make();
        return (made.repeated ? made.again : made.status) == noErr;
    }

    static OSStatus setRenderCallback(AudioUnit unit)
    {
        AURenderCallbackStruct callback{&supplyImpulses, nullptr};
        return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                    sizeof callback);
    }

    // The factory preset "16", the bank's second.
    static OSStatus setFactoryPreset(AudioUnit unit)
    {
        const AUPreset preset{1, nullptr};
        return AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                    sizeof preset);
    }

    // One render call into buffers of -1, silent noted after it.
    OSStatus render(AudioUnit unit)
    {
        for (auto& channel : output)
            std::fill(std::begin(channel), std::end(channel), -1.0f);
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp stamp{};
        const OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, Frames, list);
        silent = std::all_of(std::begin(output), std::end(output), [](const auto& channel) {
            return std::all_of(std::begin(channel), std::end(channel), [](float s) { return s == 0.0f; });
        });
        return status;
    }

    // Open, the callback, the preset, four digits, initialize, the renders,
    // the later digits, the renders after, the uninitialize and the close; a
    // refusal adds a render.
    CCall calls[8 + CallsBefore + std::size(LaterUnits) + CallsAfter + 1 + 2] = {};
    int callCount = 0;
    bool silent = false;
    float output[2][Frames] = {};
    CPart before;
    CPart after;
    std::vector<std::byte> listBytes = std::vector<std::byte>(AudioBufferListByteSize(2));
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
};

class CAudioWrapperAUMemory : public ::testing::Test {
protected:
    // A whole run without refusals but at its end, the process's first,
    // which leaves the blocks of what the process makes once (the product's
    // first instance): it renders the impulses, its requests reach both the
    // pool's hook and operator new, and its close makes requests of its own
    // (which the reserve serves).
    static void SetUpTestSuite()
    {
        CMemoryBlockPoolAllocator::setRefusalHook(&refusePoolRequest);
        CRun run;
        EXPECT_FALSE(run.run(0, false, false));
        run.expectTheImpulses(0);
        EXPECT_GT(run.requests.poolRequests, 0);
        EXPECT_GT(run.requests.newRequests, 0);
        EXPECT_GT(run.requests.poolRequestsAllRefused, 0);
    }
    static void TearDownTestSuite() { CMemoryBlockPoolAllocator::setRefusalHook(nullptr); }
};

// Each call a refusal reaches answers memFullErr and works when made again;
// the run then renders the impulses where they belong.
TEST_F(CAudioWrapperAUMemory, EachRefusedRequestFailsItsCallWhichThenWorks)
{
    for (long n = 1;; ++n) {
        CRun run;
        const bool reached = run.run(n, false, true);
        run.expectOnlyShortagesReported(n);
        run.expectTheImpulses(n);
        if (!reached || HasFailure())
            break;
    }
}

// Memory that stays exhausted from the n-th request on fails every call
// from there with memFullErr; the close still frees the instance.
TEST_F(CAudioWrapperAUMemory, AnExhaustedMemoryFailsEveryCallAndTheCloseStillFrees)
{
    for (long n = 1;; ++n) {
        CRun run;
        const bool reached = run.run(n, true, false);
        run.expectOnlyShortagesReported(n);
        if (!reached || HasFailure())
            break;
    }
}

} // namespace
} // namespace tul::test
