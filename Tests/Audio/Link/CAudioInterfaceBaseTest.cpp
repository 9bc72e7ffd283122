// The audio side of the editor link on the product's instance: the
// interface base's listeners and replies, edits inside undo records with
// their host gestures, the base connector's decoding of client messages and
// its sender check, and two editors driving one instance over the loopback.

#include "../ParamInstanceSupport.h"

#include "../../Core/CObjectTestSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tul::test {
namespace {

using namespace AudioInterface;

// The full name, as the collector and the link look the parameter up. The helper definition()
// takes the shorter "modQuellan.adelay" instead.
constexpr char AdelayName[] = "plugin.modMain.modQuellan.adelay";

// The product's instance as the wrapper leaves it after its start-up: the
// delay process's definitions and digit filters, the wrapper (8 internal
// channels, 8 groups) bound, the registries enabled.
struct CLinkInstance : CInstance {
    // The collector belongs to the base CInstance and so exists before quellan is built from it.
    CLinkInstance() : quellan(collector)
    {
        // Both counts are set before connectHost gets the wrapper. Tests read them back later, as
        // the replies "35 8" and "36 8" and as the counts both editors receive.
        wrapper.intChannels = 8;
        wrapper.groups = 8;
        list = connectHost(*this, wrapper);
        collector->enableRegistries();
        adelay = collector->getParam(CString(AdelayName));
    }

    // Copies one group's elements while holding the parameter's lock. The returned vector is built
    // before keeper leaves its scope, so the copy stays valid after the lock is gone, whatever
    // another thread does to the storage.
    std::vector<double> values(int group = 0) const
    {
        CSyncKeeper keeper(adelay->getSyncObject());
        const CAudioParamStorage& storage = adelay->getStorage();
        return std::vector<double>(storage.getGroupValues(group),
                                   storage.getGroupValues(group) + storage.getElementCount(group));
    }
    // The names of the undo history, oldest first. A history without edits still has the entry
    // "Undo history start", so one recorded edit gives two lines. The position is read because the
    // call fills it, then dropped.
    std::vector<std::string> undoNames()
    {
        CStructArray<CString> names;
        int position = 0;
        base->getUndoHistory(names, position);
        std::vector<std::string> lines;
        for (int i = 0; i < names.getCount(); ++i)
            lines.push_back(toStdString(names[i]));
        return lines;
    }

    // Members are destroyed in reverse order and before the CInstance base: quellan goes first,
    // then the wrapper, then the collector's side. list and adelay are plain pointers that this
    // struct does not release.
    CWrapperDouble wrapper;
    CQuellanProcessDouble quellan;
    CAudioExtParamList* list = nullptr;
    CAudioParam* adelay = nullptr;
};

// Joins the values with commas after cutting each to a whole number, so 2.9 would read as 2. Tests
// that compare reply texts therefore have to use whole values.
std::string valuesText(const double* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::to_string(int(values[i]));
    return text;
}

// A reply as text: the type, the listener id where it has one, then the
// fields ("32 65537 g1 e0 c2 r" for a replacing change of two elements from
// element 0 of group 1, followed by its values).
std::string replyText(const CBytesVector& bytes)
{
    // Reads one message from its start. A message too short for its type, or one whose fields fail
    // to load, becomes the text "short" or "unread", so it shows up in the test's comparison of
    // lines instead of stopping the helper.
    CMemoryReader in(bytes.data(), int(bytes.size()));
    int type = -1;
    if (isError(in.readInt32(type)))
        return "short";
    std::string text = std::to_string(type);
    CFieldText fields;
    // Takes an empty message by value and fills that copy. Being a value, decltype(message) names
    // the plain message type, whose static fields() then writes the text; with a reference
    // parameter that lookup would not compile.
    auto readAll = [&](auto message) {
        if (isError(readMessage(in, message)))
            return std::string(" unread");
        decltype(message)::fields(message, fields);
        return " " + fields.text;
    };
    // Types that share a layout share a reader. A type without a case gives its number alone,
    // which is how the clear message reads as "34".
    switch (type) {
    case UpdateUndoHistory: return text + readAll(CUpdateUndoHistory{});
    case UpdateParamInfo: {
        int listenerId = 0;
        CAudioParamInfo info;
        if (isError(in.readInt32(listenerId)) || isError(info.load(in)))
            return text + " unread";
        return text + " " + std::to_string(listenerId) + (info.valid ? " valid" : " invalid");
    }
    case UpdateParam: {
        int listenerId = 0;
        CAudioParamChangeData change;
        // The loader is declared outside the condition so that it is still alive in the return
        // below, where change.values is read.
        CAudioParamChangeData::CLoader loader;
        if (isError(in.readInt32(listenerId)) || isError(loader.load(in, change)))
            return text + " unread";
        return text + " " + std::to_string(listenerId) + " g" + std::to_string(change.group) + " e" +
               std::to_string(change.element) + " c" + std::to_string(change.count) +
               (change.isReplacing ? " r " : " - ") + valuesText(change.values, change.count);
    }
    case UpdateRegistry: {
        CUpdateRegistry message;
        if (isError(readMessage(in, message)))
            return text + " unread";
        // "33 2 0 '747r' 0 n13" thus means: listener 2, the programs (1 would be the factory
        // presets), registry '747r', current index 0, 13 names. An index of -1 stands where no
        // entry is current.
        return text + " " + std::to_string(message.listenerId) + (message.list.factoryList ? " 1 '" : " 0 '") +
               toStdString(message.list.registryId) + "' " + std::to_string(message.list.currentIndex) + " n" +
               std::to_string(message.list.names.getCount());
    }
    case UpdateInternalChannelCount:
    case UpdateGroupCount: return text + readAll(CInt<0>{});
    case UpdateIOChannelCounts: return text + readAll(CUpdateIOChannelCounts{});
    case UpdateSampleRate: return text + readAll(CUpdateSampleRate{});
    case RegistryData: return text + readAll(CRegistryData{});
    default: return text;
    }
}

// Taking the queue empties it, so each call shows just what arrived since the last one. Tests also
// call this without using the result, to discard replies they have no interest in before the step
// they check.
std::vector<std::string> replies(CLoopbackTransport& transport, int clientId)
{
    std::vector<std::string> lines;
    for (const CBytesVector& bytes : transport.takeQueue(clientId))
        lines.push_back(replyText(bytes));
    return lines;
}

// Reads the type off the queue's messages.
std::vector<int> replyTypes(CLoopbackTransport& transport, int clientId)
{
    // Looks at the first byte alone, which is the whole type while types stay below 256 and are
    // stored low byte first. A message under four bytes gives -1. Like replies(), this empties the
    // queue.
    std::vector<int> types;
    for (const CBytesVector& bytes : transport.takeQueue(clientId))
        types.push_back(bytes.size() >= 4 ? int(bytes[0]) : -1);
    return types;
}

// Clients 0 and 1 attached without editors; the tests read their queues.
struct CTwoQueues : CLinkInstance {
    CTwoQueues()
    {
        // Without an editor to drain them, messages stay in the transport's queue until a test
        // takes them. The order of attaching matters: the ids below and the texts the tests expect
        // count on the first client being 0 and the second 1.
        first = transport.attachClient(nullptr);
        second = transport.attachClient(nullptr);
    }
    // Client 0 listens to adelay (listener 1) and opens record 1.
    void listenAndOpen(const char* recordName)
    {
        // Listening at once queues the description and the group values for client 0, so a test
        // that compares replies must drain that queue after calling this.
        EXPECT_EQ(errorMessage(base->listenParam(CString(AdelayName), listener)), "");
        EXPECT_EQ(errorMessage(base->createUndoData(undo, CString(recordName), false, -1)), "");
    }

