#include "Core/CThread.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "Core/CThreadList.h"
#include "Platform/Threads/CPlatformThread.h"

#include <chrono>

namespace tul {

namespace {

const char* const AlreadyRunningMessage = "@tulstr_CThread_runThread_AlreadyRunning Thread is already running.";
const char* const CreateThreadMessage = "@tulstr_CThread_runThread_createThread Error creating thread.";

} // namespace

unsigned long CThread::runThread(bool)
{
    if (running)
        return TUL_NEW_ERROR(CString::EmptyString, AlreadyRunningMessage);

    CCriticalRegionKeeper gate(startGate);
    CPlatformThread::Handle handle;
    if (CPlatformThread::create(ThreadFuncStub, this, handle) != 0)
        return TUL_NEW_ERROR(CString::EmptyString, CreateThreadMessage);
    threadId = handle;
    if (!name.isEmpty())
        CThreadList::registerThreadName(threadId, name);
    running = true;
    return 0;
}

void CThread::finishThread()
{
    if (!running)
        return;
    updateEvent.set(FinishSignal);
    // The thread was started and is joined only here, so joining cannot
    // fail in a way that leaves anything to undo.
    static_cast<void>(CPlatformThread::join(threadId));

    // A body that returned by itself left the finish signal pending; the
    // next run must not end at its first wait because of it.
    const uint32_t pending = updateEvent.waitFor(std::chrono::nanoseconds(0));
    if (pending & ~FinishSignal)
        updateEvent.set(pending & ~FinishSignal);

    if (!name.isEmpty())
        CThreadList::unregisterThreadName(threadId);
    running = false;
}

bool CThread::waitForUpdate()
{
    while (!finishReceived) {
        const uint32_t flags = updateEvent.wait();
        if (flags & FinishSignal)
            finishReceived = true;
        if (flags & UpdateSignal)
            return true;
    }
    return false;
}

void* ThreadFuncStub(void* argument)
{
    CThread* thread = static_cast<CThread*>(argument);
    {
        // Wait until runThread has finished starting this thread.
        CCriticalRegionKeeper gate(thread->startGate);
    }
    CRoundToNearestKeeper rounding;
    thread->finishReceived = false;
    unsigned long code = thread->execute();
    if (code)
        CSystem::echoErrorCodeInfo(code);
    return nullptr;
}

} // namespace tul
