// Event lists: merging of queued changes, node recycling, reference counts.

#include "../ParamTestSupport.h"

#include "Audio/Params/CAudioEventList.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tul::test {
namespace {

// Feeds hand-made change records to CAudioEventList and reads back the events it holds, to pin
// down when a new change is folded into a queued one, how nodes are reused and when a shared event
// is released. CRun describes a run of values, recordOf turns it into a record that borrows them,
// and valuesOf copies an event's values out for comparison. A record must be consumed while its
// run is alive, whereas the event has to keep copies. ParamA and ParamB are made-up addresses that
// serve as identities only, so nothing may dereference them.
CAudioParam* const ParamA = reinterpret_cast<CAudioParam*>(uintptr_t(0x1000));
CAudioParam* const ParamB = reinterpret_cast<CAudioParam*>(uintptr_t(0x2000));

// A stretch of consecutive elements with one double each: {2, {2, 3}} sets element 2 to 2 and
// element 3 to 3. The default revision is shared, so two runs differ in it only where a case says
// so.
struct CRun {
    int element;
    std::vector<double> values;
    bool isReplacing = false;
    int revision = 1;
};

// The record points into run.values and copies nothing. A braced run inside a call lives until the
// end of that full expression, which is long enough for addEvent and combineEvent; a record used
// over several statements needs a named run.
CAudioParamChangeData recordOf(const CRun& run, int group = 0)
{
    CAudioParamChangeData record;
    record.group = group;
    record.element = run.element;
    record.count = int(run.values.size());
    record.isReplacing = run.isReplacing;
    record.elementSize = 1;
    record.revision = run.revision;
    record.values = run.values.empty() ? nullptr : run.values.data();
    return record;
}

std::vector<double> valuesOf(const CAudioEvent& event)
{
    const auto& change = event.getChange();
    return change.values ? std::vector<double>(change.values, change.values + change.count * change.elementSize)
                         : std::vector<double>();
}

struct CMergeCase {
    const char* what;
    CRun queued;
    CRun next;
    double timeApart;
    bool merged;
    CRun expected; // the queued event afterwards
};

TEST(CAudioEventList, MergeCases)
{
    // A change merges when its elements touch or overlap the queued ones: 3-4 followed by 0-2
    // joins up, while 0-1 would leave element 2 open. In an overlap the newer value wins, so 2-3
    // followed by 3-4 keeps the 2 and takes 30 and 40. A replacing change also drops what the
    // queued event held after it: 30 at element 3 cuts elements 4 and 5. Hence replacing 0 alone
    // merges with 3-4 across the gap, as nothing of the old run is left.
    const CMergeCase cases[] = {
        {"2-3 then 4-5 extends", {2, {2, 3}}, {4, {4, 5}}, 0, true, {2, {2, 3, 4, 5}}},
        {"2-3 then 5-6 leaves a gap", {2, {2, 3}}, {5, {5, 6}}, 0, false, {2, {2, 3}}},
        {"2-3 then 3-4 overlaps", {2, {2, 3}}, {3, {30, 40}}, 0, true, {2, {2, 30, 40}}},
        {"2-5 then replacing 3 cuts", {2, {2, 3, 4, 5}}, {3, {30}, true}, 0, true, {2, {2, 30}, true}},
        {"3-4 then 0-2 prepends", {3, {3, 4}}, {0, {0, 1, 2}}, 0, true, {0, {0, 1, 2, 3, 4}}},
        {"3-4 then 0-1 leaves a gap", {3, {3, 4}}, {0, {0, 1}}, 0, false, {3, {3, 4}}},
        {"3-4 then replacing 0 alone", {3, {3, 4}}, {0, {9}, true}, 0, true, {0, {9}, true}},
        {"3-4 then 2-3 overlaps the front", {3, {3, 4}}, {2, {20, 30}}, 0, true, {2, {20, 30, 4}}},
        {"3-4 then 1-5 covers", {3, {3, 4}}, {1, {1, 2, 3, 4, 5}}, 0, true, {1, {1, 2, 3, 4, 5}}},
        {"times 1e-17 apart merge", {0, {1}}, {1, {2}}, 1e-17, true, {0, {1, 2}}},
        {"times 1e-15 apart do not", {0, {1}}, {1, {2}}, 1e-15, false, {0, {1}}},
        {"another revision does not", {0, {1}}, {1, {2}, false, 2}, 0, false, {0, {1}}},
    };
    for (const auto& c : cases) {
        CAudioEventList list;
        CAudioEvent* event = list.addEvent(ParamA, recordOf(c.queued), 0.5);
        // Doubles just above 0.5 are about 1.1e-16 apart, so 0.5 + 1e-17 rounds to 0.5 itself,
        // while 0.5 + 1e-15 lands nine steps higher.
        EXPECT_EQ(list.combineEvent(ParamA, recordOf(c.next), 0.5 + c.timeApart), c.merged) << c.what;
        // For a refused merge the expected run equals the queued one, so these checks also show
        // that the event was left untouched.
        EXPECT_EQ(event->getChange().element, c.expected.element) << c.what;
        EXPECT_EQ(valuesOf(*event), c.expected.values) << c.what;
        EXPECT_EQ(event->getChange().isReplacing, c.expected.isReplacing) << c.what;
        EXPECT_EQ(event->time, 0.5) << c.what;
    }
}

TEST(CAudioEventList, OnlyTheFirstMatchAfterTheLatestReinitialisationIsTried)
{
    CAudioEventList list;
    // Another parameter and another group are passed over.
    list.addEvent(ParamB, recordOf({1, {1}}), 0);
    list.addEvent(ParamA, recordOf({1, {1}}, 1), 0);
    // The first match has another revision; the second would merge.
    list.addEvent(ParamA, recordOf({0, {1}, false, 2}), 0);
    list.addEvent(ParamA, recordOf({0, {1}}), 0);
    // This change adjoins the last event and shares its revision, yet the answer is false: the
    // search ends at the revision 2 event in front of it, which has the same parameter and group.
    EXPECT_FALSE(list.combineEvent(ParamA, recordOf({1, {5}}), 0));

    CAudioEventList reinitialised;
    reinitialised.addEvent(ParamA, recordOf({0, {1}}), 0);
    // Named because reinit keeps pointing at its values through several statements.
    const CRun reinitRun{0, {7}, true};
    CAudioParamChangeData reinit = recordOf(reinitRun);
    reinit.group = CAudioParamChangeData::ReinitGroup;
    reinitialised.addEvent(ParamA, reinit, 0);
    // Ends with a re-initialisation: nothing merges, not even into it.
    EXPECT_FALSE(reinitialised.combineEvent(ParamA, recordOf({1, {5}}), 0));
    // At element 1 the change adjoins the queued re-initialisation of element 0 and has the same
    // group, time and revision, so a gap is not what makes the merge fail.
    reinit.element = 1;
    EXPECT_FALSE(reinitialised.combineEvent(ParamA, reinit, 0));
    // This event lies behind the re-initialisation and can take changes again: element 4 joins
    // element 3.
    CAudioEvent* after = reinitialised.addEvent(ParamA, recordOf({3, {3}}), 0);
    EXPECT_TRUE(reinitialised.combineEvent(ParamA, recordOf({4, {4}}), 0));
    EXPECT_EQ(valuesOf(*after), (std::vector<double>{3, 4}));
}

TEST(CAudioEventList, SixteenValuesStayInlineAndAMergeToSeventeenMovesThem)
{
    CAudioEventList list;
    std::vector<double> sixteen(16);
    for (int i = 0; i < 16; ++i)
        sixteen[size_t(i)] = i;
    CAudioEvent* event = list.addEvent(ParamA, recordOf({0, sixteen}), 0);
    EXPECT_TRUE(event->hasInlineValues());
    // Element 16 adjoins 0 to 15, which takes the event one value past its inline room.
    ASSERT_TRUE(list.combineEvent(ParamA, recordOf({16, {16}}), 0));
    EXPECT_FALSE(event->hasInlineValues());
    EXPECT_EQ(valuesOf(*event).back(), 16);
    // The last of the old values has to survive the move to the larger buffer.
    EXPECT_EQ(valuesOf(*event)[15], 15);
    // A replacing change shortens the event but not its buffer.
    ASSERT_TRUE(list.combineEvent(ParamA, recordOf({0, {1}, true}), 0));
    // Replacing from element 0 with one value leaves that value alone, while the room for 17 stays
    // allocated for later merges.
    EXPECT_EQ(event->getChange().count, 1);
    EXPECT_EQ(event->getBufferSize(), 17);
}

TEST(CAudioEventList, ItemEventsOwnTheirItemsThroughMerges)
{
    CAudioParamData senderItems;
    const double a = senderItems.addString(CString("a"));
    const double b = senderItems.addString(CString("b"));
    auto stringRecord = [&](int element, std::vector<double>& ids, bool replacing) {
        CAudioParamChangeData record = recordOf({element, ids, replacing});
        record.dataType = AudioParamDataType::String;
        record.items = &senderItems;
        // recordOf was given a temporary run holding a copy of ids, and that copy is gone by now.
        // The record must point at the caller's vector instead, which outlives it.
        record.values = ids.data();
        return record;
    };
    CAudioEventList list;
    std::vector<double> first{a, b};
    CAudioEvent* event = list.addEvent(ParamA, stringRecord(1, first, false), 0);
    senderItems.clear(); // the event keeps copies
    // Fetched once and read after both merges, so merging has to change the event's collection in
    // place and not swap it for another.
    const CAudioParamData* own = event->getChange().items;
    // Values of a string event are item ids stored as doubles. They are looked up in the event's
    // own collection, since the sender's ids mean nothing there.
    auto texts = [&] {
        std::vector<std::string> out;
        for (double id : valuesOf(*event))
            out.push_back(own->getString(int(id)).getChars());
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));

