/*
 * Moves events from any posting thread to the main thread. A post appends to the queue of its
 * priority and then calls the wake; pump takes everything queued in one batch, dispatches it,
 * fires the due timers and runs the end task. One mutex guards the shared state but is never held
 * during a handler, wake, timer procedure or task, so these may call back into the queue.
 */
#include "Platform/Events/CEventQueue.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace tul {

namespace {

// Creates the main queue while the loading thread runs static
// initialisation, before any other thread can post.
[[maybe_unused]] CEventQueue& MainQueueAtLoad = CEventQueue::getMainQueue();

} // namespace

CEventQueue& CEventQueue::getMainQueue()
{
    static CEventQueue* const queue = new CEventQueue;
    return *queue;
}

CEventQueue::CEventQueue() : mainThread(std::this_thread::get_id()) {}

void CEventQueue::declareMainThread()
{
    std::lock_guard<std::mutex> hold(mutex);
    mainThread = std::this_thread::get_id();
}

bool CEventQueue::isMainThread() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return mainThread == std::this_thread::get_id();
}

EventTargetRef CEventQueue::registerTarget(CEventTarget* target)
{
    std::lock_guard<std::mutex> hold(mutex);
    targets[++lastTarget] = target;
    return lastTarget;
}

void CEventQueue::unregisterTarget(EventTargetRef target)
{
    // Erasing first stops later dispatches; the wait then covers one already under way. The main
    // thread skips the wait, since a handler that unregisters its own target would otherwise block
    // forever.
    std::unique_lock<std::mutex> hold(mutex);
    targets.erase(target);
    // 0 is never a target, and is what dispatching holds while nothing is
    // dispatched: it must not wait for that to change.
    if (target != 0 && mainThread != std::this_thread::get_id())
        dispatchDone.wait(hold, [&] { return dispatching != target; });
}

int CEventQueue::post(EventTargetRef target, const CPlatformEvent& event, EPriority priority)
{
    CPostWake wake;
    void* wakeData;
    {
        std::lock_guard<std::mutex> hold(mutex);
        // The exchange resets the status, so just one post fails, and it does so before its target
        // is looked up.
        if (const int status = std::exchange(nextPostFailure, 0))
            return status;
        if (!targets.contains(target))
            return ENOENT;
        queues[int(priority)].push_back({target, event});
        wake = postWake;
        wakeData = postWakeData;
    }
    // The wake and its data were copied together under the lock, so they belong to the same
    // setPostWake call.
    if (wake)
        wake(wakeData);
    return 0;
}

void CEventQueue::setPostWake(CPostWake wake, void* userData)
{
    std::lock_guard<std::mutex> hold(mutex);
    postWake = wake;
    postWakeData = userData;
}

void CEventQueue::failNextPost(int status)
{
    std::lock_guard<std::mutex> hold(mutex);
    nextPostFailure = status;
}

void CEventQueue::setPumpEndTask(CPumpEndTask task, void* userData)
{
    std::lock_guard<std::mutex> hold(mutex);
    pumpEndTask = task;
    pumpEndData = userData;
}

int CEventQueue::pump()
{
    std::vector<CQueuedEvent> batch;
    CPumpEndTask task;
    void* taskData;
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (mainThread != std::this_thread::get_id())
            return -1;
        // The task is read at the start, so one set by a handler during this pump first runs at
        // the next.
        task = pumpEndTask;
        taskData = pumpEndData;
        // Runs from High (2) down to Low (0), so the batch is already in dispatch order.
        for (int priority = PriorityCount - 1; priority >= 0; --priority) {
            for (auto& queued : queues[priority])
                batch.push_back(std::move(queued));
            queues[priority].clear();
        }
    }
    int handled = 0;
    for (const auto& queued : batch)
        if (dispatch(queued))
            ++handled;
    handled += timers.fireDue();
    return task ? handled + task(taskData) : handled;
}

bool CEventQueue::dispatch(const CQueuedEvent& queued)
{
    // The target is looked up for each event, since an earlier handler of the batch may have
    // unregistered it.
    CEventTarget* target;
    {
        std::lock_guard<std::mutex> hold(mutex);
        const auto found = targets.find(queued.target);
        if (found == targets.end())
            return false;
        target = found->second;
        // Set under the same lock as the lookup: another thread's unregisterTarget either erases
        // the target before it is found, or sees this mark and waits.
        dispatching = queued.target;
    }
    target->handleEvent(queued.event);
    {
        std::lock_guard<std::mutex> hold(mutex);
        dispatching = 0;
    }
    dispatchDone.notify_all();
    return true;
}

} // namespace tul
