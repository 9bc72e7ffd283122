#include "../WindowTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

using Log = std::vector<std::string>;

// The main window of the fixture at (100, 80), its views logging.
class CWindowTrackingTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        ASSERT_EQ(loadMain(), "");
        data = shared();
        takeLog();
    }
    std::string title(const char* path)
    {
        const CAttribute* title = view(path)->findAttribute(CString("title"));
        return title && title->getString() ? toStdString(*title->getString()) : "<none>";
    }

    CWindowSharedData* data = nullptr;
};

TEST_F(CWindowTrackingTest, HoverChangesSendExitsEntersAndTopExitsAlongTheChain)
{
    struct Step {
        const char* target; // below ui.main; null: no view
        Log events;
    };
    const Step steps[] = {
        {"a", {"mouse-enter a"}},
        // Into a child: only the child enters; everything above gets a top exit.
        {"a.b", {"mouse-enter a.b", "mouse-top-exit a"}},
        // To a sibling: exit, enter, then the parents' top exits.
        {"a.c", {"mouse-exit a.b", "mouse-enter a.c", "mouse-top-exit a"}},
        // Onto a disabled view: it joins the chain without an enter.
        {"a.b.d", {"mouse-exit a.c", "mouse-enter a.b", "mouse-top-exit a.b", "mouse-top-exit a"}},
        // Leaving it sends its exit all the same, deepest first.
        {nullptr, {"mouse-exit a.b.d", "mouse-exit a.b", "mouse-exit a"}},
        {nullptr, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target ? step.target : "null");
        CView* target = step.target ? view(step.target) : nullptr;
        ASSERT_EQ(data->setHoverView(target), 0u);
        EXPECT_EQ(data->getHoverView(), target);
        EXPECT_EQ(takeLog(), step.events);
    }
    EXPECT_EQ(data->getHoverChainCount(), 0);
}

TEST_F(CWindowTrackingTest, EnteringAViewSetsTheArrowCursor)
{
    CWindowSystem::get().setThemeCursor(7);
    ASSERT_EQ(data->setHoverView(view("a.b.d")), 0u);
    EXPECT_EQ(CWindowSystem::get().getThemeCursor(), WindowCodes::ArrowCursor) << "b and a enter";
}

TEST_F(CWindowTrackingTest, AHoverChangeAskedFromMouseEnterRunsAfterTheChange)
{
    ASSERT_EQ(view("a")->setAttribute(CString("hover-on-enter"), CString("ui.main.a.c"), false), 0u);
    ASSERT_EQ(data->setHoverView(view("a")), 0u);
    EXPECT_EQ(takeLog(), (Log{"mouse-enter a", "mouse-enter a.c", "mouse-top-exit a"}));
    EXPECT_EQ(data->getHoverView(), view("a.c"));
}

TEST_F(CWindowTrackingTest, AFailingEventEndsTheHoverChangeAndTheNextOneRuns)
{
    ASSERT_EQ(view("a.c")->setAttribute(CString("fail-event"), CString("mouse-enter"), false), 0u);
    EXPECT_EQ(errorMessage(data->setHoverView(view("a.c"))), "Refused.");
    takeLog();
    ASSERT_EQ(data->setHoverView(view("a.b")), 0u);
    EXPECT_EQ(takeLog(), (Log{"mouse-exit a.c", "mouse-enter a.b", "mouse-top-exit a"}));
}

TEST_F(CWindowTrackingTest, HintsShowTheNearestHintInTheStatusViewOfTheRoot)
{
    ASSERT_EQ(data->setHintView(view("a.b")), 0u);
    EXPECT_EQ(title("status"), "A hint") << "b has none; its parent a has";
    EXPECT_EQ(data->getStatusView(), view("status"));
    // A null hint empties the title and keeps the status view.
    ASSERT_EQ(data->setHintView(nullptr), 0u);
    EXPECT_EQ(title("status"), "");
    EXPECT_EQ(data->getStatusView(), view("status"));

    // Off: nothing changes.
    ASSERT_EQ(data->setAttribute(CString("is-show-hints"), CString("false"), true), 0u);
    ASSERT_EQ(data->setHintView(view("a")), 0u);
    EXPECT_EQ(title("status"), "");
    EXPECT_EQ(data->getHintView(), nullptr);
}

