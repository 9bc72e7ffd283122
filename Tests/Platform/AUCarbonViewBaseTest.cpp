// The SDK's editor view base under a small view of its own, through the
// host's view calls: the dispatch of the view selectors, and the pane, the
// idle timer and the event handling of the base's CreateCarbonView.

#include "Platform/AudioUnit/SDK/AUCarbonViewBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tul::ControlRef;
using tul::CPlatformEvent;
using tul::CVirtualEventClock;
using tul::CWindowRect;
using tul::CWindowSystem;
using tul::EventHandlerCallRef;
using tul::EventLoopTimerRef;
using tul::WindowRef;
namespace WindowCodes = tul::WindowCodes;

// Records what the base asks of it; its pane handles the wheel.
class CTestView : public AUCarbonViewBase {
public:
    // The 0.5 is the notification interval in seconds that the idle test's tick count depends on.
    explicit CTestView(AudioUnitCarbonView instance) : AUCarbonViewBase(instance, 0.5f) {}
    // The journal is static and outlives the view, so a test can still read this entry after
    // CloseComponent.
    ~CTestView() override { journal().push_back("deleted"); }

    // Coordinates are cut to whole numbers for the journal. The status returned here comes back
    // from create, which is how a test makes the creation fail.
    OSStatus CreateUI(Float32 x, Float32 y) override
    {
        journal().push_back("ui at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return uiStatus;
    }
    // Returning true makes the sender get NoErr; false makes it get EventNotHandledErr, so the
    // event may go on to other handlers.
    bool HandleEvent(EventHandlerCallRef, CPlatformEvent& event) override
    {
        journal().push_back("event " + std::to_string(event.getKind()));
        return event.getKind() == WindowCodes::MouseWheelMoved;
    }
    void RespondToEventTimer(EventLoopTimerRef) override { journal().push_back("idle"); }

    // One list shared by every view, made at first use. It keeps entries from earlier tests until
    // it is cleared.
    static std::vector<std::string>& journal()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // Static because the component entry makes the view; a test sets it before calling create, and
    // SetUp puts it back to noErr.
    static OSStatus uiStatus;
};
OSStatus CTestView::uiStatus = noErr;

// Opening makes the view and stores it in the instance; each later call gets it back as storage
// and goes to the base's dispatch, which deletes it on close.
OSStatus testViewEntry(ComponentParameters* params, void* storage)
{
    if (params->what == kComponentOpenSelect) {
        const ComponentInstance instance = static_cast<ComponentOpenCloseParams*>(params->params)->instance;
        // The cast comes before the pointer turns into void*, because the dispatch and the tests
        // cast it back to exactly AUCarbonViewBase*.
        SetComponentInstanceStorage(instance, static_cast<AUCarbonViewBase*>(new CTestView(instance)));
        return noErr;
    }
    return AUCarbonViewBase::ComponentEntryDispatch(params, static_cast<AUCarbonViewBase*>(storage));
}

constexpr ComponentDescription TestViewDescription{kAudioUnitCarbonViewComponentType, fourCharCode("sdkv"),
                                                   fourCharCode("Test"), 0, 0};

class AUCarbonViewBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A static local, so the component is registered once per process and later tests open the
        // same one.
        static Component component =
            RegisterComponent(&TestViewDescription, &testViewEntry, "Test: view", "");
        ASSERT_EQ(OpenAComponent(component, &view), noErr);
        // Set before any test calls create, so the idle timer follows the virtual clock and no
        // test has to wait.
        tul::CEventQueue::getMainQueue().getTimers().setClock(&clock);
        ASSERT_EQ(CWindowSystem::get().createHostWindow({100, 100, 500, 400}, compositing, window, hostControl), 0);
        // The previous test's TearDown may have left a "deleted" entry.
        CTestView::journal().clear();
        CTestView::uiStatus = noErr;
    }
    void TearDown() override
    {
        // Null when the test has closed the view itself or the open failed. The view is closed
        // while its window still exists.
        if (view) {
            EXPECT_EQ(CloseComponent(view), noErr);
        }
        EXPECT_EQ(CWindowSystem::get().disposeWindow(window), 0);
        // The main queue outlives the fixture, so it must let go of the clock before that member
        // is destroyed.
        tul::CEventQueue::getMainQueue().getTimers().setClock(nullptr);
    }
    OSStatus create(ControlRef& pane)
    {
        const Float32Point location{20, 30};
        const Float32Point size{200, 100};
        return AudioUnitCarbonViewCreate(view, unit, window, hostControl, &location, &size, &pane);
    }

    AudioUnitCarbonView view = nullptr;
    // Only passed on: the base never calls the unit.
    AudioUnit unit = reinterpret_cast<AudioUnit>(uintptr_t(0x1000));
    bool compositing = true;
    WindowRef window = 0;
    ControlRef hostControl = 0;
    CVirtualEventClock clock;
};

