// Parameter slots: what allocateParam binds and subscribes, what
// getParamValue reads, and how parameter events reach the slots in the
// step.

#include "GraphTestSupport.h"

#include "Audio/Params/CAudioParamCollector.h"

namespace tul::test {
namespace {

// A module with the global parameter "gain" (slot 0) and the private
// "depth" (slot 1, defaults 0.1 and 0.2), with the flags given.
CDefNode moduleRow(const char* name, std::vector<std::pair<const char*, const char*>> flags = {})
{
    return {ModuleTestTag,
            name,
            std::move(flags),
            {paramRow("gain", true), paramRow("depth", false, "0.1,0.2"),
             {"audio:param-alloc", "alloc-gain", {{"param-name", "gain"}, {"index", "0"}}},
             {"audio:param-alloc", "alloc-depth", {{"param-name", "depth"}, {"index", "1"}}}}};
}

CModDouble* module(CPtrKeeper<CAudioProcessBase*>& process) { return dynamic_cast<CModDouble*>(process.get()); }

TEST(CAudioProcessSlots, AllocationSubscribesTheGroupAndElementItsFlagsSelect)
{
    struct CCase {
        std::vector<std::pair<const char*, const char*>> flags;
        bool isGroupBound;
        int group;
        int element;
    } cases[] = {
        // The process reads group 2, element 3.
        {{}, false, -1, 3},
        {{}, true, 2, 3},
        {{{"use-all-param-groups", "true"}}, true, -1, 3},
        {{{"is-group0", "true"}}, true, -1, 3},
        {{{"use-all-param-elements", "true"}}, true, 2, -1},
        {{{"is-element0", "true"}}, false, -1, -1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flags.size() << (c.isGroupBound ? " bound" : ""));
        CGraphInstance instance;
        auto process = instance.create(instance.define(moduleRow("m", c.flags)), "plugin.m", 2, 3, c.isGroupBound);
        const CAudioParamSubscriber* record = process->getParamSubscriptions();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->ownerLink, nullptr); // the private slot subscribes nothing
        EXPECT_EQ(record->param, instance.collector->getParam(CString("plugin.m.gain")));
        EXPECT_EQ(record->group, c.group);
        EXPECT_EQ(record->element, c.element);
    }
}

TEST(CAudioProcessSlots, PrivateSlotsHoldTheDefinitionsDefaultsAndBoundOnesAreShared)
{
    CGraphInstance instance;
    auto process = instance.create(instance.define(moduleRow("m")), "plugin.m", 0, 1);
    CModDouble* m = module(process);
    ASSERT_EQ(m->slots.size(), 2u);
    CAudioParamStorageP* gain = m->slots[0];
    CAudioParamStorageP* depth = m->slots[1];
    EXPECT_EQ(gain->param, instance.collector->getParam(CString("plugin.m.gain")));
    EXPECT_EQ(depth->param, nullptr);
    EXPECT_DOUBLE_EQ(m->getParamValue(depth, -1.0), 0.2); // element 1

    // A second allocation of the bound parameter hands back its slot.
    CAudioParamStorageP* again = nullptr;
    m->allocateParam(0, again, nullptr);
    EXPECT_EQ(again, gain);
    int subscriptions = 0;
    for (const CAudioParamSubscriber* record = m->getParamSubscriptions(); record; record = record->ownerLink)
        ++subscriptions;
    EXPECT_EQ(subscriptions, 1);
    // An index without an allocation leaves the pointer as it was.
    CAudioParamStorageP* untouched = gain;
    m->allocateParam(7, untouched, nullptr);
    EXPECT_EQ(untouched, gain);
}

TEST(CAudioProcessSlots, ValuesAreReadFromTheProcessesGroupAndElementOrTheDefaults)
{
    CGraphInstance instance;
    CAudioParamStorageP slot;
    auto process = instance.make<CModDouble>({.groupIndex = 2, .elementIndex = 1});
    EXPECT_DOUBLE_EQ(process->getParamValue(&slot, 7.0), 7.0); // no information yet

    CAudioParamInfo info;
    setUpInfo(info, "real", 0, 10);
    const double defaults[] = {0.5, 0.6};
    slot.setInfo(info.getStorageInfo());
    slot.setDefElements(defaults, 2, slot.getItems());
    slot.setGroupCount(3);
    const double group0[] = {1, 2};
    const double group2[] = {3, 4, 5};
    auto write = [&](int group, const double* values, int count) {
        CAudioParamChangeData change;
        change.group = group;
        change.count = count;
        change.isReplacing = true;
        change.elementSize = 1;
        change.dataType = AudioParamDataType::Float;
        change.revision = slot.getInfo().revision;
        change.values = values;
        slot.setElements(change);
    };
    write(0, group0, 2);
    write(2, group2, 3);
    EXPECT_DOUBLE_EQ(process->getParamValue(&slot, 7.0), 4.0);
    slot.isGroup0 = true;
    EXPECT_DOUBLE_EQ(process->getParamValue(&slot, 7.0), 2.0);
    slot.isElement0 = true;
    EXPECT_DOUBLE_EQ(process->getParamValue(&slot, 7.0), 1.0);
    slot.isGroup0 = false;
    slot.isElement0 = false;
    // Beyond the group: the default of element 4 is missing, so the first.
    EXPECT_DOUBLE_EQ(instance.make<CModDouble>({.groupIndex = 2, .elementIndex = 4})->getParamValue(&slot, 7.0), 0.5);
    // An empty group: the default of element 1.
    EXPECT_DOUBLE_EQ(instance.make<CModDouble>({.groupIndex = 1, .elementIndex = 1})->getParamValue(&slot, 7.0), 0.6);
}

// A module that has taken its first 64 samples (with its configuration
// and the subscription's current values), then 512 more, its slot "gain"
// receiving one change of the group given at the time given; what each step
// and each update saw during the 512.
struct CEventRun {
    CEventRun(double samplesAhead, int group)
    {
        process = instance.create(instance.define(moduleRow("m")), "plugin.m");
        m = module(process);
        producer = instance.make<CProducer>();
        producer->announce(1, 0);
        producer->attachProcessToOutput(m, 0, 0);
        const std::vector<double> signal = randomSamples(576, 3);
        producer->produce({signal}, 0, 64);
        m->process();
        m->steps.clear();
        m->masksSeen.clear();

        CAudioParam* gain = instance.collector->getParam(CString("plugin.m.gain"));
        CChange change(gain, group == CAudioParamChangeData::ReinitGroup ? 0 : group, 0, {0.75}, true);
        change.record.group = group;
        m->queueParamEvent(gain, change.record, m->getProcessTime() + samplesAhead / 44100.0);
        producer->produce({signal}, 64, 512);
        m->process();
    }

