// Live parameters: the order of a change's steps, dropped changes, resets,
// information assignment and deferred host notifications.

#include "../ParamInstanceSupport.h"
#include "../../Core/TextTestSupport.h"

#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/ParamFilters/CAudioParamFilter.h"

namespace tul::test {
namespace {

// Passes each change the parameter sends to its filters on to a function the test can set.
struct CFilterDouble : CAudioParamFilter {
    void onSourceChange(CAudioParam*, const CAudioParamChangeData& change, const CAudioParamDist&) override
    {
        // The filter is attached before its function is set, and calling an empty std::function
        // throws.
        if (onChange)
            onChange(change);
    }
    std::function<void(const CAudioParamChangeData&)> onChange;
};

// Walks the list without taking anything out, so the counts in a test add up over all changes
// queued so far.
int countEvents(const CAudioEventList& list)
{
    int count = 0;
    for (auto* node = list.getHead(); node; node = node->next)
        ++count;
    return count;
}

TEST(CAudioParam, SetElementsRecordsAppliesQueuesAnnouncesAndFiltersInThisOrder)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    const CString name = adelay->getName();
    CAudioParamUndoData undo;
    CAudioEventList queue;
    std::vector<std::string> steps;

    CChangeListener listener(instance.collector, adelay);
    // These checks run in the middle of setElements, the only moment at which the order of its
    // steps can be seen. A failed ASSERT leaves just this function, but then "announce" is missing
    // from the steps and the final comparison fails as well.
    listener.onChange = [&](const CAudioParamEventData& data) {
        EXPECT_EQ(data.param, adelay);
        EXPECT_EQ(data.sender, &listener); // the change's source
        EXPECT_EQ(adelay->getStorage().getElement(0, 0)[0], 5); // applied
        const auto* item = undo.findItem(name, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->originalValues[0], 0); // the default, recorded before
        EXPECT_EQ(item->newCount, 1);
        EXPECT_EQ(item->newValues[0], 5); // and after
        EXPECT_EQ(countEvents(queue), 1); // queued before the announcement
        steps.push_back("announce");
    };
    CFilterDouble filter;
    {
        // The filter is attached inside the parameter's sync region. The block ends the region
        // before the change below is made.
        CAudioParamSync sync(nullptr, adelay->getSyncObject());
        adelay->attachParamFilter(&filter, 0);
    }
    // Set only after attaching, so that the steps hold nothing but the change under test.
    filter.onChange = [&](const CAudioParamChangeData&) { steps.push_back("filter"); };

    CChange change(adelay, 0, 0, {5});
    change.record.source = &listener;
    adelay->setElements(change.record, nullptr, {&undo, &queue, false, 0});
    EXPECT_EQ(steps, (std::vector<std::string>{"announce", "filter"}));
}

TEST(CAudioParam, AChangeMayStartAtItsGroupsEndNotBeyond)
{
    struct CCase {
        int group;
        int element;
        bool applied;
    };
    // Group 0 holds its one default element; group 1 does not exist.
    const CCase cases[] = {{0, 1, true}, {0, 2, false}, {1, 0, true}, {1, 1, false}, {-1, 1, false}};
    for (const auto& c : cases) {
        CInstance instance;
        CAudioParam* adelay = instance.param("modQuellan.adelay");
        CAudioEventList queue;
        adelay->setElements(CChange(adelay, c.group, c.element, {7}).record, nullptr, {nullptr, &queue, false, 0});
        EXPECT_EQ(countEvents(queue), c.applied ? 1 : 0) << c.group << "/" << c.element;
        // One value written at the group's end makes the count element + 1, for example 2 for
        // group 0 at element 1. After a dropped change group 0 keeps its single default and the
        // other groups, even index -1, report 0.
        EXPECT_EQ(adelay->getStorage().getElementCount(c.group), c.applied ? c.element + 1 : (c.group == 0 ? 1 : 0))
            << c.group << "/" << c.element;
    }
}

TEST(CAudioParam, AFrozenParameterChangesQueuesAndAnnouncesNothing)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    CAudioEventList queue;
    CAudioParamUndoData undo;
    int announced = 0;
    CChangeListener listener(instance.collector, adelay);
    listener.onChange = [&](const CAudioParamEventData&) { ++announced; };
    // From here on both ways of changing values, setting and resetting, must stop before their
    // first step.
    adelay->isFrozen = true;
    adelay->setElements(CChange(adelay, 0, 0, {5}).record, nullptr, {&undo, &queue, false, 0});
    adelay->resetToDefaults(-1, -1, nullptr, {&undo, &queue, false, 0});
    EXPECT_EQ(adelay->getStorage().getElement(0, 0)[0], 0);
    EXPECT_EQ(countEvents(queue), 0);
    EXPECT_EQ(announced, 0);
    // Not even an entry without a difference may appear, as the undo data would otherwise name a
    // parameter that never changed.
    EXPECT_EQ(undo.getParamCount(), 0);
}

