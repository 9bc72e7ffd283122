// Text views edited in a headless window (the fixture "TextEditing.xml") on
// the virtual clock with explicit pumps: focus by clicks, Tab and keys, the
// caret's blink, commit and cancel, the copy and paste commands, pop-up
// lists and their sub-lists, all through injected pointer events and key
// presses run on the window. The keyboards and the edit boxes are the
// product's (ProductKeyboardTest.cpp, ProductEditBoxTest.cpp).

#include "TextTestSupport.h"

#include "../ProductResourcesTestSupport.h"
#include "../RenderTestSupport.h"
#include "Core/CClipboard.h"
#include "UI/Text/CTextView.h"

#include <optional>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// Records the events it listens to: "event-name text=... is-cancelled=..."
// (the parameters present).
class CTextRecorder : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regEvent(CString("record"), &_onRecord);
    }
    unsigned long onRecord(CAttributeMap& params)
    {
        std::string line = toStdString(*params.insertNode(CString("event-name"))->value.getString());
        if (const auto* text = params.findNode(CString("text")))
            line += " text=" + toStdString(*text->value.getString());
        if (const auto* cancelled = params.findNode(CString("is-cancelled")))
            line += " is-cancelled=" + std::to_string(cancelled->value.getInt(0));
        log.push_back(line);
        return 0;
    }
    TUL_EVENT_PARAMS_THUNK(CTextRecorder, Record)

    std::vector<std::string> log;
};

// A view that opens pop-ups and records the results they send it, then
// handles them as a view does (closing its pop-up).
class CResultView : public CView {
public:
    unsigned long onPopupResult(CAttributeMap& params) override
    {
        // What the view forwards to itself comes back with its name.
        if (params.findNode(CString("source")))
            return CView::onPopupResult(params);
        std::string line;
        for (const char* name : {"index", "list-id", "text"})
            if (const auto* node = params.findNode(CString(name))) {
                const CString* text = node->value.getString();
                line += std::string(line.empty() ? "" : " ") + name + "=" +
                        (text ? toStdString(*text) : std::to_string(node->value.getInt(0)));
            }
        results.push_back(line);
        return CView::onPopupResult(params);
    }
    std::vector<std::string> results;
};

void registerEditingClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString("test:text-recorder")))
        return;
    ASSERT_EQ(CObject::registerCreator({"test:text-recorder", &CObject::createBound<CTextRecorder>,
                                        &CTextRecorder::registerHandlers},
                                       *tables),
              0u);
    ASSERT_EQ(CObject::registerCreator(
                  {"test:result-view", &CObject::createBound<CResultView>, &CView::registerHandlers}, *tables),
              0u);
}

using Log = std::vector<std::string>;
using WindowCodes::PrimaryButton;
using WindowCodes::SecondaryButton;

class CTextEditingTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        registerRenderTestClasses();
        registerTestDynList();
        registerEditingClasses();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("TextEditing.xml"), true)), "");
        pump();
        advance(0.05);
    }
    void TearDown() override
    {
        CWindowTreeTest::TearDown();
        resources.reset();
    }
    // The product's look at a scale, for the pictures: taken before the
    // tree is loaded (and after the test palettes, which every window test
    // puts in), put back after
    // the tree is gone.
    void useProductLook(double scale)
    {
        ensureTestPalettes();
        resources.emplace(scale, std::initializer_list<const char*>{});
    }
    // The main window rendered, cut to the views with margin pixels around.
    CPictureView renderedAround(std::initializer_list<const CView*> views, int margin) const
    {
        EXPECT_EQ(errorMessage(mainRenderer()->render()), "");
        pump();
        return cut(shownPicture(*mainRenderer()), around(views, margin));
    }
    CTextView* text(const std::string& name) const { return dynamic_cast<CTextView*>(view(name)); }
    CWindow* windowOf(const CView* v) const { return dynamic_cast<CWindow*>(v->findObjectInternal(v->getWindowPath())); }
    CWindow* mainRenderer() const { return windowOf(view("")); }
    CTextRecorder* recorder() const
    {
        return dynamic_cast<CTextRecorder*>(ui->findObjectInternal(CString(".recorder")));
    }
    // The recorder listens to the events of a view.
    void record(const CView* v, std::initializer_list<const char*> events)
    {
        for (const char* event : events)
            recorder()->listenObject(v->getFullName(), CString(event), CString("record"));
    }
    // A press and release of a button at a point of a view (view pixels).
    void click(const CView* v, double x, double y, uint16_t button = PrimaryButton, uint32_t clicks = 1)
    {
        CWindow* window = windowOf(v);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(errorMessage(window->updateWindowOrigin()), "");
        const CRectangle& total = v->getArea()->getTotalArea();
        const double screenX = window->getContentOriginX() + total.x + x;
        const double screenY = window->getContentOriginY() + total.y + y;
        CWindowSystem::get().injectMouseMove(screenX, screenY);
        pump();
        CWindowSystem::get().injectMouseDown(screenX, screenY, button, clicks);
        pump();
        CWindowSystem::get().injectMouseUp(screenX, screenY, button);
        pump();
    }
    void clickMiddle(const CView* v, uint32_t clicks = 1)
    {
        const CRectangle& total = v->getArea()->getTotalArea();
        click(v, total.width / 2, total.height / 2, PrimaryButton, clicks);
    }
    // A key routed by the main window to its focused view.
    void key(int code, bool ctrl = false, bool shift = false)
    {
        CObject::CAttributeMap params;
        params.insertNode(CString("keycode"))->value.setInt(code);
        params.insertNode(CString("is-ctrl"))->value.setInt(ctrl ? 1 : 0);
        params.insertNode(CString("is-shift"))->value.setInt(shift ? 1 : 0);
        params.insertNode(CString("is-alt"))->value.setInt(0);
        ASSERT_EQ(errorMessage(mainRenderer()->runEvent(CString("key-press"), params)), "");
        pump();
    }
    void type(const std::string& characters)
    {
        for (const unsigned char c : characters)
            key(c);
    }
    CView* focused() const { return shared()->getFocusedView(); }
    // The clock moved in steps of a render period and a half, so that what
    // a timer asks of the layout is done by the next render.
    void run(double seconds)
    {
        for (double done = 0.0; done < seconds - 1e-9; done += 0.0375)
            advance(0.0375);
    }
    static std::string paragraph(CTextView* v, int index) { return toStdString(v->getEditor()->getParagraph(index)->text); }

    std::optional<CProductResources> resources;
};

TEST_F(CTextEditingTest, AClickFocusesWithoutSelectingAndTabSelectsEverything)
{
    clickMiddle(text("a"));
    ASSERT_EQ(focused(), text("a"));
    EXPECT_TRUE(text("a")->getIsFocused());
    EXPECT_TRUE(text("a")->getEditor()->isSelectionEmpty());
    key(CTextEditor::KeyTab);
    ASSERT_EQ(focused(), text("c"));
    EXPECT_FALSE(text("a")->getIsFocused());
    EXPECT_FALSE(text("c")->getEditor()->isSelectionEmpty());
    EXPECT_EQ(text("c")->getEditor()->getSelectionArea()[0].width > 0.0, true);
}

TEST_F(CTextEditingTest, ASecondaryPressOnATextViewLeavesTheFocus)
{
    clickMiddle(text("a"));
    ASSERT_EQ(focused(), text("a"));
    const CRectangle& total = text("c")->getArea()->getTotalArea();
    click(text("c"), total.width / 2, total.height / 2, SecondaryButton);
    EXPECT_EQ(focused(), text("a"));
}

// The cursor timer ticks 3 times a second: each tick flips the caret, and
// the tick after a key leaves it shown.
TEST_F(CTextEditingTest, TheCaretBlinksWithTheCursorTimerAndStaysOnAFullTickAfterAKey)
{
    clickMiddle(text("a"));
    CTextEditor* editor = text("a")->getEditor();
    ASSERT_TRUE(editor->getIsCaretVisible());
    advance(1.0 / 3);
    advance(1.0 / 3);
    const bool phase = editor->getIsCaretVisible();
    advance(1.0 / 3);
    EXPECT_NE(editor->getIsCaretVisible(), phase) << "a tick flips the caret";
    key(CTextEditor::KeyRight);
    EXPECT_TRUE(editor->getIsCaretVisible());
    advance(1.0 / 3);
    EXPECT_TRUE(editor->getIsCaretVisible()) << "kept through the tick after the key";
    advance(1.0 / 3);
    EXPECT_FALSE(editor->getIsCaretVisible());
}

