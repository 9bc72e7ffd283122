// The wrapper's state shared between threads: the latency-notice flags of
// the render thread and the host's latency read, and two DSP workers
// running a schedule queue each. Meant for ThreadSanitizer.

#include "../WrapperTestSupport.h"

#include "Audio/Wrapper/CAudioWrapperWorker.h"

#include <memory>
#include <thread>

namespace tul::test {
namespace {

TEST(CAudioWrapperThreads, LatencyFlagsBetweenRenderAndHostRead)
{
    CTestHost host;
    host.configure(1, 1);
    constexpr int Rounds = 2000;
    int notices = 0;
    std::thread render([&] {
        for (int i = 0; i < Rounds; ++i) {
            host.setLatencyChange();
            notices += host.takeLatencyChange() ? 1 : 0;
        }
    });
    std::thread hostRead([&] {
        for (int i = 0; i < Rounds; ++i)
            host.markLatencyChange();
    });
    render.join();
    hostRead.join();
    EXPECT_LE(notices, Rounds);
    // Quiet again: a change is due once, and the host's read cancels it.
    host.setLatencyChange();
    EXPECT_TRUE(host.takeLatencyChange());
    EXPECT_FALSE(host.takeLatencyChange());
    host.setLatencyChange();
    host.markLatencyChange();
    EXPECT_FALSE(host.takeLatencyChange());
}

// Each worker runs its own queue of fills; a fill writes its index into its
// block. Every update signalled before finishThread gets its pass, so the
// queues are empty once both threads are finished.
TEST(CAudioWrapperThreads, TwoWorkersRunTheirSchedules)
{
    auto context = std::make_unique<CDCDAWContext>();
    constexpr int PerWorker = 40;
    constexpr int Length = 64;
    CAudioWrapper::CWorker first(&context->getQueueLock(), 0, context.get(), CString("dsp worker 0"));
    CAudioWrapper::CWorker second(&context->getQueueLock(), 1, context.get(), CString("dsp worker 1"));
    CAudioWrapper::CWorker* workers[] = {&first, &second};
    for (CAudioWrapper::CWorker* worker : workers) {
        worker->peers = workers;
        worker->peerCount = 2;
    }
    std::vector<CDCDAWHandle> blocks;
    for (int w = 0; w < 2; ++w) {
        CDCDAWSchedule** tail = &workers[w]->queueHead;
        for (int i = 0; i < PerWorker; ++i) {
            const CDCDAWHandle block = context->acquireBlock(Length * int(sizeof(double)));
            CDCDAWSchedule* schedule = context->allocSchedule(context->kernelFillc, Length);
            ASSERT_NE(schedule, nullptr);
            context->setScheduleArg(schedule, 0, block);
            schedule->scalar = double(blocks.size());
            schedule->next = nullptr;
            *tail = schedule;
            tail = &schedule->next;
            blocks.push_back(block);
        }
    }
    for (CAudioWrapper::CWorker* worker : workers)
        ASSERT_EQ(errorMessage(worker->runThread(false)), "");
    for (CAudioWrapper::CWorker* worker : workers)
        worker->signal();
    for (CAudioWrapper::CWorker* worker : workers)
        worker->finishThread();

    for (CAudioWrapper::CWorker* worker : workers) {
        EXPECT_EQ(worker->queueHead, nullptr);
        EXPECT_TRUE(worker->isIdle);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const double* samples = samplesOf(*context, blocks[i]);
        EXPECT_EQ(samples[0], double(i));
        EXPECT_EQ(samples[Length - 1], double(i));
        context->releaseBlock(blocks[i]);
    }
    EXPECT_EQ(context->getRefusalCount(), 0);
    // Every schedule went back to the pool.
    std::vector<CDCDAWSchedule*> all;
    while (CDCDAWSchedule* schedule = context->allocSchedule(context->kernelFillc, 1))
        all.push_back(schedule);
    EXPECT_EQ(int(all.size()), CDCDAWContext::ScheduleCount);
}

} // namespace
} // namespace tul::test