    int first = -1;
    int second = -1;
    // makeId puts the client above the low 16 bits: makeId(0, 1) is 1 and makeId(1, 1) is 1 *
    // 65536 + 1 = 65537. The listener and the undo record may both be 1 because the two kinds of
    // id are looked up separately.
    const int listener = makeId(0, 1);
    const int undo = makeId(0, 1);
};

TEST(CAudioInterfaceBase, InitNeedsItsConnectorCollectorAndVisualizationCollector)
{
    CInstance instance;
    struct CCase {
        const char* connector;
        const char* vizCollector;
        const char* message;
    };
    // Each case spoils at most one attribute, so the expected message can be traced to it. The
    // last case has all of them right and expects the empty text of success.
    const CCase cases[] = {
        {"", "^viz-collector", "Object name attribute 'base-connector' cannot be empty."},
        {"^param-collector", "^viz-collector",
         "Name attribute 'base-connector' refers to object '^param-collector' ('plugin.param-collector') of "
         "incompatible type."},
        {"^interface-base-connector", "", "Object name attribute 'viz-collector' cannot be empty."},
        {"^interface-base-connector", "^viz-collector", ""},
    };
    for (const CCase& c : cases) {
        CObject* base = nullptr;
        ASSERT_EQ(errorMessage(instance.plugin->addChild(base, CString("audio:interface-base"), CString("other"),
                                                         false)),
                  "");
        // Setting the attributes succeeds in every case, even with an empty name or the name of an
        // object of the wrong type. Names are resolved and types checked in init, so that is the
        // call whose message is compared.
        for (const auto& [attribute, value] : {std::pair{"base-connector", c.connector},
                                               std::pair{"param-collector", "^param-collector"},
                                               std::pair{"viz-collector", c.vizCollector}})
            EXPECT_EQ(errorMessage(base->setAttribute(CString(attribute), CString(value), false)), "");
        EXPECT_EQ(errorMessage(base->init()), c.message);
        base->release();
    }
}

TEST(CAudioInterfaceBaseListeners, ParamListenerGetsTheDescriptionThenEachGroupReplacing)
{
    CTwoQueues instance;
    // Eight groups; group g holds g + 1 elements of value g.
    for (int group = 0; group < 8; ++group)
        instance.adelay->setElements(
            CChange(instance.adelay, group, 0, std::vector<double>(size_t(group) + 1, double(group)), true).record,
            nullptr, {});
    // The id belongs to client 1, so all replies must land in that client's queue although the
    // call itself names no client.
    const int id = makeId(instance.second, 1); // 65537
    EXPECT_EQ(errorMessage(instance.base->listenParam(CString(AdelayName), id)), "");
    EXPECT_EQ(errorMessage(instance.base->listenParam(CString(AdelayName), id)), ""); // registered already: nothing
    // One description, then one replacing change for each of the eight groups. Length and value
    // differ from group to group, so a swapped group, a wrong count or a second round from the
    // repeated registration would change the text.
    EXPECT_EQ(replies(instance.transport, instance.second),
              (std::vector<std::string>{"31 65537 valid", "32 65537 g0 e0 c1 r 0", "32 65537 g1 e0 c2 r 1,1",
                                        "32 65537 g2 e0 c3 r 2,2,2", "32 65537 g3 e0 c4 r 3,3,3,3",
                                        "32 65537 g4 e0 c5 r 4,4,4,4,4", "32 65537 g5 e0 c6 r 5,5,5,5,5,5",
                                        "32 65537 g6 e0 c7 r 6,6,6,6,6,6,6", "32 65537 g7 e0 c8 r 7,7,7,7,7,7,7,7"}));
    EXPECT_TRUE(replies(instance.transport, instance.first).empty());

    // A name that no definition reached: the invalid description alone, and
    // the full one once the parameter gets it.
    const int later = makeId(instance.second, 2);
    EXPECT_EQ(errorMessage(instance.base->listenParam(CString("plugin.modMain.later"), later)), "");
    EXPECT_EQ(replies(instance.transport, instance.second), std::vector<std::string>{"31 65538 invalid"});
    instance.collector->getParam(CString("plugin.modMain.later"))
        ->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
    // Only the first reply is compared, as the group values may follow it. at(0) throws on an
    // empty queue, which fails the test instead of reading past the end.
    EXPECT_EQ(replies(instance.transport, instance.second).at(0), "31 65538 valid");

    // Every later change reaches the listener, whoever made it.
    instance.adelay->setElements(CChange(instance.adelay, 0, 0, {9}).record, nullptr, {});
    // A later change travels as it was made: "-" marks it as not replacing, and it carries the one
    // changed element, not the whole group.
    EXPECT_EQ(replies(instance.transport, instance.second), std::vector<std::string>{"32 65537 g0 e0 c1 - 9"});
    instance.base->unlistenParam(id);
    instance.adelay->setElements(CChange(instance.adelay, 0, 0, {8}).record, nullptr, {});
    EXPECT_TRUE(replies(instance.transport, instance.second).empty());
}

TEST(CAudioInterfaceBaseListeners, RegistryListenersGetTheProgramsAndAMasterTheFactoryPresetsOnce)
{
    CTwoQueues instance;
    const int routing = makeId(instance.first, 1);
    const int master = makeId(instance.first, 2);
    const int unknown = makeId(instance.first, 3);
    EXPECT_EQ(errorMessage(instance.base->listenRegistry(CString("plugin.param-registry-io"), routing)), "");
    // A registry without programs still answers: no current entry (-1) and no names (n0). It sends
    // no list of factory presets, unlike the master below.
    EXPECT_EQ(replies(instance.transport, instance.first), std::vector<std::string>{"33 1 0 'TLIO' -1 n0"});
    EXPECT_EQ(errorMessage(instance.base->listenRegistry(CString("plugin.param-registry"), master)), "");
    // The 13 programs with program 0 current, then the 13 factory presets.
    EXPECT_EQ(replies(instance.transport, instance.first),
              (std::vector<std::string>{"33 2 0 '747r' 0 n13", "33 2 1 '747r' -1 n13"}));
    EXPECT_EQ(errorMessage(instance.base->listenRegistry(CString("plugin.nothing"), unknown)), "");
    // An unknown registry name is no error for the caller, yet nothing is registered: no reply is
    // queued and getRegistry gives null for the id. Code that needs the registry has to check for
    // that.
    EXPECT_TRUE(replies(instance.transport, instance.first).empty());
    EXPECT_EQ(instance.base->getRegistry(unknown), nullptr);
    EXPECT_NE(instance.base->getRegistry(master), nullptr);

    // Later registry events: the programs only.
    instance.base->getRegistry(master)->setCurrentProgram(2, nullptr);
    // (The program switch also swaps the undo histories: 30 to everyone.)
    std::vector<std::string> later;
    for (const std::string& line : replies(instance.transport, instance.first))
        if (line.starts_with("33"))
            later.push_back(line);
    // Without this check the loop below would pass on an empty list. The loop then demands that
    // each list sent after the switch has the factory flag 0 and index 2, so a repeated list of
    // presets would fail it.
    ASSERT_FALSE(later.empty());
    for (const std::string& line : later)
        EXPECT_EQ(line, "33 2 0 '747r' 2 n13");
}

TEST(CAudioInterfaceBaseEdits, RecordBeginsEachElementsGestureOnceBeforeAnyValueAndTheSubmitEndsThem)
{
    // In the traces a letter and a host parameter's number form one call: B begins a gesture, A is
    // an automation value, E ends the gesture. Element 0 is host parameter 1, so element 2 gives
    // "A3".
    CTwoQueues instance;
    const int listener = instance.listener;
    const int undo = instance.undo;
    instance.listenAndOpen("Digits");
    replies(instance.transport, instance.first);

    // Elements 0 to 3 of group 0 are host parameters 1 to 4: four gestures in
    // element order, then the automation values (in the order the host
    // parameters hear of the change).
    instance.base->changeParam(listener, CChange(instance.adelay, 0, 0, {1, 2, 3, 4}).record, undo);
    std::vector<std::string> trace = instance.wrapper.trace();
    ASSERT_EQ(trace.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 4),
              (std::vector<std::string>{"B1", "B2", "B3", "B4"}));
    // Only the second half is sorted, because the order of the values is left open. The four
    // begins before it were compared unsorted, which also proves that no value came ahead of a
    // begin.
    std::sort(trace.begin() + 4, trace.end());
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 4, trace.end()),
              (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
    // The sender hears its change back.
    EXPECT_EQ(replies(instance.transport, instance.first), std::vector<std::string>{"32 1 g0 e0 c4 - 1,2,3,4"});
    instance.wrapper.calls.clear();
    instance.base->changeParam(listener, CChange(instance.adelay, 0, 2, {5}).record, undo);
    // The record already holds the gesture of host parameter 3 open from the first change, so a
    // second change of element 2 adds a value and no further "B3".
    EXPECT_EQ(instance.wrapper.trace(), std::vector<std::string>{"A3"});

    instance.wrapper.calls.clear();
    instance.base->submitUndoData(undo, CString());
    // The ends cover all four elements of the record, each once, though element 2 was changed
    // twice. The empty name passed to the submit keeps the one given at creation, "Digits".
    EXPECT_EQ(instance.wrapper.trace(), (std::vector<std::string>{"E1", "E2", "E3", "E4"}));
    EXPECT_EQ(instance.undoNames(), (std::vector<std::string>{"Undo history start", "Digits"}));
    replies(instance.transport, instance.first); // the filters' echo aside
    EXPECT_EQ(replies(instance.transport, instance.second),
              std::vector<std::string>{"30 1 ['Undo history start','Digits']"});
    instance.base->submitUndoData(undo, CString("again")); // no longer open
    // The first submit closed the id, so the second one neither renames the entry nor sends the
    // history again.
    EXPECT_TRUE(replies(instance.transport, instance.second).empty());

    // A record without a change sends nothing.
    const int empty = makeId(instance.first, 2);
    EXPECT_EQ(errorMessage(instance.base->createUndoData(empty, CString("Nothing"), false, -1)), "");
    instance.base->submitUndoData(empty, CString());
    EXPECT_TRUE(replies(instance.transport, instance.first).empty());
    EXPECT_TRUE(replies(instance.transport, instance.second).empty());

    // A change of another element size is dropped: no editor hears of it.
    const int other = makeId(instance.second, 1);
    EXPECT_EQ(errorMessage(instance.base->listenParam(CString(AdelayName), other)), "");
    replies(instance.transport, instance.second);
    // The two values fit the record either way: one element of size 2 instead of two of size 1.
    // Only the element size disagrees with the storage, and that alone must get the change
    // dropped. The undo id -1 means no record.
    CChange wide(instance.adelay, 0, 0, {7, 7});
    wide.record.elementSize = 2;
    wide.record.count = 1;
    instance.base->changeParam(listener, wide.record, -1);
    EXPECT_TRUE(replies(instance.transport, instance.first).empty());
    EXPECT_TRUE(replies(instance.transport, instance.second).empty());
    // The first change gave 1,2,3,4, the second put 5 at element 2, and neither 7 of the dropped
    // change arrived.
    EXPECT_EQ(instance.values(), (std::vector<double>{1, 2, 5, 4}));
}

