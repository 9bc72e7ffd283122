// The product's on-screen keyboards: an editable text view added to the
// main window of a product editor tree opens the keyboard its
// "virtual-keyboard-tag" names when it takes the focus, and the keys
// clicked with injected pointer events type into it, toggle CAPS and end
// the edit; no drag moves a keyboard.

#include "../ProductEditorWindowTestSupport.h"

#include "UI/Controls/CButton.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <string>
#include <vector>

namespace tul::test {
namespace {

using Log = std::vector<std::string>;

class CProductKeyboardTest : public CProductEditorWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open(1.0, {"is.button", "is.texture"}));
        ASSERT_EQ(errorMessage(editor->find("global-settings")
                                   ->setAttribute(CString("show-virtual-keyboard"), CString("true"), true)),
                  "");
        keyed = add<CTextView>("ui:textview", "keyed",
                               {{"placement", "overlay"},
                                {"width", "120"},
                                {"height", "20"},
                                {"outer-border", "L20 T60"},
                                {"is-read-only", "false"},
                                {"is-focusable", "true"},
                                {"is-accept-enter", "true"},
                                {"is-virtual-keyboard-allowed", "true"},
                                {"tab-group", "pair"},
                                {"font-name", "shared::font.base"},
                                {"text-color", "/Text"},
                                {"text-alignment", "left"},
                                {"title", ""}});
        next = add<CTextView>("ui:textview", "next",
                              {{"placement", "overlay"},
                               {"width", "60"},
                               {"height", "20"},
                               {"outer-border", "L160 T60"},
                               {"is-focusable", "true"},
                               {"tab-group", "pair"},
                               {"font-name", "shared::font.base"},
                               {"text-color", "/Text"},
                               {"title", "N"}});
        ASSERT_TRUE(keyed && next);
        ticks.tick();
    }
    // The keyboard template the view opens.
    void use(const char* tag)
    {
        ASSERT_EQ(errorMessage(keyed->setAttribute(CString("virtual-keyboard-tag"), CString(tag), false)), "");
    }
    // A click on the view, and the layout pass that opens its keyboard.
    void focus()
    {
        click(keyed);
        ticks.tick();
    }
    CView* focused() const
    {
        return editor->find<CWindowSharedData>("window-shared-data")->getFocusedView();
    }
    // The root view of the keyboard the view has open, or null.
    CView* keyboard() const
    {
        const CObject* window = keyed->getOpenPopup();
        return window ? dynamic_cast<CView*>(window->getParent()) : nullptr;
    }
    // A key of the open keyboard by its path below "main" ("alpha.q").
    CButton* key(const char* path) const
    {
        EXPECT_NE(keyboard(), nullptr);
        if (!keyboard())
            return nullptr;
        auto* found = dynamic_cast<CButton*>(keyboard()->findObjectInternal(CString((std::string(".main.") + path).c_str())));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    void type(std::initializer_list<const char*> paths)
    {
        for (const char* path : paths)
            if (CButton* button = key(path))
                click(button);
    }
    std::string text() const { return toStdString(keyed->getEditor()->getParagraph(0)->text); }
    // The recorder "ui.<name>" of the view's "editbox-text-changed": its
    // text and cancel flag.
    static Log edits()
    {
        Log lines;
        for (const CReceived& event : CRecordingListener::received())
            lines.push_back(event.params.at("text") + " " + event.params.at("is-cancelled"));
        return lines;
    }

    CTextView* keyed = nullptr;
    CTextView* next = nullptr;
};

// The view's focus opens the full keyboard, a helper window under it that
// takes no focus (a golden picture of both); a "focus-lost" of the main window within 0.2 s of the
// focus gain keeps the focus, one after it ends the edit and closes the
// keyboard.
TEST_F(CProductKeyboardTest, FocusOpensTheKeyboardAndHoldsTheFocusForAFifthOfASecond)
{
    focus();
    ASSERT_NE(keyboard(), nullptr);
    // The view with 4 pixels of the main window around it, and the whole
    // keyboard beside it.
    png::CPicture strip;
    appendRight(strip, cut(rendered(), around({keyed}, 4)));
    appendRight(strip, rendered(windowOf(keyboard())));
    EXPECT_TRUE(matchesFixturePicture("ProductKeyboardOpen", viewOf(strip)));
    EXPECT_EQ(toStdString(keyboard()->getTag()), "ui:window-drag");
    EXPECT_NE(key("alpha.caps"), nullptr);
    EXPECT_EQ(focused(), keyed);
    ASSERT_EQ(errorMessage(window()->runEvent(CString("focus-lost"))), "");
    EXPECT_EQ(focused(), keyed);
    for (int i = 0; i < 8; ++i)
        ticks.tick();
    ASSERT_EQ(errorMessage(window()->runEvent(CString("focus-lost"))), "");
    EXPECT_EQ(focused(), nullptr);
    ticks.tick();
    EXPECT_EQ(keyboard(), nullptr) << "closed at the blur";
}

