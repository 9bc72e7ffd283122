// The processing step: the step length from the inputs and from pending
// scheduled events, partly consumed blocks, the mixing of several sources,
// and steady steps that allocate nothing.

#include "ProcessTestSupport.h"

#include "Core/CMemoryBlockPoolAllocator.h"

namespace tul::test {
namespace {

TEST(CAudioProcessStep, ShortestInputSetsTheStepAndTheRestWaitsAtAnAdvancedOffset)
{
    CGraph graph;
    auto shorter = graph.make<CProducer>();
    auto longer = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    shorter->announce(1, 0, 0);
    longer->announce(1, 0, 1);
    shorter->attachProcessToOutput(consumer.get(), 0, 0);
    longer->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<std::vector<double>> signal = {randomSamples(600, 1)};
    const std::vector<std::vector<double>> longSignal = {randomSamples(512, 2)};
    shorter->produce(signal, 0, 300);
    longer->produce(longSignal, 0, 512);

    CDCDAWHandle first = NoBlock;
    consumer->onStep = [&] {
        if (first == NoBlock)
            first = consumer->getInputPort(0).objects[1]->currentEntries[0]->block;
    };
    consumer->process();
    EXPECT_EQ(consumer->steps, std::vector<int>{300});
    const CAudioChannelDesc* waiting = consumer->getInputPort(0).objects[1]->port.currentRing->readPos;
    EXPECT_EQ(waiting->length, 212);
    EXPECT_EQ(waiting->block, first + (300u << 15)); // 300 samples of 8 bytes further

    shorter->produce(signal, 300, 300);
    consumer->process();
    EXPECT_EQ(consumer->steps, (std::vector<int>{300, 212}));
    EXPECT_EQ(consumer->channels[1], longSignal[0]);
    EXPECT_EQ(consumer->getInputPort(0).objects[0]->port.currentRing->readPos->length, 88);
}

// At 44100 Hz, from a step of 512 samples: an event 10 samples ahead cuts it
// to 10; one 0.4 ahead is due before the step's first sample ends and sets
// its flag now; one 1.2 ahead rounds to a 1-sample step. A raised sequence
// makes a queued event stale.
TEST(CAudioProcessStep, ScheduledEventsCutTheStepOrFallDue)
{
    struct CCase {
        double samplesAhead;
        bool stale;
        int step;
        bool flagInStep;
    } cases[] = {
        {10.0, false, 10, false},
        {0.4, false, 512, true},
        {1.2, false, 1, false},
        {0.4, true, 512, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.samplesAhead << (c.stale ? " stale" : ""));
        CGraph graph;
        auto producer = graph.make<CProducer>();
        auto consumer = graph.make<CConsumer>();
        producer->announce(1, 0);
        producer->attachProcessToOutput(consumer.get(), 0, 0);
        producer->produce({randomSamples(512, 3)}, 0, 512);
        bool flag = true;
        consumer->queueScheduledEvent(c.samplesAhead / 44100.0, &flag);
        EXPECT_FALSE(flag);
        if (c.stale)
            consumer->advanceEventSequence();
        bool flagInStep = false;
        consumer->onStep = [&] {
            if (consumer->steps.size() == 1)
                flagInStep = flag;
        };
        consumer->process();
        ASSERT_FALSE(consumer->steps.empty());
        EXPECT_EQ(consumer->steps[0], c.step);
        EXPECT_EQ(flagInStep, c.flagInStep);
        EXPECT_EQ(consumer->steps.size() > 1, c.step < 512);
    }
}

// Several sources of one channel are summed four at a time; a weighted
// input scales by 1/n in the last kernel. Expected values in the kernels'
// order of operations, bit for bit.
TEST(CAudioProcessStep, SourcesOfOneChannelAreMixedInGroupsOfFour)
{
    using CSources = std::vector<double>;
    struct CCase {
        int count;
        bool weighted;
        std::function<double(const CSources&)> expected;
    } cases[] = {
        {3, true, [](const CSources& s) { return ((s[0] + s[1]) + s[2]) * (1.0 / 3); }},
        {5, true, [](const CSources& s) { return ((((s[0] + s[1]) + s[2]) + s[3]) + s[4]) * 0.2; }},
        {3, false, [](const CSources& s) { return (s[0] + s[1]) + s[2]; }},
        {5, false, [](const CSources& s) { return (((s[0] + s[1]) + s[2]) + s[3]) + s[4]; }},
        {4, true, [](const CSources& s) { return (((s[0] + s[1]) + s[2]) + s[3]) * 0.25; }},
        {2, false, [](const CSources& s) { return s[0] + s[1]; }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << (c.weighted ? " weighted" : ""));
        CGraph graph;
        auto consumer = graph.make<CConsumer>({.isWeightedInput = c.weighted});
        std::vector<std::unique_ptr<CProducer>> producers;
        std::vector<std::vector<double>> signals;
        for (int i = 0; i < c.count; ++i) {
            producers.push_back(graph.make<CProducer>());
            producers.back()->announce(1, 0);
            producers.back()->attachProcessToOutput(consumer.get(), 0, 0);
            signals.push_back(randomSamples(64, unsigned(10 + i)));
            producers.back()->produce({signals.back()}, 0, 64);
        }
        consumer->process();
        EXPECT_FALSE(consumer->isFastRouteReady());
        ASSERT_EQ(consumer->channels.size(), 1u);
        for (int k = 0; k < 64; ++k) {
            CSources sources;
            for (const auto& signal : signals)
                sources.push_back(signal[size_t(k)]);
            ASSERT_EQ(consumer->channels[0][size_t(k)], c.expected(sources)) << k;
        }
        EXPECT_EQ(graph.context->getRefusalCount(), 0);
    }
}

TEST(CAudioProcessStep, SteadyStepsAllocateNothing)
{
    CGraph graph;
    auto first = graph.make<CProducer>();
    auto second = graph.make<CProducer>();
    auto late = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    auto downstream = graph.make<CConsumer>();
    auto bystander = graph.make<CConsumer>();
    // Channel 0 mixed from two sources, channel 1 delayed by 1000 on a
    // block the bystander shares, all handed on along a route.
    first->announce(1, 0, 0);
    second->announce(2, 0, 0);
    late->announce(1, 1000, 2);
    first->attachProcessToOutput(consumer.get(), 0, 0);
    second->attachProcessToOutput(consumer.get(), 0, 0);
    second->attachProcessToOutput(bystander.get(), 0, 0);
    late->attachProcessToOutput(consumer.get(), 0, 0);
    consumer->addInputRoute(0, downstream.get(), 0);
    const std::vector<std::vector<double>> signals = {randomSamples(512, 1), randomSamples(512, 2)};
    auto round = [&](int count) {
        first->produce(signals, 0, count);
        second->produce(signals, 0, count);
        late->produce(signals, 0, count);
        consumer->process();
        downstream->process();
        bystander->process();
    };
    for (int i = 0; i < 40; ++i)
        round(i % 2 ? 300 : 512);
    ASSERT_EQ(consumer->channels.size(), 3u);
    ASSERT_NE(consumer->getDelayers()[0], nullptr);

    std::vector<const uint8_t*> storage;
    for (CDCDAWHandle block = 0; block < CDCDAWHandle(CDCDAWContext::BlockCount); ++block)
        storage.push_back(graph.context->getBlock(block)->data);
    // The recorders' vectors grow on the heap through operator new, which
    // the pool's count leaves out; the graph's own records all come from
    // the pool, and its sample storage from the context.
    const uint64_t requests = CMemoryBlockPoolAllocator::getThreadAllocationCount();
    const size_t steps = consumer->steps.size();
    for (int i = 0; i < 40; ++i)
        round(i % 2 ? 300 : 512);
    EXPECT_GT(consumer->steps.size(), steps);
    EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests);
    for (CDCDAWHandle block = 0; block < CDCDAWHandle(CDCDAWContext::BlockCount); ++block)
        ASSERT_EQ(graph.context->getBlock(block)->data, storage[block]) << "block " << block << " grew";
    EXPECT_EQ(graph.context->getRefusalCount(), 0);
}

} // namespace
} // namespace tul::test
