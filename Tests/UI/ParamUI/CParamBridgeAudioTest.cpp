// The audio parameter bridge on the product's instance over the loopback,
// with the editor link's ticks made explicitly: what the bridges read and
// announce, the requests their writes, gestures and resets send, and the
// undo history those make.

#include "ParamUITestSupport.h"
#include "../../Core/TextTestSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

namespace tul::test {
namespace {

// Runs the editor's parameter bridges against a plugin instance through a shared loopback
// transport. A bridge reads from its own copy of the values: a write leaves as a request at once,
// but the copy and the events change only when a later tick brings the echo. Tests therefore
// write, check the requests, tick, and then read. Requests and events are handed out once, so a
// bare call to either drains what earlier steps left and keeps the next comparison exact.
std::string real(const CParamBridge& bridge, int g, int e)
{
    CSubDouble value;
    bridge.getRealValue(g, e, value);
    return num(value[0]);
}

// The editor takes the address of the instance's transport, so the instance has to be declared
// first: members are built in this order and destroyed in reverse, which keeps the transport alive
// for as long as the editor.
struct CBridgeTest : ::testing::Test {
    CBridgeInstance instance;
    CBridgeEditor editor{&instance.transport};
};

TEST_F(CBridgeTest, EveryBridgeIsInactiveUntilTheTickThatBringsItsDescriptionAndValues)
{
    // Bridge name first, then the parameter's path below "plugin.modMain.", the prefix that the
    // lookup further down adds again.
    const std::pair<const char*, const char*> params[] = {{"adelay", "modQuellan.adelay"},
                                                          {"sdelay", "modQuellan.sdelay"},
                                                          {"bypass", "modBypass.enable"},
                                                          {"instance-name", "instance-name"}};
    std::vector<CParamBridgeAudio*> bridges;
    for (const auto& [name, path] : params)
        bridges.push_back(editor.addBridge(name, path));
    for (CParamBridgeAudio* bridge : bridges)
        EXPECT_FALSE(bridge->isActive()) << toStdString(bridge->getFullName());

    editor.tick();
    for (size_t i = 0; i < bridges.size(); ++i) {
        EXPECT_TRUE(bridges[i]->isActive()) << params[i].first;
        // Groups 0 to 7 refresh, then each group of the audio side arrives
        // whole.
        Lines expected;
        for (int g = 0; g < 8; ++g)
            expected.push_back(joined("g", g, " o0 c0"));
        // The expected counts come from the parameter on the plugin side, so the test holds
        // whatever number of elements each one has.
        const CAudioParam* live = instance.collector->getParam(CString("plugin.modMain.") + CString(params[i].second));
        const CAudioParamStorage& storage = live->getStorage();
        // A storage group of two elements gives "g0 o0 c2 r1". The ending r1 marks this first
        // arrival; the echo of a write in the next test ends in r0.
        for (int g = 0; g < storage.getGroupCount(); ++g)
            expected.push_back(joined("g", g, " o0 c", storage.getElementCount(g), " r1"));
        EXPECT_EQ(editor.events(params[i].first), expected) << params[i].first;
        EXPECT_EQ(bridges[i]->getElementCount(0), storage.getElementCount(0)) << params[i].first;
    }
}

TEST_F(CBridgeTest, AWriteReadsTheOldValueUntilItsEchoComes)
{
    CParamBridgeAudio* adelay = editor.addBridge("adelay", "modQuellan.adelay");
    editor.tick();
    editor.events("adelay");
    instance.requests();
    const std::string before = real(*adelay, 0, 0);

    adelay->setRealValue(0, 0, CSubDouble(4));
    EXPECT_EQ(real(*adelay, 0, 0), before);
    // Reads as request 7 from this listener, -1 because no undo record is open, then group 0,
    // element 0, one element and its value 4. Inside a gesture the record's number replaces the
    // -1.
    EXPECT_EQ(instance.requests(), Lines{"7 " + std::to_string(adelay->getListenerId()) + " -1 g0 e0 c1 - 4"});
    EXPECT_EQ(editor.events("adelay"), Lines{});

    editor.tick();
    EXPECT_EQ(real(*adelay, 0, 0), "4");
    EXPECT_EQ(editor.events("adelay"), Lines{"g0 o0 c1 r0"});
}

// "747r:16" leaves the sample-delay digits 6 and 1; a write of digit 3
// reaches it through digit 2 at its default 0.
TEST_F(CBridgeTest, AWriteBeyondTheGroupsEndFillsTheGapWithDefaultElements)
{
    CParamBridgeAudio* sdelay = editor.addBridge("sdelay", "modQuellan.sdelay");
    auto* registry = dynamic_cast<CAudioParamRegistry*>(instance.plugin->getNamedChild(CString("param-registry")));
    ASSERT_NE(registry, nullptr);
    // Activated before the first tick, so the values that arrive with the description are already
    // the preset's.
    registry->activateFactoryPreset(1);
    editor.tick();
    ASSERT_EQ(sdelay->getElementCount(0), 2);
    EXPECT_EQ(real(*sdelay, 0, 1), "1");
    instance.requests();

    sdelay->setRealValue(0, 3, CSubDouble(5));
    // With two elements present, a write to element 3 has to start at element 2: the request
    // carries two elements from e2, the default 0 and then the 5, and the instance ends up with 6,
    // 1, 0, 5.
    EXPECT_EQ(instance.requests(), Lines{"7 " + std::to_string(sdelay->getListenerId()) + " -1 g0 e2 c2 - 0,5"});
    editor.tick();
    EXPECT_EQ(instance.values("sdelay"), (std::vector<double>{6, 1, 0, 5}));
}

TEST_F(CBridgeTest, TheInstanceNameRoundTripsAsText)
{
    CParamBridgeAudio* name = editor.addBridge("instance-name", "instance-name");
    editor.tick();
    name->setStringValue(0, 0, 0, CString("Kick drum"));
    // Delivers the echo, so the text read below has been to the instance and back.
    editor.tick();
    CString text;
    name->getStringValue(0, 0, 0, text, -1);
    EXPECT_EQ(toStdString(text), "Kick drum");
}

// A gesture on a digit through a UI parameter: one record named after the
// parameter and the group, opened at the first write and submitted at the
// end; a gesture without a write sends nothing; resets with a record of
// their own.
TEST_F(CBridgeTest, AGestureOnADigitIsOneUndoRecord)
{
    CParamBridgeAudio* adelay = editor.addBridge("adelay", "modQuellan.adelay");
    CObject* handler = makeChild(editor.holder, LoggingHandlerTag, "h");
    CUIParam* digit = makeChild<CUIParam>(handler, "ui:ui-param", "digit", bridgeParam("editor.adelay-bridge"));
    editor.tick();
    instance.requests();
    // Taken as a baseline, since the instance may already have records; the later checks append to
    // it.
    const Lines history = instance.undoNames();
    const std::string listener = std::to_string(adelay->getListenerId());

    digit->startChange(false, -1);
    digit->setRealValue(0, CSubDouble(2));
    digit->setRealValue(1, CSubDouble(3));
    digit->finishChange();
    // Request 0 opens record 1, both writes carry that 1, and request 2 submits it. The "(1)" in
    // the name is group 0 counted from one.
    EXPECT_EQ(instance.requests(), (Lines{"0 1 'Audio delay change (1)' false -1", "7 " + listener + " 1 g0 e0 c1 - 2",
                                          "7 " + listener + " 1 g0 e1 c1 - 3", "2 1 ''"}));
    editor.tick();
    Lines expected = history;
    expected.push_back("Audio delay change (1)");
    EXPECT_EQ(instance.undoNames(), expected);

    digit->startChange(false, -1);
    digit->finishChange();
    // The unwritten gesture uses up no record number either: the reset that follows gets 2.
    EXPECT_EQ(instance.requests(), Lines{});

    digit->reset(0, true, false);
    adelay->resetParam(-1, -1, -1, true, false);
    // The digit's reset names group 0 and element 0, and its record carries the "(1)". The
    // bridge's reset of everything sends -1 for both, and its record name has no group.
    EXPECT_EQ(instance.requests(),
              (Lines{"0 2 'Audio delay reset (1)' false -1", "8 " + listener + " 0 0 2 false", "2 2 ''",
                     "0 3 'Audio delay reset' false -1", "8 " + listener + " -1 -1 3 false", "2 3 ''"}));
    editor.tick();
    expected.push_back("Audio delay reset (1)");
    expected.push_back("Audio delay reset");
    EXPECT_EQ(instance.undoNames(), expected);
}

TEST_F(CBridgeTest, ASecondEditorSeesTheFirstOnesWriteAndSoDoesTheWriter)
{
    // Shares the fixture's transport but has a tick of its own, so each editor must be ticked
    // before its bridge shows anything new.
    CBridgeEditor second(&instance.transport);
    CParamBridgeAudio* mine = editor.addBridge("adelay", "modQuellan.adelay");
    CParamBridgeAudio* theirs = second.addBridge("adelay", "modQuellan.adelay");
    editor.tick();
    second.tick();

    mine->setRealValue(0, 0, CSubDouble(7));
    // The writer gets no shortcut: its own copy waits for the echo just as the other editor's
    // does.
    EXPECT_EQ(real(*mine, 0, 0), "0");
    EXPECT_EQ(real(*theirs, 0, 0), "0");
    editor.tick();
    second.tick();
    EXPECT_EQ(real(*mine, 0, 0), "7");
    EXPECT_EQ(real(*theirs, 0, 0), "7");
}

// A negative group (a "group-change" without "index") or element reads
// default element 0 and writes nothing; resetParam hands -1 on as "all".
TEST_F(CBridgeTest, NegativeGroupsAndElementsReadDefaultElementZeroAndWriteNothing)
{
    CParamBridgeAudio* adelay = editor.addBridge("adelay", "modQuellan.adelay");
    CObject* handler = makeChild(editor.holder, LoggingHandlerTag, "h");
    CUIParam* digit = makeChild<CUIParam>(handler, "ui:ui-param", "digit", bridgeParam("editor.adelay-bridge"));
    editor.tick();
    // Makes the live element 0 differ from its default, so the zeros read below can only be the
    // default and not the current value.
    adelay->setRealValue(0, 0, CSubDouble(7));
    editor.tick();
    instance.requests();

    CSubDouble value;
    // A starting value that is neither the default 0 nor the live 7 shows that the read really
    // stores something.
    value[0] = 99;
    adelay->getRealValue(0, -1, value);
    EXPECT_EQ(value[0], 0);
    EXPECT_EQ(real(*adelay, -1, 0), "0");

    CObject::CAttributeMap noIndex;
    EXPECT_EQ(errorMessage(digit->runEvent(CString("group-change"), noIndex)), "");
    EXPECT_EQ(digit->getCurrentGroup(), -1);
    EXPECT_EQ(digit->getRealValue(0)[0], 0);
    // The digit now stands at group -1, so this write is dropped because of its group, the next
    // one because of its element.
    digit->setRealValue(0, CSubDouble(3));
    adelay->setRealValue(0, -1, CSubDouble(3));
    const CSubDouble one(0.5);
    adelay->setAutomationValues(-1, 0, 1, &one, false);
    // The two copies put the negative group in each position in turn; neither may send a request.
    adelay->copyGroupToGroup(-1, 0, -1);
    adelay->copyGroupToGroup(0, -1, -1);
    EXPECT_EQ(instance.requests(), Lines{});
}

// Before any description the copy is empty: reads give nothing, whatever
// the indices. A description of more sub-values than an element value holds
// leaves the bridge inactive, logged.
TEST_F(CBridgeTest, ABridgeReadsNothingBeforeADescriptionAndRefusesElementsOfMoreThanFourValues)
{
    // The empty path names no parameter, so the only description this bridge gets is the one
    // handed to it below.
    CParamBridgeAudio* bridge = editor.addBridge("none", "");
    CSubDouble value(5);
    bridge->getRealValue(3, 2, value);
    bridge->getAutomationValue(0, 0, value);
    // Number reads leave the caller's value untouched here, unlike a negative index on an active
    // bridge, which stores the default. The string read below does clear its text.
    EXPECT_EQ(value, CSubDouble(5));
    CString text("old");
    bridge->getStringValue(0, 0, 0, text, 0);
    EXPECT_EQ(toStdString(text), "");
    EXPECT_EQ(bridge->getRawDataValue(0, 0, 0).getSize(), 0);
    EXPECT_EQ(bridge->getElementSize(), 0);

    CAudioParamInfo wide;
    wide.copyFields(definition("modQuellan.adelay"));
    wide.valid = true;
    wide.elementSize = 5;
    // The names, minimums and maximums hold one entry per sub-value, so all three grow together to
    // match the element size of 5.
    while (wide.converterNames.getCount() < 5) {
        wide.converterNames.add(wide.converterNames[0]);
        wide.minValues.add(wide.minValues[0]);
        wide.maxValues.add(wide.maxValues[0]);
    }
    // The copied defaults have the old element size; one group holding a single element of five
    // zeros replaces them.
    wide.defGroups.clear();
    wide.defGroups.add(CAudioParamInfo::CGroupValues());
    wide.defGroups[0].realloc(5);
    for (double& v : wide.defGroups[0])
        v = 0;
    CMemoryWriteBuffer stored;
    // Storing the wide description succeeds, so the refusal checked below is the bridge's own.
    ASSERT_EQ(errorMessage(wide.store(stored)), "");
    CBuffer<unsigned char> bytes;
    stored.assignToBuffer(bytes, false);
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    CLogCapture log;
    bridge->onParamInfoChange(reader);
    EXPECT_FALSE(bridge->isActive());
    EXPECT_TRUE(logged(log, "has 5 values per element; the editor handles 1 to 4."));
    // A refused description is not announced either.
    EXPECT_EQ(editor.events("none"), Lines{});
}

} // namespace
} // namespace tul::test
