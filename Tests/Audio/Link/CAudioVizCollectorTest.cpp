// The visualization collector: the empty request, reader counts and enable
// parameters, the cap on pending records and on names, clear, and the
// export slots between instances of one process.

#include "../ParamInstanceSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CAudioVizSlotManager.h"
#include "Core/NumberFormat.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

// Runs the visualization collector inside whole plugin instances and checks what a request
// delivers, which "-enable" parameters are switched and what lies in the export slots. Tests raise
// and lower reader counts with attach and detach calls, and the parameters follow at
// updateAttachments, so a check of a switch comes after that call. Records go in by submitVizData
// and come out once, decoded from the bytes of a request. Reading another instance's slot takes
// more steps: attachExportViz and a request on the reading side, then an update on the owner's
// side, after which the owner's submitted records reach the reader's requests.
CAudioVizCollector* collectorOf(CInstance& instance)
{
    // A missing child and a child of another type both end as null here. EXPECT only records the
    // failure, so the caller goes on with the null pointer.
    auto* collector = dynamic_cast<CAudioVizCollector*>(instance.plugin->getNamedChild(CString("viz-collector")));
    EXPECT_NE(collector, nullptr);
    return collector;
}

// The enable parameter's value, or -1 while it has none.
double enableValue(CInstance& instance, const char* viz)
{
    CAudioParam* param = instance.collector->getParam(CString(viz) + "-enable");
    // The storage is read only once the parameter has a valid definition. The result -1 therefore
    // stays apart from 0, switched off, and 1, switched on.
    const double* value = param->getInfo().valid ? param->getStorage().getElement(0, 0) : nullptr;
    return value ? *value : -1;
}

// One record as a request delivered it. The defaulted comparison covers all four fields and
// compares the doubles exactly, so expected lists use numbers that binary holds without rounding.
struct CDelivered {
    std::string name;
    double realA;
    int exportSlot;
    double displayTime;
    bool operator==(const CDelivered&) const = default;
};

// A request's body: the time and every record, in order.
std::vector<CDelivered> request(CAudioVizCollector* collector, double* time = nullptr, size_t* size = nullptr)
{
    CMemoryWriteBuffer out(AudioInterface::MessageBlockSize);
    EXPECT_EQ(errorMessage(collector->requestVizData(out)), "");
    CBuffer<unsigned char> bytes;
    out.assignToBuffer(bytes, false);
    if (size)
        *size = size_t(bytes.getSize());
    // The reader works on the bytes held by the buffer above, so the buffer has to outlive it.
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    std::vector<CDelivered> records;
    // The start value is no time a test sets, so a body whose time was not read shows up in the
    // comparison.
    double readTime = -1;
    EXPECT_EQ(errorMessage(AudioInterface::readVizDataList(reader, readTime,
                                                            [&](const CString& name, CPtrKeeper<CAudioVizData*>& record) {
                                                                // A record that is not a meter is still listed, with
                                                                // -1 as its realA. The lambda copies the fields out
                                                                // and leaves the record in its keeper, so there is
                                                                // nothing to free here.
                                                                auto* meter = dynamic_cast<CAudioVizDataMeter*>(record.get());
                                                                records.push_back({toStdString(name),
                                                                                   meter ? meter->realA : -1,
                                                                                   record->exportSlot, record->displayTime});
                                                            })),
              "");
    if (time)
        *time = readTime;
    return records;
}

// Makes a record that the caller hands on to submitVizData without freeing it. The display time of
// 2.0 tells a collector's own records, which keep it, from those read out of a slot, which arrive
// with 0.0.
CAudioVizDataMeter* meterOf(double realA, int group = 0)
{
    auto* meter = new CAudioVizDataMeter;
    meter->realA = realA;
    meter->group = group;
    meter->displayTime = 2.0;
    return meter;
}

TEST(CAudioVizCollector, EmptyRequestWritesTheTimeAndTheEndMarker)
{
    CInstance instance;
    // The request writes the environment's running time at the head of its body, so this number
    // has to come back unchanged below.
    instance.env->runningTime = 0.75;
    double time = 0;
    size_t size = 0;
    EXPECT_TRUE(request(collectorOf(instance), &time, &size).empty());
    EXPECT_EQ(size, 12u); // float64 time and int32 0
    EXPECT_EQ(time, 0.75);
    EXPECT_EQ(collectorOf(instance)->getSlotManager(), nullptr); // "export-slot-param" is empty
}

