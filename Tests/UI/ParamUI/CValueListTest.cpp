// Value lists from their child texts (fixtures/ValueLists.xml), and the
// audio value lists' configuration, slots and activity over a bridge whose
// answers the tests set.

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CValueListAudio.h"

namespace tul::test {
namespace {

Lines strings(const CValueList::CStrings& values)
{
    Lines lines;
    for (int i = 0; i < values.getCount(); ++i)
        lines.push_back(toStdString(values[i]));
    return lines;
}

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
        EXPECT_EQ(strings(list(c.list)->getValues()), c.display);
        EXPECT_EQ(strings(list(c.list)->getFullValues()), c.full);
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
    EXPECT_EQ(strings(list("separated")->getValues()), Lines{"x|y"}) << "assigned strings are not cut";

    // Back to the child texts: a change. A new capacity cuts them.
    ASSERT_EQ(errorMessage(scales->setValues(assigned)), "");
    received().clear();
    ASSERT_EQ(errorMessage(scales->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(changes(), 1u);
    ASSERT_EQ(errorMessage(scales->setAttribute(CString("max-capacity"), CString("1"), true)), "");
    EXPECT_EQ(strings(scales->getValues()), Lines{"80%"});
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
// active again, the list holds "---" again. A rebuild to the same strings
// tells nothing.
TEST_F(CValueListAudioTest, TheListIsEmptyWhileABoundParameterIsInactive)
{
    CValueListAudio* values = addList("values", {{"mode", "audio-min-max"}, {"bridge", "ui.bridge"},
                                                 {"add-empty-value", "true"}, {"value-count", "2"}});
    CUIParam* value = values->getBoundParam(CValueListAudio::SlotValue);
    EXPECT_EQ(strings(values->getValues()), Lines{"---"});
    listenTo(values);

    bridge->announce(0, 0, 1, 0);
    ASSERT_EQ(errorMessage(values->setAttribute(CString("value-count"), CString("2"), true)), "");
    EXPECT_EQ(changes(), 0u) << "nothing changed";

    bridge->active = false;
    value->checkActiveState();
    EXPECT_FALSE(values->getIsActive());
    EXPECT_EQ(strings(values->getValues()), Lines{});
    bridge->active = true;
    value->checkActiveState();
    EXPECT_TRUE(values->getIsActive());
    EXPECT_EQ(strings(values->getValues()), Lines{"---"});
    EXPECT_EQ(changes(), 2u);
}

// An enumeration list requires its value slot. Released, its UI parameter
// leaves the slot unbound and the list inactive; while the slot stays
// unbound, another bound parameter's activity keeps the list inactive
// without a rebuild, until the next one empties it.
TEST_F(CValueListAudioTest, AReleasedParameterLeavesItsRequiredSlotUnbound)
{
    CValueListAudio* states =
        addList("states", {{"mode", "audio-enum-value"}, {"bridge", "ui.bridge"}, {"add-empty-value", "true"}});
    CUIParam* names = makeChild<CUIParam>(states, "ui:ui-param", "ui-param-group-names", bridgeParam("ui.bridge"));
    ASSERT_EQ(states->getBoundParam(CValueListAudio::SlotGroupNames), names);
    EXPECT_TRUE(states->getIsActive());
    EXPECT_EQ(strings(states->getValues()), Lines{"---"});
    listenTo(states);

    states->getBoundParam(CValueListAudio::SlotValue)->release();
    EXPECT_EQ(states->getBoundParam(CValueListAudio::SlotValue), nullptr);
    EXPECT_FALSE(states->getIsActive());

    bridge->active = false;
    names->checkActiveState();
    bridge->active = true;
    names->checkActiveState();
    EXPECT_FALSE(states->getIsActive());
    EXPECT_EQ(strings(states->getValues()), Lines{"---"}) << "not rebuilt";
    EXPECT_EQ(changes(), 0u);
    ASSERT_EQ(errorMessage(states->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(strings(states->getValues()), Lines{});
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

} // namespace
} // namespace tul::test
