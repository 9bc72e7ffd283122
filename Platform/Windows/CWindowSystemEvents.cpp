// Event handlers, the chains that deliver events to them, and the queue targets of windows and controls.

#include "Platform/Windows/CWindowSystemInternal.h"

#include <algorithm>

namespace tul {

using namespace WindowCodes;

// One running handler chain: the handlers to call, the next one's index and
// the object the event was sent to.
struct CEventHandlerCall {
    CWindowSystem* system;
    uint64_t target;
    // Holds refs and not pointers, so a handler removed while the chain runs is simply not found.
    std::vector<EventHandlerRef> chain;
    size_t next;
    // Set by callNextEventHandler on the record its caller was given; it tells runChain that the
    // rest of the chain has already run.
    bool nextCalled = false;
};

// The queue is given a raw pointer to the target, so the object must stay alive until
// unregisterTarget has been called for its ref. The caller holds the mutex.
void CWindowSystem::registerTargetLocked(uint64_t handle)
{
    auto target = std::make_unique<CTarget>(*this, handle);
    target->ref = CEventQueue::getMainQueue().registerTarget(target.get());
    targets[handle] = std::move(target);
}

void CWindowSystem::removeHandlersOfLocked(uint64_t target)
{
    std::erase_if(handlers, [&](const auto& entry) { return entry.second->target == target; });
    if (const auto found = targets.find(target); found != targets.end()) {
        // The target is moved aside and not destroyed, because the queue still has its pointer.
        // unregisterRetiredTargets finishes the job.
        retiredTargets.push_back(std::move(found->second));
        targets.erase(found);
    }
}

// Takes the whole list under the mutex and calls the queue without it. The targets are destroyed
// when retired goes out of scope, after the last one has been unregistered.
void CWindowSystem::unregisterRetiredTargets()
{
    std::vector<std::unique_ptr<CTarget>> retired;
    {
        std::lock_guard hold(mutex);
        retired.swap(retiredTargets);
    }
    for (const auto& target : retired)
        CEventQueue::getMainQueue().unregisterTarget(target->ref);
}

// The target must be an existing window or control. Installing the same proc twice gives two
// independent handlers, and handler may be null if the ref is not wanted. userData is kept as a
// bare pointer, so it must outlive the handler.
int32_t CWindowSystem::installEventHandler(uint64_t target, EventHandlerProc proc, const std::vector<CEventType>& types,
                                           void* userData, EventHandlerRef* handler)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::InstallEventHandler))
        return status;
    if (!proc)
        return ParamErr;
    if (!findWindowLocked(target) && !findControlLocked(target))
        return InvalidWindowRefErr;
    // Refs only grow, which is what lets sendEventToTarget get the newest handlers first by
    // walking the map backwards.
    const EventHandlerRef ref = ++lastHandle;
    handlers[ref] = std::make_unique<CHandler>(CHandler{target, proc, types, userData});
    if (handler)
        *handler = ref;
    return NoErr;
}

int32_t CWindowSystem::removeEventHandler(EventHandlerRef handler)
{
    std::lock_guard hold(mutex);
    return handlers.erase(handler) ? NoErr : EventHandlerNotFoundErr;
}

int32_t CWindowSystem::addEventTypesToHandler(EventHandlerRef handler, const std::vector<CEventType>& types)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::AddEventTypes))
        return status;
    const auto found = handlers.find(handler);
    if (found == handlers.end())
        return EventHandlerNotFoundErr;
    // A type already listed is not added again.
    for (const CEventType& type : types)
        if (std::find(found->second->types.begin(), found->second->types.end(), type) == found->second->types.end())
            found->second->types.push_back(type);
    return NoErr;
}

// Types the handler does not have are ignored. A handler left with no types stays installed but is
// passed over until addEventTypesToHandler gives it some.
int32_t CWindowSystem::removeEventTypesFromHandler(EventHandlerRef handler, const std::vector<CEventType>& types)
{
    std::lock_guard hold(mutex);
    const auto found = handlers.find(handler);
    if (found == handlers.end())
        return EventHandlerNotFoundErr;
    for (const CEventType& type : types)
        std::erase(found->second->types, type);
    return NoErr;
}

bool CWindowSystem::handlerAcceptsType(EventHandlerRef handler, const CEventType& type) const
{
    std::lock_guard hold(mutex);
    const auto found = handlers.find(handler);
    return found != handlers.end() &&
           std::find(found->second->types.begin(), found->second->types.end(), type) != found->second->types.end();
}