TEST(CAudioVizCollector, EnableParameterFollowsTheReadersAtTheNextUpdate)
{
    CInstance instance;
    CAudioVizCollector* collector = collectorOf(instance);
    CAudioViz* viz = collector->getViz(CString("meter"));
    // Asking again for a known name gives the same object, so all readers of that name share one
    // count.
    EXPECT_EQ(collector->getViz(CString("meter")), viz);
    collector->attachViz(viz);
    EXPECT_EQ(enableValue(instance, "meter"), -1); // not before the render path runs
    collector->updateAttachments();
    EXPECT_EQ(enableValue(instance, "meter"), 1.0);
    EXPECT_EQ(viz->refCount, 1);
    CAudioParam* enable = instance.collector->getParam(CString("meter-enable"));
    int changes = 0;
    // The listener starts after the first switch to 1.0, so the count of changes covers only what
    // follows.
    CChangeListener listener(instance.collector, enable);
    listener.onChange = [&](const CAudioParamEventData& data) {
        ++changes;
        EXPECT_EQ(data.change->source, collector);
    };
    // The reader count goes 1 to 2 here, then 3 and back to 2 below. It stays above 0 at both
    // updates, so no change is sent.
    collector->attachViz(viz); // a second reader switches nothing
    collector->updateAttachments();
    collector->attachViz(viz); // an attach and a detach between updates cancel out
    collector->detachViz(viz);
    collector->updateAttachments();
    EXPECT_EQ(changes, 0);
    // Two detaches take the count from 2 to 0, and the one update after them sends a single change
    // to 0.0.
    collector->detachViz(viz);
    collector->detachViz(viz);
    collector->updateAttachments();
    EXPECT_EQ(enableValue(instance, "meter"), 0.0);
    EXPECT_EQ(changes, 1);
    collector->detachViz(viz); // below 0: stays 0, switches nothing
    collector->updateAttachments();
    EXPECT_EQ(viz->refCount, 0);
    EXPECT_EQ(changes, 1);
}

TEST(CAudioVizCollector, AStoredParameterIsNotSwitchedByAVisualization)
{
    CInstance instance;
    CAudioParam* stored = instance.collector->getParam(CString("digits-enable"));
    // With this definition the parameter has a value of its own before a reader attaches. A switch
    // by the collector would show as 1.0 below.
    stored->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
    CAudioVizCollector* collector = collectorOf(instance);
    collector->attachViz(collector->getViz(CString("digits")));
    collector->updateAttachments();
    EXPECT_EQ(enableValue(instance, "digits"), 0.0); // its default, untouched
}

TEST(CAudioVizCollector, NamesBeyondTheCapAreRefused)
{
    CInstance instance;
    CAudioVizCollector* collector = collectorOf(instance);
    // The new collector has to start without names: any name made beforehand would use up a place
    // and make this loop fail before its end.
    for (int i = 0; i < CAudioVizCollector::MaxVizCount; ++i)
        ASSERT_NE(collector->getViz(CString("v") + convertIntToString(i)), nullptr) << i;
    EXPECT_EQ(collector->getViz(CString("one-more")), nullptr);
    EXPECT_NE(collector->getViz(CString("v0")), nullptr); // known names still resolve
    collector->attachViz(nullptr);                         // what a refused listen leaves: nothing
    collector->updateAttachments();
}

TEST(CAudioVizCollector, TheSixtyFifthRecordPushesOutTheOldest)
{
    CInstance instance;
    CAudioVizCollector* collector = collectorOf(instance);
    CAudioViz* viz = collector->getViz(CString("m"));
    // No reader is attached, and the records are taken in all the same. They pile up because no
    // request comes between them.
    for (int i = 0; i < 65; ++i)
        collector->submitVizData(viz, meterOf(i));
    const std::vector<CDelivered> records = request(collector);
    ASSERT_EQ(records.size(), 64u);
    // The records carry 0 to 64 and the one with 0 was pushed out. So records[0] holds 1 and
    // records[63] holds 64, oldest first.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(records[i].realA, i + 1.0);
        EXPECT_EQ(records[i].exportSlot, -1);
        EXPECT_EQ(records[i].displayTime, 2.0);
    }
    EXPECT_TRUE(request(collector).empty()); // one request takes them all
}

TEST(CAudioVizCollector, ClearDropsRecordsAndKeepsCounts)
{
    CInstance instance;
    CAudioVizCollector* collector = collectorOf(instance);
    CAudioViz* viz = collector->getViz(CString("m"));
    collector->attachViz(viz);
    collector->updateAttachments();
    collector->submitVizData(viz, meterOf(1));
    collector->clear();
    EXPECT_TRUE(request(collector).empty());
    EXPECT_EQ(viz->refCount, 1);
    EXPECT_EQ(enableValue(instance, "m"), 1.0);
    // The count of 1 outlived clear, so this one detach brings it to 0 and the next update
    // switches the parameter off.
    collector->detachViz(viz);
    collector->updateAttachments();
    EXPECT_EQ(enableValue(instance, "m"), 0.0);
}