// Q types q, and Q under CAPS; CAPS shows itself active and twice
// restores; the space bar and Bkspace edit; OK commits, Cancel cancels and
// Tab moves on to the next member of the tab group, each ending the edit.
TEST_F(CProductKeyboardTest, KeysTypeWithCapsLockAndEndTheEdit)
{
    editor->record("edits", keyed, "editbox-text-changed");
    focus();
    type({"alpha.q"});
    EXPECT_EQ(text(), "q");
    type({"alpha.caps"});
    EXPECT_TRUE(key("alpha.caps")->isStateActive(CString("active")));
    type({"alpha.q", "alpha.space", "alpha.w"});
    EXPECT_EQ(text(), "qQ W");
    type({"alpha.caps"});
    EXPECT_FALSE(key("alpha.caps")->isStateActive(CString("active")));
    type({"alpha.q", "commands.bkspace", "alpha.e", "digits.d7", "digits.point", "digits.minus"});
    EXPECT_EQ(text(), "qQ We7.-") << "CAPS twice restores";
    type({"commands.ok"});
    EXPECT_EQ(focused(), nullptr);
    ticks.tick();
    EXPECT_EQ(keyboard(), nullptr);

    focus();
    type({"alpha.x", "commands.cancel"});
    EXPECT_EQ(text(), "qQ We7.-");

    focus();
    type({"commands.tab"});
    EXPECT_EQ(focused(), next);
    EXPECT_EQ(edits(), (Log{"qQ We7.- 0", "qQ We7.- 1", "qQ We7.- 0"}));
}

// The three keyboards of digits: each types its own keys and the commands;
// "K" on the frequency keyboard types k, its caps button naming no object.
TEST_F(CProductKeyboardTest, TheKeyboardsOfDigitsTypeTheirKeys)
{
    struct CCase {
        const char* tag;
        const char* lastKey;
        const char* typed;
    };
    for (const CCase& c : {CCase{"ui:virtual-keyboard-digital", "digits.minus", "905-"},
                           CCase{"ui:virtual-keyboard-freq", "digits.kilo", "905k"},
                           CCase{"ui:virtual-keyboard-ratio", "digits.colon", "905:"}}) {
        SCOPED_TRACE(c.tag);
        use(c.tag);
        focus();
        ASSERT_NE(keyboard(), nullptr);
        EXPECT_EQ(keyboard()->findObjectInternal(CString(".main.alpha")), nullptr) << "no letters";
        type({"digits.d9", "digits.point", "commands.bkspace", "digits.d0", "digits.d5", c.lastKey});
        EXPECT_EQ(text(), c.typed);
        type({"commands.cancel"});
        EXPECT_EQ(text(), "") << "cancelled";
        ticks.tick();
    }
}

// Each keyboard opens and draws with every attribute its classes read.
TEST_F(CProductKeyboardTest, EveryKeyboardOpensWithoutMissingAttributes)
{
    for (const char* tag : {"ui:virtual-keyboard", "ui:virtual-keyboard-digital", "ui:virtual-keyboard-freq",
                            "ui:virtual-keyboard-ratio"}) {
        SCOPED_TRACE(tag);
        use(tag);
        CLogCapture log;
        focus();
        ASSERT_NE(keyboard(), nullptr);
        static_cast<void>(rendered(windowOf(keyboard())));
        Log ofKeyboard;
        for (const std::string& line : complaintsIn(log.lines))
            if (line.find(toStdString(keyboard()->getFullName())) != std::string::npos)
                ofKeyboard.push_back(line);
        EXPECT_EQ(ofKeyboard, Log{});
        type({"commands.cancel"});
        ticks.tick();
    }
}

// The keyboard's root is a window-drag view of a root that is not
// draggable, and so is its inner view "main", though it says it is: a
// drag 30 pixels right and 10 up from the gap between keys (which "main"
// takes: its "mouse-press" command runs) or from a key leaves the window
// where it was.
TEST_F(CProductKeyboardTest, AKeyboardNeverMoves)
{
    focus();
    ASSERT_NE(keyboard(), nullptr);
    auto* main = dynamic_cast<CWinDrag*>(keyboard()->findObjectInternal(CString(".main")));
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->getIsDragEnabled());
    ASSERT_NE(add<CObject>("ui:view-command", "mark", {{"on-event", "mouse-press"}, {"toggle-attr", "pressed"}}, main),
              nullptr);
    CWindow* shown = windowOf(keyboard());
    const auto bounds = [&] {
        CWindowRect content;
        EXPECT_EQ(CWindowSystem::get().getWindowBounds(shown->getPlatformWindow(), WindowCodes::ContentRegion, content),
                  0);
        return content;
    };
    const CWindowRect start = bounds();
    const auto drag = [&](const CPoint& from) {
        press(from);
        moveTo({from.x + 15, from.y - 5});
        moveTo({from.x + 30, from.y - 10});
        release({from.x + 30, from.y - 10});
    };
    // The gap below the top row, between Q and A.
    drag(onScreen(main, 10, 31));
    EXPECT_TRUE(main->getBoolAttribute(CString("pressed"), false)) << "the press reached main";
    EXPECT_EQ(bounds(), start);
    drag(middleOf(key("alpha.w")));
    EXPECT_EQ(bounds(), start);
    EXPECT_EQ(text(), "") << "a key released away from it types nothing";
}

} // namespace
} // namespace tul::test
