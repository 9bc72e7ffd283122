/*
 * Checks the timers that an event queue runs from its pump, on a virtual clock that moves only
 * when a test advances it, so no test has to sleep. A test installs timers with a recorder as user
 * data, advances the clock and pumps; the timer procedure then writes to the recorder and to a
 * journal shared by the recorders of that test. The return value of the pump tells how many
 * procedures ran. Two tests also call in from a second thread, to see when a removal waits and
 * when it returns at once.
 */
#include "Platform/Events/CEventClock.h"
#include "Platform/Events/CEventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using tul::EventLoopTimerRef;

// The user data of the test timers: records each call by the recorder's
// name, then runs an optional action.
struct CRecorder {
    std::string name;
    // Points to the fixture's journal, so the calls of several recorders end up in one list that
    // shows their order.
    std::vector<std::string>* journal;
    std::vector<EventLoopTimerRef> handles;
    std::function<void()> action;
};

// Records before running the action, so the call is noted even if the action removes this very
// timer.
void recordCall(EventLoopTimerRef timer, void* userData)
{
    auto* recorder = static_cast<CRecorder*>(userData);
    recorder->journal->push_back(recorder->name);
    recorder->handles.push_back(timer);
    if (recorder->action)
        recorder->action();
}

// A queue owned by the test thread (so it is its main thread) whose timers
// run on a virtual clock.
class CEventLoopTimerTest : public ::testing::Test {
protected:
    // Done before any timer exists, so due times are counted on the virtual clock from the start.
    CEventLoopTimerTest() { timers.setClock(&clock); }

    CRecorder recorder(const char* name) { return CRecorder{name, &journal, {}, {}}; }
    // The timer keeps the address of the target, so the recorder must outlive its last run and
    // must not be moved. An action may still be assigned after the installation, since it is
    // looked up at each call.
    EventLoopTimerRef install(double delay, double interval, CRecorder& target)
    {
        EventLoopTimerRef timer = 0;
        EXPECT_EQ(timers.install(delay, interval, &recordCall, &target, timer), 0);
        return timer;
    }

    tul::CEventQueue queue;
    // Refers to the queue's own timers, which are the ones its pump runs. It has to be declared
    // after the queue it is initialised from.
    tul::CEventLoopTimers& timers = queue.getTimers();
    tul::CVirtualEventClock clock;
    std::vector<std::string> journal;
};

// The times here are sums of powers of two, which a double holds exactly, so a timer is due at
// precisely 0.5 and no tolerance is needed.
TEST_F(CEventLoopTimerTest, TimerRunsFromPumpAfterItsDelayAndThenEveryInterval)
{
    CRecorder a = recorder("a");
    const EventLoopTimerRef timer = install(0.5, 0.25, a);

    clock.advance(0.25);
    EXPECT_EQ(queue.pump(), 0);
    clock.advance(0.25); // 0.5: the delay is over
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(queue.pump(), 0); // once per due time
    clock.advance(0.125);
    EXPECT_EQ(queue.pump(), 0);
    clock.advance(0.125); // 0.75: one interval later
    EXPECT_EQ(queue.pump(), 1);

    EXPECT_EQ(a.handles, (std::vector<EventLoopTimerRef>{timer, timer}));
}

TEST_F(CEventLoopTimerTest, LatePumpRunsTheTimerOnceAndCountsTheNextIntervalFromThere)
{
    CRecorder a = recorder("a");
    install(0.25, 0.25, a);

    clock.advance(1.0); // four intervals due
    // The missed runs are dropped, not made up for. The next run is due at 1.0 + 0.25 = 1.25, so
    // the pump at 1.125 finds nothing.
    EXPECT_EQ(queue.pump(), 1);
    clock.advance(0.125);
    EXPECT_EQ(queue.pump(), 0);
    clock.advance(0.125); // 1.25
    EXPECT_EQ(queue.pump(), 1);
}

