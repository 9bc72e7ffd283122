// The update handler's named slots, and what a handler hears when one of
// its UI parameters is released. Its direct mode is the UI parameter's
// tests' logging handler; its disabling of a view is in the window tests.

#include "ParamUITestSupport.h"

#include <algorithm>

namespace tul::test {
namespace {

class CUIParamUpdateHandlerTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        bridge = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "bridge");
        handlerLog().clear();
    }
    CUIParam* addParam(CObject* parent, const char* name)
    {
        return makeChild<CUIParam>(parent, "ui:ui-param", name, bridgeParam("ui.bridge"));
    }
    static Lines takeLog() { return std::exchange(handlerLog(), {}); }

    CScriptedBridge* bridge = nullptr;
};

TEST_F(CUIParamUpdateHandlerTest, NamedSlotsPassUpdatesOnlyWhileEverySlotHoldsAnActiveUIParameter)
{
    auto* handler = makeChild<CSlotHandler>(ui, SlotHandlerTag, "s", {{"slots", ".a .b"}});
    CUIParam* a = addParam(handler, "a");
    EXPECT_EQ(handler->getSlotParam(0), a);
    EXPECT_FALSE(handler->areSlotsActive());
    bridge->announce(0, 1, 1, 0);
    EXPECT_EQ(takeLog(), Lines{}) << "slot 1 is unbound";

    // A UI parameter that names no slot is no error and is never handled.
    addParam(handler, "c");
    CUIParam* b = addParam(handler, "b");
    EXPECT_EQ(handler->getSlotParam(1), b);
    EXPECT_TRUE(handler->areSlotsActive());
    EXPECT_EQ(takeLog(), Lines{"handle 1 0 0"});
    // In whichever order the dispatcher reaches the two listeners.
    bridge->announce(0, 2, 3, 0);
    Lines handled = takeLog();
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(handled, (Lines{"handle 0 2 3", "handle 1 2 3"}));

    bridge->active = false;
    bridge->announce(0, 2, 1, 0);
    EXPECT_FALSE(handler->areSlotsActive());
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(CUIParamUpdateHandlerTest, NamedRegistrationNeedsAnObject)
{
    struct CNoObject : CUIParamUpdateHandler {};
    CObject* owner = makeChild(ui, LoggingHandlerTag, "h");
    CUIParam* param = addParam(owner, "p");
    CNoObject direct;
    EXPECT_EQ(errorMessage(direct.performRegisterParam(param)), "");
    CNoObject named;
    named.registerUIParam(0, CString(".p"));
    EXPECT_EQ(errorMessage(named.performRegisterParam(param)), "Not an object.");
}

TEST_F(CUIParamUpdateHandlerTest, AReleasedUIParameterLeavesItsHandler)
{
    auto* slots = makeChild<CSlotHandler>(ui, SlotHandlerTag, "s", {{"slots", ".a .b"}});
    addParam(slots, "a");
    CUIParam* b = addParam(slots, "b");
    ASSERT_TRUE(slots->areSlotsActive());
    b->release();
    EXPECT_EQ(slots->getSlotParam(1), nullptr);
    EXPECT_FALSE(slots->areSlotsActive());
    takeLog();
    bridge->announce(0, 0, 1, 0);
    EXPECT_EQ(takeLog(), Lines{});

    CObject* direct = makeChild(ui, LoggingHandlerTag, "h");
    addParam(direct, "p")->release();
    EXPECT_EQ(takeLog().back(), "unregister p");
}

} // namespace
} // namespace tul::test
