/*
 * Checks that the keyboard hook gives one window the user focus and its handler the raw key types,
 * and takes both back when it moves on or is reset. The handlers are installed without event
 * types, so a counter that rises shows that the hook added them. Tests pump the main queue after
 * injecting a key and then read the counters. KeyboardHook and the window system outlive each
 * test, so the teardown has to undo the hook.
 */
#include "UI/Windows/CKeyboardHook.h"

#include "Platform/Events/CEventQueue.h"
#include "../UITestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tul;
using namespace tul::WindowCodes;

namespace {

int32_t keyProc(EventHandlerCallRef, CPlatformEvent&, void* userData)
{
    // The user data is the address of a fixture counter given at installation, so the counter has
    // to live as long as the handler.
    ++*static_cast<int*>(userData);
    return NoErr;
}

const CEventType KeyDown{ClassKeyboard, RawKeyDown};
const CEventType KeyRepeat{ClassKeyboard, RawKeyRepeat};

// Two editor windows with a handler each (asking for no key at first) and
// the window that had the user focus before.
class CKeyboardHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (WindowRef* window : {&host, &first, &second}) {
            ASSERT_EQ(system.createNewWindow(UtilityWindowClass, NoTitleBarAttribute, {0, 0, 10, 10}, *window), NoErr);
            ASSERT_EQ(system.showWindow(*window), NoErr);
        }
        ASSERT_EQ(system.installEventHandler(first, &keyProc, {}, &firstKeys, &firstHandler), NoErr);
        ASSERT_EQ(system.installEventHandler(second, &keyProc, {}, &secondKeys, &secondHandler), NoErr);
        // Gives the hook a window to return the focus to, which the tests then look for.
        ASSERT_EQ(system.setUserFocusWindow(host), NoErr);
    }
    void TearDown() override
    {
        // The hook goes before the windows, or it would still refer to a disposed window and its
        // handler when the next test starts.
        KeyboardHook->resetHook();
        for (WindowRef window : {host, first, second})
            (void)system.disposeWindow(window);
        CEventQueue::getMainQueue().pump();
    }

    CWindowSystem& system = CWindowSystem::get();
    WindowRef host = 0, first = 0, second = 0;
    EventHandlerRef firstHandler = 0, secondHandler = 0;
    int firstKeys = 0, secondKeys = 0;
};

TEST_F(CKeyboardHookTest, TheHookMovesFromWindowToWindowAndTheUserFocusFollows)
{
    KeyboardHook->setHook(firstHandler, first);
    EXPECT_TRUE(KeyboardHook->getIsHookActive());
    EXPECT_EQ(system.getUserFocusWindow(), first);
    EXPECT_TRUE(system.handlerAcceptsType(firstHandler, KeyDown));
    EXPECT_TRUE(system.handlerAcceptsType(firstHandler, KeyRepeat));
    system.injectRawKey(RawKeyDown, u"a", 0);
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(firstKeys, 1);

    // No reset in between: one call moves the hook, yet the window to return to remains host and
    // does not become first, as the reset below shows.
    KeyboardHook->setHook(secondHandler, second);
    EXPECT_FALSE(system.handlerAcceptsType(firstHandler, KeyDown)) << "the old handler lost the key types";
    EXPECT_TRUE(system.handlerAcceptsType(secondHandler, KeyDown));
    EXPECT_EQ(system.getUserFocusWindow(), second);
    system.injectRawKey(RawKeyRepeat, u"b", 11);
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(firstKeys, 1);
    EXPECT_EQ(secondKeys, 1);

    KeyboardHook->resetHook();
    EXPECT_FALSE(KeyboardHook->getIsHookActive());
    EXPECT_EQ(system.getUserFocusWindow(), host) << "back to the window that had the focus before the first hook";
    KeyboardHook->resetHook(); // without a hook: nothing
    EXPECT_EQ(system.getUserFocusWindow(), host);
}

TEST_F(CKeyboardHookTest, TheSamePairTwiceChangesNothingAndARefusedHandlerLeavesNoHook)
{
    KeyboardHook->setHook(firstHandler, first);
    // The focus is moved away by hand, so a second setHook() that set it again would be noticed.
    ASSERT_EQ(system.setUserFocusWindow(second), NoErr);
    KeyboardHook->setHook(firstHandler, first);
    EXPECT_EQ(system.getUserFocusWindow(), second) << "the user focus is not touched again";
    KeyboardHook->resetHook();

    // Makes the handler refuse the key types. The hook must then not count as active, nor leave
    // the focus on second.
    system.failNext(CWindowSystem::EOperation::AddEventTypes, ParamErr);
    KeyboardHook->setHook(secondHandler, second);
    EXPECT_FALSE(KeyboardHook->getIsHookActive());
    EXPECT_EQ(system.getUserFocusWindow(), host);
}

TEST_F(CKeyboardHookTest, TwoThreadsSetAndResetWhileAThirdReads)
{
    constexpr int Rounds = 300;
    std::atomic<bool> done = false;
    // One thread's reset may remove the other's hook, so nothing is expected about whose hook is
    // active during the rounds. Each thread ends with a reset, so once both are joined there can
    // be no hook, whatever the order was.
    auto hooker = [&](EventHandlerRef handler, WindowRef window) {
        for (int i = 0; i < Rounds; ++i) {
            KeyboardHook->setHook(handler, window);
            KeyboardHook->resetHook();
        }
    };
    std::thread reader([&] {
        while (!done) {
            const WindowRef window = KeyboardHook->getHookedWindow();
            EXPECT_TRUE(window == 0 || window == first || window == second);
            (void)KeyboardHook->getIsHookActive();
        }
    });
    std::thread a(hooker, firstHandler, first);
    std::thread b(hooker, secondHandler, second);
    a.join();
    b.join();
    // Set only after both joins, so the reader keeps reading through all the rounds.
    done = true;
    reader.join();
    EXPECT_FALSE(KeyboardHook->getIsHookActive());
    EXPECT_FALSE(system.handlerAcceptsType(firstHandler, KeyDown));
    EXPECT_FALSE(system.handlerAcceptsType(secondHandler, KeyDown));
}

} // namespace