    const double d = senderItems.addString(CString("d"));
    const double e = senderItems.addString(CString("e"));
    std::vector<double> front{d, e};
    // The queued event holds "a" at element 1 and "b" at element 2. The new run covers elements 0
    // and 1, so "e" takes the place of "a" and "b" stays.
    ASSERT_TRUE(list.combineEvent(ParamA, stringRecord(0, front, false), 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"d", "e", "b"}));
    EXPECT_EQ(own->getCount(), 3); // "a" was covered and removed

    std::vector<double> replacing{d};
    ASSERT_TRUE(list.combineEvent(ParamA, stringRecord(0, replacing, true), 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"d"}));
    // The earlier "d", "e" and "b" must all be released, or the collection would grow with each
    // replacing merge.
    EXPECT_EQ(own->getCount(), 1);
}

TEST(CAudioEventList, NodesGrowByChunksAndAreRecycled)
{
    CAudioEventList list;
    for (int i = 0; i < 4; ++i)
        list.addEvent(ParamA, recordOf({i, {1}}), 0);
    // The capacity goes 1, 3, 7, and the fourth event is the one that needs the third chunk.
    EXPECT_EQ(list.getCapacity(), 7); // chunks of 1, 2 and 4 nodes
    // Removing the second node keeps the order of the rest.
    list.removeNode(list.getHead(), list.getHead()->next);
    std::vector<int> elements;
    for (auto* node = list.getHead(); node; node = node->next)
        elements.push_back(node->event->getChange().element);
    EXPECT_EQ(elements, (std::vector<int>{0, 2, 3}));
    list.clear();
    // Seven events fill the seven nodes exactly. If removeNode or clear had lost even one, another
    // chunk would be needed and the capacity would rise.
    for (int i = 0; i < 7; ++i)
        list.addEvent(ParamA, recordOf({i, {1}}), 0);
    EXPECT_EQ(list.getCapacity(), 7);
}

