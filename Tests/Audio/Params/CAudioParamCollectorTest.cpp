// The collector: parameters by name, remaps, the pending list, distribution
// to subscribing processes.

#include "../ParamInstanceSupport.h"

namespace tul::test {
namespace {

TEST(CAudioParamCollector, BindsItsEnvironmentAndKeepsOneParameterPerName)
{
    CInstance instance;
    EXPECT_EQ(instance.collector->getEnv(), instance.env);
    CAudioParam* made = instance.collector->getParam(CString("plugin.nothing"));
    EXPECT_FALSE(made->getInfo().valid);
    EXPECT_EQ(instance.collector->getParam(CString("plugin.nothing")), made);
    EXPECT_EQ(made->getName(), CString("plugin.nothing"));
}

TEST(CAudioParamCollector, RemapChainsAreFollowedAndLoopsEnd)
{
    CInstance instance;
    CAudioParamCollector& collector = *instance.collector;
    collector.addRemap(CString("a"), CString("b"));
    collector.addRemap(CString("b"), CString("c"));
    collector.addRemap(CString("self"), CString("self"));
    collector.addRemap(CString("x"), CString("y"));
    collector.addRemap(CString("y"), CString("x"));
    EXPECT_EQ(collector.getParamRemapped(CString("a")), collector.getParam(CString("c")));
    EXPECT_TRUE(collector.isParamRemapped(CString("a")));
    EXPECT_FALSE(collector.isParamRemapped(CString("self")));
    EXPECT_EQ(collector.getParamRemapped(CString("self")), collector.getParam(CString("self")));
    // A loop ends on one of its names.
    CAudioParam* looped = collector.getParamRemapped(CString("x"));
    EXPECT_TRUE(looped == collector.getParam(CString("x")) || looped == collector.getParam(CString("y")));
}

// A subscriber that has consumed everything up to the assignment of adelay.
struct CSettledInstance : CInstance {
    CSettledInstance() : process(collector)
    {
        adelay = param("modQuellan.adelay");
        collector->distributeEvents(0);
        process.subscribe(adelay);
        process.processEvents(1e9);
    }
    CAudioParam* adelay;
    CProcessDouble process;
};

TEST(CAudioParamCollector, ChangesMergeWhileProcessingIsStoppedNotWhileItRuns)
{
    for (const bool processing : {false, true}) {
        CSettledInstance instance;
        instance.setProcessing(processing);
        CAudioParam* adelay = instance.adelay;
        adelay->setElements(CChange(adelay, 0, 0, {1}).record, nullptr, {});
        adelay->setElements(CChange(adelay, 0, 1, {2}).record, nullptr, {});
        instance.collector->distributeEvents(10);
        const auto changes = changesOf(instance.process.events);
        ASSERT_EQ(changes.size(), processing ? 2u : 1u);
        EXPECT_EQ(changes[0].count, processing ? 1 : 2);
        EXPECT_TRUE(instance.process.pending);
        // Pending times were offsets from the distribution.
        EXPECT_EQ(instance.process.events.getHead()->event->time, 10);
    }
}

TEST(CAudioParamCollector, ALateSubscriberGetsTheRenderValuesThenTheLatestEvents)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    instance.collector->distributeEvents(0);
    adelay->setElements(CChange(adelay, 0, 0, {3}).record, nullptr, {});
    adelay->setElements(CChange(adelay, 1, 0, {8}).record, nullptr, {});
    // The second distribution brings the render storage to the values
    // before it (the defaults) and hands over the two changes.
    instance.collector->distributeEvents(1);
    // Nothing pending: nothing moves, not even the render storage.
    instance.collector->distributeEvents(2);

    CProcessDouble process(instance.collector);
    CAudioParamStorage& storage = process.subscribe(adelay, 0);
    const auto changes = changesOf(process.events);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(process.events.getHead()->event->time, -1.0);
    EXPECT_TRUE(changes[0].isReplacing);
    EXPECT_EQ(changes[0].values[0], 0);
    EXPECT_EQ(changes[1].values[0], 3); // group 1's change does not concern it
    // Both reach it with the storage it subscribed with.
    for (auto* node = process.events.getHead(); node; node = node->next)
        EXPECT_EQ(node->storage, &storage);
    EXPECT_TRUE(process.pending);
    process.processEvents(1);
    EXPECT_EQ(storage.getElement(0, 0)[0], 3);

