/*
 * Checks the queue that carries events from any thread to targets on one main thread. A test
 * registers a recorder, posts events that carry a number, and pumps; the recorder's lists then
 * show which events arrived, in which order and on which thread. Posting works from anywhere, but
 * dispatching belongs to the main thread, which is the constructing one until another declares
 * itself. A target handle must be unregistered before its object goes away, and the tests show
 * what that guarantees while events are pending or a handler is running.
 */
#include "Platform/Events/CEventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t TestClass = tul::fourCharCode("test");
constexpr uint32_t ValueParam = tul::fourCharCode("valu");

// The number is what identifies an event in the tests: it travels as a parameter and comes back in
// the recorder's list.
tul::CPlatformEvent makeEvent(uint32_t value)
{
    tul::CPlatformEvent event(TestClass, tul::fourCharCode("kind"));
    event.setParameter(ValueParam, value);
    return event;
}

// Records the value parameter of every event it handles and the thread it
// handled it on; runs an optional action after recording.
class CRecorder : public tul::CEventTarget {
public:
    void handleEvent(const tul::CPlatformEvent& event) override
    {
        uint32_t value = 0;
        event.getParameter(ValueParam, value);
        values.push_back(value);
        threads.push_back(std::this_thread::get_id());
        // Runs last, so an action can already read the event's number from the end of the list.
        if (action)
            action();
    }

    std::vector<uint32_t> values;
    std::vector<std::thread::id> threads;
    std::function<void()> action;
};

} // namespace

TEST(CEventQueue, EventPostedFromAnotherThreadRunsOnlyInPumpOnTheMainThread)
{
    tul::CEventQueue queue; // this thread constructs it, so it is the main thread
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);

    // Both results start with a value the test does not expect, so a thread that failed to store
    // them would be noticed.
    int postResult = -1;
    int foreignPump = 0;
    std::thread poster([&] {
        postResult = queue.post(target, makeEvent(7), tul::CEventQueue::EPriority::Standard);
        // Must not take the event out either: the pump on the main thread below still finds it.
        foreignPump = queue.pump();
    });
    poster.join();

    EXPECT_EQ(postResult, 0);
    EXPECT_EQ(foreignPump, -1); // only the main thread dispatches
    EXPECT_TRUE(recorder.values.empty());

    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(recorder.values, std::vector<uint32_t>{7});
    EXPECT_EQ(recorder.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(queue.pump(), 0);
}

TEST(CEventQueue, EventForUnregisteredTargetIsDropped)
{
    tul::CEventQueue queue;
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);

    // The target still exists at this point, so the post succeeds. The handle is looked up again
    // at dispatch, and the event whose target has gone by then is dropped without being counted.
    ASSERT_EQ(queue.post(target, makeEvent(1), tul::CEventQueue::EPriority::High), 0);
    queue.unregisterTarget(target);
    EXPECT_EQ(queue.pump(), 0);
    EXPECT_TRUE(recorder.values.empty());

    EXPECT_EQ(queue.post(target, makeEvent(2), tul::CEventQueue::EPriority::High), ENOENT);
    const tul::EventTargetRef again = queue.registerTarget(&recorder);
    // The same object gets a new handle, so an old handle can't reach whoever registers later.
    EXPECT_NE(again, target); // handles are never reused
}

// 0 is never a target: unregistering it, or a handle never handed out, from
// another thread returns at once.
TEST(CEventQueue, UnregisteringAnUnknownHandleFromAnotherThreadReturnsAtOnce)
{
    tul::CEventQueue queue;
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);
    const tul::EventTargetRef unknown[] = {0, target + 1000};

    for (const tul::EventTargetRef handle : unknown) {
        // If unregistering waited for anything here, the join would never return.
        std::thread other([&] { queue.unregisterTarget(handle); });
        other.join();
    }
    // The attempts with unknown handles must leave the registered target working.
    ASSERT_EQ(queue.post(target, makeEvent(1), tul::CEventQueue::EPriority::Standard), 0);
    EXPECT_EQ(queue.pump(), 1);
}

TEST(CEventQueue, HigherPrioritiesRunFirstAndEachInPostingOrder)
{
    tul::CEventQueue queue;
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);
    using Priority = tul::CEventQueue::EPriority;
    // Sorted by priority this gives 2 and 5 (high), 1 and 4 (standard), then 3 (low). Each pair
    // keeps its posting order.
    const std::pair<uint32_t, Priority> posts[] = {
        {1, Priority::Standard}, {2, Priority::High}, {3, Priority::Low}, {4, Priority::Standard}, {5, Priority::High}};
    for (const auto& [value, priority] : posts)
        ASSERT_EQ(queue.post(target, makeEvent(value), priority), 0);

    EXPECT_EQ(queue.pump(), 5);
    EXPECT_EQ(recorder.values, (std::vector<uint32_t>{2, 5, 1, 4, 3}));
}