TEST_F(CEventLoopTimerTest, TimerWithoutIntervalRunsOnceAndLeaves)
{
    CRecorder a = recorder("a");
    // An interval of 0 means a single run. Afterwards the timer is gone and its handle is as
    // unknown as one already removed.
    const EventLoopTimerRef timer = install(0.25, 0, a);
    EXPECT_EQ(timers.getCount(), 1);

    clock.advance(1.0);
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(timers.getCount(), 0);
    clock.advance(1.0);
    EXPECT_EQ(queue.pump(), 0);
    EXPECT_EQ(timers.remove(timer), ENOENT);
}

TEST_F(CEventLoopTimerTest, TimersDueTogetherRunEarliestFirstThenInInstallationOrder)
{
    CRecorder late = recorder("late"), first = recorder("first"), second = recorder("second");
    // Installed first but due last, so running in plain installation order would fail the check.
    // The other two share the due time 0.25 and are told apart by installation order.
    install(0.5, 1, late);
    install(0.25, 1, first);
    install(0.25, 1, second);

    clock.advance(0.5);
    EXPECT_EQ(queue.pump(), 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "late"}));
}

TEST_F(CEventLoopTimerTest, ProcedureMayRemoveItselfAndTimersDueLaterInTheSameRun)
{
    CRecorder a = recorder("a"), b = recorder("b");
    const EventLoopTimerRef timerA = install(0.25, 0.25, a);
    const EventLoopTimerRef timerB = install(0.5, 0.25, b);
    int removedA = -1, removedB = -1;
    // At time 1.0 both timers are due and a, due earlier, goes first. Removing b there must keep
    // it from running in the same pump, which therefore counts 1. Removing a from its own
    // procedure must return without waiting for that procedure, or the thread would wait for
    // itself.
    a.action = [&] {
        removedA = timers.remove(timerA);
        removedB = timers.remove(timerB);
    };

    clock.advance(1.0);
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(journal, std::vector<std::string>{"a"});
    EXPECT_EQ(removedA, 0);
    EXPECT_EQ(removedB, 0);
    EXPECT_EQ(timers.getCount(), 0);
}

TEST_F(CEventLoopTimerTest, TimerInstalledByAProcedureWaitsForTheNextRun)
{
    CRecorder a = recorder("a"), b = recorder("b");
    install(0.25, 0, a);
    // The new timer is due immediately, yet the pump in progress leaves it alone. Otherwise a
    // procedure that installs a timer without delay each time could keep one pump running forever.
    a.action = [&] { install(0, 0, b); };

    clock.advance(0.25);
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
}

TEST_F(CEventLoopTimerTest, TimersThatCannotRunAreRefused)
{
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double delay;
        double interval;
        bool withProc;
    };
    // Zero is allowed for both times, as other tests use it. Not-a-number needs its own rows
    // because it compares false with everything, so a plain test for negative values would let it
    // pass.
    const Case cases[] = {
        {"no procedure", 1, 1, false},
        {"negative delay", -1, 1, true},
        {"negative interval", 1, -1, true},
        {"infinite delay", Infinity, 1, true},
        {"infinite interval", 1, Infinity, true},
        {"delay not a number", NaN, 1, true},
        {"interval not a number", 1, NaN, true},
    };
    CRecorder a = recorder("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventLoopTimerRef timer = 0;
        EXPECT_EQ(timers.install(c.delay, c.interval, c.withProc ? &recordCall : nullptr, &a, timer), EINVAL);
    }
    // A refused installation must not leave a timer behind.
    EXPECT_EQ(timers.getCount(), 0);
}

// Handles that name no installed timer, among them 0 (never a handle), are
// refused at once on the main thread and on any other, whether or not a
// procedure is running.
TEST_F(CEventLoopTimerTest, RemovingAHandleThatIsNotInstalledIsRefusedAtOnce)
{
    CRecorder a = recorder("a");
    const EventLoopTimerRef removed = install(1, 1, a);
    ASSERT_EQ(timers.remove(removed), 0);
    // Zero, a handle that was valid until its removal, and one that was not handed out yet.
    const EventLoopTimerRef handles[] = {0, removed, removed + 1000};

    for (const EventLoopTimerRef handle : handles) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(timers.remove(handle), ENOENT);
        // Starts as 0, the success value, so the check passes only if the thread really received
        // ENOENT. A removal that waited would hang the join.
        int fromOtherThread = 0;
        std::thread other([&] { fromOtherThread = timers.remove(handle); });
        other.join();
        EXPECT_EQ(fromOtherThread, ENOENT);
    }
}

