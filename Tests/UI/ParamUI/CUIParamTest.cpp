// The UI parameter over a bridge whose answers the tests set, and over a
// user setting: binding, activity, reads, gestures, held updates and the
// number reader.

#include "ParamUITestSupport.h"

#include "Core/CApplicationData.h"
#include "UI/ParamUI/CParamGroupSelector.h"

namespace tul::test {
namespace {

// Drives UI parameters directly and compares two text logs: what their handler heard (register,
// activate, update) and what they asked of the scripted bridge (start, automation, real, finish).
// Tests set the bridge's public answers, then trigger a read, a write or an announced change. A
// parameter notices a changed bridge activity only when it is next used, so a flag set on the
// bridge shows up in the log later. The handler log is shared, static state, so tests empty it
// between steps.
class CUIParamTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the objects below are created under ui, and the test
        // classes must be registered before their tags can be created.
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        bridge = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "bridge");
        handler = makeChild(ui, LoggingHandlerTag, "h");
        handlerLog().clear();
    }
    // The group selector "ui.sel" at group 2, on the editor link's client.
    CParamGroupSelector* addSelector()
    {
        // The link comes before the selector, whose interface-client attribute names an object on
        // the link's side of the tree.
        link = std::make_unique<CLoopbackLink>(ui, &transport);
        return makeChild<CParamGroupSelector>(ui, "ui:param-group-selector", "sel",
                                              {{"group-index", "2"}, {"interface-client", "ui.interface-client"}});
    }
    CUIParam* addParam(const char* name = "p", const char* element = "0", const char* selector = "")
    {
        return makeChild<CUIParam>(handler, "ui:ui-param", name, bridgeParam("ui.bridge", element, selector));
    }
    // Taking the log also empties it, so an expectation covers only what happened since the
    // previous take.
    static Lines takeLog() { return std::exchange(handlerLog(), {}); }

    // Declared before link, which holds its address, so that link is destroyed first.
    CLoopbackTransport transport;
    std::unique_ptr<CLoopbackLink> link;
    CScriptedBridge* bridge = nullptr;
    CObject* handler = nullptr;
};

TEST_F(CUIParamTest, InitFailsUnderAParentWithoutTheInterfaceAndForAWrongSharedAttribute)
{
    // The plain object fails on the parent check. Under the handler, a path to nothing and a path
    // to an object of the wrong type (the bridge) give the same message.
    CObject* plain = makeChild(ui, "core:object", "plain");
    const struct {
        CObject* parent;
        const char* sharedAttribute;
        std::string message;
    } cases[] = {
        {plain, "", "Parent object does not support ui-param."},
        {handler, "ui.nothing", "Invalid parameter shared attribute 'ui.nothing'."},
        {handler, "ui.bridge", "Invalid parameter shared attribute 'ui.bridge'."},
    };
    for (const auto& c : cases) {
        const CObject::CAttributeMap attrs = attributeMap({{"shared-attribute", c.sharedAttribute}});
        CUIParam* param = nullptr;
        EXPECT_EQ(errorMessage(c.parent->createChild(param, CString("ui:ui-param"), CString("bad"), false, &attrs,
                                                     nullptr)),
                  c.message)
            << c.sharedAttribute;
    }
}