TEST(CAudioInterfaceBaseEdits, ChangesTheStorageWouldRefuseBeginNoGesture)
{
    CTwoQueues instance;
    const int listener = instance.listener;
    const int undo = instance.undo;
    instance.listenAndOpen("Edit");
    // Backs the value pointer of every case. The huge count claims 2^28 values while only four
    // exist, so the refusal has to come before any value is read.
    std::vector<double> few(4, 1.0);
    struct CCase {
        const char* what;
        int group;
        int element;
        int count;
    };
    // An edit may start right behind the last element and so extend the group, as the next test
    // does at element 1. With one element present, element 2 would leave a gap and is refused.
    const CCase cases[] = {
        {"beyond the group's end", 0, 2, 1},               // group 0 holds one element
        {"a huge count", 0, 0, 1 << 28},                    // far past what a group holds
        {"a negative group", -1, 0, 1},
        {"a group an edit key cannot hold", 300, 0, 1},
        {"the re-initialisation", CAudioParamChangeData::ReinitGroup, 0, 1},
    };
    for (const CCase& c : cases) {
        // CChange is built without values; count and pointer are then set by hand, so the record
        // can claim a length that no real vector backs.
        CChange change(instance.adelay, c.group, c.element, {});
        change.record.count = c.count;
        change.record.values = few.data();
        instance.base->changeParam(listener, change.record, undo);
        EXPECT_TRUE(instance.wrapper.calls.empty()) << c.what;
        // A refused change must not create its group as a side effect either, so the group count
        // stays at 1 even for group 300.
        EXPECT_EQ(instance.adelay->getStorage().getGroupCount(), 1) << c.what;
    }
    EXPECT_EQ(instance.values(), std::vector<double>{0});
    // A reset far beyond the group's end fills no further than a group holds.
    instance.base->resetParam(listener, 0, 0x7FFFFFFF, undo, false);
    // The reset does take effect, unlike the changes above: the group grows from one element to
    // the storage's maximum. Element 0x7FFFFFFF taken literally would need 2^31 elements, a count
    // that an int cannot hold. No gesture begins, although a record is open.
    EXPECT_EQ(int(instance.values().size()), instance.adelay->getStorage().getMaxElementCount());
    EXPECT_TRUE(instance.wrapper.calls.empty());
}

