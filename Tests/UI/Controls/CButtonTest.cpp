// Buttons under injected pointer events (ControlButtons.xml): the view
// states and commands of a press, the right button, the title's undefined
// values, item lists of one, two and three items, the activity parameter
// and the A/B switch's captions.

#include "ControlsTestSupport.h"

#include "../ParamUI/ParamUITestSupport.h"
#include "../../Core/StringTestSupport.h"

#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/ParamUI/CValueList.h"

namespace tul::test {
namespace {

// "test:result-log": keeps the "index" of every "popup-result" it receives.
class CResultLog : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regEvent(CString("popup-result"), &_onResult);
    }
    [[nodiscard]] unsigned long onResult(CAttributeMap& params)
    {
        const auto* index = params.findNode(CString("index"));
        indices().push_back(index && index->value.getInt() ? *index->value.getInt() : -1);
        return 0;
    }
    TUL_EVENT_PARAMS_THUNK(CResultLog, Result)

    static std::vector<int>& indices()
    {
        static std::vector<int> received;
        return received;
    }
};

void registerResultLog()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString("test:result-log")))
        return;
    ASSERT_EQ(CObject::registerCreator(
                  {"test:result-log", &CObject::createBound<CResultLog>, &CResultLog::registerHandlers}, *tables),
              0u);
}

class CButtonTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        registerParamUITestClasses();
        registerResultLog();
        CResultLog::indices().clear();
        load("ControlButtons.xml");
        scripted = dynamic_cast<CScriptedBridge*>(ui->findObjectInternal(CString(".scripted-bridge")));
        ASSERT_NE(scripted, nullptr);
        scripted->calls.clear();
    }
    CButton* button(const char* name) const { return control<CButton>(name); }
    // The names of the states of states that are active on the view.
    static std::string states(const CView* view, std::initializer_list<const char*> names)
    {
        std::string shown;
        for (const char* name : names)
            if (view->isStateActive(CString(name)))
                shown += std::string(shown.empty() ? "" : " ") + name;
        return shown;
    }
    static std::string attr(const CView* view, const char* name)
    {
        return toStdString(view->getStringAttribute(CString(name), CString::EmptyString));
    }
    CScriptedBridge* scripted = nullptr;
};

constexpr std::initializer_list<const char*> Shown = {"pushed", "hover", "saw-press", "saw-release",
                                                       "saw-cancel", "saw-press-r"};

TEST_F(CButtonTest, PressLeaveReEnterRelease)
{
    CButton* push = button("push");
    const CPoint inside = onScreen(push, 20, 10);
    const CPoint outside = onScreen(view("elsewhere"), 20, 10);
    moveTo(inside);
    EXPECT_EQ(states(push, Shown), "hover");
    pressAt(inside);
    EXPECT_TRUE(push->getIsPressed());
    EXPECT_EQ(states(push, Shown), "pushed hover saw-press");
    moveTo(outside);
    EXPECT_EQ(states(push, Shown), "saw-press");
    moveTo(inside);
    EXPECT_EQ(states(push, Shown), "pushed hover saw-press");
    releaseAt(inside);
    EXPECT_FALSE(push->getIsPressed());
    EXPECT_EQ(states(push, Shown), "hover saw-press saw-release");
}

// Released over another view, the window cancels the press: the button
// runs its "mouse-cancel" commands and not those of "mouse-release".
TEST_F(CButtonTest, ACancelledPressRunsOnlyTheCancelCommands)
{
    CButton* push = button("push");
    pressAt(onScreen(push, 20, 10));
    moveTo(onScreen(view("elsewhere"), 20, 10));
    releaseAt(onScreen(view("elsewhere"), 20, 10));
    EXPECT_FALSE(push->getIsPressed());
    EXPECT_EQ(states(push, Shown), "saw-press saw-cancel");
}

TEST_F(CButtonTest, ARightPressWithoutPermissionDoesNothing)
{
    CButton* push = button("push");
    const CPoint inside = onScreen(push, 20, 10);
    pressAt(inside, 2);
    EXPECT_FALSE(push->getIsPressed());
    releaseAt(inside, 2);
    EXPECT_EQ(states(push, Shown), "hover");
}

TEST_F(CButtonTest, DashesAndOneQuestionMarkAreUndefinedTitles)
{
    CButton* push = button("push");
    const std::pair<const char*, const char*> cases[] = {
        {"---", "1"}, {"?", "1"}, {"???", "0"}, {"--", "0"}, {"OK", "0"}};
    for (const auto& [title, undefined] : cases) {
        ASSERT_EQ(errorMessage(push->setAttribute(CString("title"), CString(title), true)), "");
        EXPECT_EQ(attr(push, "is-value-undefined"), undefined) << title;
        EXPECT_FALSE(push->getIsDisabled()) << title;
    }
}