TEST_F(CUIParamTest, WithoutASourceItRegistersAndStaysInactive)
{
    CUIParam* param = makeChild<CUIParam>(handler, "ui:ui-param", "p", bridgeParam(""));
    // An update with element 0 and count 0 stands for the whole parameter. It is sent even without
    // a source, but no "activate" comes before it.
    EXPECT_EQ(takeLog(), (Lines{"register p", "update p 0 0"}));
    EXPECT_FALSE(param->checkActiveState());
    EXPECT_EQ(param->getRealValue(0), CSubDouble());
    // Starts non-empty to show that an inactive read clears the caller's string instead of leaving
    // it alone.
    CString text("old");
    param->getStringValue(0, text);
    EXPECT_EQ(toStdString(text), "");
    EXPECT_EQ(param->getElementSize(), 0);
    EXPECT_EQ(param->getRawDataValue(0, 0), nullptr);
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(CUIParamTest, ItReportsItsActivityAndFollowsTheBridgesAtItsNextCheck)
{
    CUIParam* param = addParam();
    EXPECT_EQ(takeLog(), (Lines{"register p", "activate p", "update p 0 0"}));

    // Setting the flag logs nothing by itself. The read that follows runs the check, reports the
    // deactivation and returns the default value.
    bridge->active = false;
    EXPECT_EQ(param->getRealValue(0), CSubDouble());
    EXPECT_EQ(takeLog(), Lines{"deactivate p"});
    bridge->active = true;
    EXPECT_EQ(param->getElementCount(), 4);
    EXPECT_EQ(takeLog(), Lines{"activate p"});

    // A negative element offset: init reports the bridge's activity, the
    // first check finds the UI parameter inactive.
    CUIParam* negative = addParam("q", "-1");
    EXPECT_EQ(takeLog(), (Lines{"register q", "activate q", "update q 0 0"}));
    EXPECT_FALSE(negative->checkActiveState());
    EXPECT_EQ(takeLog(), Lines{"deactivate q"});
}

TEST_F(CUIParamTest, ReadsAddTheElementOffsetAndGiveDefaultsBeyondTheGroupsElements)
{
    // With offset 1, index 0 reads element 1 (10) and index 1 reads element 2, whose automation
    // value here is a tenth of 20, so 2.
    bridge->values = {0, 10, 20, 30};
    CUIParam* param = addParam("p", "1");
    EXPECT_EQ(param->getRealValue(0)[0], 10);
    EXPECT_EQ(param->getAutomationValue(1)[0], 2);
    CString text;
    param->getStringValue(2, text);
    EXPECT_EQ(toStdString(text), "v30");
    // Element 3 + 1 lies beyond the 4 elements: the defaults answer.
    EXPECT_EQ(param->getRealValue(3)[0], 0.5);
    EXPECT_EQ(param->getAutomationValue(3)[0], 0.05);
    // The whole parameter's count, not reduced by the offset.
    EXPECT_EQ(param->getElementCount(), 4);
}

TEST_F(CUIParamTest, TheDisplayValueReadsOnlyPlainDecimalsAndCountsThousandsForATrailingK)
{
    // A comma works as the decimal point and a leading minus is accepted, but a plus, a space, an
    // exponent or a second point makes the whole text 0. The k needs a number before it: "2.5k"
    // gives 2.5 * 1000 = 2500, "k" alone gives 0.
    CUIParam* param = addParam();
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12.", 12},  {".5", 0.5}, {"1,5", 1.5}, {"-2", -2},   {"+1", 0},     {"1 ", 0},    {"1-2", 0},
        {"1.2.3", 0}, {"1e3", 0},  {"", 0},      {"2.5k", 2500}, {"2.5K", 2500}, {"5s", 0}, {"k", 0},
    };
    for (const auto& c : cases) {
        bridge->display = c.text;
        EXPECT_EQ(param->getDisplayValue(0.5, 0), c.value) << "'" << c.text << "'";
    }
}