TEST(CAudioInterfaceBaseEdits, ReplacedOrRemovedRecordsEndTheirGesturesAndKeepTheirValues)
{
    CTwoQueues instance;
    const int listener = instance.listener;
    const int undo = instance.undo;
    instance.listenAndOpen("First");
    instance.base->changeParam(listener, CChange(instance.adelay, 0, 0, {3}).record, undo);
    // Opening the id again ends the old record's gesture first.
    EXPECT_EQ(errorMessage(instance.base->createUndoData(undo, CString("Second"), false, -1)), "");
    // "E1" comes from the second createUndoData, not from a submit. If the old gesture were left
    // open, nothing would end it later, since the id now leads to the new record.
    EXPECT_EQ(instance.wrapper.trace(), (std::vector<std::string>{"B1", "A1", "E1"}));
    instance.wrapper.calls.clear();
    instance.base->changeParam(listener, CChange(instance.adelay, 0, 1, {4}).record, undo);
    instance.base->removeUndoData(undo);
    EXPECT_EQ(instance.wrapper.trace(), (std::vector<std::string>{"B2", "A2", "E2"}));
    // Removing a record is not an undo: the values 3 and 4 stay. What is lost is the history
    // entry, for the replaced record "First" as well as for "Second".
    EXPECT_EQ(instance.values(), (std::vector<double>{3, 4}));
    EXPECT_EQ(instance.undoNames(), std::vector<std::string>{"Undo history start"});
    // An id never opened: applied without a record and without a gesture.
    instance.wrapper.calls.clear();
    instance.base->changeParam(listener, CChange(instance.adelay, 0, 0, {6}).record, makeId(instance.first, 9));
    EXPECT_EQ(instance.wrapper.trace(), std::vector<std::string>{"A1"});
    EXPECT_EQ(instance.values(), (std::vector<double>{6, 4}));
    EXPECT_EQ(instance.undoNames(), std::vector<std::string>{"Undo history start"});
    // Client 1 listens to nothing here, so its queue shows what is sent to everyone. No history
    // update among it means that neither the replacement, the removal nor the unknown id touched
    // the history.
    std::vector<int> types = replyTypes(instance.transport, instance.second);
    EXPECT_EQ(std::count(types.begin(), types.end(), int(UpdateUndoHistory)), 0);
}

// Dispatch.

unsigned long dispatch(CAudioInterfaceBaseConnector& connector, const CBytes& bytes, int writer)
{
    // Runs one message through the connector as if client writer had sent it. The result is an
    // error code; errorMessage turns it into text, which is empty on success.
    CMemoryReader reader(bytes.bytes.data(), int(bytes.bytes.size()));
    return connector.processClientData(reader, writer);
}

TEST(CAudioInterfaceDispatch, WithoutABaseEveryMessageFails)
{
    CLoopbackTransport transport;
    CLoopbackBase alone(transport);
    // An empty message, a type without fields, a complete-looking one and an unknown type all get
    // the same answer. The missing base is therefore noticed before anything is read from the
    // message.
    for (const CBytes& bytes : {CBytes(), CBytes().i32(7), CBytes().i32(3).i32(0), CBytes().i32(99)})
        EXPECT_EQ(errorMessage(dispatch(*alone.connector, bytes, 0)), "No base object defined.");
}

