// The shared-bank item written on a worker thread while the main thread
// runs two editors' panels: each panel reloads once, on the main thread,
// never inside the write.

#include "PresetManagerTestSupport.h"

#include "UI/ParamUI/CValueList.h"

#include <thread>

namespace tul::test {
namespace {

TEST(CPresetManagerThreads, AWorkerThreadsStoreReloadsEachPanelOnceOnTheMainThread)
{
    CFreshStores stores;
    CVirtualTicks ticks;
    CEffectHost firstHost;
    CEffectHost secondHost;
    CProductEditor first{firstHost.unit};
    CProductEditor second{secondHost.unit};
    ASSERT_EQ(first.loadError, "");
    ASSERT_EQ(second.loadError, "");
    ticks.tick();
    CPresetManager* panels[] = {openPresetManagerWindow(second, ticks), openPresetManagerWindow(first, ticks)};
    ASSERT_NE(panels[0], nullptr);
    ASSERT_NE(panels[1], nullptr);
    second.record("second-banks", panels[0]->getBankList()->getValueList(), CValueList::ValuesChangedEvent);
    first.record("first-banks", panels[1]->getBankList()->getValueList(), CValueList::ValuesChangedEvent);
    CRecordingListener::received().clear();

    std::thread worker([] {
        EXPECT_EQ(LocalData->setData(CString(SharedBanksItem), itemBytes({bank("Shared", {"747r:A"})}), nullptr,
                                     CAudioParamRegistry::StoreChunkId),
                  0u);
    });
    // The main thread keeps pumping while the worker writes.
    for (int i = 0; i < 50 && CRecordingListener::received().size() < 2; ++i)
        CEventQueue::getMainQueue().pump();
    worker.join();
    for (int i = 0; i < 3; ++i)
        CEventQueue::getMainQueue().pump();

    ASSERT_EQ(CRecordingListener::received().size(), 2u);
    for (const auto& received : CRecordingListener::received())
        EXPECT_EQ(received.thread, std::this_thread::get_id()) << received.listener;
    for (CPresetManager* panel : panels) {
        ASSERT_EQ(panel->getSharedBankCount(), 1);
        EXPECT_EQ(panel->getSharedBank(0).name, CString("Shared"));
    }
}

} // namespace
} // namespace tul::test