// An instance with a second collector that exports through the slot its
// parameter "plugin.export-slot" chooses for group 0 (value slot + 1). The
// slots and their reader counts are the process's: each test listens to
// visualization names of its own.
struct CExporter {
    // The slot parameter gets its definition and value first. The child is then added and given
    // its attributes, and init comes last, when the names it works with are in place.
    explicit CExporter(double slotValue)
    {
        slotParam = instance.collector->getParam(CString("plugin.export-slot"));
        slotParam->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
        setSlotValue(slotValue);
        CObject* child = nullptr;
        EXPECT_EQ(errorMessage(instance.plugin->addChild(child, CString("audio:viz-collector"), CString("viz-export"),
                                                         false)),
                  "");
        for (const auto& [name, value] : {std::pair{"env", "^audio-env"}, std::pair{"param-collector", "^param-collector"},
                                          std::pair{"export-slot-param", "plugin.export-slot"}})
            EXPECT_EQ(errorMessage(child->setAttribute(CString(name), CString(value), false)), "");
        collector = dynamic_cast<CAudioVizCollector*>(child);
        EXPECT_EQ(errorMessage(collector->init()), "");
    }
    // Sets the parameter through a change record. When called after construction, the slot's label
    // follows only at the next updateAttachments.
    void setSlotValue(double value)
    {
        CChange change(slotParam, 0, 0, {value}, true);
        slotParam->setElements(change.record, nullptr, {});
    }

    // Holds the objects that the two pointers below refer to. They are never freed here and are
    // valid only as long as the instance lives.
    CInstance instance;
    CAudioParam* slotParam = nullptr;
    CAudioVizCollector* collector = nullptr;
};

TEST(CAudioVizCollector, ExportSlotParameterValuesChooseSlots)
{
    // The slot is the value less 1, so 1 to 48 give 0 to 47, and 0, 49 and -1 give none. The value
    // 2.5 gives slot 2, where cutting off the fraction would give 1.
    const std::pair<double, int> cases[] = {{0, -1}, {1, 0}, {48, 47}, {2.5, 2}, {49, -1}, {-1, -1}};
    for (const auto& [value, slot] : cases) {
        CExporter exporter(value);
        EXPECT_EQ(exporter.collector->getGroupSlotIndex(0), slot) << value;
        // This holds only while no other exporter in the process has the slot, because a taken
        // slot gives null.
        EXPECT_EQ(exporter.collector->getGroupSlot(0) != nullptr, slot != -1) << value;
        EXPECT_EQ(exporter.collector->getGroupSlotIndex(1), -1); // the first default, 0, for the other groups
    }
}

TEST(CAudioVizCollector, TwoExportersDeliverEachOthersRecordsExactlyOnce)
{
    CExporter a(1); // slot 0
    CExporter b(2); // slot 1
    CAudioVizSlotManager* manager = a.collector->getSlotManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, b.collector->getSlotManager());
    // Owner IDs follow the order of creation, so no other exporter may be made between a and b.
    EXPECT_EQ(b.collector->getOwnerId(), a.collector->getOwnerId() + 1);
    // Labels follow changes of the parameters at the next render-path
    // update (here there are no instance or group names), and each
    // instance's editors hear of any label change at their next poll.
    struct CNamesListener : CBridge {
        void onEvent(const CBridgeEventData*) override { ++events; }
        int events = 0;
    } bNames;
    bNames.setBridgeBase(&b.collector->getBridgeBase(), nullptr);
    // This poll takes in label changes still waiting from earlier, so that the count below starts
    // from a settled state.
    request(b.collector);
    const int eventsBefore = bNames.events;
    // Both parameters are set to the values they already have. That is enough for the next update
    // to fill in the labels, which are still empty.
    a.setSlotValue(1);
    b.setSlotValue(2);
    EXPECT_EQ(toStdString(manager->getSlotName(0)), "");
    a.collector->updateAttachments();
    b.collector->updateAttachments();
    EXPECT_EQ(toStdString(manager->getSlotName(0)), "1:  ()");
    EXPECT_EQ(toStdString(manager->getSlotName(1)), "2:  ()");
    request(b.collector);
    // Two labels changed, but the poll reports them to b in one event.
    EXPECT_EQ(bNames.events, eventsBefore + 1);
    // Unhooks the local listener, so the later requests on b no longer reach it.
    bNames.setBridgeBase(nullptr, nullptr);

    // Each one's editor listens to the other's meter; refused slots change
    // nothing.
    b.collector->attachExportViz(0, CString("both"));
    a.collector->attachExportViz(1, CString("both"));
    // 48 and -1 lie just outside the slot range of 0 to 47 on either side.
    a.collector->attachExportViz(48, CString("both"));
    a.collector->attachExportViz(-1, CString("both"));
    request(a.collector);
    request(b.collector);
    a.collector->updateAttachments();
    b.collector->updateAttachments();
    CAudioViz* aViz = a.collector->getViz(CString("both"));
    CAudioViz* bViz = b.collector->getViz(CString("both"));
    // Neither instance called attachViz for this name. The count for group 0 comes from the other
    // instance alone, and it is enough to switch the parameter on.
    EXPECT_EQ(aViz->groupRefCounts[0], 1);
    EXPECT_EQ(bViz->groupRefCounts[0], 1);
    EXPECT_EQ(enableValue(a.instance, "both"), 1.0);

    // Both meters belong to group 0, the group that the slot parameter covers, so each goes to its
    // own collector's request and to its slot.
    a.collector->submitVizData(aViz, meterOf(10));
    b.collector->submitVizData(bViz, meterOf(20));
    // Own records first (slot -1, as submitted), then the other's (its slot, shown at once).
    EXPECT_EQ(request(a.collector), (std::vector<CDelivered>{{"both", 10, -1, 2.0}, {"both", 20, 1, 0.0}}));
    EXPECT_EQ(request(b.collector), (std::vector<CDelivered>{{"both", 20, -1, 2.0}, {"both", 10, 0, 0.0}}));
    EXPECT_TRUE(request(a.collector).empty());
    EXPECT_TRUE(request(b.collector).empty());
}

