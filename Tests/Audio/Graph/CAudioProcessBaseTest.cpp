// The process base's lifecycle: a new process, clear, disconnect and the
// destructor's release of parameter subscriptions.

#include "GraphTestSupport.h"

namespace tul::test {
namespace {

// Wires producer and consumer doubles into small graphs and checks what a process keeps or lets go
// of when it is cleared, disconnected or destroyed. A producer announces a channel layout and a
// latency, is attached to a consumer's port and queues samples on that connection; the consumer
// takes them in process(), which records the length of its step. The state checked lies in the
// consumer's port, its channels and its delayers. The last test works on parameters instead, whose
// changes a collector hands to their subscribers.
TEST(CAudioProcessBase, NewProcessHasNoInputAndTheDefaultRate)
{
    CGraph graph;
    auto process = graph.make<CConsumer>();
    EXPECT_FALSE(process->acquireInputDataFull());
    EXPECT_EQ(process->getSampleRate(), 44100.0);
    EXPECT_EQ(process->getStepLength(), CAudioProcessBase::NoStep);
    EXPECT_EQ(process->getDelayers()[0], nullptr); // an empty list: its end only
}

TEST(CAudioProcessBase, ClearKeepsOnlyTheNewestConfigurationReportedAsNew)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    producer->announce(1, 0);
    producer->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<std::vector<double>> one = {randomSamples(32, 1)};
    const std::vector<std::vector<double>> two = {randomSamples(32, 2), randomSamples(32, 3)};
    producer->produce(one, 0, 32);
    // Samples are already queued, so this configuration waits behind the first instead of
    // replacing it. The next announcement does the same, which makes three: latencies 0, 5 and 7.
    producer->announce(1, 5);
    producer->produce(one, 0, 32);
    producer->announce(2, 7);
    producer->produce(two, 0, 32);
    CAudioProcessPort& port = consumer->findInputPort(0)->objects[0]->port;
    EXPECT_EQ(port.getConfigCount(), 3);
    consumer->clear();
    EXPECT_EQ(port.getConfigCount(), 1);
    EXPECT_TRUE(port.getConfig(0)->isDrained());
    EXPECT_EQ(port.availability(), 0);
    producer->produce(two, 0, 32);
    // A negative availability means samples under a configuration the consumer has not been told
    // of yet. Clearing must leave that notice pending, or the step below would miss latency 7 and
    // the second channel.
    EXPECT_LT(port.availability(), 0);
    consumer->process();
    EXPECT_EQ(consumer->steps, std::vector<int>{32});
    EXPECT_EQ(consumer->getInputLatency(), 7);
    EXPECT_EQ(consumer->channels.size(), 2u);
    EXPECT_EQ(graph.context->getRefusalCount(), 0);
}

TEST(CAudioProcessBase, ClearResetsTheDelayers)
{
    CGraph graph;
    auto late = graph.make<CProducer>();
    auto early = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    // The latencies differ by 100 samples, so the early input needs a delay line to meet the late
    // one.
    late->announce(1, 100, 0);
    early->announce(1, 0, 1);
    late->attachProcessToOutput(consumer.get(), 0, 0);
    early->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<std::vector<double>> signal = {randomSamples(64, 1)};
    late->produce(signal, 0, 64);
    early->produce(signal, 0, 64);
    consumer->process();
    ASSERT_NE(consumer->getDelayers()[0], nullptr);
    // The line must hold signal first, otherwise the check after clear() would pass even if
    // clear() did nothing.
    EXPECT_FALSE(consumer->getDelayers()[0]->line.isInResetState());
    consumer->clear();
    EXPECT_TRUE(consumer->getDelayers()[0]->line.isInResetState());
}

TEST(CAudioProcessBase, DisconnectedProducerIsDroppedOnceDrained)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto other = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    auto forwarded = graph.make<CConsumer>();
    producer->announce(1, 0, 0);
    other->announce(1, 0, 1);
    producer->attachProcessToOutput(consumer.get(), 0, 0);
    other->attachProcessToOutput(consumer.get(), 0, 0);
    // A route from the producer's own input port gives disconnect() something to cut on the input
    // side as well as on the output side.
    producer->addInputRoute(0, forwarded.get(), 0);
    const std::vector<std::vector<double>> signal = {randomSamples(64, 1)};
    producer->produce(signal, 0, 64);
    other->produce(signal, 0, 64);
    consumer->process();
    producer->disconnect();
    EXPECT_EQ(producer->getOutputTargetCount(), 0);
    EXPECT_EQ(producer->findInputPort(0)->routeCount, 0);
    EXPECT_FALSE(forwarded->findInputPort(0)->objects[0]->isActive);
    // The first step used up the producer's 64 samples, so nothing of it is left to play. Only the
    // other producer delivers now, and the consumer still makes a full step of 64 and removes the
    // drained source's record.
    other->produce(signal, 0, 64);
    consumer->process();
    EXPECT_EQ(consumer->steps, (std::vector<int>{64, 64}));
    EXPECT_EQ(consumer->findInputPort(0)->objects.getCount(), 1);
    EXPECT_EQ(consumer->findInputPort(0)->channelCount, 1);
}

// A record left linked would hand the next change to the destroyed
// process's event list (a use after free that the sanitizer reports); a
// process subscribed next to it still gets every change.
TEST(CAudioProcessBase, DestroyedProcessLeavesNoSubscriberRecords)
{
    CGraphInstance instance;
    CAudioParam* params[] = {instance.param("modQuellan.adelay"), instance.param("modQuellan.modDelay.trans-time"),
                             instance.param("modQuellan.modDelay.block-size")};
    CProcessDouble neighbour(instance.collector);
    auto process = instance.make<CConsumer>();
    std::vector<std::unique_ptr<CAudioParamStorageP>> storages;
    for (CAudioParam* param : params) {
        // The neighbour subscribes first, so each parameter has both subscribers when the process
        // goes.
        neighbour.subscribe(param);
        // Each storage is allocated on its own, so the reference handed to the process stays valid
        // when the vector grows.
        storages.push_back(std::make_unique<CAudioParamStorageP>());
        process->attachParamByName(param->getName(), *storages.back(), true, true);
    }
    // Changes that subscribing may already have queued are part of this count and do not pass for
    // new ones.
    const size_t before = changesOf(neighbour.events).size();
    process.reset();
    instance.setProcessing(true);
    for (CAudioParam* param : params)
        param->setElements(CChange(param, 0, 0, {0.5}, true).record, nullptr, {});
    instance.collector->distributeEvents(0);
    EXPECT_GE(changesOf(neighbour.events).size(), before + 3); // digit filters add their own
}

} // namespace
} // namespace tul::test
