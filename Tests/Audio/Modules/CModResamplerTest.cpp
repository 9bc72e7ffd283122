// The rate changers: the decimator's phase across steps, its one-sample
// delay while the input latency is odd, the interpolator's zero stuffing,
// their declared latencies, and the hand-over of output blocks.

#include "../Graph/GraphTestSupport.h"

#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModDecimatorDef.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModInterpolatorDef.h"

namespace tul::test {
namespace {

// Registration must come before the lookup: getDCDAWFunc0 fetches the kernel indexes that
// regDCDAWFunc0 put into the registry, and without them the process would run but give silence. An
// init result of 0 means success.
template <typename Process>
std::unique_ptr<Process> makeRateChanger(CGraph& graph)
{
    auto process = graph.make<Process>();
    process->regDCDAWFunc0();
    process->getDCDAWFunc0();
    EXPECT_EQ(process->init(), 0u);
    return process;
}

// Feeds the signal in steps of the given sizes (cycled), running every
// process in order after each step.
void feed(CProducer& producer, const std::vector<double>& signal, const std::vector<int>& sizes,
          std::initializer_list<CAudioProcessBase*> processes, std::function<void()> afterStep = {})
{
    // The processes must be listed from upstream to downstream, since each one consumes what the
    // one before it produced in the same step. The last step is clipped to what is left of the
    // signal, and afterStep runs once the whole chain has finished, so it sees the state carried
    // into the next step.
    size_t step = 0;
    for (size_t done = 0; done < signal.size(); ++step) {
        const int n = int(std::min(size_t(sizes[step % sizes.size()]), signal.size() - done));
        producer.produce({signal}, done, n);
        for (CAudioProcessBase* process : processes)
            process->process();
        if (afterStep)
            afterStep();
        done += size_t(n);
    }
}

// Each value equals its own index, so the decimated output shows directly which input samples were
// kept.
std::vector<double> ramp(int count)
{
    std::vector<double> values(size_t(count), 0.0);
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = i;
    return values;
}

TEST(CModDecimator, PhaseCarriesAcrossSteps)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto decimator = makeRateChanger<CModDecimator>(graph);
    auto consumer = graph.make<CConsumer>();
    producer->announce(1, 0);
    producer->attachProcessToOutput(decimator.get(), 0, 0);
    decimator->attachProcessToOutput(consumer.get(), 0, 0);
    std::vector<int> phases;
    // The phase is the parity of the samples consumed so far. Five samples from phase 0 keep 0, 2
    // and 4 and leave phase 1; the next five skip 5, keep 6 and 8 and return to phase 0; the last
    // four keep 10 and 12. Restarting at phase 0 in the second step would have kept 5, 7 and 9
    // instead.
    feed(*producer, ramp(14), {5, 5, 4}, {decimator.get(), consumer.get()},
         [&] { phases.push_back(decimator->getPhase()); });
    EXPECT_EQ(consumer->steps, (std::vector<int>{3, 2, 2}));
    EXPECT_EQ(phases, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(consumer->channels[0], (std::vector<double>{0, 2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(consumer->getSampleRate(), 22050.0);

    // One-sample steps: one output at phase 0, none at phase 1.
    consumer->steps.clear();
    // The earlier 14 samples left phase 0, so 20 is kept, 21 is dropped and 22 is kept. The step
    // for 21 makes no output, and the consumer therefore records two steps for three inputs.
    feed(*producer, {20, 21, 22}, {1}, {decimator.get(), consumer.get()},
         [&] { phases.push_back(decimator->getPhase()); });
    EXPECT_EQ(consumer->steps, (std::vector<int>{1, 1}));
    EXPECT_EQ(std::vector<int>(phases.begin() + 3, phases.end()), (std::vector<int>{1, 0, 1}));
}

// Latency L gives (L + (L & 1)) / 2; an odd L delays the stream by one
// input sample (the line starts with its first sample), whatever the step
// sizes, one-sample steps at phase 1 included.
TEST(CModDecimator, OddInputLatencyDelaysEveryChannelByOneSample)
{
    struct CCase {
        int latency;
        int outputLatency;
        int lines;
    } cases[] = {{0, 0, 0}, {7, 4, 2}, {10000, 5000, 0}};
    // For latency 7 the extra sample makes 8, which halves to a whole 4, and each of the two
    // channels gets its own delay line. Even latencies halve exactly and need no line.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.latency);
        CGraph graph;
        auto producer = graph.make<CProducer>();
        auto decimator = makeRateChanger<CModDecimator>(graph);
        auto consumer = graph.make<CConsumer>();
        producer->announce(2, c.latency);
        producer->attachProcessToOutput(decimator.get(), 0, 0);
        decimator->attachProcessToOutput(consumer.get(), 0, 0);
        const std::vector<double> first = randomSamples(3000, 1);
        const std::vector<double> second = randomSamples(3000, 2);
        std::vector<int> sizes;
        std::mt19937 rng(3);
        // Every third step has a single sample, the others 1 to 300, so steps begin at both
        // phases. The fixed seed makes the sequence the same on each run.
        for (int i = 0; i < 60; ++i)
            sizes.push_back(i % 3 == 0 ? 1 : int(rng() % 300) + 1);
        // Written out instead of calling feed, which passes on just one channel; here both
        // channels must advance by the same step sizes.
        size_t step = 0;
        for (size_t done = 0; done < first.size(); ++step) {
            const int n = int(std::min(size_t(sizes[step % sizes.size()]), first.size() - done));
            producer->produce({first, second}, done, n);
            decimator->process();
            consumer->process();
            done += size_t(n);
        }
        EXPECT_EQ(decimator->getDelayLineCount(), c.lines);
        EXPECT_EQ(consumer->getInputLatency(), c.outputLatency);
        const bool delayed = c.latency & 1;
        for (size_t channel = 0; channel < 2; ++channel) {
            const std::vector<double>& input = channel == 0 ? first : second;
            std::vector<double> expected;
            // With the delay, output t reads input t - 1, and the first output repeats sample 0
            // because nothing precedes it: the kept indexes are 0, 1, 3, 5 and so on. Without it
            // they are 0, 2, 4.
            for (size_t t = 0; t < input.size(); t += 2)
                expected.push_back(delayed ? input[t == 0 ? 0 : t - 1] : input[t]);
            EXPECT_EQ(consumer->channels[channel], expected);
        }
    }
}

// A kernel missing from the registry is never scheduled: silence.
TEST(CModDecimator, MissingKernelGivesSilence)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto decimator = graph.make<CModDecimator>();
    auto consumer = graph.make<CConsumer>();
    decimator->getDCDAWFunc0(); // nothing registered: both -1
    ASSERT_EQ(decimator->init(), 0u);
    producer->announce(1, 0);
    producer->attachProcessToOutput(decimator.get(), 0, 0);
    decimator->attachProcessToOutput(consumer.get(), 0, 0);
    // The step still completes and its length is still halved, ten inputs to five outputs; just
    // the samples are zero.
    feed(*producer, randomSamples(10, 4), {10}, {decimator.get(), consumer.get()});
    EXPECT_EQ(consumer->channels[0], std::vector<double>(5, 0.0));
}

TEST(CModInterpolator, StuffsZerosAndDoublesTheLatency)
{
    for (const int latency : {0, 10000}) {
        CGraph graph;
        auto producer = graph.make<CProducer>();
        auto interpolator = makeRateChanger<CModInterpolator>(graph);
        auto consumer = graph.make<CConsumer>();
        producer->announce(1, latency);
        producer->attachProcessToOutput(interpolator.get(), 0, 0);
        interpolator->attachProcessToOutput(consumer.get(), 0, 0);
        // Each input becomes its double followed by a zero, so the average level is kept: 1 turns
        // into 2, 0. The steps of two and one samples come out as four and two, at twice the 44100
        // rate.
        feed(*producer, {1, 2, 3}, {2, 1}, {interpolator.get(), consumer.get()});
        EXPECT_EQ(consumer->steps, (std::vector<int>{4, 2}));
        EXPECT_EQ(consumer->channels[0], (std::vector<double>{2, 0, 4, 0, 6, 0}));
        EXPECT_EQ(consumer->getInputLatency(), 2 * latency);
        EXPECT_EQ(consumer->getSampleRate(), 88200.0);
    }
}

TEST(CModInterpolator, ThenDecimatorReturnsTwiceTheInput)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto interpolator = makeRateChanger<CModInterpolator>(graph);
    auto decimator = makeRateChanger<CModDecimator>(graph);
    auto consumer = graph.make<CConsumer>();
    // The odd 5 becomes 10 after the interpolator, so the decimator sees an even latency, adds no
    // delay line and halves it back to 5.
    producer->announce(1, 5);
    producer->attachProcessToOutput(interpolator.get(), 0, 0);
    interpolator->attachProcessToOutput(decimator.get(), 0, 0);
    decimator->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<double> input = randomSamples(2000, 5);
    feed(*producer, input, {1, 17, 256, 3, 100}, {interpolator.get(), decimator.get(), consumer.get()});
    std::vector<double> expected;
    // The interpolator puts the doubled samples at even positions, and its output steps have even
    // length, so the decimator is at phase 0 at each step start and drops just the zeros. Doubling
    // is exact in floating point, which allows an exact comparison.
    for (double x : input)
        expected.push_back(x + x);
    EXPECT_EQ(consumer->channels[0], expected);
    EXPECT_EQ(consumer->getInputLatency(), 5);
    EXPECT_EQ(consumer->getSampleRate(), 44100.0);
}

// Two targets receive the very same block; with none, the blocks are made
// and released.
TEST(CModInterpolator, OutputBlocksGoToEveryTargetByReference)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto interpolator = makeRateChanger<CModInterpolator>(graph);
    producer->announce(1, 0);
    producer->attachProcessToOutput(interpolator.get(), 0, 0);
    feed(*producer, randomSamples(64, 6), {32}, {interpolator.get()});
    EXPECT_EQ(countBlocksInUse(*graph.context), 0);