// The caret's two phases in the product's look: "a" focused by a click,
// its caret shown, then hidden by the next tick that flips it; the two
// pictures side by side, 4 pixels of the window around the view.
class CTextCaretPictureTest : public CTextEditingTest {
protected:
    void SetUp() override
    {
        useProductLook(1.0);
        CTextEditingTest::SetUp();
    }
};

TEST_F(CTextCaretPictureTest, TheCaretsTwoPhases)
{
    clickMiddle(text("a"));
    key(CTextEditor::KeyEnd);
    CTextEditor* editor = text("a")->getEditor();
    ASSERT_TRUE(editor->getIsCaretVisible());
    png::CPicture strip;
    appendRight(strip, renderedAround({text("a")}, 4));
    for (int tick = 0; tick < 3 && editor->getIsCaretVisible(); ++tick)
        advance(1.0 / 3);
    ASSERT_FALSE(editor->getIsCaretVisible());
    appendRight(strip, renderedAround({text("a")}, 4));
    EXPECT_TRUE(matchesFixturePicture("TextCaretPhases", viewOf(strip)));
}

TEST_F(CTextEditingTest, EscapeRestoresTheTextAndReturnCommitsIt)
{
    record(text("a"), {"editbox-text-changed"});
    clickMiddle(text("a"));
    key(CTextEditor::KeySelectAll);
    type("12");
    EXPECT_EQ(paragraph(text("a"), 0), "12");
    key(CTextEditor::KeyEscape);
    EXPECT_EQ(focused(), nullptr);
    EXPECT_EQ(paragraph(text("a"), 0), "7");
    clickMiddle(text("a"));
    key(CTextEditor::KeySelectAll);
    type("12");
    key(CTextEditor::KeyReturn);
    EXPECT_EQ(focused(), nullptr);
    EXPECT_EQ(paragraph(text("a"), 0), "12");
    EXPECT_EQ(recorder()->log, (Log{"editbox-text-changed text=7 is-cancelled=1",
                                    "editbox-text-changed text=12 is-cancelled=0"}));
}

// A, B (disabled) and C in that order.
TEST_F(CTextEditingTest, TabAndShiftTabSkipDisabledMembersAndWrap)
{
    clickMiddle(text("a"));
    key(CTextEditor::KeyTab);
    EXPECT_EQ(focused(), text("c"));
    key(CTextEditor::KeyTab);
    EXPECT_EQ(focused(), text("a")) << "wraps";
    key(CTextEditor::KeyTab, false, true);
    EXPECT_EQ(focused(), text("c")) << "backwards past the start";
    clickMiddle(text("solo"));
    key(CTextEditor::KeyTab);
    EXPECT_EQ(focused(), text("solo")) << "a group of one";
    // The window passes no Ctrl+Tab on: the key is run on the view.
    CObject::CAttributeMap ctrlTab;
    ctrlTab.insertNode(CString("keycode"))->value.setInt(CTextEditor::KeyTab);
    ctrlTab.insertNode(CString("is-ctrl"))->value.setInt(1);
    ASSERT_EQ(errorMessage(text("solo")->runEvent(CString("key-press"), ctrlTab)), "");
    EXPECT_NE(paragraph(text("solo"), 0).find("    "), std::string::npos) << "Ctrl+Tab is four spaces";
}

TEST_F(CTextEditingTest, ATitleSetWhileFocusedIsIgnored)
{
    clickMiddle(text("c"));
    ASSERT_EQ(errorMessage(text("c")->setAttribute(CString("title"), CString("new"), true)), "");
    EXPECT_EQ(paragraph(text("c"), 0), "C");
}

