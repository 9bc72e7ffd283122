// Configurations of a connection and the consumer's view of its inputs:
// queued or replaced configurations, sources of one channel, removed port
// records, and which changes count as a change downstream.

#include "ProcessTestSupport.h"

namespace tul::test {
namespace {

TEST(CAudioProcessConfig, InitConfigQueuesBehindDataAndReplacesDrainedConfigurations)
{
    CGraph graph;
    CAudioChannelDesc channel;
    channel.channel = 0;
    const CDCDAWHandle block = graph.context->acquireBlock(8 * 16);

    CAudioProcessPort port(graph.context.get());
    EXPECT_EQ(port.getConfigCount(), 1);
    // The first configuration has no ring: replaced, reported at once.
    CAudioConfig* first = port.setUpConfig(48000.0, &channel, 1);
    EXPECT_EQ(port.getConfigCount(), 1);
    EXPECT_EQ(port.getConfig(0), first);
    graph.context->addBlockRef(block);
    first->rings[0]->push(*graph.context, block, 16);
    EXPECT_EQ(port.availability(), -16);
    port.markSeen();
    EXPECT_EQ(port.availability(), 16);

    // Holding data in every ring: the new one waits behind it.
    CAudioConfig* second = port.setUpConfig(44100.0, &channel, 1);
    EXPECT_EQ(port.getConfigCount(), 2);
    EXPECT_EQ(port.availability(), 16);
    // A newest configuration without data is replaced by the next.
    CAudioConfig* third = port.initConfig(44100.0);
    EXPECT_EQ(port.getConfigCount(), 2);
    EXPECT_EQ(port.getConfig(1), third);
    EXPECT_NE(second, third);

    port.dropFirstConfig();
    EXPECT_EQ(port.getConfigCount(), 1);
    EXPECT_EQ(graph.context->getBlock(block)->refCount, 1); // the queued reference went with it
    graph.context->releaseBlock(block);
}

TEST(CAudioProcessConfig, SourcesOfAnotherGroupAreSkipped)
{
    CGraph graph;
    auto first = graph.make<CProducer>();
    auto second = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    CAudioChannelDesc groupOne;
    groupOne.channel = 0;
    groupOne.group = 1;
    first->announce(1, 0);
    second->setOutputChannels(&groupOne, 1, 44100.0);
    first->attachProcessToOutput(consumer.get(), 0, 0);
    second->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<std::vector<double>> a = {randomSamples(16, 1)}, b = {randomSamples(16, 2)};
    first->produce(a, 0, 16);
    second->produce(b, 0, 16);
    consumer->process();
    ASSERT_EQ(consumer->findInputPort(0)->channelCount, 1);
    EXPECT_EQ(consumer->findInputPort(0)->channels[0].length, 1);
    EXPECT_EQ(consumer->findInputPort(0)->channels[0].group, 0);
    EXPECT_EQ(consumer->channels[0], a[0]);
}

TEST(CAudioProcessConfig, UnconnectedPortRecordsGoExceptPortZero)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    auto target = graph.make<CConsumer>();
    // Port 1's record stays behind its last route.
    consumer->addInputRoute(1, target.get(), 0);
    consumer->removeInputRoute(1, target.get(), 0);
    producer->announce(1, 0);
    producer->attachProcessToOutput(consumer.get(), 2, 0);
    producer->produce({randomSamples(16, 1)}, 0, 16);
    EXPECT_EQ(consumer->getInputPortCount(), 3);
    consumer->process();
    ASSERT_EQ(consumer->getInputPortCount(), 2);
    EXPECT_EQ(consumer->getInputPort(0).portIndex, 0);
    EXPECT_EQ(consumer->getInputPort(0).channelCount, 0);
    EXPECT_EQ(consumer->getInputPort(1).portIndex, 2);
    EXPECT_FALSE(consumer->isFastRouteReady()); // port 0 has no source
    EXPECT_EQ(consumer->steps, std::vector<int>{16});
}

// A new configuration counts downstream only when channels, groups,
// latency or rate differ; a new rate also resets the delayers.
TEST(CAudioProcessConfig, OnlyAChangedLayoutLatencyOrRateIsAChange)
{
    struct CCase {
        const char* name;
        double rate;
        int lateLatency;
        int latency;
        bool change;
        int delay;
        bool glides;
    } cases[] = {
        {"same", 44100.0, 128, 0, false, 128, false},
        {"rate", 48000.0, 128, 64, true, 64, false}, // reset: no glide
        // The highest latency stays 128: the delayer glides to 64.
        {"lower latency", 44100.0, 128, 64, false, 64, true},
        {"input latency", 44100.0, 256, 0, true, 256, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph graph;
        auto late = graph.make<CProducer>();
        auto producer = graph.make<CProducer>();
        auto consumer = graph.make<CConsumer>();
        late->announce(1, 128, 1);
        producer->announce(1, 0);
        late->attachProcessToOutput(consumer.get(), 0, 0);
        producer->attachProcessToOutput(consumer.get(), 0, 0);
        const std::vector<std::vector<double>> signal = {randomSamples(64, 1)};
        late->produce(signal, 0, 64);
        producer->produce(signal, 0, 64);
        consumer->process();
        ASSERT_NE(consumer->getDelayers()[0], nullptr);
        EXPECT_EQ(consumer->getDelayers()[0]->line.getDelay(), 128);

        std::vector<bool> changedInUpdate;
        consumer->onUpdate = [&] { changedInUpdate.push_back(consumer->isConfigChangedInStep()); };
        late->announce(1, c.lateLatency, 1, c.rate);
        producer->announce(1, c.latency, 0, c.rate);
        late->produce(signal, 0, 64);
        producer->produce(signal, 0, 64);
        consumer->process();
        EXPECT_EQ(consumer->steps.size(), 2u);
        EXPECT_EQ(!changedInUpdate.empty() && changedInUpdate[0], c.change);
        EXPECT_EQ(consumer->getSampleRate(), c.rate);
        // A reset line takes its new delay at once; a running one glides.
        EXPECT_EQ(consumer->getDelayers()[0]->line.getDelay(), c.delay);
        EXPECT_EQ(consumer->getDelayers()[0]->line.isGliding(), c.glides);
    }
}

} // namespace
} // namespace tul::test