TEST_F(CWindowTrackingTest, AHintInAnotherRootMovesTheTitleToItsStatusView)
{
    setValue("popup-opener", "ui.main.a.b");
    ASSERT_EQ(loadPopup(), "");
    ASSERT_EQ(data->setHintView(view("a")), 0u);
    ASSERT_EQ(data->setHintView(view("a.b.popup.item")), 0u);
    EXPECT_EQ(title("status"), "") << "the old status view is emptied";
    // The pop-up's "window-status-path" is empty: its root shows the hint.
    EXPECT_EQ(title("a.b.popup"), "Item hint");
}

TEST_F(CWindowTrackingTest, GetViewAtFindsTheTopmostViewOfTheWindowUnderThePoint)
{
    // The main window's content lies at (100, 80).
    EXPECT_EQ(data->getViewAt(135, 115, false), view("a.b"));
    EXPECT_EQ(data->getViewAt(135, 115, true), view("a")) << "the nearest view with a hint";
    EXPECT_EQ(data->getViewAt(50, 50, false), nullptr) << "over no window";
    EXPECT_EQ(mainWindow()->getDoubleAttribute(CString("actual-x"), 0.0), 100.0);
    EXPECT_EQ(mainWindow()->getDoubleAttribute(CString("actual-y"), 0.0), 80.0);

    // The pop-up at (300, 200) lies over the main window.
    setValue("popup-opener", "ui.main.a.b");
    ASSERT_EQ(loadPopup(), "");
    EXPECT_EQ(data->getViewAt(310, 210, false), view("a.b.popup.item"));
    EXPECT_EQ(data->getViewAt(310, 300, false), view("")) << "below the pop-up: the main window's root";
}

TEST_F(CWindowTrackingTest, FocusGoesToFocusableViewsAndTheHookFollowsItsWindow)
{
    CWindow* main = mainWindow();
    ASSERT_EQ(data->setFocusedView(main, view("a.b"), true), 0u);
    EXPECT_EQ(takeLog(), Log{"focus tab a.b"});
    EXPECT_EQ(data->getFocusedView(), view("a.b"));
    EXPECT_EQ(KeyboardHook->getHookedWindow(), main->getPlatformWindow());

    // A view that cannot take the focus: the old one blurs, none has it,
    // the window is recorded.
    ASSERT_EQ(data->setFocusedView(main, view("a.c"), false), 0u);
    EXPECT_EQ(takeLog(), Log{"blur a.b"});
    EXPECT_EQ(data->getFocusedView(), nullptr);
    EXPECT_EQ(data->getFocusedWindow(), main);
    EXPECT_FALSE(KeyboardHook->getIsHookActive());

    // Between two windows the hook follows the focus.
    ASSERT_EQ(data->setFocusedView(main, view("a.b"), false), 0u);
    setValue("popup-is-popup", "false");
    ASSERT_EQ(loadPopup(), "");
    CWindow* other = popupWindow();
    takeLog();
    // The main window loses the platform's focus to the other; held, its
    // "focus-lost" leaves the focused view alone.
    main->setFocusHoldTime(CViewBaseState::Time + 1.0);
    ASSERT_EQ(data->setFocusedView(other, view("a.b.popup.item"), false), 0u);
    EXPECT_EQ(takeLog(), (Log{"blur a.b", "focus a.b.popup.item"}));
    EXPECT_EQ(KeyboardHook->getHookedWindow(), other->getPlatformWindow());
    pump();
    EXPECT_EQ(CWindowSystem::get().getUserFocusWindow(), other->getPlatformWindow());

    // A null view only takes it away; a disabled view never takes it.
    takeLog();
    ASSERT_EQ(data->setFocusedView(nullptr, nullptr, false), 0u);
    EXPECT_EQ(takeLog(), Log{"blur a.b.popup.item"});
    EXPECT_EQ(data->getFocusedWindow(), nullptr);
    ASSERT_EQ(data->setFocusedView(main, view("a.b.d"), false), 0u);
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_EQ(data->getFocusedView(), nullptr);
}

TEST_F(CWindowTrackingTest, AFocusedViewOfAnUnregisteredWindowGetsNoBlur)
{
    setValue("popup-is-popup", "false");
    ASSERT_EQ(loadPopup(), "");
    CWindow* other = popupWindow();
    ASSERT_EQ(data->setFocusedView(other, view("a.b.popup.item"), false), 0u);
    data->unregisterWindow(other);
    takeLog();
    ASSERT_EQ(data->setFocusedView(mainWindow(), view("a.b"), false), 0u);
    EXPECT_EQ(takeLog(), Log{"focus a.b"});
}

} // namespace
