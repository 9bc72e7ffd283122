// Routes between processes: output targets, forwarding routes, child
// outputs of a process without output ports of its own, and the fixed
// limits of the records.

#include "ProcessTestSupport.h"

#include "../../Core/CObjectTestSupport.h"

namespace tul::test {
namespace {

// A process whose outputs are those of its children (a composite).
struct CContainer : CConsumer {
    // Passing false leaves it without output ports of its own, so what is attached to its output
    // is served by its child outputs or, while it has none, by routes from input port 0.
    CContainer() : CConsumer(false) {}
};

// A detached connection stays in the list as inactive until a configuration update drops it, so
// the length of the list does not tell how many links are live. The port must exist, as the record
// is used unchecked.
int activeObjects(const CAudioProcessBase& process, int port)
{
    const auto& objects = process.findInputPort(port)->objects;
    int active = 0;
    for (int i = 0; i < objects.getCount(); ++i)
        active += objects[i]->isActive ? 1 : 0;
    return active;
}

// No step runs here, so no record is dropped and the list shows the whole history: the route, the
// child's connection, then the route again.
TEST(CAudioProcessRoutes, ContainerPassesPortZeroThroughUntilItHasChildOutputs)
{
    CGraph graph;
    auto container = graph.make<CContainer>();
    auto child = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    container->attachProcessToOutput(consumer.get(), 0, 0);
    EXPECT_EQ(container->findInputPort(0)->routeCount, 1);
    EXPECT_EQ(activeObjects(*consumer, 0), 1);

    container->attachChildOutput(child.get());
    // The route has to go once a child delivers the output, or the consumer would get the
    // container's input on top of it.
    EXPECT_EQ(container->findInputPort(0)->routeCount, 0);
    EXPECT_EQ(child->getOutputTargetCount(), 1);
    EXPECT_EQ(activeObjects(*consumer, 0), 1); // the route's object inactive, the child's active

    container->detachChildOutput(child.get());
    EXPECT_EQ(child->getOutputTargetCount(), 0);
    EXPECT_EQ(container->findInputPort(0)->routeCount, 1);
    EXPECT_EQ(activeObjects(*consumer, 0), 1);
    // Three connections were made in turn, of which only the last is active.
    EXPECT_EQ(consumer->findInputPort(0)->objects.getCount(), 3);
}

// The children are attached first here, so a single attachProcessToOutput has to reach both of
// them.
TEST(CAudioProcessRoutes, ContainerWithTwoChildOutputsFeedsTheConsumerTwice)
{
    CGraph graph;
    auto container = graph.make<CContainer>();
    auto left = graph.make<CProducer>();
    auto right = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    // Both announce their signal as channel 0, so the consumer sums them into one channel instead
    // of getting two.
    left->announce(1, 0);
    right->announce(1, 0);
    container->attachChildOutput(left.get());
    container->attachChildOutput(right.get());
    container->attachProcessToOutput(consumer.get(), 0, 0);
    EXPECT_EQ(consumer->findInputPort(0)->objects.getCount(), 2);
    const std::vector<std::vector<double>> a = {randomSamples(32, 1)}, b = {randomSamples(32, 2)};
    left->produce(a, 0, 32);
    right->produce(b, 0, 32);
    consumer->process();
    ASSERT_EQ(consumer->channels.size(), 1u);
    // Exact equality is fair, since each expected value is one addition of the same two doubles.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(consumer->channels[0][size_t(i)], a[0][size_t(i)] + b[0][size_t(i)]);
}

TEST(CAudioProcessRoutes, DetachingOrRemovingWhatDoesNotExistChangesNothing)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    producer->attachProcessToOutput(consumer.get(), 0, 0);
    consumer->addInputRoute(0, producer.get(), 1);
    // Each of these four calls differs from the existing connection or route in just one number,
    // so a match on the process and one port alone would wrongly remove something.
    producer->detachProcessFromOutput(consumer.get(), 0, 1);
    producer->detachProcessFromOutput(consumer.get(), 1, 0);
    consumer->removeInputRoute(0, producer.get(), 0);
    consumer->removeInputRoute(3, producer.get(), 1);
    EXPECT_EQ(producer->getOutputTargetCount(), 1);
    EXPECT_EQ(consumer->findInputPort(0)->routeCount, 1);
    EXPECT_EQ(activeObjects(*consumer, 0), 1);
    EXPECT_EQ(activeObjects(*producer, 1), 1);
    // The producer was never attached as a child output. The port count staying at 1 also shows
    // that asking for port 3 above created no record.
    consumer->detachChildOutput(producer.get());
    EXPECT_EQ(consumer->getInputPortCount(), 1);
}

// Detaching ends the link for new blocks only; the two blocks of 100 samples already queued must
// still arrive.
TEST(CAudioProcessRoutes, DetachedConnectionDeliversWhatWasQueuedThenGoes)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    producer->announce(1, 0);
    producer->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<std::vector<double>> signal = {randomSamples(200, 1)};
    producer->produce(signal, 0, 100);
    producer->produce(signal, 100, 100);
    producer->detachProcessFromOutput(consumer.get(), 0, 0);
    EXPECT_EQ(producer->getOutputTargetCount(), 0);
    // -1 stands for no target left.
    EXPECT_EQ(producer->getLastOutputTarget(), -1);
    consumer->process();
    EXPECT_EQ(consumer->channels[0], signal[0]);
    // Drained and inactive: gone at the next configuration update.
    EXPECT_FALSE(consumer->acquireInputData());
    // Either state is accepted, the record removed or still listed as inactive. The empty test
    // comes first so that objects[0] is not read from an empty list.
    EXPECT_TRUE(consumer->findInputPort(0)->objects.isEmpty() ||
                !consumer->findInputPort(0)->objects[0]->isActive);
}

