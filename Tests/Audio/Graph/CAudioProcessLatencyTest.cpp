// Latency alignment: channels of lower latency are delayed to the highest,
// every channel announces it, the delayers leave shared blocks alone, and
// connections made ahead in time get initial delays.

#include "ProcessTestSupport.h"

namespace tul::test {
namespace {

// The last connection made to port 0.
const CAudioProcessBase::CInputPortObject* newestObject(const CAudioProcessBase& consumer)
{
    const auto& objects = consumer.getInputPort(0).objects;
    return objects[objects.getCount() - 1];
}

struct CAlignmentRun {
    std::vector<int> steps;
    std::vector<std::vector<double>> consumerChannels;
    std::vector<std::vector<double>> bystanderChannels;
    bool usedFastRoute = false;
};

// Producer "late" (latency 10000, channels 0 and 1) queues the dry signals
// delayed by 10000 samples in blocks of 300; producer "early" (latency 0,
// channels 2 and 3) queues them as they are in blocks of 512, and also feeds
// a bystander consumer, so its blocks are shared while the consumer's
// delayers run.
CAlignmentRun runAlignment(bool allowFastRoute, int total)
{
    CGraph graph;
    auto late = graph.make<CProducer>();
    auto early = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    auto bystander = graph.make<CConsumer>();
    consumer->setFastRouteAllowed(allowFastRoute);
    late->announce(2, 10000, 0);
    early->announce(2, 0, 2);
    late->attachProcessToOutput(consumer.get(), 0, 0);
    early->attachProcessToOutput(consumer.get(), 0, 0);
    early->attachProcessToOutput(bystander.get(), 0, 0);

    std::vector<std::vector<double>> dry = {randomSamples(total, 1), randomSamples(total, 2)};
    std::vector<std::vector<double>> delayed(2, std::vector<double>(size_t(total), 0.0));
    for (size_t c = 0; c < 2; ++c)
        for (int i = 10000; i < total; ++i)
            delayed[c][size_t(i)] = dry[c][size_t(i - 10000)];

    CAlignmentRun run;
    consumer->onStep = [&] {
        run.usedFastRoute = run.usedFastRoute || consumer->isFastRouteReady();
        EXPECT_EQ(consumer->getInputLatency(), 10000);
    };
    size_t lateAt = 0, earlyAt = 0;
    while (lateAt < size_t(total) || earlyAt < size_t(total)) {
        // Whichever producer is behind queues its next block.
        if (lateAt <= earlyAt && lateAt < size_t(total)) {
            const int count = int(std::min<size_t>(300, size_t(total) - lateAt));
            late->produce(delayed, lateAt, count);
            lateAt += size_t(count);
        } else {
            const int count = int(std::min<size_t>(512, size_t(total) - earlyAt));
            early->produce(dry, earlyAt, count);
            earlyAt += size_t(count);
        }
        consumer->process();
        bystander->process();
    }
    EXPECT_EQ(graph.context->getRefusalCount(), 0);
    run.steps = consumer->steps;
    run.consumerChannels = consumer->channels;
    run.bystanderChannels = bystander->channels;

    int delayerCount = 0;
    for (const auto* const* delayer = consumer->getDelayers(); *delayer; ++delayer) {
        EXPECT_EQ((*delayer)->line.getDelay(), 10000);
        ++delayerCount;
    }
    EXPECT_EQ(delayerCount, 2); // the early producer's two channels
    for (int j = 0; j < consumer->getInputPort(0).channelCount; ++j)
        EXPECT_EQ(consumer->getInputPort(0).channels[j].latency, 10000);
    return run;
}

TEST(CAudioProcessLatency, TwoProducersOfLatency10000And0MeetSampleAligned)
{
    const int total = 10000 + 4000;
    const CAlignmentRun run = runAlignment(true, total);
    EXPECT_TRUE(run.usedFastRoute);
    ASSERT_EQ(run.consumerChannels.size(), 4u);
    const std::vector<double> dry[] = {randomSamples(total, 1), randomSamples(total, 2)};
    for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(run.consumerChannels[c].size(), size_t(total));
        ASSERT_EQ(run.consumerChannels[c + 2].size(), size_t(total));
        // The delayed early channel repeats its first sample until the
        // delay is filled, then meets the late channel sample for sample.
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ(run.consumerChannels[c + 2][size_t(i)], dry[c][0]) << i;
        for (int i = 10000; i < total; ++i) {
            ASSERT_EQ(run.consumerChannels[c][size_t(i)], dry[c][size_t(i - 10000)]) << i;
            ASSERT_EQ(run.consumerChannels[c + 2][size_t(i)], run.consumerChannels[c][size_t(i)]) << i;
        }
        // The bystander reads the very blocks the delayers saw: untouched.
        EXPECT_EQ(run.bystanderChannels[c], dry[c]);
    }
}

TEST(CAudioProcessLatency, FullRouteGivesTheSameStepsAndSamples)
{
    const int total = 10000 + 2500;
    const CAlignmentRun fast = runAlignment(true, total);
    const CAlignmentRun full = runAlignment(false, total);
    EXPECT_TRUE(fast.usedFastRoute);
    EXPECT_EQ(fast.steps, full.steps);
    EXPECT_EQ(fast.consumerChannels, full.consumerChannels);
    EXPECT_EQ(fast.bystanderChannels, full.bystanderChannels);
}

// Two port records, the low-latency one first: the delayers align both to
// 10000, so both announce 10000 (a running maximum would announce 0 on the
// first and its consumers would compensate twice).
TEST(CAudioProcessLatency, EveryChannelAnnouncesTheInputLatency)
{
    CGraph graph;
    auto low = graph.make<CProducer>();
    auto high = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    auto downstream = graph.make<CConsumer>();
    low->announce(1, 0);
    high->announce(1, 10000);
    low->attachProcessToOutput(consumer.get(), 0, 0);
    high->attachProcessToOutput(consumer.get(), 1, 0);
    consumer->addInputRoute(0, downstream.get(), 0);
    const std::vector<std::vector<double>> signal = {randomSamples(64, 3)};
    low->produce(signal, 0, 64);
    high->produce(signal, 0, 64);
    consumer->process();
    EXPECT_EQ(consumer->getInputLatency(), 10000);
    ASSERT_EQ(consumer->getInputPortCount(), 2);
    EXPECT_EQ(consumer->getInputPort(0).channels[0].latency, 10000);
    EXPECT_EQ(consumer->getInputPort(1).channels[0].latency, 10000);
    // The route hands the aligned channel on with that latency.
    downstream->process();
    EXPECT_EQ(downstream->getInputLatency(), 10000);
    EXPECT_EQ(downstream->steps, std::vector<int>{64});
}

// 0.01 s at 44100 Hz is 441 samples. The late producer's channel holds
// 300 zeros where the other source of the port has 300 samples queued, then
// 141 copies of its own first sample; without another source, 441 copies.
TEST(CAudioProcessLatency, ProducerConnectedAheadGetsAnInitialDelay)
{
    for (const int queuedByOther : {0, 300}) {
        SCOPED_TRACE(queuedByOther);
        CGraph graph;
        auto consumer = graph.make<CConsumer>();
        auto other = graph.make<CProducer>();
        auto ahead = graph.make<CProducer>(0.01);
        other->announce(1, 0);
        ahead->announce(1, 0);
        if (queuedByOther > 0)
            other->attachProcessToOutput(consumer.get(), 0, 0);
        ahead->attachProcessToOutput(consumer.get(), 0, 0);
        EXPECT_EQ(consumer->getConfigGeneration(), 1);
        const std::vector<std::vector<double>> first = {randomSamples(queuedByOther + 1, 4)};
        const std::vector<std::vector<double>> second = {randomSamples(512, 5)};
        if (queuedByOther > 0)
            other->produce(first, 0, queuedByOther);
        ahead->produce(second, 0, 512);

        std::vector<double> initial;
        consumer->onStep = [&] {
            if (!initial.empty())
                return;
            const CAudioProcessBase::CInputPortObject* object = newestObject(*consumer);
            const CAudioChannelDesc* entry = object->currentEntries[0];
            const double* samples = samplesOf(*graph.context, entry->block);
            initial.assign(samples, samples + entry->length);
        };
        consumer->process();
        ASSERT_EQ(initial.size(), 441u);
        for (int i = 0; i < 441; ++i)
            ASSERT_EQ(initial[size_t(i)], i < queuedByOther ? 0.0 : second[0][0]) << i;
        EXPECT_EQ(consumer->steps.front(), queuedByOther > 0 ? 300 : 441);
        EXPECT_EQ(newestObject(*consumer)->timeOffset, 0.0);
    }
}

TEST(CAudioProcessLatency, EqualTimesAndProducersBehindGetNoInitialDelay)
{
    CGraph graph;
    auto consumer = graph.make<CConsumer>(1.0);
    auto same = graph.make<CProducer>(1.0 + 1e-17);
    auto behind = graph.make<CProducer>(0.5);
    same->announce(1, 0);
    behind->announce(1, 0, 1);
    same->attachProcessToOutput(consumer.get(), 0, 0);
    EXPECT_EQ(consumer->getConfigGeneration(), 0);
    behind->attachProcessToOutput(consumer.get(), 0, 0);
    EXPECT_EQ(consumer->getConfigGeneration(), 1);
    const std::vector<std::vector<double>> signal = {randomSamples(100, 6)};
    same->produce(signal, 0, 100);
    behind->produce(signal, 0, 100);
    consumer->process();
    EXPECT_EQ(consumer->steps, std::vector<int>{100});
    EXPECT_EQ(newestObject(*consumer)->timeOffset, -0.5);
}

} // namespace
} // namespace tul::test