TEST(CEventQueue, EventPostedWhileDispatchingWaitsForTheNextPump)
{
    tul::CEventQueue queue;
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);
    // Each handled event posts its successor with high priority, and even that has to wait for the
    // next pump. Otherwise this handler would keep the first pump busy without end. The event with
    // 3, posted during the second pump, is still queued when the test ends.
    recorder.action = [&] {
        EXPECT_EQ(queue.post(target, makeEvent(recorder.values.back() + 1), tul::CEventQueue::EPriority::High), 0);
    };

    ASSERT_EQ(queue.post(target, makeEvent(1), tul::CEventQueue::EPriority::Standard), 0);
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(queue.pump(), 1);
    EXPECT_EQ(recorder.values, (std::vector<uint32_t>{1, 2}));
}

TEST(CEventQueue, TheDeclaringThreadBecomesTheMainThread)
{
    tul::CEventQueue queue;
    EXPECT_TRUE(queue.isMainThread());

    // The role passes to this thread and stays with it even after it has ended, so the
    // constructing thread is refused until it declares itself again.
    std::thread other([&] { queue.declareMainThread(); });
    other.join();
    EXPECT_FALSE(queue.isMainThread());
    EXPECT_EQ(queue.pump(), -1);

    queue.declareMainThread();
    EXPECT_TRUE(queue.isMainThread());
}

TEST(CEventQueue, UnregisteringFromAnotherThreadWaitsForTheRunningHandler)
{
    tul::CEventQueue queue;
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);
    std::atomic<bool> unregistering = false;
    std::atomic<bool> handlerDone = false;
    // A plain bool is enough, because it is read only after the remover has been joined.
    bool handlerDoneWhenUnregistered = false;
    std::thread remover;
    recorder.action = [&] {
        remover = std::thread([&] {
            unregistering = true;
            queue.unregisterTarget(target);
            handlerDoneWhenUnregistered = handlerDone;
        });
        // Keeps the handler running until the remover is about to unregister, so that the two
        // overlap.
        while (!unregistering)
            std::this_thread::yield();
        // Give the remover every chance to return early if it did not wait.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        // Set as the handler's last step. If unregistering returned earlier, the remover would see
        // false, and the owner could destroy a target still in use.
        handlerDone = true;
    };

    ASSERT_EQ(queue.post(target, makeEvent(1), tul::CEventQueue::EPriority::Standard), 0);
    EXPECT_EQ(queue.pump(), 1);
    // Has to happen outside the handler: the remover waits for the handler, so a join in there
    // would block both threads.
    remover.join();
    EXPECT_TRUE(handlerDoneWhenUnregistered);
}

// The wake of a display loop: called once for each event queued, after
// the queue lets go of its lock (the wake may post), and not for a post
// that queues nothing.
TEST(CEventQueue, EveryQueuedPostCallsTheWakeAndARefusedOneDoesNot)
{
    tul::CEventQueue queue;
    CRecorder recorder;
    const tul::EventTargetRef target = queue.registerTarget(&recorder);
    struct CWake {
        tul::CEventQueue* queue;
        int calls = 0;
        // Differs from both success and ENOENT, so it shows whether the wake ran at all.
        int postStatus = -1;
    } wake{&queue};
    queue.setPostWake(
        [](void* userData) {
            // The user data is the address of a local, so it must stay valid for as long as the
            // wake is set.
            auto& data = *static_cast<CWake*>(userData);
            // Posting to no target takes the lock: it would deadlock if
            // the wake ran under it.
            data.postStatus = data.queue->post(0, makeEvent(0), tul::CEventQueue::EPriority::Low);
            ++data.calls;
        },
        &wake);
    EXPECT_EQ(queue.post(target, makeEvent(1), tul::CEventQueue::EPriority::Standard), 0);
    // Still 1 although the wake posts as well: that post has no target and queues nothing, so it
    // does not call the wake again.
    EXPECT_EQ(wake.calls, 1);
    EXPECT_EQ(wake.postStatus, ENOENT);
    EXPECT_EQ(queue.post(target + 1, makeEvent(2), tul::CEventQueue::EPriority::Standard), ENOENT);
    // Arms a single failure. The post of 3 gets EBUSY and is not queued, while the post of 4 works
    // again.
    queue.failNextPost(EBUSY);
    EXPECT_EQ(queue.post(target, makeEvent(3), tul::CEventQueue::EPriority::Standard), EBUSY);
    EXPECT_EQ(wake.calls, 1);

    // A null procedure turns the wake off; posting goes on without it.
    queue.setPostWake(nullptr, nullptr);
    EXPECT_EQ(queue.post(target, makeEvent(4), tul::CEventQueue::EPriority::Standard), 0);
    EXPECT_EQ(wake.calls, 1);
    // Of the four numbered posts only 1 and 4 were queued. The refused 2 and 3 left no trace.
    EXPECT_EQ(queue.pump(), 2);
    EXPECT_EQ(recorder.values, (std::vector<uint32_t>{1, 4}));
}