TEST(CAudioEventList, SharedEventsDieWithTheirLastList)
{
    auto owner = std::make_unique<CAudioEventList>();
    CAudioEvent* event = owner->addEvent(ParamA, recordOf({0, {1}}), 0);
    {
        CAudioEventList subscriber;
        subscriber.appendEvent(event);
        EXPECT_EQ(event->getReferenceCount(), 2);
    }
    // The subscriber's destructor gave back its own reference and left the owner's in place.
    EXPECT_EQ(event->getReferenceCount(), 1);
    CAudioEventList other;
    // This reference has to be taken before the owner goes, as the owner's is the last one at this
    // point.
    other.appendEvent(event);
    owner.reset();
    EXPECT_EQ(other.getHead()->event->getChange().element, 0); // still alive (ASan would tell)
}

// The render side's lists count their references apart and hold one atomic
// reference together; every order of release frees the event once (ASan
// reports a double free or a leak).
TEST(CAudioEventList, RenderSideReferencesHoldOneSharedReference)
{
    // The rotation releases the lists in three orders: batch, own, queue; then own, queue, batch;
    // then queue, batch, own. Each list is thus once the first, once the second and once the last
    // to go.
    for (int order = 0; order < 3; ++order) {
        auto batch = std::make_unique<CAudioEventList>();
        auto pending = std::make_unique<CAudioEventList>();
        auto own = std::make_unique<CAudioEventList>(CAudioEventList::RenderSide);
        auto queue = std::make_unique<CAudioEventList>();
        CAudioEvent* event = batch->addEvent(ParamA, recordOf({0, {1}}), 0);
        pending->appendEvent(event); // an attached batch keeps its reference
        queue->appendEvent(event);
        EXPECT_EQ(event->getReferenceCount(), 3);
        queue->setSide(CAudioEventList::RenderSide); // a subscriber's queue
        // takeHead hands the event over together with pending's reference and adoptEvent keeps
        // that one, so the count stays 3 although the event changes lists.
        own->adoptEvent(pending->takeHead());
        EXPECT_TRUE(pending->isEmpty());
        EXPECT_EQ(event->getReferenceCount(), 3); // batch, own list, queue

        std::vector<std::unique_ptr<CAudioEventList>> lists;
        lists.push_back(std::move(batch));
        lists.push_back(std::move(own));
        lists.push_back(std::move(queue));
        std::rotate(lists.begin(), lists.begin() + order, lists.end());
        lists[0].reset();
        EXPECT_EQ(lists[1]->getHead()->event->getReferenceCount(), 2);
        // Switching sides must convert the reference without gaining or losing one. The rotation
        // covers three situations: own leaves the render side while queue stays on it, queue
        // leaves it as its last list, and batch joins own there.
        lists[1]->setSide(lists[1]->isRenderSide() ? CAudioEventList::AnyThread : CAudioEventList::RenderSide);
        EXPECT_EQ(lists[2]->getHead()->event->getReferenceCount(), 2);
        lists[1].reset();
        // The last list goes with the vector at the end of the iteration, and the event with it.
        EXPECT_EQ(lists[2]->getHead()->event->getReferenceCount(), 1);
    }
}