    auto left = graph.make<CConsumer>();
    auto right = graph.make<CConsumer>();
    interpolator->attachProcessToOutput(left.get(), 0, 0);
    interpolator->attachProcessToOutput(right.get(), 0, 0);
    // Both start as NoBlock, so the check on seen[0] fails if the callback never ran; without it,
    // two untouched entries would compare equal and pass.
    CDCDAWHandle seen[2] = {NoBlock, NoBlock};
    // The handle is read from inside the step, while the input slot still refers to the block,
    // rather than after process has returned.
    left->onStep = [&] { seen[0] = left->getInputPort(0).channelSlots[0]->block; };
    right->onStep = [&] { seen[1] = right->getInputPort(0).channelSlots[0]->block; };
    producer->produce({randomSamples(16, 7)}, 0, 16);
    interpolator->process();
    left->process();
    right->process();
    EXPECT_NE(seen[0], NoBlock);
    EXPECT_EQ(seen[0], seen[1]);
}

// The product's definitions make the processes; the first process of a
// definition registers its kernels, and every process finds them.
TEST(CModResamplerDefs, ProductDefinitionsMakeProcessesThatFindTheirKernels)
{
    CGraphInstance instance;
    auto* decimatorDef = dynamic_cast<CModDecimatorDef*>(
        CObject::SharedObject->findObjectInternal(CString("audio.modDownsamplerDecimator")));
    auto* interpolatorDef = dynamic_cast<CModInterpolatorDef*>(
        CObject::SharedObject->findObjectInternal(CString("audio.modUpsamplerInterpolator")));
    // The casts give null both for a name that is not found and for an object of another type, so
    // these two checks cover either case.
    ASSERT_NE(decimatorDef, nullptr);
    ASSERT_NE(interpolatorDef, nullptr);
    EXPECT_FALSE(decimatorDef->useTimeShift());
    EXPECT_FALSE(interpolatorDef->useTimeShift());

    const CDCDAWContext& context = *instance.context;
    // The first pair is destroyed at the end of its pass, so the second pass shows that processes
    // made later from the same definitions find the kernels again.
    for (int copy = 0; copy < 2; ++copy) {
        CPtrKeeper<CAudioProcessBase*> decimator = instance.create(decimatorDef, "down");
        CPtrKeeper<CAudioProcessBase*> interpolator = instance.create(interpolatorDef, "up");
        auto* down = dynamic_cast<CModDecimator*>(decimator.get());
        auto* up = dynamic_cast<CModInterpolator*>(interpolator.get());
        ASSERT_NE(down, nullptr);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(down->kernelDecim2, context.findKernel("decim2"));
        EXPECT_EQ(down->kernelDecim2s, context.findKernel("decim2s"));
        EXPECT_EQ(up->kernelInterp2, context.findKernel("interp2"));
        // Equality with findKernel alone could also hold for a kernel missing on both sides; a
        // non-negative index shows that it really was registered.
        EXPECT_GE(down->kernelDecim2s, 0);
        EXPECT_GE(up->kernelInterp2, 0);
        EXPECT_EQ(down->getPhase(), 0);
    }
}

} // namespace
} // namespace tul::test