TEST(CAudioInterfaceDispatch, TypesShortMessagesAndUnknownRegistriesFailAndSendNothing)
{
    CTwoQueues instance;
    const int listener = makeId(instance.first, 1);
    struct CCase {
        CBytes bytes;
        const char* message;
    };
    // Type 30 exists, but as a reply to the clients, so it is refused here just like -1. The
    // registry cases use an id of the sending client itself, so they get past the sender check and
    // fail at the lookup of listener 1.
    const CCase cases[] = {
        {CBytes().i32(30), "Invalid data type 30."},
        {CBytes().i32(-1), "Invalid data type -1."},
        {CBytes().i32(15).i32(listener).i32(4).i32(0).i32(0).i32(0), "No param registry object '1' found."},
        {CBytes().i32(11).i32(listener), "No param registry object '1' found."}, // resolved before the program
    };
    for (const CCase& c : cases)
        EXPECT_EQ(errorMessage(dispatch(*instance.connector, c.bytes, instance.first)), c.message);
    // Cut short: the read's own failure.
    EXPECT_NE(errorMessage(dispatch(*instance.connector, CBytes().i32(7), instance.first)), "");
    // A preset index out of range answers nothing either.
    EXPECT_EQ(errorMessage(instance.base->listenRegistry(CString("plugin.param-registry"), listener)), "");
    replies(instance.transport, instance.first);
    // Listener 1 now leads to a registry with 13 presets, so the lookup succeeds and index 99 is
    // what fails. The error goes to the caller of the dispatch, and neither client's queue gets a
    // reply.
    EXPECT_NE(errorMessage(dispatch(*instance.connector, CBytes().i32(15).i32(listener).i32(4).i32(1).i32(99).i32(0),
                                    instance.first)),
              "");
    EXPECT_TRUE(replies(instance.transport, instance.first).empty());
    EXPECT_TRUE(replies(instance.transport, instance.second).empty());
}

TEST(CAudioInterfaceDispatch, MessagesNamingAnotherClientsIdsAreRefused)
{
    CTwoQueues instance;
    const int writer = instance.second; // client 1
    // Both listeners and the foreign record really exist, so a refusal below cannot come from an
    // id that is merely unknown.
    const int own = makeId(writer, 1);
    const int foreign = makeId(instance.first, 1);
    EXPECT_EQ(errorMessage(instance.base->listenParam(CString(AdelayName), own)), "");
    EXPECT_EQ(errorMessage(instance.base->listenParam(CString(AdelayName), foreign)), "");
    EXPECT_EQ(errorMessage(instance.base->createUndoData(foreign, CString("Theirs"), false, -1)), "");
    replies(instance.transport, writer);
    replies(instance.transport, instance.first);
    // Builds a change message by hand: type, listener id, undo id, then the change record in its
    // stored form. This way each of the two ids can be foreign on its own.
    auto change = [&](int listenerId, int undoId) {
        CBytes bytes = CBytes().i32(ChangeParam).i32(listenerId).i32(undoId);
        CMemoryWriteBuffer record;
        EXPECT_EQ(errorMessage(CChange(instance.adelay, 0, 0, {2}).record.store(record)), "");
        CBuffer<unsigned char> stored;
        record.assignToBuffer(stored, false);
        bytes.bytes.insert(bytes.bytes.end(), stored.begin(), stored.end());
        return bytes;
    };
    struct CCase {
        CBytes bytes;
        // The marker for acceptance has to be -2, because -1 is itself an id that some of the
        // cases expect to see refused.
        int refusedId; // -2: accepted
    };
    // The client part of an id decides, not whether the id is in use: foreign + 1 was never
    // registered and is still refused. -1 is refused as a client or as a new record's id, but
    // accepted as the undo id of a change, where it means no record. SetUndoHistoryPos names no id
    // and passes.
    const CCase cases[] = {
        {CBytes().i32(RequestUndoHistory).i32(0), 0},
        {CBytes().i32(RequestSampleRate).i32(-1), -1},
        {CBytes().i32(CreateUndoData).i32(foreign).str("x").i32(0).i32(0), foreign},
        {CBytes().i32(CreateUndoData).i32(-1).str("x").i32(0).i32(0), -1},
        {CBytes().i32(SubmitUndoData).i32(foreign).str(""), foreign},
        {CBytes().i32(RegisterParamListener).str(AdelayName).i32(foreign + 1), foreign + 1},
        {CBytes().i32(ResetParam).i32(own).i32(0).i32(0).i32(foreign).i32(0), foreign},
        {CBytes().i32(SetCurrentProgram).i32(foreign).i32(1), foreign},
        {change(foreign, -1), foreign},
        {change(own, foreign), foreign},
        {change(own, -1), -2},
        {CBytes().i32(RequestUndoHistory).i32(writer), -2},
        {CBytes().i32(SetUndoHistoryPos).i32(0), -2},
    };
    for (const CCase& c : cases) {
        // The first byte of the message is its type, which holds for types below 256 stored low
        // byte first.
        const std::string expected = c.refusedId == -2 ? std::string()
                                                       : "Message " + std::to_string(c.bytes.bytes[0]) +
                                                             " from client 1 names id " + std::to_string(c.refusedId) +
                                                             " of another client.";
        EXPECT_EQ(errorMessage(dispatch(*instance.connector, c.bytes, writer)), expected) << expected;
    }
    // Nothing of the refused ones happened: only the accepted change of 2.
    EXPECT_EQ(instance.values(), std::vector<double>{2});
    EXPECT_EQ(instance.undoNames(), std::vector<std::string>{"Undo history start"});
    // The refused changes carry the value 2 as well, so the stored value alone would not betray
    // one that slipped through. Client 0's listener would, because it hears of each change
    // applied: exactly one message may have come.
    EXPECT_TRUE(replies(instance.transport, instance.first).size() == 1); // the accepted change's 32
}