// Fixes the order of the chain before the first handler runs. For a control in a pane in a window,
// with handlers 5 and 9 on the control and 7 on the window, the chain is 9, 5, 7. Types are not
// checked here but in runChain, just before each call, so changes made by earlier handlers count.
int32_t CWindowSystem::sendEventToTarget(uint64_t target, CPlatformEvent& event)
{
    CEventHandlerCall call{this, target, {}, 0};
    {
        std::lock_guard hold(mutex);
        // The target's handlers newest first, then those of its containers
        // and its window.
        std::vector<uint64_t> route{target};
        if (const CControl* control = findControlLocked(target)) {
            for (ControlRef parent = control->parent; parent;) {
                route.push_back(parent);
                const CControl* entry = findControlLocked(parent);
                parent = entry ? entry->parent : 0;
            }
            if (control->window)
                route.push_back(control->window);
        } else if (!findWindowLocked(target)) {
            return InvalidWindowRefErr;
        }
        for (uint64_t object : route)
            for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
                if (it->second->target == object)
                    call.chain.push_back(it->first);
    }
    return runChain(call, event);
}

// Calls the handlers in turn until one returns something other than EventNotHandledErr; if none
// does, endOfChain decides. The mutex is held only for each lookup.
int32_t CWindowSystem::runChain(CEventHandlerCall& call, CPlatformEvent& event)
{
    const CEventType type{event.getClass(), event.getKind()};
    while (call.next < call.chain.size()) {
        const EventHandlerRef ref = call.chain[call.next++];
        EventHandlerProc proc;
        void* userData;
        {
            std::lock_guard hold(mutex);
            const auto found = handlers.find(ref);
            // Removed meanwhile, or no longer (or never) asking for the type.
            if (found == handlers.end() ||
                std::find(found->second->types.begin(), found->second->types.end(), type) == found->second->types.end())
                continue;
            // Copied out so that the handler runs without the mutex and may even remove itself,
            // which destroys the entry.
            proc = found->second->proc;
            userData = found->second->userData;
        }
        // The handler gets its own record, with next already pointing behind it, so
        // callNextEventHandler continues after the current handler.
        CEventHandlerCall inner{this, call.target, call.chain, call.next};
        const int32_t status = proc(&inner, event, userData);
        // If the handler passed the event on, the rest of the chain has run inside that call, so
        // its status is final even when it is EventNotHandledErr. Going on would call the later
        // handlers twice.
        if (inner.nextCalled || status != EventNotHandledErr)
            return status;
    }
    return endOfChain(call.target, event);
}

// Lets a handler run the rest of the chain from within and act on the outcome. It works once per
// handler call; a second try returns EventNotHandledErr. The call record lives only while the
// handler runs, so it must not be stored.
int32_t CWindowSystem::callNextEventHandler(EventHandlerCallRef call, CPlatformEvent& event)
{
    if (!call || call->nextCalled)
        return EventNotHandledErr;
    call->nextCalled = true;
    CEventHandlerCall rest{this, call->target, call->chain, call->next};
    return runChain(rest, event);
}

// Default treatment for an event no handler took, also reached through callNextEventHandler. A
// control's event counts for its window.
int32_t CWindowSystem::endOfChain(uint64_t target, CPlatformEvent& event)
{
    WindowRef window = target;
    bool standard;
    {
        std::lock_guard hold(mutex);
        if (const CControl* control = findControlLocked(target))
            window = control->window;
        CWindow* entry = findWindowLocked(window);
        if (!entry)
            return EventNotHandledErr;
        // Host windows keep a record of the events that got this far.
        if (entry->isHost)
            entry->hostEvents.push_back({event.getClass(), event.getKind()});
        standard = entry->attributes & StandardHandlerAttribute;
    }
    // Done after the block above has released the mutex. A handler that returns anything but
    // EventNotHandledErr for WindowClose, without passing it on, keeps the window open.
    if (standard && event.getClass() == ClassWindow && event.getKind() == WindowClose) {
        (void)disposeWindow(window);
        return NoErr;
    }
    return EventNotHandledErr;
}

// Queues the event for later delivery through the target's registration. A handle with no
// registered target, such as a disposed control, drops the event silently.
void CWindowSystem::postTo(uint64_t target, const CPlatformEvent& event)
{
    std::lock_guard hold(mutex);
    const auto found = targets.find(target);
    if (found != targets.end())
        (void)CEventQueue::getMainQueue().post(found->second->ref, event, CEventQueue::EPriority::Standard);
}

} // namespace tul