TEST_F(CUIParamTest, HeldUpdatesUnholdAsRunsOfConsecutiveElements)
{
    CUIParam* param = addParam();
    takeLog();
    param->holdUpdates();
    // The arguments are group, first element, count and the replacing flag. Elements 3, then 4 and
    // 5, then 9 are held, which merge into the runs 3 to 5 (count 3) and 9 (count 1).
    bridge->announce(0, 3, 1, 0);
    bridge->announce(0, 4, 2, 0);
    bridge->announce(0, 9, 1, 0);
    EXPECT_EQ(takeLog(), Lines{});
    EXPECT_EQ(errorMessage(param->unholdUpdates()), "");
    EXPECT_EQ(takeLog(), (Lines{"update p 3 3", "update p 9 1"}));

    // A replacing change (and any of the whole group) unholds as one update
    // of the whole parameter.
    param->holdUpdates();
    bridge->announce(0, 3, 1, 0);
    bridge->announce(0, 0, 2, 1);
    EXPECT_EQ(errorMessage(param->unholdUpdates()), "");
    EXPECT_EQ(takeLog(), Lines{"update p 0 0"});

    // Not holding: every change at once, a replacing one as the whole.
    bridge->announce(0, 2, 3, 0);
    // A replacing change passed on at once keeps its first element and only its count becomes 0,
    // unlike the held one above, which starts at 0.
    bridge->announce(0, 1, 1, 1);
    EXPECT_EQ(takeLog(), (Lines{"update p 2 3", "update p 1 0"}));
    // Unholding without a hold is neither an error nor an update.
    EXPECT_EQ(errorMessage(param->unholdUpdates()), "");
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(CUIParamTest, ItFollowsItsGroupSelectorAndHearsOnlyItsCurrentGroup)
{
    // The selector is made first, since the parameter names it by path and takes its group 2 at
    // creation.
    CParamGroupSelector* selector = addSelector();
    CUIParam* param = addParam("p", "0", "ui.sel");
    EXPECT_EQ(param->getCurrentGroup(), 2);
    takeLog();

    bridge->announce(0, 1, 1, 0);
    EXPECT_EQ(takeLog(), Lines{});
    bridge->announce(2, 1, 1, 0);
    EXPECT_EQ(takeLog(), Lines{"update p 1 1"});

    EXPECT_EQ(errorMessage(selector->setGroupIndex(3)), "");
    EXPECT_EQ(param->getCurrentGroup(), 3);
    EXPECT_EQ(takeLog(), Lines{"update p 0 0"});
    // The current group again: nothing.
    CObject::CAttributeMap same = attributeMap({});
    same.insertNode(CString("index"))->value.setInt(3);
    EXPECT_EQ(errorMessage(param->runEvent(CString("group-change"), same)), "");
    EXPECT_EQ(takeLog(), Lines{});

    // A group change while holding unholds as the whole parameter.
    param->holdUpdates();
    // This held change of element 5 is absorbed by the group change, so no separate "update p 5 1"
    // follows.
    bridge->announce(3, 5, 1, 0);
    EXPECT_EQ(errorMessage(selector->setGroupIndex(1)), "");
    EXPECT_EQ(errorMessage(param->unholdUpdates()), "");
    EXPECT_EQ(takeLog(), Lines{"update p 0 0"});
}

TEST_F(CUIParamTest, AGestureOpensTheBridgeChangeAtItsFirstWriteAndClosesItAtTheOutermostFinish)
{
    addSelector();
    CUIParam* param = addParam("p", "1", "ui.sel");

    // Without a write nothing reaches the bridge.
    param->startChange(false, -1);
    param->finishChange();
    EXPECT_EQ(bridge->calls, Lines{});

    // The outermost start decides the record: combining with 4 is used and the nested call's false
    // and -1 are ignored. Offset 1 turns index 0 into element 1 of the current group 2, and index
    // 2 into element 3 of group 0, which that write names explicitly. The first finish only leaves
    // the nested level.
    param->startChange(true, 4);
    param->startChange(false, -1);
    param->setAutomationValue(0, CSubDouble(0.25));
    param->setRealValue(2, CSubDouble(5), 0);
    param->finishChange();
    EXPECT_EQ(bridge->calls, (Lines{"start 2 combining 4", "automation 2 1 0.25", "real 0 3 5"}));
    param->finishChange();
    EXPECT_EQ(bridge->calls.back(), "finish");
    bridge->calls.clear();

    // A bridge that went inactive meanwhile still submits the record it
    // opened; the write while inactive is dropped.
    param->startChange(false, -1);
    param->setAutomationValue(0, CSubDouble(0.5));
    bridge->active = false;
    param->setAutomationValue(0, CSubDouble(0.75));
    param->finishChange();
    EXPECT_EQ(bridge->calls, (Lines{"start 2 -1", "automation 2 1 0.5", "finish"}));
}

TEST_F(CUIParamTest, ResetGivesTheElementToTheBridgeWithoutTheOffsetAndCopyMovesTheWholeGroup)
{
    // Reset passes index 2 on as 2, where a read or write would use 2 + 1 = 3.
    bridge->values = {1, 2, 3, 4};
    CUIParam* param = addParam("p", "1");
    param->reset(2, true, false);
    param->reset(0, false, true);
    EXPECT_EQ(bridge->calls, (Lines{"reset 0 2 -1 undo", "reset 0 0 -1 first"}));
    bridge->calls.clear();

    // Copying to the parameter's own group does nothing. Another group gets elements 0 to 3
    // despite offset 1, and the copy opens and finishes its own bridge change.
    param->copyToGroup(0);
    EXPECT_EQ(bridge->calls, Lines{});
    param->copyToGroup(3);
    EXPECT_EQ(bridge->calls, (Lines{"start 3 -1", "automations 3 0 4 r 0.1 0.2 0.3 0.4", "finish"}));
}

// A setting written as a number is stored with four decimals and comes back
// through the shared attribute's bound attribute, once the store's update
// has been delivered.
TEST_F(CUIParamTest, ASettingWrittenAsANumberReturnsThroughItsBoundAttribute)
{
    CObject* globalData = makeChild(ui, "core:object", "global-data");
    auto* setting = makeChild<CSharedAttribute>(globalData, "core:shared-attribute", "drag-precision",
                                                {{"is-global", "true"},
                                                 {"attribute", "drag-precision"},
                                                 {"data-name", ""},
                                                 {"def-value", "0.8"}});
    // The setting lasts for the process: it is put back at the end.
    const CString before = GlobalData->getString(CString("drag-precision"), CString("0.8"));
    // The first attribute names the object that is written to, the second binds the value that is
    // read back. Both are needed for the round trip below.
    CUIParam* param = makeChild<CUIParam>(handler, "ui:ui-param", "s",
                                          {{"shared-attribute", "ui.global-data.drag-precision"},
                                           {"shared-attribute-value", "{*/ui.global-data.drag-precision drag-precision}"},
                                           {"bridge", ""},
                                           {"element", "0"},
                                           {"group-selector", ""}});
    EXPECT_EQ(param->getElementCount(), 1);
    EXPECT_EQ(param->getElementSize(), 1);
    takeLog();

    // The store holds the new text at once, but the parameter's own reads depend on the binding,
    // so pump has to run before they are checked.
    param->setAutomationValue(0, CSubDouble(0.25));
    EXPECT_EQ(toStdString(GlobalData->getString(CString("drag-precision"), CString())), "0.2500");
    pump();
    CString text;
    param->getStringValue(0, text);
    EXPECT_EQ(toStdString(text), "0.2500");
    EXPECT_EQ(param->getAutomationValue(0)[0], 0.25);
    EXPECT_EQ(takeLog(), Lines{"update s 0 0"});

    // Reset brings back the def-value text as it stands, "0.8", without the four decimals a
    // numeric write would give it.
    param->reset(0, false, false);
    pump();
    param->getStringValue(0, text);
    EXPECT_EQ(toStdString(text), "0.8");

    EXPECT_EQ(errorMessage(setting->setValue(before)), "");
    pump();
}

} // namespace
} // namespace tul::test