TEST(CAudioInterfaceDispatch, CountAndRateRequestsAnswerTheirClientAndClearGoesToAll)
{
    CTwoQueues instance;
    // The three counts differ from each other, so the reply "37 6 4 0" would show it if two fields
    // were swapped.
    instance.wrapper.setChannelCounts(6, 4, 0);
    const int client = instance.second;
    // Each request names the client to answer, which must be the sender. The replies queue up in
    // the order of the requests, and client 0 gets none of them.
    for (int type : {RequestInternalChannelCount, RequestGroupCount, RequestIOChannelCounts, RequestSampleRate})
        EXPECT_EQ(errorMessage(dispatch(*instance.connector, CBytes().i32(type).i32(client), client)), "");
    EXPECT_EQ(replies(instance.transport, client),
              (std::vector<std::string>{"35 8", "36 8", "37 6 4 0", "38 44100"}));
    EXPECT_TRUE(replies(instance.transport, instance.first).empty());
    // This is not an answer to a request, so no client is named and both queues get the bare type
    // 34.
    instance.base->clearClient();
    EXPECT_EQ(replies(instance.transport, instance.first), std::vector<std::string>{"34"});
    EXPECT_EQ(replies(instance.transport, client), std::vector<std::string>{"34"});
}

TEST(CAudioInterfaceDispatch, ChannelLabelImportIsOneUndoEntryAndNothingWhenTheLabelsAreThere)
{
    CTwoQueues instance;
    // The product defines no "in-channel-names"; a string definition stands in.
    CAudioParam* names = instance.collector->getParam(CString(CAudioWrapper::InChannelNamesParam));
    names->assignParamInfo(definition("instance-name"), nullptr, {});
    CStructArray<CString> labels;
    labels.add(CString("L"));
    labels.add(CString("R"));
    instance.wrapper.setHostChannelLabels(labels);
    // The message has no fields: the labels come from the wrapper, not from the client that asks.
    const CBytes import = CBytes().i32(ImportChannelLabels);
    EXPECT_EQ(errorMessage(dispatch(*instance.connector, import, instance.first)), "");
    {
        // The inner block ends the lock before the next message is dispatched. The two labels are
        // expected as elements 0 and 1 of group 0.
        CSyncKeeper keeper(names->getSyncObject());
        EXPECT_EQ(toStdString(names->getStringElement(0, 0)) + toStdString(names->getStringElement(0, 1)), "LR");
    }
    EXPECT_EQ(instance.undoNames(), (std::vector<std::string>{"Undo history start", "Channel label import"}));
    // The labels are the same as those stored by now, so the import succeeds but adds no second
    // entry to the history.
    EXPECT_EQ(errorMessage(dispatch(*instance.connector, import, instance.first)), "");
    EXPECT_EQ(instance.undoNames().size(), 2u);
}

// End to end.

struct CPresetListener : CAudioInterfaceRegistryListener {
    void onRegistryAttach() override {}
    void onRegistryPresetData(int tag, const CAudioPreset& preset) override
    {
        // The tag is the number the client gave with its request, so "42 '747r:64'" shows both
        // that the answer belongs to request 42 and which preset came.
        data.push_back(std::to_string(tag) + " '" + toStdString(preset.name) + "'");
    }
    std::vector<std::string> data;
};

// Editors A and B (clients 0 and 1) on one instance, each mirroring adelay.
struct CTwoEditors : CLinkInstance {
    CTwoEditors()
    {
        // Starting A before B matches the client numbers 0 and 1 that the expected refusal texts
        // contain.
        EXPECT_EQ(errorMessage(a.init()), "");
        EXPECT_EQ(errorMessage(b.init()), "");
        idA = a.client->listenParam(CString(AdelayName), &mirrorA);
        b.client->listenParam(CString(AdelayName), &mirrorB);
    }
    // Delivers the waiting replies to the editors. The other direction needs no tick: a client's
    // message reaches the base within the call that sends it. Tests may thus look at the instance
    // at once, but at a mirror only after a tick.
    void tick()
    {
        a.tick();
        b.tick();
    }

    CLoopbackEditor a{&transport};
    CLoopbackEditor b{&transport};
    CMirrorListener mirrorA;
    CMirrorListener mirrorB;
    int idA = 0;
};

TEST(CAudioInterfaceEndToEnd, TwoEditorsDriveOneInstance)
{
    CTwoEditors instance;
    CLoopbackEditor& a = instance.a;
    CLoopbackEditor& b = instance.b;
    CMirrorListener& mirrorA = instance.mirrorA;
    CMirrorListener& mirrorB = instance.mirrorB;
    const int idA = instance.idA;
    CPresetListener presetsA;
    CPresetListener presetsB;
    int registryA = 0;
    int registryB = 0;
    a.client->listenRegistry(CString("plugin.param-registry"), &presetsA, registryA);
    b.client->listenRegistry(CString("plugin.param-registry"), &presetsB, registryB);
    instance.tick();
    EXPECT_EQ(a.client->internalChannelCount, 8);
    EXPECT_EQ(b.client->groupCount, 8);
    EXPECT_EQ(mirrorB.elements, std::vector<double>{0});

    // A changes a digit in a record.
    const int undo = a.client->createUndoData(CString("Digit"), false, -1);
    a.client->changeParam(idA, CChange(instance.adelay, 0, 1, {7}).record, undo);
    a.client->submitUndoData(undo, CString());
    instance.tick();
    // Element 1 did not exist before, so the change extended the group from {0} to {0, 7} in both
    // mirrors.
    EXPECT_EQ(mirrorA.elements, (std::vector<double>{0, 7}));
    EXPECT_EQ(mirrorB.elements, (std::vector<double>{0, 7}));
    // The position counts from the start entry: 0 is the state before any edit and 1 the state
    // after "Digit". B gets the history too, though it took no part in the edit.
    for (CAudioInterfaceClient* client : {a.client, b.client}) {
        ASSERT_EQ(client->undoHistory.getCount(), 2);
        EXPECT_EQ(toStdString(client->undoHistory[1]), "Digit");
        EXPECT_EQ(client->undoHistoryPosition, 1);
    }
    EXPECT_EQ(instance.wrapper.trace(), (std::vector<std::string>{"B2", "A2", "E2"}));

    // B undoes it: both see the old value come back, and the position.
    b.client->setUndoHistoryPos(0);
    instance.tick();
    // The undo takes back the length as well as the value: the mirrors return to one element, not
    // to {0, 0}.
    EXPECT_EQ(mirrorA.elements, std::vector<double>{0});
    EXPECT_EQ(mirrorB.elements, std::vector<double>{0});
    EXPECT_EQ(a.client->undoHistoryPosition, 0);
    EXPECT_EQ(b.client->undoHistoryPosition, 0);

    // A's preset request is answered to A alone, with its tag.
    a.client->requestPreset(registryA, 42, true, 3, -1);
    instance.tick();
    EXPECT_EQ(presetsA.data, std::vector<std::string>{"42 '747r:64'"});
    EXPECT_TRUE(presetsB.data.empty());

    // B naming A's listener is refused and changes nothing.
    const int changesBefore = mirrorA.changes;
    // Empties the connector's record of received messages, so that the next take() holds just the
    // one sent in between.
    instance.connector->take();
    b.client->changeParam(idA, CChange(instance.adelay, 0, 0, {5}).record, -1);
    const auto received = instance.connector->take();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].refusal, "Message 7 from client 1 names id " + std::to_string(idA) + " of another client.");
    // The tick comes before the comparison on purpose: a change that had wrongly been applied
    // would reach mirror A only now.
    instance.tick();
    EXPECT_EQ(mirrorA.changes, changesBefore);
    EXPECT_EQ(instance.values(), std::vector<double>{0});
}

