#pragma once

// The listeners of one kind of notice with the calls of them under way: the
// one mechanism behind a unit's property listeners (AUBase) and the host's
// event listeners (AUEventListenerNotify), which keep the rules stated above
// AUBase's listeners (SDK/AUBase.h). Each listener gets a serial in the order
// added. A send takes the next due listener under the lock, records its call
// as under way and makes the call with the lock released, so that a listener
// removed meanwhile is not called. A removal erases, then waits until no call
// of what it erased is under way, unless this thread is inside a listener
// call or a render (TulAUListenerCallsOnThisThread, TulAURendersOnThisThread),
// where the call it would wait for may be waiting for this thread. The calls
// under way are linked through the sending threads' stacks, so that a send
// allocates nothing: a render sends too.
//
// The list is compiled into each library that uses it; the thread counters
// it reads and raises are the shared Audio Unit library's, so that all
// copies count together.

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

template <class Listener>
class CListenerList {
public:
    void add(const Listener& listener)
    {
        std::lock_guard<std::mutex> hold(lock);
        entries.push_back({listener, nextSerial++});
    }

    // Removes the listeners that removes(listener) selects and, outside a
    // listener call or a render, waits until no call of them is under way on
    // another thread. Returns how many it removed.
    template <class Removes>
    size_t remove(Removes removes)
    {
        std::unique_lock<std::mutex> hold(lock);
        const size_t removed = std::erase_if(entries, [&](const CEntry& entry) { return removes(entry.listener); });
        if (TulAUListenerCallsOnThisThread() != 0 || TulAURendersOnThisThread() != 0)
            return removed;
        // A listener added after this removal is not its to wait for.
        const UInt64 end = nextSerial;
        callEnded.wait(hold, [&] {
            for (const CCall* call = calls; call; call = call->next)
                if (call->entry.serial < end && removes(call->entry.listener))
                    return false;
            return true;
        });
        return removed;
    }

    // Calls call(listener), on this thread, for each listener that
    // due(listener) selects, added before the send began and still there
    // when its turn comes, in the order added, one at a time. due runs with
    // the lock held, call without; an exception leaving call is dropped
    // there, so that the later listeners are still called and nothing of
    // the host's unwinds through the sender.
    template <class Due, class Call>
    void send(Due due, Call call)
    {
        UInt64 end;
        {
            std::lock_guard<std::mutex> hold(lock);
            end = nextSerial;
        }
        CCall underWay{};
        for (UInt64 from = 0; beginCall(due, from, end, underWay); from = underWay.entry.serial + 1) {
            ++TulAUListenerCallsOnThisThread();
            try {
                call(underWay.entry.listener);
            } catch (...) {
            }
            --TulAUListenerCallsOnThisThread();
            endCall(underWay);
        }
    }

private:
    struct CEntry {
        Listener listener;
        // The order of addition, never reused.
        UInt64 serial;
    };
    // A call under way, kept on the stack of the thread making it.
    struct CCall {
        CEntry entry;
        CCall* next;
    };

    // The first due listener whose serial is in [from, end), its call then
    // recorded as under way in call; false when none is left.
    template <class Due>
    bool beginCall(Due& due, UInt64 from, UInt64 end, CCall& call)
    {
        std::lock_guard<std::mutex> hold(lock);
        // In the order of their serials, since each is added at the end.
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const CEntry& entry) {
            return entry.serial >= from && entry.serial < end && due(entry.listener);
        });
        if (found == entries.end())
            return false;
        call = {*found, calls};
        calls = &call;
        return true;
    }

    void endCall(CCall& call)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            CCall** link = &calls;
            while (*link != &call)
                link = &(*link)->next;
            *link = call.next;
        }
        // A removal that wakes returns, and the host may then free its
        // listeners' data, which this send no longer touches. The list
        // outlives this notification: its owner is the process-wide event
        // registry, or a unit, which may be closed only when no call of it
        // is under way, and this send is one.
        callEnded.notify_all();
    }

    std::mutex lock;
    std::condition_variable callEnded;
    std::vector<CEntry> entries;
    UInt64 nextSerial = 0;
    CCall* calls = nullptr;
};
