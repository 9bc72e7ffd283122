// Windows moved by their window-drag views (ControlWindowDrag.xml) under
// injected pointer events: the stand-in window follows the pointer and is
// kept on the screen at the release; an inner view moves its root's
// window; a cancel ends the drag; a window whose root is not draggable
// never moves.

#include "ControlsTestSupport.h"

#include "UI/Controls/CWinDrag.h"
#include "UI/Windows/CWindow.h"

namespace tul::test {
namespace {

class CWinDragTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        load("ControlWindowDrag.xml");
    }
    CWindow* window(const char* root) const
    {
        auto* found = dynamic_cast<CWindow*>(ui->findObjectInternal(CString((std::string(".main.") + root + ".window").c_str())));
        EXPECT_NE(found, nullptr) << root;
        return found;
    }
    static CWindowRect content(const CWindow* window)
    {
        CWindowRect bounds;
        EXPECT_EQ(CWindowSystem::get().getWindowBounds(window->getPlatformWindow(), WindowCodes::ContentRegion, bounds),
                  0);
        return bounds;
    }
    // A press at (x, y) of the window's content, a move by (dx, dy) in two
    // steps, and the release where the pointer then is.
    static void drag(const CWindowRect& from, double x, double y, double dx, double dy)
    {
        const CPoint start{from.left + x, from.top + y};
        pressAt(start);
        moveTo({start.x + dx / 2, start.y + dy / 2});
        moveTo({start.x + dx, start.y + dy});
        releaseAt({start.x + dx, start.y + dy});
    }
};

// 30 right and 10 up from (1790, 200): the window follows to (1820, 190)
// while dragging; the release keeps it on the 1920-pixel screen, 1920 − 120
// = 1800, the one constraint.
TEST_F(CWinDragTest, APopupFollowsThePointerAndIsConstrainedOnRelease)
{
    CWindow* popup = window("dragger");
    const CWindowRect start = content(popup);
    ASSERT_EQ(start.left, 1790);
    const CPoint press{start.left + 80.0, start.top + 50.0};
    pressAt(press);
    moveTo({press.x + 15, press.y - 5});
    moveTo({press.x + 30, press.y - 10});
    EXPECT_EQ(content(popup).left, 1820);
    EXPECT_EQ(content(popup).top, start.top - 10);
    releaseAt({press.x + 30, press.y - 10});
    EXPECT_EQ(content(popup).left, 1800);
    EXPECT_EQ(content(popup).top, start.top - 10);
}

// The inner view has no window of its own: it moves its root's. (The
// pointer stays over the inner view, which is not intercepting.)
TEST_F(CWinDragTest, AnInnerViewMovesItsRootsWindow)
{
    CWindow* popup = window("dragger");
    const CWindowRect start = content(popup);
    drag(start, 25, 10, -20, 6);
    EXPECT_EQ(content(popup).left, start.left - 20);
    EXPECT_EQ(content(popup).top, start.top + 6);
    EXPECT_FALSE(control<CWinDrag>("dragger.inner")->getIsDragging());
}

TEST_F(CWinDragTest, ACancelEndsTheDrag)
{
    CWindow* popup = window("dragger");
    auto* inner = control<CWinDrag>("dragger.inner");
    const CWindowRect start = content(popup);
    const CPoint press{start.left + 20.0, start.top + 10.0};
    pressAt(press);
    moveTo({press.x - 10, press.y});
    ASSERT_TRUE(inner->getIsDragging());
    ASSERT_EQ(errorMessage(inner->runEvent(CString("mouse-cancel"))), "");
    EXPECT_FALSE(inner->getIsDragging());
    const CWindowRect cancelled = content(popup);
    moveTo({press.x - 50, press.y + 30});
    EXPECT_EQ(content(popup), cancelled);
    releaseAt({press.x - 50, press.y + 30});
}

TEST_F(CWinDragTest, AWindowWhoseRootIsNotDraggableNeverMoves)
{
    CWindow* keyboard = window("keyboard");
    const CWindowRect start = content(keyboard);
    EXPECT_FALSE(control<CWinDrag>("keyboard.main")->getIsDragEnabled());
    drag(start, 20, 10, 30, -10);
    drag(start, 80, 50, 30, -10);
    EXPECT_EQ(content(keyboard), start);
}

} // namespace
} // namespace tul::test