TEST(CAudioProcessRoutes, RouteAddedWhileChangesArePendingCarriesTheNextStep)
{
    CGraph graph;
    auto ready = graph.make<CProducer>();
    auto waiting = graph.make<CProducer>();
    auto consumer = graph.make<CConsumer>();
    auto downstream = graph.make<CConsumer>();
    ready->announce(1, 0, 0);
    // This producer's channel is placed at 1, beside channel 0 of the other, which is why
    // downstream ends up with two channels.
    waiting->announce(1, 0, 1);
    ready->attachProcessToOutput(consumer.get(), 0, 0);
    waiting->attachProcessToOutput(consumer.get(), 0, 0);
    const std::vector<std::vector<double>> signal = {randomSamples(64, 1)};
    ready->produce(signal, 0, 64);
    consumer->process(); // counts the new configuration, then waits for the other input
    EXPECT_GT(consumer->getPendingConfigChanges(), 0);
    // The route is added in the gap between counting the new configuration and the step that
    // carries it.
    consumer->addInputRoute(0, downstream.get(), 0);
    // It must hold a configuration at once, because the next step already sends blocks through it.
    EXPECT_NE(consumer->findInputPort(0)->routes[0].config, nullptr);
    waiting->produce(signal, 0, 64);
    consumer->process();
    downstream->process();
    EXPECT_EQ(downstream->steps, std::vector<int>{64});
    ASSERT_EQ(downstream->channels.size(), 2u);
    EXPECT_EQ(downstream->channels[0], signal[0]);
}

// The table ends at the first null config, so a loop over it runs zero times when there are no
// routes.
TEST(CAudioProcessRoutes, FastRouteConfigTableWithoutRoutesHoldsOnlyItsEnd)
{
    CGraph graph;
    auto process = graph.make<CConsumer>();
    process->updateFastRouteConfigs();
    EXPECT_EQ(process->getFastRouteConfigs()[0].config, nullptr);
}

TEST(CAudioProcessRoutes, RecordsRefuseWhatDoesNotFitWithALogLine)
{
    CGraph graph;
    auto producer = graph.make<CProducer>();
    std::vector<std::unique_ptr<CConsumer>> consumers;
    CLogCapture log;
    // One attachment more than the record holds: the last is refused with a single log line and
    // the earlier ones stay.
    for (int i = 0; i < CAudioProcessBase::MaxOutputTargets + 1; ++i) {
        consumers.push_back(graph.make<CConsumer>());
        producer->attachProcessToOutput(consumers.back().get(), 0, 0);
    }
    EXPECT_EQ(producer->getOutputTargetCount(), CAudioProcessBase::MaxOutputTargets);
    EXPECT_EQ(log.lines.size(), 1u);

    // A ring holds 15 blocks: the 16th is released, not queued.
    producer->announce(1, 0);
    // Cleared so that the count below covers the ring refusals alone.
    log.lines.clear();
    const CDCDAWHandle block = graph.context->acquireBlock(8);
    for (int i = 0; i < CChannelRing::EntryCount; ++i)
        producer->writeOutputBlock(0, block, 1);
    // The test holds one reference, and each ring that took the block holds 15. The consumer
    // refused above gets none, so the factor is MaxOutputTargets and not one more. Each full ring
    // logs its one refusal.
    EXPECT_EQ(graph.context->getBlock(block)->refCount, 1 + 15 * CAudioProcessBase::MaxOutputTargets);
    EXPECT_EQ(log.lines.size(), size_t(CAudioProcessBase::MaxOutputTargets));
    // Destroying the consumers must give back all references queued in their rings, which leaves
    // the test's own, released last.
    consumers.clear();
    EXPECT_EQ(graph.context->getBlock(block)->refCount, 1);
    graph.context->releaseBlock(block);
}

} // namespace
} // namespace tul::test
