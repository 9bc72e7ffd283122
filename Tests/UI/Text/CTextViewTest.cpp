// Text views of the compiled fixture "TextViews.xml" (see its comment), in
// a view tree without a window: attributes, compact size, fixed height,
// scroll ratio and the re-validation of the selected paragraph.

#include "TextTestSupport.h"

#include "../EditorTreeTestSupport.h"
#include "../ViewTestSupport.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Text/CTextView.h"

namespace tul::test {
namespace {


class CTextViewTest : public CViewTreeTest {
protected:
    void SetUp() override
    {
        registerEditorTestClasses();
        registerTestDynList();
        CRecordingListener::received().clear();
        // Lines of 9 + 3 = 12 at scale 1, and of round(16 × 1.25) +
        // round(4 × 1.25) = 25 at 1.25.
        ASSERT_NE(metricsFont("test12", 9, 3, 2), nullptr);
        ASSERT_NE(metricsFont("test25", 16, 4, 4), nullptr);
        CViewTreeTest::SetUp();
    }
    const char* descriptionName() const override { return "TextViews.xml"; }

    CTextView* text(const char* name) const
    {
        auto* found = dynamic_cast<CTextView*>(view((std::string("root.") + name).c_str()));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static std::string set(CTextView* view, const char* name, const char* value)
    {
        return errorMessage(view->setAttribute(CString(name), CString(value), true));
    }
    static double attr(CTextView* view, const char* name) { return view->getDoubleAttribute(CString(name), -1.0); }
    // The editor's paragraphs replaced by these, laid out again as the
    // window's next pass would.
    static void fill(CTextView* view, std::initializer_list<const char*> paragraphs)
    {
        CTextEditor* editor = view->getEditor();
        editor->clearParagraphs();
        for (const char* paragraph : paragraphs)
            editor->addParagraph(CString(paragraph));
        view->getArea()->addToUpdateList();
        EXPECT_EQ(errorMessage(view->getArea()->updateDelayedOperations()), "");
    }
};

// Both views of "main.fx" join the root view's list, in loading order; a
// view leaving it at its release takes only the first entry of its name.
TEST_F(CTextViewTest, ATabGroupListsItsViewsByFullName)
{
    EXPECT_EQ(toStdString(text("grouped")->getTabGroupListPath()), ".tab-group-value-list-main--fx");
    EXPECT_EQ(toStdString(text("label")->getTabGroupListPath()), "");
    auto* list = dynamic_cast<CValueList*>(view("root")->findObjectInternal(CString(".tab-group-value-list-main--fx")));
    ASSERT_NE(list, nullptr);
    const auto names = [list] {
        std::vector<std::string> texts;
        for (int i = 0; i < list->getFullValues().getCount(); ++i)
            texts.push_back(toStdString(list->getFullValues()[i]));
        return texts;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"ui.root.grouped", "ui.root.grouped-too"}));

