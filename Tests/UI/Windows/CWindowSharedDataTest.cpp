/*
 * Checks the data that windows share: the list of registered windows, the main, focused and pop-up
 * windows, the hint setting and the platform's window groups. The window objects are added to the
 * tree without being initialised, so the tests make the registry calls that a live window would
 * make. Windows are looked up again when asked for, which is why a released one yields null or is
 * passed over. The groups are real resources of the window system, so the fixture compares their
 * number before and after a test. Linking the groups follows only once the four of them exist.
 */
#include "../EditorTreeTestSupport.h"

#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace tul;
using namespace tul::test;

namespace {

// The registry with window objects added under "ui" and not initialised.
class CWindowSharedDataTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        shared = dynamic_cast<CWindowSharedData*>(add(ui, "window-shared-data", "ui:window-shared-data"));
        // A cast to the wrong class gives null, and the fatal check then keeps the test bodies
        // from using it.
        ASSERT_NE(shared, nullptr);
        // Taken before a test makes groups; comparing with this number instead of zero leaves room
        // for groups the window system already has.
        groupBaseline = CWindowSystem::get().getGroupCount();
    }
    void TearDown() override
    {
        // Has to run before the count: it takes down the tree and with it the shared data, whose
        // end releases the groups. From here on "shared" must not be used.
        CEditorTreeTest::TearDown();
        EXPECT_EQ(CWindowSystem::get().getGroupCount(), groupBaseline) << "the groups are released with the object";
    }
    // Such a window does not register itself, so the counts in the tests come from their own
    // registerWindow calls alone.
    CWindow* addWindow(const char* name) { return dynamic_cast<CWindow*>(add(ui, name, "ui:window-renderer")); }

    // Belongs to the tree, not to the fixture.
    CWindowSharedData* shared = nullptr;
    int groupBaseline = 0;
};

TEST_F(CWindowSharedDataTest, DuplicatesStayAndUnregisteringRemovesOnlyTheFirst)
{
    CWindow* main = addWindow("main");
    CWindow* other = addWindow("other");
    shared->registerWindow(main);
    shared->registerWindow(other);
    shared->registerWindow(main);
    EXPECT_EQ(shared->getRegisteredCount(), 3);
    // Not initialised, both windows have the same (empty) unique name: the
    // one registered first is found.
    EXPECT_EQ(shared->findWindow(CString()), main);
    // The list is main, other, main. Removing the first entry leaves other, main, so the same
    // search now finds other; had the last entry gone instead, it would still find main.
    shared->unregisterWindow(main);
    EXPECT_EQ(shared->getRegisteredCount(), 2);
    EXPECT_EQ(shared->findWindow(CString()), other);
}

TEST_F(CWindowSharedDataTest, UnregisteringTheMainWindowEmptiesItsNameAndAnyOtherLeavesIt)
{
    CWindow* main = addWindow("main");
    CWindow* other = addWindow("other");
    shared->registerWindow(main);
    shared->registerWindow(other);
    shared->setMainAppWindow(main);
    // The other window goes first, while the main one is still set, to show that unregistering
    // compares the window before it empties the name.
    shared->unregisterWindow(other);
    EXPECT_EQ(shared->getMainAppWindow(), main);
    shared->unregisterWindow(main);
    EXPECT_EQ(shared->getMainAppWindow(), nullptr);
}

TEST_F(CWindowSharedDataTest, WindowsAreFoundByNameSoAReleasedOneIsSkipped)
{
    CWindow* gone = addWindow("gone");
    CWindow* kept = addWindow("kept");
    shared->registerWindow(gone);
    shared->registerWindow(kept);
    shared->setRealFocusedWindow(gone);
    // Ends the object but leaves its entry in the list, so the count stays at 2 while the lookups
    // must cope with a window that is gone.
    gone->release();
    EXPECT_EQ(shared->getRegisteredCount(), 2) << "released without unregistering";
    EXPECT_EQ(shared->findWindow(CString()), kept);
    EXPECT_EQ(shared->getRealFocusedWindow(), nullptr);
    // A name that resolves to an object of another class is no window.
    CObject* plain = add(ui, "plain");
    // The cast is there only to hand in an object that is not a window; the getter has to check
    // the class of what the name leads to.
    shared->setMainAppWindow(reinterpret_cast<CWindow*>(plain));
    EXPECT_EQ(shared->getMainAppWindow(), nullptr);
}

TEST_F(CWindowSharedDataTest, NullPopupNamesClearThePopupAndItsView)
{
    CObject* view = add(ui, "popup-view");
    // The window is added below "popup-view", and its parent is what getPopupView must return;
    // setPopupWindow is given just the opener and the window.
    CWindow* popup = dynamic_cast<CWindow*>(add(view, "window", "ui:window-renderer"));
    CObject* opener = add(ui, "opener");
    shared->setPopupWindow(opener, popup);
    EXPECT_EQ(shared->getPopupWindow(), popup);
    EXPECT_EQ(shared->getPopupView(), view);
    EXPECT_EQ(shared->getPopupOpener(), opener);
    // One call with two nulls has to clear three things, the view included, since the view was
    // derived from the window.
    shared->setPopupWindow(nullptr, nullptr);
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
    EXPECT_EQ(shared->getPopupView(), nullptr);
    EXPECT_EQ(shared->getPopupOpener(), nullptr);
}

