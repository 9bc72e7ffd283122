/*
 * Timers are created as children of the editor and run on the main event queue, whose clock is
 * replaced by a virtual one, so no test waits for real time. Moving that clock and pumping the
 * queue makes due timers tick; the ticks reach one listener, and the recorded calls are counted or
 * compared by name. The clock has to be installed before a timer is added, and the queue is
 * shared, so installed timers are compared with a count taken beforehand.
 */
#include "CObjectEventsTestSupport.h"

#include "Core/CTimer.h"
#include "Platform/Events/CEventClock.h"

#include <cerrno>
#include <cfenv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {
namespace {

using AttrList = std::vector<std::pair<const char*, const char*>>;

// Timers under the editor, on the main queue driven by a virtual clock, and
// a listener "ticks" that records every tick of the timers it is given.
class CTimerTest : public CEventTreeTest {
protected:
    void SetUp() override
    {
        CEventTreeTest::SetUp();
        timers().setClock(&clock);
        ticks = addListener(editor, "ticks");
    }
    void TearDown() override
    {
        // The tree is torn down while the clock is still in place. The clock is then detached,
        // because it is a member of this fixture and the main queue outlives it.
        CEventTreeTest::TearDown();
        timers().setClock(nullptr);
    }

    static CEventLoopTimers& timers() { return CEventQueue::getMainQueue().getTimers(); }

    // The attributes are applied during creation, so the period already runs when the listener
    // subscribes; the virtual clock stands still in between, so no tick is missed. Returns null if
    // creation fails, after reporting it.
    CTimer* addTimer(const AttrList& attrs, const char* handler = "on-plain")
    {
        CObject::CAttributeMap map;
        for (const auto& [name, value] : attrs)
            map.insertNode(CString(name))->value.setString(CString(value));
        CTimer* timer = nullptr;
        const unsigned long error =
            editor->createChild(timer, CString("core:timer"), CString("timer"), false, nullptr, &map);
        EXPECT_EQ(error, 0u) << errorMessage(error);
        if (timer)
            ticks->listenObject(timer->getFullName(), CString("tick"), CString(handler));
        return timer;
    }
    static int tickCount() { return int(eventCalls().size()); }
    // Moves the clock by seconds and handles what is due.
    void advance(double seconds)
    {
        clock.advance(seconds);
        pump();
    }
    // Expects one tick at the time given (seconds of the virtual clock),
    // none just before it.
    void expectTickAt(double time)
    {
        // Stops one microsecond before the time and then steps two, which absorbs floating-point
        // rounding: for 0.025 the clock halts at 0.024999 and 0.025001. The time must lie more
        // than a microsecond ahead. Steps are taken from clock.now(), so the extra microsecond
        // does not add up over calls.
        const int before = tickCount();
        advance(time - 1e-6 - clock.now());
        EXPECT_EQ(tickCount(), before) << "early tick";
        advance(2e-6);
        EXPECT_EQ(tickCount(), before + 1) << "no tick at " << time;
    }

    CVirtualEventClock clock;
    CListener* ticks = nullptr;
};

TEST_F(CTimerTest, TicksOncePerPeriodUnderTheVirtualClock)
{
    const double start = clock.now();
    addTimer({{"fps", "40"}});

    expectTickAt(start + 0.025);
    expectTickAt(start + 0.05);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"plain:editor.ticks", "plain:editor.ticks"}));
}

TEST_F(CTimerTest, RateAndIntervalSetThePeriod)
{
    struct Case {
        AttrList attrs;
        double period;
    };
    // A rate that is zero, negative or not a number falls back to 1/30 s. So does an interval of
    // 0.0001, while 0.00011 is used as given.
    const Case cases[] = {
        {{{"fps", "40"}}, 1.0 / 40},
        {{{"fps", "0"}}, 1.0 / 30},
        {{{"fps", "-40"}}, 1.0 / 30},
        {{{"fps", "fast"}}, 1.0 / 30},
        {{{"interval", "0.5"}}, 0.5},
        {{{"interval", "0.0001"}}, 1.0 / 30},
        {{{"interval", "0.00011"}}, 0.00011},
        // Handlers run in table order at initialisation: "interval" last.
        {{{"fps", "40"}, {"interval", "0.5"}}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attrs[0].first) + "=" + c.attrs[0].second);
        const double start = clock.now();
        CTimer* timer = addTimer(c.attrs);
        expectTickAt(start + c.period);
        // Without this the timer would go on ticking and disturb the counts of the next case.
        timer->release();
    }
}