// A process's step start: the events due before the time are applied in list
// order and released; the others stay in order, and the list still appends
// after the last of them (the tail moves when the last node goes).
TEST(CAudioEventList, ConsumeDueAppliesInOrderAndKeepsTheRest)
{
    // Holds a reference to each event throughout, so the pointers in events stay readable after
    // the queue has let go of them.
    CAudioEventList owner;
    CAudioEventList queue(CAudioEventList::RenderSide);
    CAudioParamStorage storage;
    // Deliberately out of order: whether an event is due depends on its own time, not on its place
    // in the list.
    const double times[] = {0, 2, 1, 3, 0.5}; // elements 0..4
    std::vector<CAudioEvent*> events;
    for (int i = 0; i < 5; ++i) {
        events.push_back(owner.addEvent(ParamA, recordOf({i, {1}}), times[i]));
        queue.appendEvent(events.back(), &storage);
    }
    auto elements = [](const CAudioEventList& list) {
        std::vector<int> found;
        for (auto* node = list.getHead(); node; node = node->next)
            found.push_back(node->event->getChange().element);
        return found;
    };

    std::vector<int> applied;
    // Times 0, 1 and 0.5 are below 1.5. They are applied as elements 0, 2, 4, in list order, where
    // sorting by time would give 0, 4, 2.
    queue.consumeDue(1.5, [&](const CAudioEvent& event, CAudioParamStorage* reached) {
        EXPECT_EQ(reached, &storage);
        applied.push_back(event.getChange().element);
    });
    EXPECT_EQ(applied, (std::vector<int>{0, 2, 4})); // time 1.5 itself would stay
    EXPECT_EQ(elements(queue), (std::vector<int>{1, 3}));
    EXPECT_EQ(events[0]->getReferenceCount(), 1); // the owner's alone
    EXPECT_EQ(events[1]->getReferenceCount(), 2);

    // The former last node, element 4, was just removed, so this append works only if the tail
    // moved back to element 3.
    queue.appendEvent(events[0], &storage);
    EXPECT_EQ(elements(queue), (std::vector<int>{1, 3, 0}));
    applied.clear();
    // Times 2 and 0 are due, but 3 is not below 3. The first and last nodes go and the one between
    // them becomes both head and tail.
    queue.consumeDue(3, [&](const CAudioEvent& event, CAudioParamStorage*) {
        applied.push_back(event.getChange().element);
    });
    EXPECT_EQ(applied, (std::vector<int>{1, 0}));
    queue.appendEvent(events[4], &storage); // after 3, the new last kept
    EXPECT_EQ(elements(queue), (std::vector<int>{3, 4}));
    queue.consumeDue(HUGE_VAL, [](const CAudioEvent&, CAudioParamStorage*) {});
    EXPECT_TRUE(queue.isEmpty());
    // Appending to a list that was emptied this way needs head and tail both reset.
    queue.appendEvent(events[2], &storage);
    EXPECT_EQ(elements(queue), (std::vector<int>{2}));
}

} // namespace
} // namespace tul::test