TEST(CAudioParam, AssigningInformationReinitialisesEveryCopyOnceAndOnlyOnAChange)
{
    CInstance instance;
    CAudioParam* live = instance.collector->getParam(CString("plugin.modMain.modQuellan.adelay"));
    CAudioEventList queue;
    live->assignParamInfo(definition("modQuellan.adelay"), nullptr, {nullptr, &queue, false, 0});
    ASSERT_EQ(countEvents(queue), 2);
    // The reinitialisation has to be queued ahead of the values. It brings the new revision, and a
    // storage still on the old one would ignore the record for group 0.
    EXPECT_EQ(queue.getHead()->event->getChange().group, CAudioParamChangeData::ReinitGroup);
    EXPECT_EQ(queue.getHead()->next->event->getChange().group, 0);
    EXPECT_EQ(live->getInfo().revision, 1);
    EXPECT_TRUE(live->getInfo().valid);
    // The storage that resets read from takes the new defaults too, not only the live values.
    EXPECT_EQ(live->getResetStorage().getElementCount(0), 1);

    // The 4 differs from the default and is set without the queue. If assigning the same
    // definition reinitialised anything, the value would be lost and the event count would rise
    // above 2.
    live->setElements(CChange(live, 0, 0, {4}).record, nullptr, {});
    live->assignParamInfo(definition("modQuellan.adelay"), nullptr, {nullptr, &queue, false, 0});
    EXPECT_EQ(countEvents(queue), 2);
    EXPECT_EQ(live->getInfo().revision, 1);
    EXPECT_EQ(live->getStorage().getElement(0, 0)[0], 4);
    // Another definition is a change: revision 2, values back to its defaults.
    live->assignParamInfo(definition("modQuellan.modDelay.block-size"), nullptr, {nullptr, &queue, false, 0});
    // The revision counts real changes only; the repeated assignment in between did not raise it.
    EXPECT_EQ(live->getInfo().revision, 2);
    EXPECT_EQ(live->getStorage().getElement(0, 0)[0], 2100);
}

TEST(CAudioParam, ResetsFillMissingElementsAndEmptyOtherGroups)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    adelay->setElements(CChange(adelay, 0, 0, {3}).record, nullptr, {});
    adelay->setElements(CChange(adelay, 1, 0, {4, 5}).record, nullptr, {});
    adelay->setElements(CChange(adelay, 2, 0, {6}).record, nullptr, {});

    CAudioEventList queue;
    // Element 3 of group 1 (2 elements): element 2 first gets its default,
    // then element 3 the reset storage's value (default 0).
    adelay->resetElement(1, 3, nullptr, {nullptr, &queue, false, 0}, false);
    // One event is for the missing element 2, the other for element 3 itself.
    EXPECT_EQ(countEvents(queue), 2);
    EXPECT_EQ(adelay->getStorage().getElementCount(1), 4);
    // A group beyond the live ones is left alone.
    adelay->resetElement(3, 0, nullptr, {nullptr, &queue, false, 0}, false);
    // The live groups are 0 to 2, so a reset of group 3 neither creates it nor queues an event.
    EXPECT_EQ(countEvents(queue), 2);

    // With -1 for both, all groups and elements are reset. Group 0 returns from 3 to its one
    // default, while groups 1 and 2 have no default group and end up empty.
    adelay->resetToDefaults(-1, -1, nullptr, {});
    EXPECT_EQ(adelay->getStorage().getElementCount(0), 1);
    EXPECT_EQ(adelay->getStorage().getElement(0, 0)[0], 0);
    EXPECT_EQ(adelay->getStorage().getElementCount(1), 0);
    EXPECT_EQ(adelay->getStorage().getElementCount(2), 0);
}

// A reset beyond the group's end: the missing elements set to their
// default (adelay's single default, 0) in one change of their run, then the
// element itself on its own; the undo record spans both.
TEST(CAudioParam, AResetBeyondTheGroupsEndFillsTheMissingRunThenSetsTheElement)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    adelay->setElements(CChange(adelay, 0, 0, {1, 2, 3}).record, nullptr, {});
    std::vector<std::string> changes;
    CChangeListener listener(instance.collector, adelay);
    listener.onChange = [&](const CAudioParamEventData& data) {
        const CAudioParamChangeData& change = *data.change;
        // Writes a change as its first element, its count and its values: "e3 c2 0 0" is two zeros
        // from element 3 on. The count can serve as the number of values because the element size
        // is 1.
        std::string text = joined("e", change.element, " c", change.count);
        for (int i = 0; i < change.count; ++i)
            text += joined(" ", int(change.values[i]));
        changes.push_back(text);
    };
    CAudioParamUndoData undo;
    // The group ends at 3, so elements 3 and 4 are missing before element 5. The undo data is
    // passed only here, so its original state is the group of 3 and not the default.
    adelay->resetElement(0, 5, nullptr, {&undo, nullptr, false, 0}, false);
    EXPECT_EQ(changes, (std::vector<std::string>{"e3 c2 0 0", "e5 c1 0"}));
    const auto* item = undo.findItem(adelay->getName(), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->originalCount, 3);
    EXPECT_EQ(item->newCount, 6);
}