TEST_F(CEventLoopTimerTest, ReplacingTheClockKeepsTheTimeLeft)
{
    tul::CVirtualEventClock other;
    // The new clock is far ahead of the old one. Had the timer kept its due time of 0.5, it would
    // run at the first pump; with 0.25 left it is due at 100.25 instead.
    other.advance(100);
    CRecorder a = recorder("a");
    install(0.5, 1, a);
    clock.advance(0.25);

    timers.setClock(&other);
    other.advance(0.125);
    EXPECT_EQ(queue.pump(), 0);
    other.advance(0.125); // 0.5 after installation, counted on both clocks
    EXPECT_EQ(queue.pump(), 1);
}

TEST_F(CEventLoopTimerTest, RemovingFromAnotherThreadWaitsForTheRunningProcedure)
{
    CRecorder a = recorder("a");
    const EventLoopTimerRef timer = install(0.25, 0.25, a);
    std::atomic<bool> removing = false;
    std::atomic<bool> procedureDone = false;
    // Needs no atomic: the remover writes it and this thread reads it only after the join.
    bool procedureDoneWhenRemoved = false;
    std::thread remover;
    a.action = [&] {
        remover = std::thread([&] {
            removing = true;
            EXPECT_EQ(timers.remove(timer), 0);
            procedureDoneWhenRemoved = procedureDone;
        });
        // Holds the procedure open until the remover is about to call remove, so that the removal
        // overlaps with the running procedure.
        while (!removing)
            std::this_thread::yield();
        // Give the remover every chance to return early if it did not wait.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        procedureDone = true;
    };

    clock.advance(0.25);
    EXPECT_EQ(queue.pump(), 1);
    // Joined only after the pump. Joining inside the procedure would deadlock, since the remover
    // waits for that procedure to end.
    remover.join();
    EXPECT_TRUE(procedureDoneWhenRemoved);
    // The timer has an interval, but being removed during its run it must not be scheduled again.
    EXPECT_EQ(timers.getCount(), 0);
}

// How long a display loop may sleep: until the earliest timer, 0 once one
// is due, and no limit without timers.
TEST_F(CEventLoopTimerTest, TheTimeToTheNextTimerIsThatOfTheEarliest)
{
    double seconds = -1.0;
    // Without timers the result is false, and the seconds are not to be used.
    EXPECT_FALSE(timers.getTimeToNext(seconds));
    CRecorder a = recorder("a"), b = recorder("b");
    install(0.75, 0.0, a);
    const EventLoopTimerRef early = install(0.5, 0.25, b);
    ASSERT_TRUE(timers.getTimeToNext(seconds));
    EXPECT_EQ(seconds, 0.5);
    clock.advance(0.625); // b is due since 0.125 s
    ASSERT_TRUE(timers.getTimeToNext(seconds));
    // A timer that is overdue gives 0, not the negative 0.5 - 0.625.
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(queue.pump(), 1); // b runs; its next time is 1.0, a's 0.75
    ASSERT_TRUE(timers.getTimeToNext(seconds));
    // Timer a is due at 0.75 and the clock stands at 0.625, which leaves 0.125.
    EXPECT_EQ(seconds, 0.125);
    // Takes b out, so the last pump can count only a, and after that single run no timer remains.
    EXPECT_EQ(timers.remove(early), 0);
    clock.advance(0.125);
    EXPECT_EQ(queue.pump(), 1); // a runs once and leaves
    EXPECT_FALSE(timers.getTimeToNext(seconds));
}

TEST(CVirtualEventClock, MovesOnlyForwardAndOnlyWhenAdvanced)
{
    tul::CVirtualEventClock clock;
    EXPECT_EQ(clock.now(), 0.0);
    clock.advance(0.5);
    // Negative and infinite steps are ignored, so the time stays at 0.5.
    clock.advance(-1);
    clock.advance(std::numeric_limits<double>::infinity());
    EXPECT_EQ(clock.now(), 0.5);
}

} // namespace