// Room per client. Editor A fills its room of one kind of listener or of
// open undo records; what it asks beyond is refused as the message's
// failure and changes nothing, while A's own listeners and records, its
// other kinds and all of editor B go on working, and a place A frees can be
// taken again.

std::vector<std::string> refusals(CLoopbackBaseConnector& connector)
{
    // One line for each message the base received since the last call, empty if it was accepted. A
    // vector of n empty strings therefore stands for n messages, all accepted, and the tests
    // compare against exactly that.
    std::vector<std::string> lines;
    for (const auto& received : connector.take())
        lines.push_back(received.refusal);
    return lines;
}

TEST(CAudioInterfaceBaseRoom, ListenersBeyondAClientsRoomAreRefusedAndBothEditorsGoOn)
{
    CTwoEditors instance;
    CLoopbackEditor& a = instance.a;
    CLoopbackEditor& b = instance.b;
    const int limit = instance.base->getListenerLimit();
    // Every group of every parameter can be followed.
    EXPECT_GE(limit, instance.collector->getParamCount() * instance.wrapper.groups);
    refusals(*instance.connector); // the editors' start-up
    CMirrorListener extra;
    // Keeps the id of the last listener accepted, which is given back at the end to free one
    // place.
    int lastId = 0;
    for (int held = 1; held < limit; ++held) // A's mirror holds the first place
        lastId = a.client->listenParam(CString(AdelayName), &extra);
    instance.tick();
    // Also proves that the room was filled without a refusal; otherwise the next request would not
    // be the first one beyond the limit.
    ASSERT_EQ(refusals(*instance.connector), std::vector<std::string>(size_t(limit - 1)));

    // The client hands out ids itself and returns one even for a request the base turns down. The
    // caller learns nothing of the refusal here, so the id is used below to show that it has no
    // effect.
    const int refusedId = a.client->listenParam(CString(AdelayName), &extra);
    const std::string refusal = "Client " + std::to_string(a.client->getClientId()) + " may hold no more than " +
                                std::to_string(limit) + " parameter listeners.";
    EXPECT_EQ(refusals(*instance.connector), std::vector<std::string>{refusal});
    // A registry listener is of another kind.
    CPresetListener presets;
    int registryId = 0;
    a.client->listenRegistry(CString("plugin.param-registry"), &presets, registryId);
    EXPECT_EQ(refusals(*instance.connector), std::vector<std::string>(1));
    EXPECT_NE(instance.base->getRegistry(registryId), nullptr);

    // Both editors still follow a change, and B takes a new listener; the
    // refused id reaches nothing.
    CMirrorListener laterB;
    const int idB = b.client->listenParam(CString(AdelayName), &laterB);
    b.client->changeParam(idB, CChange(instance.adelay, 0, 0, {4}).record, -1);
    a.client->changeParam(refusedId, CChange(instance.adelay, 0, 0, {5}).record, -1);
    instance.tick();
    // Three messages: B's new listener, B's change and A's change through the refused id. The last
    // one counts as accepted but does nothing, which is why the mirrors show 4 and not 5.
    EXPECT_EQ(refusals(*instance.connector), std::vector<std::string>(3));
    for (const CMirrorListener* mirror : {&instance.mirrorA, &extra, &instance.mirrorB, &laterB})
        EXPECT_EQ(mirror->elements, std::vector<double>{4});

    // A frees a place and takes it again.
    a.client->unlistenParam(lastId);
    a.client->listenParam(CString(AdelayName), &extra);
    a.client->listenParam(CString(AdelayName), &extra);
    // The unlisten and the first listen pass, the second listen is one too many again. One freed
    // place gives room for exactly one listener.
    EXPECT_EQ(refusals(*instance.connector), (std::vector<std::string>{"", "", refusal}));
}

