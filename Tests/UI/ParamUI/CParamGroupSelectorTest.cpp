// The parameter group selector: validation against a list of groups, the
// parameter it follows and writes back, and the checks on a new group count.

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CValueList.h"

namespace tul::test {
namespace {

class CParamGroupSelectorTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ValueLists.xml"), false)), "");
        link = std::make_unique<CLoopbackLink>(ui, &transport);
        bridge = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "bridge");
    }
    // A selector at group 0 on the editor link's client, with the list
    // given; it follows the scripted bridge with its UI parameter when asked.
    CParamGroupSelector* addSelector(const char* list, bool withParam)
    {
        auto* selector = makeChild<CParamGroupSelector>(
            ui, "ui:param-group-selector", "sel",
            {{"group-index", "0"}, {"active-groups-list", list}, {"interface-client", "ui.interface-client"}});
        if (withParam)
            makeChild(selector, "ui:ui-param", "ui-param-group", bridgeParam("ui.bridge"));
        addListener("announced", selector, CParamGroupSelector::GroupChangeEvent);
        return selector;
    }
    // The indices "group-change" announced since the last call.
    static std::vector<std::string> announced()
    {
        std::vector<std::string> indices;
        for (const CReceived& event : received())
            indices.push_back(event.params.at("index"));
        received().clear();
        return indices;
    }

    CLoopbackTransport transport;
    std::unique_ptr<CLoopbackLink> link;
    CScriptedBridge* bridge = nullptr;
};

// The list names groups 1 and 4 (indices 0 and 3); an item without a
// number, or without one after its ";", names none.
TEST_F(CParamGroupSelectorTest, AListRestrictsTheIndexToTheGroupsItNames)
{
    CParamGroupSelector* selector = addSelector("ui.groups", false);
    const struct {
        int requested;
        int stored;
        std::vector<std::string> announced;
    } steps[] = {
        {3, 3, {"3"}}, {3, 3, {}}, {1, 0, {"0"}}, {-1, -1, {"-1"}}, {-1, -1, {}}, {2, 0, {"0"}}, {0, 0, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.requested);
        ASSERT_EQ(errorMessage(selector->setGroupIndex(step.requested)), "");
        EXPECT_EQ(selector->getGroupIndex(), step.stored);
        EXPECT_EQ(announced(), step.announced);
    }
}

// A new group count leaves a listed index alone; once the list has dropped
// the group, the index falls back to 0.
TEST_F(CParamGroupSelectorTest, ANewGroupCountOrListChecksTheIndexAgain)
{
    CParamGroupSelector* selector = addSelector("ui.groups", false);
    ASSERT_EQ(errorMessage(selector->setGroupIndex(3)), "");
    announced();
    link->client->updateGroupCount(4);
    EXPECT_EQ(announced(), std::vector<std::string>{});

    auto* groups = dynamic_cast<CValueList*>(ui->findObjectInternal(CString(".groups")));
    CValueList::CStrings kept;
    kept.add(CString("Main;1"));
    ASSERT_EQ(errorMessage(groups->setValues(kept)), "");
    EXPECT_EQ(selector->getGroupIndex(), 0);
    EXPECT_EQ(announced(), std::vector<std::string>{"0"});
}

// Without a list any index is taken; the parameter's value 2.6 selects
// group 3, which is written back and announced.
TEST_F(CParamGroupSelectorTest, ItsParameterSelectsTheGroupAndHearsItBack)
{
    CParamGroupSelector* selector = addSelector("", true);
    ASSERT_EQ(errorMessage(selector->setGroupIndex(5)), "");
    EXPECT_EQ(announced(), std::vector<std::string>{"5"});
    EXPECT_EQ(bridge->calls, Lines{"real 0 0 5"});
    bridge->calls.clear();

    bridge->values[0] = 2.6;
    bridge->announce(0, 0, 1, 0);
    EXPECT_EQ(selector->getGroupIndex(), 3);
    EXPECT_EQ(bridge->calls, Lines{"real 0 0 3"});
    EXPECT_EQ(announced(), std::vector<std::string>{"3"});
    bridge->announce(0, 0, 1, 0);
    EXPECT_EQ(announced(), std::vector<std::string>{}) << "the same group";
}

// Its released parameter leaves the slot empty: the selector goes on
// without it.
TEST_F(CParamGroupSelectorTest, AReleasedParameterLeavesTheSlot)
{
    CParamGroupSelector* selector = addSelector("", true);
    selector->getSlotParam(CParamGroupSelector::GroupParamSlot)->release();
    EXPECT_EQ(selector->getSlotParam(CParamGroupSelector::GroupParamSlot), nullptr);
    ASSERT_EQ(errorMessage(selector->setGroupIndex(2)), "");
    EXPECT_EQ(announced(), std::vector<std::string>{"2"});
    EXPECT_EQ(bridge->calls, Lines{});
}

TEST_F(CParamGroupSelectorTest, InitNeedsTheEditorLinksClient)
{
    const CObject::CAttributeMap attrs = attributeMap({{"group-index", "0"}, {"interface-client", "ui.nowhere"}});
    CParamGroupSelector* selector = nullptr;
    EXPECT_EQ(errorMessage(ui->createChild(selector, CString("ui:param-group-selector"), CString("bad"), false, &attrs,
                                           nullptr)),
              "Name attribute 'interface-client' refers to a non-existent object 'ui.nowhere' ('ui.nowhere')");
}

} // namespace
} // namespace tul::test