TEST_F(CTimerTest, WithoutRateOrIntervalThereIsNoTimer)
{
    const int installed = timers().getCount();
    addTimer({});

    EXPECT_EQ(timers().getCount(), installed);
    // Ten seconds would hold 300 periods of the 1/30 s fallback, so a timer started by mistake
    // would show.
    advance(10);
    EXPECT_EQ(tickCount(), 0);
}

TEST_F(CTimerTest, RewritingTheRateKeepsThePhaseAndANewRateStartsFromTheWrite)
{
    CTimer* timer = addTimer({{"fps", "4"}}); // ticks at 0.25, 0.5, ...

    advance(0.125);
    // Had this write restarted the period, the next tick would come at 0.375 and the count at 0.25
    // would be 0.
    ASSERT_EQ(timer->setAttribute(CString("fps"), CString("4"), true), 0u);
    advance(0.125);
    EXPECT_EQ(tickCount(), 1); // at 0.25, as before the write

    advance(0.125);
    ASSERT_EQ(timer->setAttribute(CString("fps"), CString("2"), true), 0u); // at 0.375: next at 0.875
    // Now at 0.75, past the old rate's tick at 0.5 and at the point half a second after the last
    // tick; neither may fire.
    advance(0.375);
    EXPECT_EQ(tickCount(), 1);
    advance(0.125);
    EXPECT_EQ(tickCount(), 2);
}

TEST_F(CTimerTest, ReleaseRemovesTheTimer)
{
    const int installed = timers().getCount();
    CTimer* timer = addTimer({{"fps", "40"}});
    EXPECT_EQ(timers().getCount(), installed + 1);

    timer->release();
    EXPECT_EQ(timers().getCount(), installed);
    // The clock is moved by hand because advance() discards the result of pump(), which is checked
    // here.
    clock.advance(1);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(tickCount(), 0);
}

TEST_F(CTimerTest, ListenerMayReleaseTheTimerFromItsTick)
{
    CTimer* timer = addTimer({{"fps", "40"}});
    // Clearing the action keeps a further tick from releasing the same timer twice.
    ticks->action = [&] {
        timer->release();
        ticks->action = nullptr;
    };

    // The first step spans 40 periods but may bring just one tick; the second shows that the
    // released timer stays silent.
    advance(1);
    advance(1);
    EXPECT_EQ(tickCount(), 1);
}

TEST_F(CTimerTest, TickRunsUnderRoundToNearestAndTheModeIsRestored)
{
    addTimer({{"fps", "40"}});
    // No rounding mode has the value -1, so it remains if the action does not run.
    int modeInTick = -1;
    ticks->action = [&] { modeInTick = std::fegetround(); };

    std::fesetround(FE_UPWARD);
    advance(0.025);
    // Read before the mode is set back, since afterwards it would be to-nearest whatever the tick
    // had done.
    const int modeAfter = std::fegetround();
    std::fesetround(FE_TONEAREST);

    EXPECT_EQ(modeInTick, FE_TONEAREST);
    EXPECT_EQ(modeAfter, FE_UPWARD);
}

TEST_F(CTimerTest, FailingTickIsLoggedAndTheTimerKeepsTicking)
{
    CLogCapture log;
    addTimer({{"fps", "40"}}, "on-fail");

    advance(0.025);
    advance(0.025);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"fail:editor.ticks", "fail:editor.ticks"}));
    int failures = 0;
    // Adds one for each log line with the handler's message; other lines of the same error do not
    // count.
    for (const std::string& line : log.lines)
        failures += line.find("Handler failed.") != std::string::npos;
    EXPECT_EQ(failures, 2);
}

TEST_F(CTimerTest, PeriodTheEventLoopRefusesFailsTheWriteAndLeavesNoTimer)
{
    const int installed = timers().getCount();
    CTimer* timer = addTimer({{"fps", "40"}});

    const unsigned long error =
        timer->setAttribute(CString("interval"), std::numeric_limits<double>::infinity(), true);
    EXPECT_EQ(errorMessage(error), "Timer creation error " + std::to_string(EINVAL) + ".");
    // The count was taken before the timer was added, so equality means the working 40-per-second
    // timer is gone too.
    EXPECT_EQ(timers().getCount(), installed);
}

} // namespace
} // namespace tul::test