TEST(CAudioParam, UndoDataSpansFromTheFirstChangeToTheLast)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    // The same object goes into every call below, which is what joins the separate changes into
    // one item per group.
    CAudioParamUndoData undo;
    for (double value : {1.0, 2.0, 3.0})
        adelay->setElements(CChange(adelay, 0, 0, {value}).record, nullptr, {&undo, nullptr, false, 0});
    // A group that did not exist is recorded as empty.
    adelay->setElements(CChange(adelay, 1, 0, {9}).record, nullptr, {&undo, nullptr, false, 0});
    const auto* group0 = undo.findItem(adelay->getName(), 0);
    ASSERT_NE(group0, nullptr);
    EXPECT_EQ(group0->originalValues[0], 0);
    // The first change recorded the original 0. Later ones move only the new side, from 1 over 2
    // to 3, so the item leads straight from 3 back to 0.
    EXPECT_EQ(group0->newValues[0], 3);
    const auto* group1 = undo.findItem(adelay->getName(), 1);
    ASSERT_NE(group1, nullptr);
    EXPECT_EQ(group1->originalCount, 0);
    EXPECT_EQ(group1->newCount, 1);
}

TEST(CAudioParam, StringElementsAreSetAndReadBackAsCopies)
{
    CInstance instance;
    CAudioParam* presetName = instance.param("preset-name");
    CAudioEventList queue;
    presetName->setStringElement(0, 0, CString("Mine"), nullptr, nullptr, &queue);
    // Raw bytes do not fit a string parameter: ignored.
    presetName->setRawDataElement(0, 0, CAudioRawBytes(), nullptr, nullptr, &queue);
    // One event for two calls: the raw bytes were refused before anything was queued.
    ASSERT_EQ(changesOf(queue).size(), 1u);
    // The event keeps its own copy of the text.
    const CAudioParamChangeData queued = changesOf(queue)[0];
    EXPECT_EQ(queued.items->getString(int(queued.values[0])), CString("Mine"));
    // The elements are read inside the parameter's sync region, which is entered only after the
    // setters above have returned.
    CSyncKeeper keeper(presetName->getSyncObject());
    EXPECT_EQ(presetName->getStringElement(0, 0), CString("Mine"));
    // Beyond the group and in a missing group: the default text.
    EXPECT_EQ(presetName->getStringElement(0, 3), CString("Default"));
    EXPECT_EQ(presetName->getStringElement(5, 0), CString("Default"));
    CAudioRawBytes bytes;
    presetName->getRawDataElement(0, 0, bytes);
    // Asking a string parameter for raw bytes gives no data instead of the bytes of its text.
    EXPECT_EQ(bytes.getSize(), 0);
}

TEST(CAudioParamSync, TheOutermostDeliversEveryDeferredNotificationOnceAfterLeavingTheRegion)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    CWrapperDouble host;
    // Tells the host double which region to look at, so that each recorded call can say whether
    // the region was free at that moment.
    host.watched = &adelay->getSyncObject();
    {
        // No parent is given, which makes this sync the outermost one and the one that delivers.
        CAudioParamSync outer(nullptr, adelay->getSyncObject());
        {
            // Each inner sync names the one around it. When the inner ones end, their
            // notifications must move outwards and wait there instead of being delivered.
            CAudioParamSync nested(&outer, adelay->getSyncObject());
            CAudioParamSync deeper(&nested, adelay->getSyncObject());
            deeper.defer(&host, 3, 0.25);
            nested.defer(&host, 4, 0.5);
        }
        outer.defer(&host, 3, 0.75);
        // Both inner syncs are gone by now, but the region is still held by the outer one.
        EXPECT_TRUE(host.calls.empty());
    }
    // Index 3 was deferred twice and arrives twice, with 0.25 and 0.75: equal indexes are not
    // merged. The calls come in the order in which they were deferred.
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].index, 3);
    EXPECT_EQ(host.calls[1].value, 0.5);
    EXPECT_EQ(host.calls[2].value, 0.75);
    for (const auto& call : host.calls)
        EXPECT_TRUE(call.regionFree);
}

} // namespace
} // namespace tul::test
