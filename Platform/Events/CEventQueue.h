#pragma once

#include "Platform/Events/CEventLoopTimers.h"
#include "Platform/Events/CEventTarget.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tul {

// The event queue of a main thread: any thread posts events to registered
// targets; only the main thread dispatches them, when it calls pump. Events
// whose target is unregistered before they are dispatched are dropped.
//
// The main thread is the thread that constructed the queue, or the one that
// last called declareMainThread. The loop's timers fire from pump too, so
// everything the loop runs stays on the main thread.
class CEventQueue {
public:
    // Higher priorities are dispatched first; one priority in posting order.
    enum class EPriority { Low, Standard, High };

    // The process-wide queue of the main event loop. Created during static
    // initialisation, so its main thread is the one that loaded the program
    // or library; it is never destroyed, so late posts stay harmless.
    static CEventQueue& getMainQueue();

    CEventQueue();
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    // Makes the calling thread the main thread.
    void declareMainThread();
    bool isMainThread() const;

    // Registers a target (not owned) and returns its handle; any thread.
    EventTargetRef registerTarget(CEventTarget* target);
    // Unregisters a target; events still queued for it are dropped. Called
    // on another thread while the main thread is dispatching to the target,
    // it waits until that event has been handled, so the target may be
    // destroyed as soon as this returns. Unknown handles are ignored.
    void unregisterTarget(EventTargetRef target);

    // Queues an event for a target; any thread. 0, or ENOENT when the
    // target is not registered (nothing is queued then).
    [[nodiscard]] int post(EventTargetRef target, const CPlatformEvent& event, EPriority priority);
    // Test hook: the next post fails with this status and queues nothing.
    void failNextPost(int status);

    // Called after every event queued, on the posting thread and outside the
    // queue's lock, so that a display loop sleeping on other things wakes
    // up to pump. One wake; null removes it.
    using CPostWake = void (*)(void* userData);
    void setPostWake(CPostWake wake, void* userData);

    // Dispatches the events queued when it is called, highest priority
    // first; events posted meanwhile wait for the next pump. Then runs the
    // timers that are due, then the end-of-pump task (the window system's
    // drawing). Returns the number of events handled, timer procedures run
    // and the task's count, or -1 without running anything when called on a
    // thread other than the main thread.
    int pump();

    // The task that ends every pump, on the main thread: returns how many
    // things it did. One task; null removes it.
    using CPumpEndTask = int (*)(void* userData);
    void setPumpEndTask(CPumpEndTask task, void* userData);

    // The event loop's timers and their clock.
    CEventLoopTimers& getTimers() { return timers; }

private:
    struct CQueuedEvent {
        EventTargetRef target;
        CPlatformEvent event;
    };
    static constexpr int PriorityCount = 3;

    // Delivers one event unless its target is gone; false when dropped.
    bool dispatch(const CQueuedEvent& queued);

    mutable std::mutex mutex;
    std::condition_variable dispatchDone;
    std::thread::id mainThread;
    std::map<EventTargetRef, CEventTarget*> targets;
    EventTargetRef lastTarget = 0;
    // The target the main thread is calling, 0 when none.
    EventTargetRef dispatching = 0;
    std::deque<CQueuedEvent> queues[PriorityCount];
    CEventLoopTimers timers;
    int nextPostFailure = 0;
    CPumpEndTask pumpEndTask = nullptr;
    void* pumpEndData = nullptr;
    CPostWake postWake = nullptr;
    void* postWakeData = nullptr;
};

} // namespace tul