TEST_F(CTextEditingTest, CopyTakesTheWholeTextAndPasteReplacesItOnce)
{
    record(text("c"), {"text-changed"});
    ASSERT_EQ(errorMessage(text("c")->setAttribute(CString("title"), CString("abc"), true)), "");
    ASSERT_EQ(errorMessage(text("c")->runEvent(CString("copy"))), "");
    CString copied;
    CClipboard::getText(copied);
    EXPECT_EQ(toStdString(copied), "abc");
    EXPECT_TRUE(text("c")->getEditor()->isSelectionEmpty());
    CClipboard::setText(CString("42"));
    ASSERT_EQ(errorMessage(text("c")->runEvent(CString("paste"))), "");
    EXPECT_EQ(text("c")->getEditor()->getParagraphCount(), 1);
    EXPECT_EQ(paragraph(text("c"), 0), "42");
    EXPECT_EQ(recorder()->log, Log{"text-changed"});
}

// Code 1 has no glyph in the font: it leads the text without a character
// of its own, and copy and paste take it like any other.
TEST_F(CTextEditingTest, CopyAndPasteTakeCharactersWithoutAGlyphAtTheStart)
{
    ASSERT_EQ(errorMessage(text("c")->setAttribute(CString("title"), CString("\x01" "abc"), true)), "");
    ASSERT_EQ(errorMessage(text("c")->runEvent(CString("copy"))), "");
    CString copied;
    CClipboard::getText(copied);
    EXPECT_EQ(toStdString(copied), "\x01" "abc");
    CClipboard::setText(CString("\x01\x01" "x\r\ny\r\nz"));
    for (int paste = 0; paste < 3; ++paste) {
        ASSERT_EQ(errorMessage(text("c")->runEvent(CString("paste"))), "");
        ASSERT_EQ(text("c")->getEditor()->getParagraphCount(), 3) << "paste " << paste;
        EXPECT_EQ(paragraph(text("c"), 0), "\x01\x01" "x") << "paste " << paste;
        EXPECT_EQ(paragraph(text("c"), 1), "y");
        EXPECT_EQ(paragraph(text("c"), 2), "z");
    }
}

// Pop-up lists ----------------------------------------------------------------

class CTextPopupTest : public CTextEditingTest {
protected:
    CResultView* opener() const { return dynamic_cast<CResultView*>(view("opener")); }
    // The list of the pop-up that view has open, or null.
    static CTextView* openList(const CView* owner)
    {
        const CObject* window = owner->getOpenPopup();
        return window ? dynamic_cast<CTextView*>(window->getParent()->findObjectInternal(CString(".list"))) : nullptr;
    }
    // The opener's pop-up list over a text source, with the item selected.
    CTextView* open(const char* source, int selected = -1)
    {
        CObject::CAttributeMap params;
        params.insertNode(CString("popup-tag"))->value.setString(CString("ui:window-app-popup-list"));
        params.insertNode(CString("popup-text-source"))->value.setString(CString(source));
        params.insertNode(CString("selected-item"))->value.setInt(selected);
        EXPECT_EQ(errorMessage(opener()->runEvent(CString("popup-toggle"), params)), "");
        advance(0.05);
        return openList(opener());
    }
    void clickItem(CTextView* list, int index, uint32_t clicks = 1)
    {
        const CTextWrapper::CParagraph* item = list->getEditor()->getParagraph(index);
        click(list, 20.0, item->y + item->height / 2, PrimaryButton, clicks);
        advance(0.05);
    }
    CTestDynList* menu() const { return dynamic_cast<CTestDynList*>(ui->findObjectInternal(CString(".main.menu"))); }
    // Banks with sub-lists around a disabled item and the separator.
    void fillMenu()
    {
        menu()->lists[CDynList::TopListId] = {
            {"Bank 1", false, 1}, {"Off", true}, {"[IMG=is.button#HR:Action]", false}, {"Bank 2", false, 2}};
        menu()->lists[1] = {{"P1"}};
        menu()->lists[2] = {{"P2"}};
    }
};