TEST_F(CWindowSharedDataTest, HintsAreShownUntilTheAttributeSaysOtherwiseAndAMissingOneTurnsThemOff)
{
    EXPECT_TRUE(shared->isShowHints());
    ASSERT_EQ(shared->setAttribute(CString("is-show-hints"), CString("false"), true), 0u);
    EXPECT_FALSE(shared->isShowHints());
    ASSERT_EQ(shared->setAttribute(CString("is-show-hints"), CString("true"), true), 0u);
    EXPECT_TRUE(shared->isShowHints());
    // A second object on which the attribute has not been set, unlike "shared" above.
    auto* fresh = dynamic_cast<CWindowSharedData*>(add(ui, "fresh", "ui:window-shared-data"));
    // Must exist before the call below, whose log line it is to catch.
    CLogCapture log;
    // A missing attribute is no error for the caller: the status is 0, the value becomes false and
    // the log names the attribute and the object.
    ASSERT_EQ(fresh->attrIsShowHints(), 0u);
    EXPECT_FALSE(fresh->isShowHints());
    EXPECT_TRUE(logged(log, "attr not found: is-show-hints (bool) // ui.fresh"));
    // The starting value, as this test presses no button.
    EXPECT_EQ(shared->getPressedButton(), '?');
}

TEST_F(CWindowSharedDataTest, FourGroupsChainUnderTheHostWindowsGroupAndLevelsPickThem)
{
    CWindowSystem& windows = CWindowSystem::get();
    WindowRef host = 0, editor = 0;
    ASSERT_EQ(windows.createNewWindow(WindowCodes::DocumentWindowClass, 0, {0, 0, 10, 10}, host), 0);
    ASSERT_EQ(windows.createNewWindow(WindowCodes::UtilityWindowClass, 0, {0, 0, 10, 10}, editor), 0);
    // Kept before the groups are made, because createWindowGroups moves the host window into group
    // 0.
    const WindowGroupRef hostGroup = windows.getWindowGroupOfClass(WindowCodes::DocumentWindowClass);
    ASSERT_EQ(shared->createWindowGroups(host), 0u);
    ASSERT_EQ(shared->getGroupCount(), 4);
    EXPECT_EQ(windows.getWindowGroup(host), shared->getGroup(0));
    // Walks down the chain: group 0 must hang under the host's former group, and each later group
    // under the one before it.
    WindowGroupRef parent = hostGroup;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(windows.getWindowGroupParent(shared->getGroup(i)), parent) << i;
        EXPECT_EQ(windows.getWindowGroupAttributes(shared->getGroup(i)), WindowCodes::GroupAttrLayerTogether) << i;
        parent = shared->getGroup(i);
    }
    // The group is the level plus one, held within 0 to 3: −5 gives −4 and so 0, 0 gives 1, and 7
    // gives 8 and so 3.
    const struct {
        int level;
        int group;
    } levels[] = {{-5, 0}, {-1, 0}, {0, 1}, {1, 2}, {2, 3}, {7, 3}};
    for (const auto& level : levels) {
        ASSERT_EQ(shared->assignWindowGroup(editor, level.level), 0u);
        EXPECT_EQ(windows.getWindowGroup(editor), shared->getGroup(level.group)) << level.level;
    }
    // Makes the next assignment fail. Level 0 would pick group 1, but the window must remain in
    // group 3, where the last row of the table left it.
    windows.failNext(CWindowSystem::EOperation::SetWindowGroup, -5616);
    const std::string message = errorMessage(shared->assignWindowGroup(editor, 0));
    EXPECT_EQ(message.rfind("Unable to set window group (error -5616).", 0), 0u) << message;
    EXPECT_EQ(windows.getWindowGroup(editor), shared->getGroup(3)) << "unchanged by the failure";
    shared->releaseWindowGroups();
    EXPECT_EQ(shared->getGroupCount(), 0);
    EXPECT_EQ(windows.getGroupCount(), groupBaseline);
    // Both windows were made directly at the window system, outside the tree, so the test disposes
    // of them itself.
    ASSERT_EQ(windows.disposeWindow(host), 0);
    ASSERT_EQ(windows.disposeWindow(editor), 0);
}

TEST_F(CWindowSharedDataTest, AFailedThirdGroupKeepsTwoUnlinkedAndDestructionReleasesThem)
{
    CWindowSystem& windows = CWindowSystem::get();
    WindowRef host = 0;
    ASSERT_EQ(windows.createNewWindow(WindowCodes::DocumentWindowClass, 0, {0, 0, 10, 10}, host), 0);
    const WindowGroupRef hostGroup = windows.getWindowGroup(host);
    // The last argument is the number of calls let through first: groups one and two are made and
    // the third fails.
    windows.failNext(CWindowSystem::EOperation::CreateWindowGroup, -108, 2);
    const std::vector<std::string> lines = takeErrorLines(shared->createWindowGroups(host));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to create window group (error -108).");
    EXPECT_NE(lines[1].find("ui.window-shared-data"), std::string::npos) << lines[1];
    // The two groups stay with the object instead of being rolled back, so that a later release
    // can still find them.
    ASSERT_EQ(shared->getGroupCount(), 2);
    EXPECT_EQ(windows.getGroupCount(), groupBaseline + 2);
    EXPECT_EQ(windows.getWindowGroup(host), hostGroup) << "nothing linked";
    // The parents are set after the last creation; a failure before that leaves group 0 without a
    // parent and the host in its old group.
    EXPECT_EQ(windows.getWindowGroupParent(shared->getGroup(0)), 0u);
    ASSERT_EQ(windows.disposeWindow(host), 0);
    // TearDown checks that releasing the object releases the two groups.
}

} // namespace
