#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Sync/CEventFlags.h"

#include <cstdint>

namespace tul {

// The base of a worker thread. A derived class supplies the body (execute);
// the base starts it on a thread of its own, wakes it with update signals,
// asks it to finish and joins it. A named thread is entered in CThreadList
// from a successful start until finishThread.
//
// runThread and finishThread belong to the thread that owns the object; the
// body talks to the owner only through the update event.
class CThread : public CCheckedObject {
public:
    // The flags of the update event.
    static constexpr uint32_t UpdateSignal = 1;
    static constexpr uint32_t FinishSignal = 2;

    CThread() = default;
    explicit CThread(const CString& name) : name(name) {}
    // Does not stop a running thread: the owner calls finishThread first, or
    // the most derived class does in its destructor (the base's destructor
    // would be too late, as the body may not even have been dispatched yet).
    virtual ~CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the body on a new thread; the flag has no effect. The body
    // begins only after the start is complete (identity set, name entered).
    // A thread whose body returned by itself still counts as running until
    // finishThread.
    [[nodiscard]] unsigned long runThread(bool);
    // When running: signals finish, waits for the body to return, removes the
    // name from the list. Update signals nobody collected stay for the next
    // run; a finish signal the body never collected does not.
    void finishThread();

    // For the body: waits for a signal; true for an update, false once the
    // finish signal has come. An update that comes together with the finish
    // signal is reported first, so every update signalled before
    // finishThread gets its pass; after false every later call in the same
    // run returns false at once.
    bool waitForUpdate();
    bool waitForUpdateSignal() { return waitForUpdate(); }
    // Answers true in every state.
    bool isFinished() const { return true; }

    bool isRunning() const { return running; }
    // The identity of the thread of the latest start (CPlatformThread).
    unsigned long getThreadId() const { return threadId; }
    const CString& getName() const { return name; }

protected:
    // The body; returns an error code, 0 for success. An error is written to
    // the log.
    [[nodiscard]] virtual unsigned long execute() = 0;
    // Asks the body for one more pass of its work.
    void signalUpdate() { updateEvent.set(UpdateSignal); }

private:
    friend void* ThreadFuncStub(void* thread);

    unsigned long threadId = 0;
    CEventFlags updateEvent;
    // Held by runThread while it starts a thread; the new thread passes it
    // before the body runs.
    CCriticalRegion startGate;
    bool running = false;
    // Touched by the body's thread only.
    bool finishReceived = false;
    CString name;
};

// The entry of every thread: runs the body of the CThread it is given in
// round-to-nearest rounding, logs an error the body returns, returns null.
void* ThreadFuncStub(void* thread);

} // namespace tul
