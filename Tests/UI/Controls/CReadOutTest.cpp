// Read-outs (ControlKnobs.xml) on a scripted bridge, whose recorded calls
// show what a commit writes: the parameter's text shown, "default-value"
// for an empty text and an empty commit, nothing for the same text, the
// text kept while the parameter is inactive, a disabled view for element
// -1, and a plain field without a parameter.

#include "ControlsTestSupport.h"

#include "../ParamUI/ParamUITestSupport.h"

#include "UI/Controls/CReadOut.h"
#include "UI/ParamUI/CUIParam.h"

#include <functional>

namespace tul::test {
namespace {

class CReadOutTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        registerParamUITestClasses();
        load("ControlKnobs.xml");
        bridge = dynamic_cast<CScriptedBridge*>(ui->findObjectInternal(CString(".bridge-a")));
        ASSERT_NE(bridge, nullptr);
        bridge->texts = {"0", "1", "3"};
        bridge->announce(0, 0, 3);
        bridge->calls.clear();
    }
    CReadOut* readOut(const char* name) const { return control<CReadOut>(name); }
    static std::string title(const CReadOut* view)
    {
        return toStdString(view->getStringAttribute(CString("title"), CString::EmptyString));
    }
    // What the user leaves in the field, then the commit.
    static void commit(CReadOut* view, const char* typed)
    {
        view->getEditor()->changeParagraph(0, CString(typed));
        ASSERT_EQ(errorMessage(view->handleTextChange()), "");
    }

    CScriptedBridge* bridge = nullptr;
};

TEST_F(CReadOutTest, ShowsItsElementsText)
{
    CReadOut* value = readOut("value");
    ASSERT_NE(value->getUIParam(), nullptr);
    EXPECT_EQ(toStdString(value->getUIParam()->getFullName()), "ui.main.value.ui-param");
    EXPECT_EQ(value->getController(), nullptr) << "none asked for";
    EXPECT_EQ(title(value), "3");
    bridge->texts[2] = "";
    bridge->announce(0, 2, 1);
    EXPECT_EQ(title(value), "?") << "an empty text shows the default value";
}

// What the read-out shows of its element: the parameter's text; the text
// it had when the bridge goes inactive (the effect closed before the
// editor), whatever is announced then; and for element -1 an empty text, so
// "default-value". Each case starts from element 2 on an active bridge.
TEST_F(CReadOutTest, ShowsTheTextItHadWhileInactiveAndTheDefaultForNoElement)
{
    struct CCase {
        const char* label;
        std::function<void(CReadOut*)> change;
        const char* title;
        bool disabled;
    };
    const CCase cases[] = {
        {"digits", [](CReadOut*) {}, "3", false},
        {"inactive",
         [this](CReadOut*) {
             bridge->active = false;
             bridge->texts[2] = std::string(1, '7');
             bridge->announce(0, 0, 3);
         },
         "3", true},
        {"element -1",
         [](CReadOut* view) { ASSERT_EQ(errorMessage(view->setAttribute(CString("element"), -1, true)), ""); }, "?",
         true},
    };
    CReadOut* value = readOut("value");
    for (const CCase& c : cases) {
        bridge->active = true;
        bridge->texts = {"0", "1", "3"};
        ASSERT_EQ(errorMessage(value->setAttribute(CString("element"), 2, true)), "");
        bridge->announce(0, 0, 3);
        c.change(value);
        EXPECT_EQ(title(value), c.title) << c.label;
        EXPECT_EQ(value->getIsDisabled(), c.disabled) << c.label;
    }
}

// The same text, also with blanks around it, writes nothing; another text
// is one change (one undo record) and the view shows the parameter's text
// until the parameter reports; an empty commit writes "default-value".
TEST_F(CReadOutTest, ACommitWritesOnlyANewText)
{
    CReadOut* value = readOut("value");
    for (const char* same : {"3", "  3 "}) {
        commit(value, same);
        EXPECT_EQ(bridge->calls, Lines{}) << same;
    }
    commit(value, "4");
    EXPECT_EQ(bridge->calls, (Lines{"start 0 -1", "text 0 2 4", "finish"}));
    EXPECT_EQ(title(value), "3") << "until the parameter reports";
    bridge->calls.clear();
    commit(value, " ");
    EXPECT_EQ(bridge->calls, (Lines{"start 0 -1", "text 0 2 ?", "finish"}));
}

TEST_F(CReadOutTest, ElementMinusOneShowsTheDefaultDisabled)
{
    CReadOut* none = readOut("none");
    EXPECT_EQ(title(none), "?");
    EXPECT_TRUE(none->getIsDisabled());
    ASSERT_EQ(errorMessage(none->setAttribute(CString("element"), 1, true)), "");
    EXPECT_EQ(title(none), "1");
    EXPECT_FALSE(none->getIsDisabled());
}

TEST_F(CReadOutTest, WithoutAParameterTheCommittedTextIsTheTitle)
{
    CReadOut* plain = readOut("plain");
    EXPECT_EQ(plain->getUIParam(), nullptr);
    EXPECT_EQ(plain->getChildCount(), 0);
    commit(plain, "  typed ");
    EXPECT_EQ(title(plain), "typed");
    EXPECT_FALSE(plain->getIsDisabled());
}

} // namespace
} // namespace tul::test
