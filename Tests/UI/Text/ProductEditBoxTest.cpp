// Edit boxes from the product's template "ui:editbox-popup": a read-only
// list added to the main window of a product editor tree ("12", "Beta"
// and an empty paragraph, z-index 5) opens a partial box over the
// paragraph clicked a second time; keys run on the window type into the
// box's read-out, and its end commits or drops the text. The on-screen
// keyboard stays off here (ProductKeyboardTest.cpp has it).

#include "../ProductEditorWindowTestSupport.h"

#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <string>
#include <vector>

namespace tul::test {
namespace {

class CProductEditBoxTest : public CProductEditorWindowTest {
protected:
    void SetUp() override { openAt(1.0); }
    void openAt(double scale)
    {
        ASSERT_NO_FATAL_FAILURE(open(scale, {"is.editbox"}));
        ASSERT_EQ(errorMessage(editor->find("global-settings")
                                   ->setAttribute(CString("show-virtual-keyboard"), CString("false"), true)),
                  "");
        names = add<CTextView>("ui:textview", "names",
                               {{"placement", "overlay"},
                                {"width", "120"},
                                {"height", "60"},
                                {"outer-border", "L10 T80"},
                                {"z-index", "5"},
                                {"font-name", "shared::font.base"},
                                {"text-color", "/Text"},
                                {"text-alignment", "left"},
                                {"is-read-only", "true"},
                                {"is-paragraph-selectable", "true"},
                                {"is-paragraph-hoverable", "true"},
                                {"is-editbox-on-click", "true"},
                                {"is-editbox-full", "false"},
                                {"paragraph-select-color", "/Selection"},
                                {"selected-paragraph", "0"},
                                {"title", ""}});
        ASSERT_NE(names, nullptr);
        CTextEditor* text = names->getEditor();
        text->clearParagraphs();
        for (const char* paragraph : {"12", "Beta", ""})
            text->addParagraph(CString(paragraph));
        ticks.tick();
    }
    void clickItem(int index, uint32_t clicks = 1)
    {
        const CTextWrapper::CParagraph* item = names->getEditor()->getParagraph(index);
        const CPoint point = onScreen(names, 20.0, item->y + item->height / 2);
        moveTo(point);
        CWindowSystem::get().injectMouseDown(point.x, point.y, 1, clicks);
        CEventQueue::getMainQueue().pump();
        release(point);
    }
    CView* box() const
    {
        const CString& path = names->getEditBoxPath();
        return path.isEmpty() ? nullptr : dynamic_cast<CView*>(names->findObjectInternal(path));
    }
    CTextView* readout() const
    {
        return box() ? dynamic_cast<CTextView*>(box()->findObjectInternal(CString(".readout"))) : nullptr;
    }
    CView* focused() const { return editor->find<CWindowSharedData>("window-shared-data")->getFocusedView(); }
    void run(double seconds)
    {
        for (double done = 0.0; done < seconds - 1e-9; done += 1.0 / 30.0)
            ticks.tick();
    }
    // A second click on item index (selected first) and the half second.
    void openOn(int index)
    {
        if (names->getEditor()->getSelectedParagraph() != index)
            clickItem(index);
        clickItem(index);
        run(0.6);
    }
    // A key routed by the main window to its focused view.
    void key(int code)
    {
        CObject::CAttributeMap params;
        params.insertNode(CString("keycode"))->value.setInt(code);
        for (const char* flag : {"is-ctrl", "is-shift", "is-alt"})
            params.insertNode(CString(flag))->value.setInt(0);
        ASSERT_EQ(errorMessage(window()->runEvent(CString("key-press"), params)), "");
        CEventQueue::getMainQueue().pump();
    }
    void type(const std::string& characters)
    {
        for (const unsigned char c : characters)
            key(c);
    }
    std::string paragraph(int index) const { return toStdString(names->getEditor()->getParagraph(index)->text); }
    // The recorders that heard an event, by their own names.
    static std::vector<std::string> heard()
    {
        std::vector<std::string> names;
        for (const CReceived& event : CRecordingListener::received())
            names.push_back(event.listener.substr(event.listener.rfind('.') + 1));
        return names;
    }