TEST(CAudioInterfaceBaseRoom, UndoRecordsBeyondAClientsRoomAreRefusedAndBothEditorsGoOn)
{
    CTwoEditors instance;
    CLoopbackEditor& a = instance.a;
    CLoopbackEditor& b = instance.b;
    const int limit = instance.base->getUndoCountMax(); // "undo-count-max" of the product: 32
    refusals(*instance.connector); // the editors' start-up
    std::vector<int> records;
    for (int i = 0; i < limit; ++i)
        records.push_back(a.client->createUndoData(CString("Open"), false, -1));
    ASSERT_EQ(refusals(*instance.connector), std::vector<std::string>(size_t(limit)));
    // As with listeners, the client returns an id although the base opened no record for it.
    const int beyond = a.client->createUndoData(CString("Beyond"), false, -1);
    EXPECT_EQ(refusals(*instance.connector),
              std::vector<std::string>{"Client " + std::to_string(a.client->getClientId()) +
                                       " may keep no more than " + std::to_string(limit) + " undo records open."});
    // The refused id opened nothing: a change naming it is made without a
    // record and leaves no entry, while A's open records still take changes.
    a.client->changeParam(instance.idA, CChange(instance.adelay, 0, 0, {1}).record, beyond);
    a.client->submitUndoData(beyond, CString());
    a.client->changeParam(instance.idA, CChange(instance.adelay, 0, 0, {2}).record, records[0]);
    a.client->submitUndoData(records[0], CString());
    const int undoB = b.client->createUndoData(CString("B"), false, -1);
    b.client->submitUndoData(undoB, CString());
    // Six messages: a change and a submit for the refused id, the same for A's first record, then
    // B's create and submit. None is refused, and B can open a record while A's room is full.
    EXPECT_EQ(refusals(*instance.connector), std::vector<std::string>(6));
    // One "Open" from the only record that held a change. The change with the refused id leaves no
    // entry, nor does B's record, which was empty when submitted; A's other records are still
    // open.
    EXPECT_EQ(instance.undoNames(), (std::vector<std::string>{"Undo history start", "Open"}));
    // The submit freed a place.
    a.client->createUndoData(CString("Again"), false, -1);
    EXPECT_EQ(refusals(*instance.connector), std::vector<std::string>(1));
    instance.tick();
    // The value 1 set through the refused id did apply, then 2 replaced it, so only 2 is left to
    // see.
    EXPECT_EQ(instance.mirrorB.elements, std::vector<double>{2});
}

// Each kind has its own room, and each client's first refusal, whatever
// its kind, is the one logged.
TEST(CAudioInterfaceBaseRoom, EveryKindIsBoundedAndEachClientsFirstRefusalIsLogged)
{
    CTwoQueues instance;
    const int limit = instance.base->getListenerLimit();
    CLogCapture log;
    std::vector<std::string> refused;
    // Keeps the text of each failure; an error code of 0 is success and adds nothing.
    auto keep = [&](unsigned long error) {
        if (error)
            refused.push_back(errorMessage(error));
    };
    // Each kind gets exactly one request more than its room, so each client adds three refusals.
    // The records come first; in the shared loop the last round is refused for the visualization
    // listener, then for the registry listener.
    for (int client : {instance.first, instance.second}) {
        for (int n = 1; n <= instance.base->getUndoCountMax() + 1; ++n)
            keep(instance.base->createUndoData(makeId(client, n), CString("Open"), false, -1));
        for (int n = 1; n <= limit + 1; ++n) {
            keep(instance.base->listenViz(-1, CString("v"), makeId(client, n)));
            keep(instance.base->listenRegistry(CString("plugin.param-registry"), makeId(client, n)));
        }
    }
    const std::string most = std::to_string(limit);
    // Places 0 to 2 belong to client 0 and 3 to 5 to client 1. The 32 is written out, so this text
    // has to change together with the product's "undo-count-max".
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "Client 0 may keep no more than 32 undo records open.",
                           "Client 0 may hold no more than " + most + " visualization listeners.",
                           "Client 0 may hold no more than " + most + " registry listeners.",
                           "Client 1 may keep no more than 32 undo records open.",
                           "Client 1 may hold no more than " + most + " visualization listeners.",
                           "Client 1 may hold no more than " + most + " registry listeners.",
                       }));
    std::vector<std::string> logged;
    // Other log lines may occur and are passed over; only those that begin like a refusal are
    // kept.
    for (const std::string& line : log.lines)
        if (line.rfind("Client ", 0) == 0)
            logged.push_back(line);
    // Entries 0 and 3 are each client's first refusal. Client 0's line does not use up the logging
    // for client 1, and later refusals of another kind stay out of the log.
    EXPECT_EQ(logged, (std::vector<std::string>{refused[0], refused[3]}));
}

// A host thread setting a host-visible parameter, an editor thread sending
// changes of it through the loopback, the main thread draining both editors
// and a render thread taking the events.
TEST(CAudioInterfaceThreads, HostEditorMainAndRenderThreadsShareOneInstance)
{
    CTwoEditors instance;
    CProcessDouble process(instance.collector);
    // Subscribed before any thread starts, so the render thread has events of adelay to take from
    // its first round on.
    process.subscribe(instance.adelay);
    const int idA = instance.idA;
    CLoopbackEditor& a = instance.a;
    // Host parameter 1 is element 0 of adelay.
    CAudioExtParam* host = instance.list->getParam(1);
    // Counts the worker threads still at work. Each one lowers it as its last step, and the main
    // thread goes on ticking until it reaches 0.
    std::atomic<int> running = 3;
    std::thread hostThread([&] {
        // The host sets values from 0 to 1 in ninths: i = 0 gives 0, i = 9 gives 9 / 9.0 = 1, and
        // i = 10 starts over. The editor thread writes 0 to 9 to the same element meanwhile.
        for (int i = 0; i < 200; ++i)
            host->setAutomationValueFromHost((i % 10) / 9.0);
        --running;
    });
    std::thread editorThread([&] {
        for (int i = 0; i < 200; ++i) {
            a.client->changeParam(idA, CChange(instance.adelay, 0, 0, {double(i % 10)}).record, -1);
        }
        --running;
    });
    std::thread renderThread([&] {
        for (int i = 0; i < 400; ++i) {
            // The order within a round matters: distributing comes first, then the process handles
            // the events.
            instance.collector->distributeEvents(0);
            process.processEvents(0);
        }
        --running;
    });
    while (running > 0)
        instance.tick();
    hostThread.join();
    editorThread.join();
    renderThread.join();
    // The loop can end without a tick after the last change: the final worker may queue a message
    // and lower the counter between the loop's last tick and its check. This tick delivers what is
    // left, and after the joins nothing new can arrive.
    instance.tick();
    // How the two writers interleave is left open, so the mirrors are compared with what the
    // instance holds in the end, not with a fixed digit.
    const double last = instance.values()[0];
    EXPECT_EQ(instance.mirrorA.elements.at(0), last);
    EXPECT_EQ(instance.mirrorB.elements.at(0), last);
}

} // namespace
} // namespace tul::test