    CValueList::CStrings twice = list->getFullValues();
    twice.add(CString("ui.root.grouped"));
    ASSERT_EQ(errorMessage(list->setValues(twice)), "");
    text("grouped")->release();
    EXPECT_EQ(names(), (std::vector<std::string>{"ui.root.grouped-too", "ui.root.grouped"}));
}

// Three items of one 12-pixel line, 10 apart: 2 × 10 + 3 × 12.
TEST_F(CTextViewTest, AMaximumItemCountSetsTheMaximumTextHeight)
{
    EXPECT_EQ(text("items")->getEditor()->getLineHeight(), 12.0);
    EXPECT_EQ(attr(text("items"), "max-text-height"), 56.0);
    EXPECT_EQ(text("items")->getMaxTextHeight(), 56.0);
}

TEST_F(CTextViewTest, TheParagraphSpacingIsScaled)
{
    CBrushScaleKeeper scale(1.25);
    EXPECT_EQ(set(text("label"), "paragraph-spacing", "10"), "");
    EXPECT_EQ(text("label")->getEditor()->getParagraphSpacing(), 12.5);
}

TEST_F(CTextViewTest, AlignmentKeywordsAreExactAndEverythingElseCentres)
{
    CTextView* label = text("label");
    const struct {
        const char* attribute;
        const char* value;
        int alignment;
    } cases[] = {
        {"text-alignment", "right", CTextWrapper::AlignRight},
        {"text-alignment", "Left", CTextWrapper::AlignCenter},
        {"text-alignment", "justify", CTextWrapper::AlignJustify},
        {"text-alignment", "left", CTextWrapper::AlignLeft},
        {"text-alignment-v", "bottom", CTextWrapper::AlignCenterV},
        {"text-alignment-v", "top", CTextWrapper::AlignTop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set(label, c.attribute, c.value), "");
        const int alignment = std::string(c.attribute) == "text-alignment"
                                  ? int(label->getEditor()->getTextAlignment())
                                  : int(label->getEditor()->getTextAlignmentV());
        EXPECT_EQ(alignment, c.alignment) << c.attribute << "=" << c.value;
    }
}

TEST_F(CTextViewTest, TheSameTitleOverOneParagraphChangesAndRedrawsNothing)
{
    CTextView* label = text("label");
    CTextEditor* editor = label->getEditor();
    editor->update();
    label->clearRedrawRequests();
    const int wraps = editor->getWrapCount();
    EXPECT_EQ(set(label, "title", "Label"), "");
    editor->update();
    EXPECT_EQ(editor->getWrapCount(), wraps);
    EXPECT_FALSE(label->getIsRedrawAll());
    EXPECT_EQ(label->getDirtyRectCount(), 0);

    // Over several paragraphs the same title is the only one again.
    editor->addParagraph(CString("more"));
    EXPECT_EQ(set(label, "title", "Label"), "");
    EXPECT_EQ(editor->getParagraphCount(), 1);
    EXPECT_TRUE(label->getIsRedrawAll());
}

TEST_F(CTextViewTest, AFontNameThatNamesNoFontIsAnErrorOnce)
{
    CTextView* bare = text("bare");
    const std::vector<std::string> lines =
        takeErrorLines(bare->setAttribute(CString("font-name"), CString("shared::font.none"), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Font 'shared::font.none' not found.");
    EXPECT_TRUE(hasLocation(lines, "UI/CTextView", "ui.root.bare"));
    EXPECT_EQ(set(bare, "font-name", "shared::font.none"), "") << "the name is kept";
}

// With a maximum of 50 the height is the text's and 0.3 more, until the
// text is 8 or more above the maximum: then the maximum.
TEST_F(CTextViewTest, TheHeightFollowsTheTextUpToTheMaximum)
{
    CTextView* follower = text("follower");
    const struct {
        const char* spacing;
        std::initializer_list<const char*> paragraphs;
        double textHeight;
        double height;
    } cases[] = {
        {"6", {"a", "b"}, 2 * BaseLineHeight + 6, 40.3},
        {"3", {"a", "b", "c"}, 3 * BaseLineHeight + 2 * 3, 57.3},
        {"3.5", {"a", "b", "c"}, 3 * BaseLineHeight + 2 * 3.5, 50.0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(set(follower, "paragraph-spacing", c.spacing), "");
        fill(follower, c.paragraphs);
        EXPECT_EQ(follower->getEditor()->getTextHeight(), c.textHeight);
        EXPECT_NEAR(attr(follower, "height"), c.height, 1e-9) << c.textHeight;
    }
    // A text height seen before writes no height, whatever the area does.
    ASSERT_EQ(follower->setAttribute(CString("height"), 77.0, false), 0u);
    follower->getArea()->addToUpdateList();
    ASSERT_EQ(errorMessage(follower->getArea()->updateDelayedOperations()), "");
    EXPECT_EQ(attr(follower, "height"), 77.0);
}

// Visible 100: a text of 5 × 17 + 4 × 4 = 101 is all shown (a ratio above
// 0.99), one of 5 × 17 + 4 × 28.75 = 200 half, which pulls an offset of 0.8
// back to 0.5.
TEST_F(CTextViewTest, TheRatioIsTheVisibleShareOfTheText)
{
    CTextView* scrolled = text("scrolled");
    ASSERT_EQ(scrolled->getArea()->getClipArea().height, 100.0);
    ASSERT_EQ(set(scrolled, "paragraph-spacing", "4"), "");
    fill(scrolled, {"1", "2", "3", "4", "5"});
    ASSERT_EQ(errorMessage(scrolled->updateCompactSize()), "");
    EXPECT_EQ(scrolled->getEditor()->getTextHeight(), 101.0);
    EXPECT_EQ(attr(scrolled, "ratio-y"), 1.0);

    ASSERT_EQ(set(scrolled, "paragraph-spacing", "28.75"), "");
    ASSERT_EQ(scrolled->setAttribute(CString("offset-y"), 0.8, true), 0u);
    ASSERT_EQ(errorMessage(scrolled->updateCompactSize()), "");
    EXPECT_EQ(scrolled->getEditor()->getTextHeight(), 200.0);
    EXPECT_EQ(attr(scrolled, "ratio-y"), 0.5);
    EXPECT_EQ(attr(scrolled, "offset-y"), 0.5);

    EXPECT_EQ(text("label")->findAttribute(CString("ratio-y")), nullptr) << "not scrollable";
}

// Five lines of 25 at scale 1.25 are 125 pixels, 100 at scale 1.
TEST_F(CTextViewTest, TheCompactSizeIsGivenAtScaleOne)
{
    CBrushScaleKeeper scale(1.25);
    CTextView* bare = text("bare");
    ASSERT_EQ(set(bare, "font-name", "shared::font.test25"), "");
    ASSERT_EQ(set(bare, "title", "a[BR]b[BR]c[BR]d[BR]e"), "");
    EXPECT_EQ(bare->getEditor()->getTextHeight(), 125.0);
    EXPECT_EQ(attr(bare, "compact-height"), 100.0);
}

// "is-hidden-when-empty" shows a view only while its title has text: the
// holder's title reaches it through "{*/^ title}", and the holder, as high
// as its visible children, is a line of 17 and the borders of 2 high while
// it shows and has no height while it hides. A view without the attribute
// shows with an empty title.
TEST_F(CTextViewTest, AViewHiddenWhenEmptyShowsOnlyWhileItsTitleHasText)
{
    CTextView* line = text("status.text");
    CView* holder = view("root.status");
    ASSERT_NE(holder, nullptr);
    const auto height = [holder] {
        EXPECT_EQ(errorMessage(holder->getArea()->updateDelayedOperations()), "");
        return holder->getArea()->getTotalArea().height;
    };
    EXPECT_FALSE(line->getIsCumulativelyVisible()) << "empty from the start";
    EXPECT_EQ(height(), 0.0);
    ASSERT_EQ(errorMessage(holder->setAttribute(CString("title"), CString("A hint"), true)), "");
    EXPECT_TRUE(line->getIsCumulativelyVisible());
    EXPECT_EQ(height(), 17.0 + 2 + 2);
    ASSERT_EQ(errorMessage(holder->setAttribute(CString("title"), CString(""), true)), "");
    EXPECT_FALSE(line->getIsCumulativelyVisible());
    EXPECT_EQ(height(), 0.0);
    EXPECT_TRUE(text("bare")->getIsCumulativelyVisible());
}

TEST_F(CTextViewTest, AReadOnlyViewKeepsNoRoomForTheCaretAndAWrappedOneNoWidth)
{
    const double width = text("read-only")->getEditor()->getTextWidth();
    EXPECT_GT(width, 0.0);
    EXPECT_EQ(attr(text("read-only"), "compact-width"), width);
    EXPECT_EQ(attr(text("editable"), "compact-width"), width + 2.0);
    EXPECT_EQ(text("wrapped")->findAttribute(CString("compact-width")), nullptr);
    EXPECT_EQ(attr(text("wrapped"), "compact-height"), BaseLineHeight);
}

// The four corrections on a list of three, and an empty list: each sends
// "selected-paragraph-changed" before it selects.
TEST_F(CTextViewTest, TheSelectedParagraphIsRevalidated)
{
    CTextView* scrolled = text("scrolled");
    CObject* listener = nullptr;
    ASSERT_EQ(ui->addChild(listener, CString(RecordingListenerTag), CString("listener"), false), 0u);
    listener->listenObject(scrolled->getFullName(), CString("selected-paragraph-changed"), CString("on-event"));
    CTextEditor* editor = scrolled->getEditor();
    const struct {
        const char* name;
        int selected;
        int expected;
        bool sent;
    } cases[] = {
        {"nothing selected", -1, 0, true},
        {"past the end", 5, 2, true},
        {"an enabled paragraph", 1, 1, false},
    };
    fill(scrolled, {"a", "b", "c"});
    for (const auto& c : cases) {
        CRecordingListener::received().clear();
        editor->selectParagraph(c.selected);
        ASSERT_EQ(editor->getSelectedParagraph(), c.selected) << c.name;
        ASSERT_EQ(errorMessage(scrolled->updateSelectedParagraph(true)), "") << c.name;
        EXPECT_EQ(editor->getSelectedParagraph(), c.expected) << c.name;
        EXPECT_EQ(CRecordingListener::received().size(), c.sent ? 1u : 0u) << c.name;
    }

    CRecordingListener::received().clear();
    editor->setAllowNoParagraphs(true);
    editor->selectParagraph(1);
    editor->clearParagraphs();
    ASSERT_EQ(errorMessage(scrolled->updateSelectedParagraph(true)), "");
    EXPECT_EQ(editor->getSelectedParagraph(), -1);
    EXPECT_EQ(CRecordingListener::received().size(), 1u) << "an empty list";
}

// A paragraph at the very top never scrolls; a lower one puts the middle
// between its top and the next paragraph's top in the middle of the view.
TEST_F(CTextViewTest, ScrollingToTheSelectedParagraphCentresIt)
{
    CTextView* scrolled = text("scrolled");
    ASSERT_EQ(set(scrolled, "paragraph-spacing", "28.75"), "");
    fill(scrolled, {"1", "2", "3", "4", "5"});
    ASSERT_EQ(errorMessage(scrolled->updateCompactSize()), "");
    ASSERT_EQ(scrolled->setAttribute(CString("offset-y"), 0.25, true), 0u);
    scrolled->getEditor()->selectParagraph(0);
    ASSERT_EQ(errorMessage(scrolled->doScrollToSelectedParagraph()), "");
    EXPECT_EQ(attr(scrolled, "offset-y"), 0.25) << "y 0 never scrolls";

    // Paragraph 2 lies at round(2 × 45.75) = 92 (17 + 28.75 apart), the
    // next at round(3 × 45.75) = 137: ((92 + 137) / 2 − 50) / 200.
    scrolled->getEditor()->selectParagraph(2);
    ASSERT_EQ(errorMessage(scrolled->doScrollToSelectedParagraph()), "");
    EXPECT_EQ(attr(scrolled, "offset-y"), ((92.0 + 137.0) / 2 - 50.0) / 200.0);
}

// The paragraphs of a list as texts.
std::vector<std::string> paragraphs(CTextView* view)
{
    std::vector<std::string> texts;
    CTextEditor* editor = view->getEditor();
    for (int i = 0; i < editor->getParagraphCount(); ++i)
        texts.push_back(toStdString(editor->getParagraph(i)->text));
    return texts;
}

TEST_F(CTextViewTest, AValueListFillsTheParagraphsCutAtTheSeparator)
{
    EXPECT_EQ(paragraphs(text("pair-list")), (std::vector<std::string>{"A", "B"}));
    const CStructArray<CString>& items = text("pair-list")->getItemValues();
    ASSERT_EQ(items.getCount(), 2);
    EXPECT_EQ(toStdString(items[0]), "A|1") << "the item values are whole";
    EXPECT_EQ(toStdString(items[1]), "B|2");
    EXPECT_EQ(paragraphs(text("children")), (std::vector<std::string>{"one", "two"})) << "without a source";
}

// One string of the source, or one empty paragraph past its end; either
// keeps the list enabled.
TEST_F(CTextViewTest, ASingleValueShowsOneStringOfTheSource)
{
    CTextView* single = text("single");
    EXPECT_EQ(paragraphs(single), (std::vector<std::string>{"B"}));
    ASSERT_EQ(single->setAttribute(CString("text-source-single-value"), 5, false), 0u);
    ASSERT_EQ(errorMessage(single->runEvent(CString("text-source-update"))), "");
    EXPECT_EQ(paragraphs(single), (std::vector<std::string>{""}));
    EXPECT_FALSE(single->getIsDisabled());
    EXPECT_FALSE(single->getIsShowingNoItems());
}

// An empty source shows "<no items>" and disables the list; the next fill
// with strings, announced by the source, enables it again.
TEST_F(CTextViewTest, AnEmptySourceShowsNoItemsUntilItHasStrings)
{
    CTextView* list = text("empty-list");
    EXPECT_EQ(paragraphs(list), (std::vector<std::string>{"<no items>"}));
    EXPECT_TRUE(list->getIsShowingNoItems());
    EXPECT_EQ(list->getIntAttribute(CString("is-disabled"), -1), 1);
    EXPECT_TRUE(list->getIsDisabled());

    auto* source = dynamic_cast<CValueList*>(view("root")->findObjectInternal(CString(".nothing")));
    ASSERT_NE(source, nullptr);
    CValueList::CStrings strings;
    strings.add(CString("X"));
    ASSERT_EQ(errorMessage(source->setValues(strings)), "");
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(paragraphs(list), (std::vector<std::string>{"X"}));
    EXPECT_FALSE(list->getIsShowingNoItems());
    EXPECT_EQ(list->getIntAttribute(CString("is-disabled"), -1), 0);
    EXPECT_FALSE(list->getIsDisabled());
}

// The dynamic list's views refill on its notification: the top list cut at
// the separator with the strings kept whole, disabled items behind the
// disabled prefix once, the active item marked; the other view shows the
// sub-list of the top list's item 1. Each fill generates its list once,
// with the generation flag cleared, also when the list records nothing.
TEST_F(CTextViewTest, ADynamicListFillsItsListOrTheSubListOfAnItem)
{
    auto* list = dynamic_cast<CTestDynList*>(view("root")->findObjectInternal(CString(".dyn")));
    ASSERT_NE(list, nullptr);
    CTextView* top = text("dyn-list");
    CTextView* sub = text("sub-list");
    EXPECT_TRUE(top->getIsShowingNoItems()) << "nothing to show before the lists exist";
    EXPECT_TRUE(sub->getIsDisabled());

    list->lists[CDynList::TopListId] = {{"Preset|7", true}, {"Bank", false, 5}, {"[N/A]Old", true}};
    list->lists[5] = {{"Inner"}};
    list->activeItem = 1;
    list->setGenerationFlag(true);
    const int generations = list->generations;
    ASSERT_EQ(errorMessage(list->notifyListUpdated()), "");
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(list->generations, generations + 2) << "once for each view";
    EXPECT_FALSE(list->flagAtGeneration);

    EXPECT_EQ(paragraphs(top), (std::vector<std::string>{"Preset", "Bank", "Old"})) << "prefixed once";
    CTextEditor* editor = top->getEditor();
    EXPECT_TRUE(editor->getParagraph(0)->isDisabled);
    EXPECT_FALSE(editor->getParagraph(1)->isDisabled);
    EXPECT_TRUE(editor->getParagraph(2)->isDisabled);
    const CStructArray<CString>& items = top->getItemValues();
    ASSERT_EQ(items.getCount(), 3);
    EXPECT_EQ(toStdString(items[0]), "Preset|7");
    EXPECT_EQ(toStdString(items[2]), "[N/A]Old");
    EXPECT_EQ(editor->getActiveParagraph(), 1);
    EXPECT_FALSE(top->getIsDisabled());
    EXPECT_FALSE(top->getIsShowingNoItems());

    EXPECT_EQ(paragraphs(sub), (std::vector<std::string>{"Inner"}));
    EXPECT_FALSE(sub->getIsDisabled());
}

// This tree has no edit-box template: the creation fails, and the
// paragraph it was to cover is drawn again.
TEST_F(CTextViewTest, AFailedEditBoxLeavesNoParagraphMarkedAsEdited)
{
    CTextView* view = text("editable");
    ASSERT_EQ(errorMessage(view->showEditBox(0, false)), "");
    const std::string error = errorMessage(view->doShowEditBox());
    EXPECT_NE(error.find("ui:editbox-popup"), std::string::npos) << error;
    EXPECT_EQ(view->getEditedParagraph(), -1);
    EXPECT_TRUE(view->getEditBoxPath().isEmpty());
}

} // namespace
} // namespace tul::test