    CTextView* names = nullptr;
};

// The box opens 0.5 s after a second click on the selected item, a frame
// in its state "focus" while its read-out has the focus, 10000 above the
// owner's z-index; a double click reports itself and never opens one.
TEST_F(CProductEditBoxTest, ASecondClickOpensTheBoxHalfASecondLaterAndADoubleClickNever)
{
    editor->record("double-clicks", names, "paragraph-dbl-clicked");
    clickItem(0);
    EXPECT_TRUE(names->getIsEditBoxTimerArmed());
    run(0.4);
    EXPECT_EQ(box(), nullptr);
    run(0.2);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(toStdString(box()->getTag()), "ui:frame");
    EXPECT_TRUE(box()->isStateActive(CString("focus")));
    EXPECT_EQ(focused(), readout());
    EXPECT_EQ(box()->getIntAttribute(CString("z-index"), 0), names->getZIndex() + 10000);
    EXPECT_EQ(names->getEditedParagraph(), 0);
    key(CTextEditor::KeyEscape);
    ticks.tick();
    EXPECT_EQ(box(), nullptr);

    clickItem(0);
    clickItem(0, 2);
    run(0.6);
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(heard(), std::vector<std::string>{"double-clicks"});
}

TEST_F(CProductEditBoxTest, AnEmptyParagraphGivesTheTitleOfOneSpace)
{
    openOn(2);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(toStdString(box()->getStringAttribute(CString("title"), CString::EmptyString)), " ");
    EXPECT_EQ(toStdString(readout()->getEditor()->getParagraph(0)->text), " ");
}

// " 12 " over "12" is the same text trimmed: nothing is sent. An empty
// commit stores the owner's "editbox-empty-value".
TEST_F(CProductEditBoxTest, CommitsChangeOnlyANewTextAndAnEmptyOneTakesTheEmptyValue)
{
    editor->record("changes", names, "paragraph-text-changed");
    openOn(0);
    ASSERT_NE(readout(), nullptr);
    key(CTextEditor::KeySelectAll);
    type(" 12 ");
    key(CTextEditor::KeyReturn);
    ticks.tick();
    EXPECT_EQ(paragraph(0), "12");
    EXPECT_EQ(heard(), std::vector<std::string>{});

    ASSERT_EQ(errorMessage(names->setAttribute(CString("editbox-empty-value"), CString("Unnamed instance"), false)),
              "");
    openOn(1);
    ASSERT_NE(readout(), nullptr);
    key(CTextEditor::KeySelectAll);
    key(CTextEditor::KeyBackspace);
    key(CTextEditor::KeyReturn);
    ticks.tick();
    EXPECT_EQ(paragraph(1), "Unnamed instance");
    EXPECT_EQ(heard(), std::vector<std::string>{"changes"});
}

TEST_F(CProductEditBoxTest, ACancelChangesNothingAndTheNextReleaseArmsNoTimer)
{
    openOn(1);
    ASSERT_NE(readout(), nullptr);
    type("x");
    key(CTextEditor::KeyEscape);
    ticks.tick();
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(paragraph(1), "Beta");
    clickItem(1);
    EXPECT_FALSE(names->getIsEditBoxTimerArmed());
}

// The check runs the owner's "editbox-can-rename-event" on its target (a
// recorder here) and leaves the rest to it.
TEST_F(CProductEditBoxTest, TheRenameCheckRunsOnItsTargetAndOpensNothing)
{
    editor->record("rename-target", names, "never-sent");
    ASSERT_EQ(errorMessage(names->setAttribute(CString("editbox-can-rename-event"), CString("on-event"), false)), "");
    ASSERT_EQ(errorMessage(names->setAttribute(CString("editbox-can-rename-target"), CString("ui.rename-target"),
                                               false)),
              "");
    openOn(0);
    EXPECT_EQ(heard(), std::vector<std::string>{"rename-target"});
    EXPECT_EQ(box(), nullptr);
}

// The box open over "Beta" in the product's look (the edit box frame
// around the focused read-out, its text all selected), 4 pixels of the
// window around the list.
TEST_F(CProductEditBoxTest, TheOpenBoxOverItsParagraph)
{
    openOn(1);
    ASSERT_NE(readout(), nullptr);
    EXPECT_EQ(names->getEditedParagraph(), 1);
    EXPECT_TRUE(matchesFixturePicture("ProductEditBoxOpen", cut(rendered(), around({names}, 4))));
}

// At the user-interface scale 1.25, a paragraph at y 25.0 pixels under a
// left inner border of 3.0 pixels (2.4 units) gives a partial box the
// "outer-border" L3.0000 T20.0000: the border as it is, the y in units
// (25.0 / 1.25). The paragraph spacing puts "Beta" at 25.0: the first
// line's height plus the spacing in pixels.
class CProductEditBoxScaledTest : public CProductEditBoxTest {
protected:
    void SetUp() override { openAt(1.25); }
};

TEST_F(CProductEditBoxScaledTest, APartialBoxSitsAtTheParagraphInUnits)
{
    const double lineHeight = names->getEditor()->getParagraph(0)->height;
    ASSERT_LT(lineHeight, 25.0);
    ASSERT_EQ(errorMessage(names->setAttribute(CString("inner-border"), CString("L2.4"), true)), "");
    ASSERT_EQ(errorMessage(names->setAttribute(CString("paragraph-spacing"), (25.0 - lineHeight) / 1.25, true)), "");
    ticks.tick();
    ASSERT_DOUBLE_EQ(names->getArea()->getValue(CViewArea::VarInnerLeft), 3.0);
    ASSERT_DOUBLE_EQ(names->getEditor()->getParagraph(1)->y, 25.0);
    openOn(1);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(toStdString(box()->getStringAttribute(CString("outer-border"), CString::EmptyString)),
              "L3.0000 T20.0000");
    EXPECT_EQ(toStdString(box()->getStringAttribute(CString("width"), CString::EmptyString)), "compact");
}

} // namespace
} // namespace tul::test
