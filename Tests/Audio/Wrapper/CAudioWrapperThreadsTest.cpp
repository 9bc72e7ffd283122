// The wrapper's state shared between threads: the latency-notice flags of
// the render thread and the host's latency read, two DSP workers running a
// schedule queue each, and two instances changing coupled settings at once.
// Meant for ThreadSanitizer.

#include "../WrapperTestSupport.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Wrapper/CAudioWrapperWorker.h"
#include "Core/ProductIdentity.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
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

// The two application-data stores in a folder of a memory file system (when
// the machine has one) while the object lives: every write of an item is
// flushed to the disk, which takes milliseconds there, and the test below
// writes 20 000 times.
class CStoresInMemory {
public:
    CStoresInMemory()
    {
        using namespace ProductIdentity;
        GlobalData = new CGlobalData(MakerName, PluginFolderName);
        LocalData = new CLocalData(MakerName, PluginFolderName, ProductName);
    }
    ~CStoresInMemory()
    {
        delete GlobalData;
        delete LocalData;
        GlobalData = global;
        LocalData = local;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CStoresInMemory(const CStoresInMemory&) = delete;
    CStoresInMemory& operator=(const CStoresInMemory&) = delete;

private:
    static std::string makeFolder()
    {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tul-XXXXXX").string();
        return mkdtemp(pattern.data());
    }

    CGlobalData* global = GlobalData;
    CLocalData* local = LocalData;
    std::string folder = makeFolder();
    // The stores find their folder at their first use.
    CEnvironmentOverride configHome{"XDG_CONFIG_HOME", folder.c_str()};
};

// Each instance's change reaches the other instance's parameter through the
// shared item, on the changing thread. Two threads changing the same
// setting, and two settings crosswise, in two instances: none waits for
// the other for ever, and once both are done the instances and the item
// agree on each setting.
TEST(CAudioWrapperThreads, TwoInstancesChangeCoupledSettingsAtOnce)
{
    constexpr int Rounds = 10000;
    const char* const settings[] = {"plugin.modMain.meter-rmstime", "plugin.modMain.meter-releasetime"};
    const char* const items[] = {"integration-time", "release-time"};
    CStoresInMemory stores;
    CTestHost first;
    CTestHost second;
    ASSERT_EQ(errorMessage(first.initError), "");
    ASSERT_EQ(errorMessage(second.initError), "");
    std::atomic<int> ready{0};
    // Round r sets setting r % 2 to (r % 500 + 1) ms, within both ranges and
    // exact in the item's text; the second instance takes the other setting
    // first, so that the two threads also cross.
    auto changeSettings = [&](CTestHost& host, int firstSetting) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int round = 0; round < Rounds; ++round)
            host.set(settings[(round + firstSetting) % 2], 0.001 * (round % 500 + 1));
    };
    std::thread one([&] { changeSettings(first, 0); });
    std::thread other([&] { changeSettings(second, 1); });
    one.join();
    other.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(settings[i]);
        CAudioParam* mine = first.getParamCollector()->getParam(CString(settings[i]));
        CAudioParam* theirs = second.getParamCollector()->getParam(CString(settings[i]));
        const double value = mine->getStorage().getElement(0, 0)[0];
        EXPECT_DOUBLE_EQ(theirs->getStorage().getElement(0, 0)[0], value);
        const CAudioParamInfo& info = mine->getInfo();
        EXPECT_EQ(toStdString(LocalData->getString(CString(items[i]), CString())),
                  toStdString(info.getConverter(0)->convertRealToString(info, 0, value, nullptr,
                                                                        AudioStringFormat::Normal)));
    }
}

} // namespace
} // namespace tul::test