// One item offers no choice: the button is disabled and its value
// undefined until the list grows.
TEST_F(CButtonTest, AListOfOneItemIsEmpty)
{
    CButton* one = button("one");
    ASSERT_NE(one->getItemList(), nullptr);
    EXPECT_TRUE(one->getIsDisabled());
    EXPECT_EQ(attr(one, "is-value-undefined"), "1");
    EXPECT_EQ(attr(one, "is-item-list-empty"), "1");
    EXPECT_FALSE(button("two")->getIsDisabled());
    EXPECT_EQ(attr(button("two"), "is-value-undefined"), "0");

    auto* list = dynamic_cast<CValueList*>(ui->findObjectInternal(CString("ui.main.list-1")));
    ASSERT_NE(list, nullptr);
    CValueList::CStrings grown;
    grown.add(CString("A"));
    grown.add(CString("B"));
    ASSERT_EQ(errorMessage(list->setValues(grown)), "");
    pump();
    EXPECT_FALSE(one->getIsDisabled());
    EXPECT_EQ(attr(one, "is-value-undefined"), "0");
}

// Two items: each release steps to the other item (the index after
// "selected-item", wrapping to 0) and no pop-up opens.
TEST_F(CButtonTest, AListOfTwoItemsStepsOnRelease)
{
    CButton* two = button("two");
    const CPoint inside = onScreen(two, 20, 10);
    pressAt(inside);
    EXPECT_EQ(two->getOpenPopup(), nullptr);
    releaseAt(inside);
    ASSERT_EQ(errorMessage(two->setAttribute(CString("selected-item"), 1, true)), "");
    pressAt(inside);
    releaseAt(inside);
    EXPECT_EQ(CResultLog::indices(), (std::vector<int>{1, 0}));
    EXPECT_EQ(two->getOpenPopup(), nullptr);
}

// Three items: the press opens the pop-up list, which ends the press and
// makes the button active while it is open; the release sends nothing.
TEST_F(CButtonTest, AListOfThreeItemsOpensThePopup)
{
    CButton* three = button("three");
    const CPoint inside = onScreen(three, 20, 10);
    pressAt(inside);
    EXPECT_NE(three->getOpenPopup(), nullptr);
    EXPECT_FALSE(three->getIsPressed());
    EXPECT_FALSE(three->isStateActive(CString("pushed")));
    EXPECT_TRUE(three->getIsActive());
    releaseAt(inside);
    EXPECT_EQ(CResultLog::indices(), std::vector<int>{});
}

// The parameter's real value rounded, halves away from zero: 0.4 is
// inactive, 0.5 active. The value moves the flag and writes nothing back.
TEST_F(CButtonTest, TheActivityParameterMovesTheFlagWithoutWritingBack)
{
    CButton* toggle = button("switch");
    ASSERT_NE(toggle->getActivityParam(), nullptr);
    for (const auto& [value, active] : {std::pair{0.4, false}, {0.5, true}, {0.4, false}}) {
        scripted->values[0] = value;
        scripted->announce(0, 0, 1);
        pump();
        EXPECT_EQ(toggle->getIsActive(), active) << value;
        EXPECT_EQ(toggle->isStateActive(CString("active")), active) << value;
        EXPECT_EQ(toggle->getBoolAttribute(CString("is-active"), false), active) << value;
    }
    EXPECT_EQ(scripted->calls, Lines{});
}

// A click toggles "is-active", which writes 1.0 to the parameter: in one
// undo record, or with "is-undo-disabled" in none.
TEST_F(CButtonTest, AClickWritesTheActivityParameter)
{
    for (const auto& [name, expected] :
         {std::pair{"switch", Lines{"start 0 -1", "real 0 0 1", "finish"}}, {"quiet", Lines{"real 0 1 1"}}}) {
        CButton* toggle = button(name);
        scripted->calls.clear();
        pressAt(onScreen(toggle, 20, 10));
        releaseAt(onScreen(toggle, 20, 10));
        EXPECT_TRUE(toggle->getIsActive()) << name;
        EXPECT_EQ(scripted->calls, expected) << name;
    }
}

TEST_F(CButtonTest, TheABSwitchFlipsItsCaptionsOnRelease)
{
    auto* ab = control<CButtonAB>("ab");
    const CView* labels = view("ab.labels");
    const CView* a = view("ab.labels.a");
    const CView* b = view("ab.labels.b");
    auto captions = [&] { return attr(a, "title") + " " + attr(b, "title") + " " + attr(labels, "inner-border"); };
    const CPoint inside = onScreen(ab, 20, 10);
    pressAt(inside);
    EXPECT_EQ(captions(), "[B]A[/B] B LT1");
    releaseAt(inside);
    EXPECT_EQ(captions(), "A [B]B[/B] BR1");
    // A cancelled press does not flip.
    pressAt(inside);
    EXPECT_EQ(captions(), "A [B]B[/B] LT1");
    moveTo(onScreen(view("elsewhere"), 20, 10));
    releaseAt(onScreen(view("elsewhere"), 20, 10));
    EXPECT_TRUE(ab->isStateActive(CString("saw-cancel")));
    EXPECT_EQ(captions(), "A [B]B[/B] BR1");
    pressAt(inside);
    releaseAt(inside);
    EXPECT_EQ(captions(), "[B]A[/B] B BR1");
}

} // namespace
} // namespace tul::test