    CGraphInstance instance;
    CPtrKeeper<CAudioProcessBase*> process;
    CModDouble* m = nullptr;
    std::unique_ptr<CProducer> producer;
};

TEST(CAudioProcessSlots, ParameterEventsCutTheStepOrApplyInIt)
{
    struct CCase {
        double samplesAhead;
        int firstStep;
        bool appliedInFirstStep;
    } cases[] = {
        {10.0, 10, false},
        {0.4, 512, true},
        {1.2, 1, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.samplesAhead);
        CEventRun run(c.samplesAhead, 0);
        ASSERT_FALSE(run.m->steps.empty());
        EXPECT_EQ(run.m->steps[0], c.firstStep);
        EXPECT_EQ(run.m->steps.size() > 1, c.firstStep < 512);
        EXPECT_EQ(run.m->getParamValue(run.m->slots[0], -1.0), 0.75);
        // The change is seen by the update of the first step, or of the
        // second.
        EXPECT_EQ(run.m->masksSeen, (c.appliedInFirstStep ? std::vector<int>{1} : std::vector<int>{0, 1}));
    }
}

TEST(CAudioProcessSlots, ChangedGroupsAreMarkedForTheUpdateOnly)
{
    for (const auto& [group, mask] : {std::pair{5, 1 << 5}, std::pair{int(CAudioParamChangeData::ReinitGroup), -1}}) {
        SCOPED_TRACE(group);
        CEventRun run(0.4, group);
        EXPECT_EQ(run.m->masksSeen, std::vector<int>{mask});
        EXPECT_EQ(run.m->changedMask, 0);
    }
}

} // namespace
} // namespace tul::test