TEST_F(CTextPopupTest, ChoosingAnItemSendsItToTheOpenerAndClosesThePopup)
{
    CTextView* list = open("ui.main.pairs");
    ASSERT_NE(list, nullptr);
    clickItem(list, 1);
    EXPECT_EQ(opener()->results, Log{"index=1 list-id=-1 text=B|2"});
    EXPECT_EQ(opener()->getOpenPopup(), nullptr);
}

TEST_F(CTextPopupTest, TheSelectedItemAgainClosesThePopupWithoutAResult)
{
    CTextView* list = open("ui.main.pairs", 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getEditor()->getSelectedParagraph(), 1);
    clickItem(list, 1);
    EXPECT_TRUE(opener()->results.empty());
    EXPECT_EQ(opener()->getOpenPopup(), nullptr);
}

// A release over a disabled item or the separator line runs not even the
// list's "mouse-release" command (here one that toggles "released" on the
// list), which a release over an enabled item runs.
TEST_F(CTextPopupTest, DisabledItemsAndTheSeparatorTakeNoRelease)
{
    fillMenu();
    CTextView* list = open("ui.main.menu");
    ASSERT_NE(list, nullptr);
    record(list, {"selected-paragraph-changed"});
    CObject::CAttributeMap command;
    command.insertNode(CString("on-event"))->value.setString(CString("mouse-release"));
    command.insertNode(CString("toggle-attr"))->value.setString(CString("released"));
    CObject* made = nullptr;
    ASSERT_EQ(errorMessage(list->createChild(made, CString("ui:view-command"), CString("mark"), false, &command,
                                             nullptr)),
              "");
    for (const int index : {1, 2}) {
        clickItem(list, index);
        EXPECT_EQ(list->getEditor()->getSelectedParagraph(), -1) << index;
        EXPECT_FALSE(list->getBoolAttribute(CString("released"), false)) << index << ": no command";
    }
    EXPECT_TRUE(recorder()->log.empty());
    EXPECT_TRUE(opener()->results.empty());
    EXPECT_EQ(openList(opener()), list) << "still open";
    clickItem(list, 0);
    EXPECT_TRUE(list->getBoolAttribute(CString("released"), false)) << "the enabled bank's release";
}

// A bank opens its presets beside the list, moved 5 units left; resting
// 0.1 s on the other bank swaps them.
TEST_F(CTextPopupTest, ItemsWithSubListsOpenThemAndAutoClickSwapsThem)
{
    fillMenu();
    CTextView* list = open("ui.main.menu");
    ASSERT_NE(list, nullptr);
    clickItem(list, 0);
    EXPECT_TRUE(opener()->results.empty()) << "a sub-list sends no result";
    CTextView* sub = openList(list);
    ASSERT_NE(sub, nullptr);
    const CObject* subRoot = sub->getParent();
    EXPECT_EQ(subRoot->getIntAttribute(CString("popup-dynamic-list-parent-item"), -1), 0);
    // "shift-x" -5 at scale 1: the pop-up's x is the list's less 5.
    const double listX = windowOf(list)->getDoubleAttribute(CString("actual-x"), 0.0) +
                         list->getArea()->getTotalArea().x;
    EXPECT_DOUBLE_EQ(subRoot->getDoubleAttribute(CString("window-x"), 0.0), listX - 5.0);
    EXPECT_EQ(paragraph(sub, 0), "P1");

    const CTextWrapper::CParagraph* bank2 = list->getEditor()->getParagraph(3);
    CWindow* window = windowOf(list);
    ASSERT_EQ(errorMessage(window->updateWindowOrigin()), "");
    const CRectangle& total = list->getArea()->getTotalArea();
    CWindowSystem::get().injectMouseMove(window->getContentOriginX() + total.x + 20.0,
                                         window->getContentOriginY() + total.y + bank2->y + bank2->height / 2);
    pump();
    for (int i = 0; i < 6; ++i)
        advance(0.05);
    EXPECT_EQ(list->getEditor()->getSelectedParagraph(), 3);
    sub = openList(list);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(paragraph(sub, 0), "P2");
    EXPECT_TRUE(opener()->results.empty());
}

} // namespace
} // namespace tul::test
