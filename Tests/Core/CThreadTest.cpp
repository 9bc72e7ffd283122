#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CThread.h"
#include "Core/CThreadList.h"
#include "Platform/Threads/CPlatformThread.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <semaphore>
#include <string>
#include <vector>

using tul::CString;
using tul::CThreadList;
using tul::test::toStdString;

namespace {

// A body that records what it sees and does one pass per update. Fields
// marked "owner" are set before runThread; the rest are read after
// finishThread, or after passDone for passes.
class Worker : public tul::CThread {
public:
    using CThread::CThread;
    ~Worker() override { finishThread(); }

    void signal() { signalUpdate(); }

    bool returnAtOnce = false;  // owner: return without waiting
    bool holdAtStart = false;   // owner: wait for startAllowed first
    unsigned long result = 0;   // owner: the code the body returns

    std::binary_semaphore startAllowed{0};
    std::counting_semaphore<> passDone{0};
    std::atomic<int> passes = 0;
    std::string nameInBody;
    int roundingInBody = -1;

protected:
    [[nodiscard]] unsigned long execute() override
    {
        nameInBody = toStdString(CThreadList::getThreadName(tul::CPlatformThread::current()));
        roundingInBody = std::fegetround();
        if (holdAtStart)
            startAllowed.acquire();
        if (!returnAtOnce) {
            while (waitForUpdate()) {
                ++passes;
                passDone.release();
            }
        }
        return result;
    }
};

// Collects what reaches the log's console object.
struct ThreadRecordingConsole : tul::CConsole {
    std::vector<std::string> lines;
    void echo(const CString& line) override { lines.push_back(toStdString(line)); }
};

} // namespace

TEST(CThread, NamedThreadIsListedFromStartToFinish)
{
    Worker named(CString("worker"));
    named.finishThread(); // never started: nothing to do
    ASSERT_EQ(named.runThread(false), 0u);
    const unsigned long id = named.getThreadId();
    EXPECT_EQ(toStdString(CThreadList::getThreadName(id)), "worker");
    named.finishThread();
    EXPECT_FALSE(named.isRunning());
    EXPECT_EQ(named.nameInBody, "worker"); // listed before the body begins
    EXPECT_TRUE(CThreadList::getThreadName(id).isEmpty());

    Worker unnamed;
    ASSERT_EQ(unnamed.runThread(false), 0u);
    EXPECT_TRUE(CThreadList::getThreadName(unnamed.getThreadId()).isEmpty());
    unnamed.finishThread();
}

TEST(CThread, BodyDoesOnePassPerUpdateAndEndsOnFinish)
{
    Worker worker;
    ASSERT_EQ(worker.runThread(false), 0u);
    worker.signal();
    worker.passDone.acquire();
    worker.signal();
    worker.passDone.acquire();
    EXPECT_EQ(worker.passes, 2);
    worker.finishThread();
    EXPECT_EQ(worker.passes, 2);

    // Started again: an update signalled just before finishThread still gets
    // its pass, and updates that pile up before a wait make one pass.
    worker.holdAtStart = true;
    ASSERT_EQ(worker.runThread(false), 0u);
    worker.signal();
    worker.signal();
    worker.startAllowed.release();
    worker.finishThread();
    EXPECT_EQ(worker.passes, 3);
}

TEST(CThread, StartingARunningThreadReportsAlreadyRunning)
{
    Worker worker(CString("busy"));
    ASSERT_EQ(worker.runThread(false), 0u);
    const unsigned long id = worker.getThreadId();

    const unsigned long code = worker.runThread(false);
    ASSERT_NE(code, 0u);
    const tul::CErrorCodeInfo* info = tul::errorInfo(code);
    ASSERT_EQ(info->getLineCount(), 2);
    EXPECT_EQ(toStdString(info->getLine(0)), "Thread is already running.");
    EXPECT_EQ(toStdString(info->getLine(1)).rfind("Core/CThread( ", 0), 0u);
    EXPECT_TRUE(tul::isError(code));

    EXPECT_TRUE(worker.isRunning());
    EXPECT_EQ(worker.getThreadId(), id);
    EXPECT_EQ(toStdString(CThreadList::getThreadName(id)), "busy");
    worker.signal();
    worker.passDone.acquire(); // the first body still serves updates
    worker.finishThread();
    EXPECT_TRUE(CThreadList::getThreadName(id).isEmpty());
}

TEST(CThread, RestartAfterTheBodyReturnedByItselfWaitsForUpdates)
{
    Worker worker;
    worker.returnAtOnce = true;
    ASSERT_EQ(worker.runThread(false), 0u);
    worker.finishThread(); // its finish signal is never collected

    worker.returnAtOnce = false;
    worker.holdAtStart = true;
    ASSERT_EQ(worker.runThread(false), 0u);
    worker.signal();
    worker.startAllowed.release();
    worker.passDone.acquire();
    worker.signal(); // a stale finish would have ended the body after pass 1
    worker.finishThread();
    EXPECT_EQ(worker.passes, 2);
}

TEST(CThread, ErrorOfTheBodyIsLogged)
{
    ThreadRecordingConsole console;
    tul::CConsole::Console = &console;
    Worker worker;
    worker.returnAtOnce = true;
    worker.result = tul::createErrorCode(0, "Core/CTest", 7, "", "@tulstr_CTest_body_Failed Body failed.");
    ASSERT_EQ(worker.runThread(false), 0u);
    worker.finishThread();
    tul::CConsole::Console = nullptr;
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Body failed.", "Core/CTest( 7 )"}));
}

TEST(CThread, BodyRunsWithRoundToNearest)
{
    Worker worker;
    worker.returnAtOnce = true;
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0); // new threads inherit the creator's mode
    const unsigned long code = worker.runThread(false);
    std::fesetround(FE_TONEAREST);
    ASSERT_EQ(code, 0u);
    worker.finishThread();
    EXPECT_EQ(worker.roundingInBody, FE_TONEAREST);
}

TEST(CThreadList, RegisteringAgainReplacesTheName)
{
    const unsigned long id = 1; // no thread handle is that small
    CThreadList::registerThreadName(id, CString("first"));
    CString wide;
    const wchar_t second[] = L"second \u03a9";
    wide.assign(second, 8);
    CThreadList::registerThreadName(id, wide);
    EXPECT_EQ(CThreadList::getThreadName(id), wide);
    EXPECT_TRUE(CThreadList::getThreadName(id).isWide());
    CThreadList::unregisterThreadName(id);
    CThreadList::unregisterThreadName(id); // absent: nothing happens
    EXPECT_TRUE(CThreadList::getThreadName(id).isEmpty());
}
