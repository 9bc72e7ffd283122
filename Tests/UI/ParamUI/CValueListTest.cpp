// Value lists from their child texts (fixtures/ValueLists.xml), the audio
// value lists' configuration, slots and activity over a bridge whose
// answers the tests set, and the channel lists on the product's instance
// over the loopback (the lists on the product's own bridges are in
// ParamUIComponentTest.cpp).

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CValueListAudio.h"

namespace tul::test {
namespace {

class CValueListTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ValueLists.xml"), false)), "");
    }
    CValueList* list(const char* name) const
    {
        return dynamic_cast<CValueList*>(ui->findObjectInternal(CString(".") + CString(name)));
    }
    // A recording listener of the list's "values-changed".
    void listenTo(CValueList* list) { addListener("changes", list, CValueList::ValuesChangedEvent); }
    static size_t changes() { return received().size(); }
};

TEST_F(CValueListTest, ChildTextsBecomeDisplayAndFullStrings)
{
    const struct {
        const char* list;
        Lines display;
        Lines full;
    } cases[] = {
        {"scales", {"80%", "100%", "125%"}, {"80%", "100%", "125%"}},
        {"broken-line", {"Title", "one[BR]two"}, {"Title", "one[BR]two"}},
        {"loose-text", {"loose", "para"}, {"loose", "para"}},
        {"empty-and-manual", {"---", "A", "B"}, {"---", "A", "B"}},
        {"capacity-of-five", {"---", "a", "b"}, {"---", "a", "b"}},
        {"capacity-of-one", {"---", "a"}, {"---", "a"}},
        {"separated", {"A|B", "", "plain"}, {"A|B|C", "|x", "plain"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_NE(list(c.list), nullptr);
        EXPECT_EQ(linesOf(list(c.list)->getValues()), c.display);
        EXPECT_EQ(linesOf(list(c.list)->getFullValues()), c.full);
    }
    EXPECT_EQ(list("empty-and-manual")->getFixedItemCount(), 3) << "the empty value and the manual items";
}

TEST_F(CValueListTest, OnlyARebuildThatChangesTheStringsTellsButSetValuesAlwaysTells)
{
    CValueList* scales = list("scales");
    listenTo(scales);
    ASSERT_EQ(errorMessage(scales->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(changes(), 0u) << "the same strings";

    ASSERT_EQ(errorMessage(scales->setValues(scales->getValues())), "");
    EXPECT_EQ(changes(), 1u);
    CValueList::CStrings assigned;
    assigned.add(CString("x|y"));
    ASSERT_EQ(errorMessage(list("separated")->setValues(assigned)), "");
    EXPECT_EQ(linesOf(list("separated")->getValues()), Lines{"x|y"}) << "assigned strings are not cut";

    // Back to the child texts: a change. A new capacity cuts them.
    ASSERT_EQ(errorMessage(scales->setValues(assigned)), "");
    received().clear();
    ASSERT_EQ(errorMessage(scales->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(changes(), 1u);
    ASSERT_EQ(errorMessage(scales->setAttribute(CString("max-capacity"), CString("1"), true)), "");
    EXPECT_EQ(linesOf(scales->getValues()), Lines{"80%"});
    EXPECT_EQ(changes(), 2u);

    CValueList* empty = list("empty");
    listenTo(empty);
    received().clear();
    ASSERT_EQ(errorMessage(empty->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(changes(), 0u);
}

// Audio value lists: a UI parameter child per slot on the scripted bridges
// "ui.bridge" and "ui.group-names-bridge", the editor link's client for the
// modes that count, and the group selector "ui.sel".
class CValueListAudioTest : public CValueListTest {
protected:
    void SetUp() override
    {
        CValueListTest::SetUp();
        bridge = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "bridge");
        makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "group-names-bridge");
    }
    void addClient() { link = std::make_unique<CLoopbackLink>(ui, &transport); }
    // The client, and the selector "ui.sel" at the group given.
    CParamGroupSelector* addSelector(const char* index)
    {
        addClient();
        return makeChild<CParamGroupSelector>(ui, "ui:param-group-selector", "sel",
                                              {{"group-index", index}, {"interface-client", "ui.interface-client"}});
    }
    CValueListAudio* addList(const char* name, const CAttributePairs& pairs)
    {
        return makeChild<CValueListAudio>(ui, "ui:value-list", name, pairs);
    }
    std::string failure(const CAttributePairs& pairs) const
    {
        const CObject::CAttributeMap attrs = attributeMap(pairs);
        CValueListAudio* made = nullptr;
        return errorMessage(ui->createChild(made, CString("ui:value-list"), CString("bad"), false, &attrs, nullptr));
    }

    CLoopbackTransport transport;
    std::unique_ptr<CLoopbackLink> link;
    CScriptedBridge* bridge = nullptr;
};

TEST_F(CValueListAudioTest, ConfigurationErrorsNameWhatIsWrong)
{
    EXPECT_EQ(failure({{"mode", "Manual"}}), "Invalid value list mode specified: Manual");
    EXPECT_EQ(failure({{"mode", "audio-groups"}}), "Unable to locate interface client.");
    addClient();
    EXPECT_EQ(failure({{"mode", "audio-routing-labels"}, {"routing-label-mode", "all"}}),
              "Invalid routing label mode specified: all");
    EXPECT_EQ(failure({{"mode", "audio-curgroup"}, {"group-selector", ""}}),
              "Object name attribute 'group-selector' cannot be empty.");
    EXPECT_EQ(failure({{"mode", "audio-groups"}}), "") << "with the client";
}

TEST_F(CValueListAudioTest, AMinMaxListMakesItsValueParameterOnlyWithABridge)
{
    CValueListAudio* plain = addList("plain", {{"mode", "audio-min-max"}, {"value-count", "3"}});
    EXPECT_EQ(plain->getChildCount(), 0);
    EXPECT_TRUE(plain->getIsActive());

    CParamGroupSelector* selector = addSelector("2");
    CValueListAudio* bound = addList("bound", {{"mode", "audio-min-max"},
                                               {"bridge", "ui.bridge"},
                                               {"group-selector", "ui.sel"},
                                               {"format-id", "normal"}});
    ASSERT_EQ(bound->getChildCount(), 1);
    CUIParam* value = bound->getBoundParam(CValueListAudio::SlotValue);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(toStdString(value->getFullName()), "ui.bound.ui-param-value");
    EXPECT_EQ(value->getCurrentGroup(), 2) << "following the list's selector";
    EXPECT_EQ(bound->getFormatId(), 2);
    ASSERT_EQ(errorMessage(selector->setGroupIndex(4)), "");
    EXPECT_EQ(value->getCurrentGroup(), 4);
}

// A bound UI parameter that goes inactive empties the list, "---" included;
// active again, the list holds "---" and its strings again. A rebuild to the same strings
// tells nothing.
TEST_F(CValueListAudioTest, TheListIsEmptyWhileABoundParameterIsInactive)
{
    CValueListAudio* values = addList("values", {{"mode", "audio-min-max"}, {"bridge", "ui.bridge"},
                                                 {"add-empty-value", "true"}, {"value-count", "2"}});
    CUIParam* value = values->getBoundParam(CValueListAudio::SlotValue);
    EXPECT_EQ(linesOf(values->getValues()), (Lines{"---", "v0", "v0"})) << "element texts, two of them";
    listenTo(values);

    bridge->announce(0, 0, 1, 0);
    ASSERT_EQ(errorMessage(values->setAttribute(CString("value-count"), CString("2"), true)), "");
    EXPECT_EQ(changes(), 0u) << "nothing changed";

    bridge->active = false;
    value->checkActiveState();
    EXPECT_FALSE(values->getIsActive());
    EXPECT_EQ(linesOf(values->getValues()), Lines{});
    bridge->active = true;
    value->checkActiveState();
    EXPECT_TRUE(values->getIsActive());
    EXPECT_EQ(linesOf(values->getValues()), (Lines{"---", "v0", "v0"}));
    EXPECT_EQ(changes(), 2u);
}

// An enumeration list requires its value slot. Released, its UI parameter
// leaves the slot unbound and the list inactive; while the slot stays
// unbound, another bound parameter's activity keeps the list inactive
// without a rebuild, until the next one empties it.
TEST_F(CValueListAudioTest, AReleasedParameterLeavesItsRequiredSlotUnbound)
{
    bridge->maximum = 1;
    bridge->texts = {"Off", "On"};
    CValueListAudio* states =
        addList("states", {{"mode", "audio-enum-value"}, {"bridge", "ui.bridge"}, {"add-empty-value", "true"}});
    CUIParam* names = makeChild<CUIParam>(states, "ui:ui-param", "ui-param-group-names", bridgeParam("ui.bridge"));
    ASSERT_EQ(states->getBoundParam(CValueListAudio::SlotGroupNames), names);
    EXPECT_TRUE(states->getIsActive());
    EXPECT_EQ(linesOf(states->getValues()), (Lines{"---", "Off", "On"}));
    listenTo(states);

    states->getBoundParam(CValueListAudio::SlotValue)->release();
    EXPECT_EQ(states->getBoundParam(CValueListAudio::SlotValue), nullptr);
    EXPECT_FALSE(states->getIsActive());

    bridge->active = false;
    names->checkActiveState();
    bridge->active = true;
    names->checkActiveState();
    EXPECT_FALSE(states->getIsActive());
    EXPECT_EQ(linesOf(states->getValues()), (Lines{"---", "Off", "On"})) << "not rebuilt";
    EXPECT_EQ(changes(), 0u);
    ASSERT_EQ(errorMessage(states->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(linesOf(states->getValues()), Lines{});
    EXPECT_EQ(changes(), 1u);
}

// A list of the current group follows its selector, rebuilding only for a
// new index.
TEST_F(CValueListAudioTest, ACurrentGroupListFollowsItsSelector)
{
    CParamGroupSelector* selector = addSelector("1");
    CValueListAudio* current = addList("current", {{"mode", "audio-curgroup"}, {"group-selector", "ui.sel"}});
    EXPECT_EQ(current->getCurrentGroupIndex(), 1);
    EXPECT_EQ(current->getBoundParam(CValueListAudio::SlotGroupNames)->getBridge(),
              ui->findObjectInternal(CString(".group-names-bridge")));
    ASSERT_EQ(errorMessage(selector->setGroupIndex(3)), "");
    EXPECT_EQ(current->getCurrentGroupIndex(), 3);
    CObject::CAttributeMap noIndex;
    ASSERT_EQ(errorMessage(current->runEvent(CString("group-change"), noIndex)), "");
    EXPECT_EQ(current->getCurrentGroupIndex(), -1);
}

// The generated strings of the modes on scripted bridges.

// Without a bridge a scale formats minimum + t (maximum - minimum), t = k /
// (count - 1), through "format"; one value stands at t = 0.5.
TEST_F(CValueListAudioTest, AScaleWithoutABridgeFormatsItsValues)
{
    const struct {
        const char* count;
        Lines values;
    } cases[] = {{"3", {"0", "50", "100"}}, {"1", {"50"}}, {"0", {}}};
    CValueListAudio* scale = addList("scale", {{"mode", "audio-min-max"}, {"min-value", "0"}, {"max-value", "100"},
                                               {"format", "%1.0f"}, {"value-count", "2"}});
    for (const auto& c : cases) {
        ASSERT_EQ(errorMessage(scale->setAttribute(CString("value-count"), CString(c.count), true)), "");
        EXPECT_EQ(linesOf(scale->getValues()), c.values) << c.count;
    }
}

// A format is one conversion of a double (flags, width, precision; "%%"
// besides), its text cut at 59 characters; any other format generates
// nothing and is logged.
TEST_F(CValueListAudioTest, AScaleFormatConvertsOneDoubleIntoBoundedText)
{
    const struct {
        const char* format;
        Lines values;
    } cases[] = {
        {"%+6.2f%%", {"+12.50%"}},
        {"%-#g dB", {"12.5000 dB"}},
        {"%-70.1fX", {"12.5" + std::string(55, ' ')}}, // 70 characters and "X", cut after 59
        {"%s", {}},
        {"%f %f", {}},
        {"%d", {}},
        {"%*f", {}},
        {"%.*f", {}},
        {"%lf", {}},
        {"100%", {}},
        {"no value", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        CLogCapture log;
        CValueListAudio* scale = addList("scale", {{"mode", "audio-min-max"}, {"min-value", "12.5"},
                                                   {"max-value", "12.5"}, {"format", c.format},
                                                   {"value-count", "1"}});
        EXPECT_EQ(linesOf(scale->getValues()), c.values);
        EXPECT_EQ(logged(log, "Invalid value list format: " + std::string(c.format)), c.values.empty());
        scale->release();
    }
}

// The states of an enumeration by their texts, until a "Reserve" when the
// list hides it; a first state "Reserve" numbers the whole list, without
// 0 after the empty value, the number also after the separator.
TEST_F(CValueListAudioTest, AnEnumerationListsItsStates)
{
    const struct {
        const char* name;
        std::vector<std::string> texts;
        CAttributePairs attrs;
        Lines display;
        Lines full;
    } cases[] = {
        {"hiding", {"A", "B", "Reserve", "D"}, {{"is-hide-reserve", "true"}}, {"A", "B"}, {"A", "B"}},
        {"showing", {"A", "B", "Reserve", "D"}, {{"is-hide-reserve", "false"}},
         {"A", "B", "Reserve", "D"}, {"A", "B", "Reserve", "D"}},
        {"numbered", {"Reserve", "B", "Reserve", "D"}, {{"is-hide-reserve", "true"}},
         {"0", "1", "2", "3"}, {"0", "1", "2", "3"}},
        {"numbered-after-empty", {"Reserve"},
         {{"is-hide-reserve", "true"}, {"add-empty-value", "true"}, {"separator-char", ";"}},
         {"---", "1", "2", "3"}, {"---", "1;1", "2;2", "3;3"}},
    };
    bridge->maximum = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge->texts = c.texts;
        CAttributePairs attrs = {{"mode", "audio-enum-value"}, {"bridge", "ui.bridge"}};
        attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
        CValueListAudio* states = addList("states", attrs);
        EXPECT_EQ(linesOf(states->getValues()), c.display);
        EXPECT_EQ(linesOf(states->getFullValues()), c.full);
        states->release();
    }
    // A range of one state: 2.2 and 2.4 are both state 2.
    bridge->minimum = 2.2;
    bridge->maximum = 2.4;
    EXPECT_EQ(linesOf(addList("one", {{"mode", "audio-enum-value"}, {"bridge", "ui.bridge"}})->getValues()), Lines{});
}

// Group names from the group-names bridge ("?" for an empty one), for every
// group of the client's count or for the selector's group; one string per
// element of the bound parameter.
TEST_F(CValueListAudioTest, NamesAndElementTextsComeFromTheBoundParameters)
{
    auto* names = dynamic_cast<CScriptedBridge*>(ui->findObjectInternal(CString(".group-names-bridge")));
    names->texts = {"Main", "", "Bass"};
    CParamGroupSelector* selector = addSelector("2");
    link->client->groupCount = 3;
    CValueListAudio* groups = addList("groups", {{"mode", "audio-groups"}});
    CValueListAudio* current = addList("current", {{"mode", "audio-curgroup"}, {"group-selector", "ui.sel"}});
    EXPECT_EQ(linesOf(groups->getValues()), (Lines{"Main", "?", "Bass"}));
    EXPECT_EQ(linesOf(current->getValues()), Lines{"Bass"});

    link->client->updateGroupCount(1);
    ASSERT_EQ(errorMessage(selector->setGroupIndex(1)), "");
    EXPECT_EQ(linesOf(groups->getValues()), Lines{"Main"});
    EXPECT_EQ(linesOf(current->getValues()), Lines{"?"});
    CObject::CAttributeMap noGroup;
    ASSERT_EQ(errorMessage(current->runEvent(CString("group-change"), noGroup)), "");
    EXPECT_EQ(linesOf(current->getValues()), Lines{"?"}) << "group -1 has no name";

    bridge->elementCount = 3;
    bridge->values = {1, 2, 3};
    EXPECT_EQ(linesOf(addList("texts", {{"mode", "audio-param-values"}, {"bridge", "ui.bridge"}})->getValues()),
              (Lines{"v1", "v2", "v3"}));
}

// The product's instance over the loopback, its wrapper reporting eight
// internal channels and the host's stereo buses; the counts reach the
// client at the link's first tick. The input names come from a test bridge
// at the path of the parameter the product lacks, with no name.
class CValueListInstanceTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        instance.wrapper.setChannelCounts(2, 2, 0);
        link = std::make_unique<CLoopbackLink>(ui, &instance.transport);
        ASSERT_EQ(errorMessage(link->client->init()), "");
        makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "in-channel-names-bridge")->texts = {""};
    }
    CValueListAudio* addList(const char* name, const char* mode)
    {
        return makeChild<CValueListAudio>(ui, "ui:value-list", name, {{"mode", mode}});
    }
    void tick()
    {
        link->connector->tick();
        pump();
    }

    // Outlives the tree, whose connector refers to its transport.
    CBridgeInstance instance;
    std::unique_ptr<CLoopbackLink> link;
};

// No input has a name (the product defines no channel names): each shows
// as "?", the side-chain inputs, the last ones, in parentheses.
TEST_F(CValueListInstanceTest, ChannelListsFollowTheInstancesCounts)
{
    CValueListAudio* channels = addList("channels", "audio-channels");
    CValueListAudio* outs = addList("outs", "audio-outs");
    CValueListAudio* ins = addList("ins", "audio-ins");
    EXPECT_EQ(linesOf(channels->getValues()), (Lines{"A", "B"})) << "the client's start value, 2";

    tick();
    EXPECT_EQ(linesOf(channels->getValues()), (Lines{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(linesOf(outs->getValues()), (Lines{"OUT1", "OUT2"}));
    EXPECT_EQ(linesOf(ins->getValues()), (Lines{"?", "?"}));

    instance.wrapper.setChannelCounts(4, 0, 2);
    link->client->requestIOChannelCounts();
    tick();
    EXPECT_EQ(linesOf(outs->getValues()), Lines{});
    EXPECT_EQ(linesOf(ins->getValues()), (Lines{"?", "?", "(?)", "(?)"}));
    EXPECT_EQ(linesOf(channels->getValues()).size(), 8u);
}

} // namespace
} // namespace tul::test