    // A subscriber of a group the render storage lacks gets only matching
    // events of the latest distribution.
    CProcessDouble other(instance.collector);
    other.subscribe(adelay, 3);
    EXPECT_TRUE(process.events.isEmpty());
    EXPECT_TRUE(other.events.isEmpty());
}

TEST(CAudioParamCollector, EventsReachTheSubscribersTheyMatch)
{
    CInstance instance;
    CAudioParam* fresh = instance.collector->getParam(CString("plugin.modMain.modQuellan.adelay"));
    CProcessDouble otherGroup(instance.collector), sameGroup(instance.collector), otherElement(instance.collector);
    otherGroup.subscribe(fresh, 1, 5);
    sameGroup.subscribe(fresh, 0, 0);
    otherElement.subscribe(fresh, 0, 4);
    fresh->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
    fresh->setElements(CChange(fresh, 0, 1, {5}).record, nullptr, {}); // element 1 only
    instance.setProcessing(true);
    fresh->setElements(CChange(fresh, 0, 0, {2}, true).record, nullptr, {}); // replacing from 0
    instance.collector->distributeEvents(0);
    // The re-initialisation reaches everyone; the default group and the
    // replacing change reach group 0 whatever the element.
    EXPECT_EQ(changesOf(otherGroup.events).size(), 1u);
    EXPECT_EQ(changesOf(sameGroup.events).size(), 3u);
    EXPECT_EQ(changesOf(otherElement.events).size(), 3u);
    EXPECT_EQ(changesOf(otherGroup.events)[0].group, CAudioParamChangeData::ReinitGroup);
}

TEST(CAudioParamCollector, TheSubscriberPoolGrowsPast128)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    std::vector<std::unique_ptr<CProcessDouble>> processes;
    for (int i = 0; i < 130; ++i) {
        processes.push_back(std::make_unique<CProcessDouble>(instance.collector));
        processes.back()->subscribe(adelay);
    }
    instance.collector->distributeEvents(0);
    for (const auto& process : processes)
        EXPECT_EQ(changesOf(process->events).size(), 2u);
    // Records are recycled when processes end.
    processes.resize(10);
    processes.push_back(std::make_unique<CProcessDouble>(instance.collector));
    processes.back()->subscribe(adelay);
    adelay->setElements(CChange(adelay, 0, 0, {1}).record, nullptr, {});
    instance.collector->distributeEvents(0);
    EXPECT_EQ(changesOf(processes.back()->events).size(), 3u); // the latest two, then the change
}

TEST(CAudioParamCollector, AnAttachedListIsTakenWholeOrMergedAndFreesEveryEventOnce)
{
    CSettledInstance instance;
    CAudioParam* adelay = instance.adelay;
    CPtrKeeper<CAudioEventList*> batch(new CAudioEventList);
    adelay->setElements(CChange(adelay, 0, 0, {4}).record, nullptr, {nullptr, batch.get(), false, 0});
    instance.collector->attachEventList(batch);
    EXPECT_FALSE(batch); // taken whole

    batch.set(new CAudioEventList);
    adelay->setElements(CChange(adelay, 0, 1, {5}).record, nullptr, {nullptr, batch.get(), false, 0});
    adelay->setElements(CChange(adelay, 1, 0, {6}).record, nullptr, {nullptr, batch.get(), false, 0});
    instance.collector->attachEventList(batch);
    ASSERT_TRUE(batch); // merged or appended; the batch keeps its references
    batch.clear();
    instance.collector->distributeEvents(0);
    const auto changes = changesOf(instance.process.events);
    ASSERT_EQ(changes.size(), 2u); // element 1 merged into element 0's event
    EXPECT_EQ(changes[0].count, 2);
    instance.process.processEvents(0);
    EXPECT_EQ(instance.process.slots[0]->storage.getElement(1, 0)[0], 6);
}

} // namespace
} // namespace tul::test