TEST(CAudioVizCollector, AnItemForTwoReadersIsFreedByTheSecond)
{
    CExporter owner(1);
    // The value 0 chooses no slot, so this instance and the next only read.
    CExporter first(0);
    CExporter second(0);
    first.collector->attachExportViz(0, CString("two"));
    second.collector->attachExportViz(0, CString("two"));
    request(first.collector);
    request(second.collector);
    owner.collector->updateAttachments();
    CAudioViz* viz = owner.collector->getViz(CString("two"));
    EXPECT_EQ(viz->groupRefCounts[0], 2);
    owner.collector->submitVizData(viz, meterOf(1));
    owner.collector->submitVizData(viz, meterOf(2));
    CAudioVizSlot* slot = owner.collector->getGroupSlot(0);
    auto items = [&] {
        // The lists are shared between instances, so dataSync is held for the whole walk and
        // released on return.
        CSyncKeeper keeper(slot->dataSync);
        int count = 0;
        // The node of the name has to stay when its list runs empty, because the last call goes
        // through it to a null head.
        for (auto* item = slot->dataLists->findNode(CString("two"))->value.head; item; item = item->next)
            ++count;
        return count;
    };
    // Readers walk from the newest record back.
    EXPECT_EQ(request(first.collector), (std::vector<CDelivered>{{"two", 2, 0, 0.0}, {"two", 1, 0, 0.0}}));
    // The first reader has taken both items, but they stay in the slot until the second has read
    // them too.
    EXPECT_EQ(items(), 2);
    EXPECT_TRUE(request(first.collector).empty());
    owner.collector->submitVizData(viz, meterOf(3));
    EXPECT_EQ(request(first.collector), (std::vector<CDelivered>{{"two", 3, 0, 0.0}}));
    // The second reader has fetched nothing yet, so it gets all three. It is the last reader of
    // each, which empties the list.
    EXPECT_EQ(request(second.collector), (std::vector<CDelivered>{{"two", 3, 0, 0.0}, {"two", 2, 0, 0.0}, {"two", 1, 0, 0.0}}));
    EXPECT_EQ(items(), 0);
}

TEST(CAudioVizCollector, OldSlotItemsAreDroppedByTheOwnersUpdateAndTakenSlotsAreNotShared)
{
    CExporter owner(1);
    CExporter rival(1); // asks for the same slot: gets none, but labels it
    EXPECT_NE(owner.collector->getGroupSlot(0), nullptr);
    EXPECT_EQ(rival.collector->getGroupSlot(0), nullptr);
    CExporter reader(0);
    reader.collector->attachExportViz(0, CString("old"));
    request(reader.collector);
    owner.collector->updateAttachments();
    CAudioViz* viz = owner.collector->getViz(CString("old"));
    // Only the owner's clock is moved. Its running time at submission is what an item's age is
    // counted from.
    owner.instance.env->runningTime = 1.0;
    owner.collector->submitVizData(viz, meterOf(1));
    owner.instance.env->runningTime = 1.75; // exactly 0.75 s older: kept
    owner.collector->updateAttachments();
    // The first item is now 0.7500001 s old, just over the limit of 0.75 s, while the second is
    // submitted at this same time and has age 0.
    owner.instance.env->runningTime = 1.7500001;
    owner.collector->submitVizData(viz, meterOf(2));
    owner.collector->updateAttachments(); // the first is now older
    EXPECT_EQ(request(reader.collector), (std::vector<CDelivered>{{"old", 2, 0, 0.0}}));
}

} // namespace
} // namespace tul::test