TEST_F(AUCarbonViewBaseTest, CreateMakesAPaneAtTheLocationInTheHostsControlAndStoresTheUnitAndWindow)
{
    ControlRef pane = 0;
    ASSERT_EQ(create(pane), noErr);
    const auto* base = static_cast<AUCarbonViewBase*>(GetComponentInstanceStorage(view));
    EXPECT_EQ(base->GetEditAudioUnit(), unit);
    EXPECT_EQ(base->GetCarbonWindow(), window);
    EXPECT_EQ(base->GetCarbonPane(), pane);
    EXPECT_EQ(CWindowSystem::get().getControlParent(pane), hostControl);
    CWindowRect bounds;
    ASSERT_EQ(CWindowSystem::get().getControlBounds(pane, bounds), 0);
    // The bounds are edges, not sizes: 20 + 200 = 220 and 30 + 100 = 130.
    EXPECT_EQ(bounds, (CWindowRect{20, 30, 220, 130}));
    EXPECT_EQ(CTestView::journal(), std::vector<std::string>{"ui at 20,30"});
}

TEST_F(AUCarbonViewBaseTest, TheIdleTimerRunsEveryNotificationIntervalUntilTheViewCloses)
{
    ControlRef pane = 0;
    ASSERT_EQ(create(pane), noErr);
    // Counted after create, so it includes the view's own timer and must drop by one on close.
    const int timers = tul::CEventQueue::getMainQueue().getTimers().getCount();
    CTestView::journal().clear();
    // 0.5 s apart: two ticks in 1.2 s (between the pane's draw events).
    for (int frame = 0; frame < 12; ++frame) {
        // Pumping after each 0.1 s step lets the ticks fall due singly, at about 0.5 s and 1.0 s;
        // the third would come at 1.5 s, past the last frame.
        clock.advance(0.1);
        tul::CEventQueue::getMainQueue().pump();
    }
    EXPECT_EQ(std::count(CTestView::journal().begin(), CTestView::journal().end(), "idle"), 2);

    const int controls = CWindowSystem::get().getControlCount();
    ASSERT_EQ(CloseComponent(view), noErr);
    // Keeps TearDown from closing the view a second time.
    view = nullptr;
    EXPECT_EQ(CTestView::journal().back(), "deleted");
    EXPECT_EQ(tul::CEventQueue::getMainQueue().getTimers().getCount(), timers - 1);
    EXPECT_EQ(CWindowSystem::get().getControlCount(), controls - 1) << "the pane is disposed of";
}

TEST_F(AUCarbonViewBaseTest, ThePanesEventsReachHandleEventWhichMayPassThemOn)
{
    ControlRef pane = 0;
    ASSERT_EQ(create(pane), noErr);
    // Drops the "ui at" entry that create wrote.
    CTestView::journal().clear();
    CPlatformEvent wheel{WindowCodes::ClassMouse, WindowCodes::MouseWheelMoved};
    EXPECT_EQ(CWindowSystem::get().sendEventToTarget(pane, wheel), WindowCodes::NoErr);
    CPlatformEvent draw{WindowCodes::ClassControl, WindowCodes::ControlDraw};
    EXPECT_EQ(CWindowSystem::get().sendEventToTarget(pane, draw), WindowCodes::EventNotHandledErr);
    EXPECT_EQ(CTestView::journal(), (std::vector<std::string>{"event 10", "event 4"}));
}

TEST_F(AUCarbonViewBaseTest, AFailingCreateUILeavesNoPaneOrTimer)
{
    CTestView::uiStatus = kAudioUnitErr_InvalidParameter;
    // Both counts are taken before create, so the equal counts afterwards show that the failed
    // call left nothing behind.
    const int controls = CWindowSystem::get().getControlCount();
    const int timers = tul::CEventQueue::getMainQueue().getTimers().getCount();
    ControlRef pane = 0;
    EXPECT_EQ(create(pane), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(pane, 0u);
    EXPECT_EQ(CWindowSystem::get().getControlCount(), controls);
    EXPECT_EQ(tul::CEventQueue::getMainQueue().getTimers().getCount(), timers);
}

TEST_F(AUCarbonViewBaseTest, TheDispatchServesCloseCreateAndTheListenerAndRefusesTheRest)
{
    // Static because the listener must be a lambda without captures to convert to a function
    // pointer; it is cleared since it lasts across repeated runs.
    static std::vector<AudioUnitCarbonViewEventID> heard;
    heard.clear();
    const AudioUnitCarbonViewEventListener listener = [](void*, AudioUnitCarbonView, const AudioUnitParameter*,
                                                         AudioUnitCarbonViewEventID event,
                                                         const void*) { heard.push_back(event); };
    ASSERT_EQ(AudioUnitCarbonViewSetEventListener(view, listener, nullptr), noErr);
    auto* base = static_cast<AUCarbonViewBase*>(GetComponentInstanceStorage(view));
    base->TellListener({unit, 6, kAudioUnitScope_Global, 0}, kAudioUnitCarbonViewEvent_MouseUpInControl, nullptr);
    EXPECT_EQ(heard, std::vector<AudioUnitCarbonViewEventID>{kAudioUnitCarbonViewEvent_MouseUpInControl});

    ControlRef pane = 0;
    // A null location and size are refused with paramErr.
    EXPECT_EQ(AudioUnitCarbonViewCreate(view, unit, window, hostControl, nullptr, nullptr, &pane), paramErr);
    for (const SInt16 selector : {SInt16(kComponentVersionSelect), SInt16(kComponentCanDoSelect),
                                  SInt16(kAudioUnitGetPropertySelect), SInt16(0x0303)})
        EXPECT_EQ(CallComponentDispatch(view, selector, nullptr), badComponentSelector) << selector;
}

} // namespace
