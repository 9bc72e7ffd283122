// The default-preset item written on a worker thread while the main thread
// pumps two editors: each editor's plug-in control reloads it and sends it
// once, on the main thread, never inside the write.

#include "PluginControlTestSupport.h"

#include "Audio/Link/CAudioInterface.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace tul::test {
namespace {

// A plug-in control that records the thread of each reload.
class CThreadRecordingControl : public CPluginControl {
public:
    static constexpr char Tag[] = "test:plugin-control-threads";

    // Notes the calling thread, then leaves the reload to the base class. The inner block releases
    // the mutex first, so it is not held while the reload runs.
    [[nodiscard]] unsigned long onDefaultPresetUpdate() override
    {
        {
            std::lock_guard<std::mutex> keeper(lock);
            threads.push_back(std::this_thread::get_id());
        }
        return CPluginControl::onDefaultPresetUpdate();
    }

    static void registerClass()
    {
        // Allocated once and never deleted, so the tables stay valid until the process ends.
        static CObjectHandlersList& tables = *new CObjectHandlersList;
        // A repeated run in the same process finds the tag and does not register it twice.
        if (CObject::Creators->findNode(CString(Tag)))
            return;
        ASSERT_EQ(CObject::registerCreator(
                      {Tag, &CObject::createBound<CThreadRecordingControl>, &CPluginControl::registerHandlers}, tables),
                  0u);
    }

    // Static, so the controls of both editors record into one list; a test has to clear it first.
    static inline std::mutex lock;
    static inline std::vector<std::thread::id> threads;
};

TEST(CPluginControlThreads, AWorkerThreadsWriteIsSentOnceByEachEditorFromTheMainThread)
{
    CThreadRecordingControl::registerClass();
    CFreshStores stores;
    CLinkedEditors linked;
    CLoopbackEditor* editors[] = {&linked.addEditor(), &linked.addEditor()};
    for (CLoopbackEditor* editor : editors)
        linked.add<CThreadRecordingControl>(*editor, CThreadRecordingControl::Tag, "plugin-control",
                                            {{"param-registry", MasterRegistry}});
    // Drops what adding the controls sent, so that only requests following the write are counted.
    static_cast<void>(linked.take());
    CThreadRecordingControl::threads.clear();
    CAudioPreset state;
    linked.registry()->acquirePresetData(state, false, false, -1);
    state.name = CString("747r:Worker");
    const CBuffer<unsigned char, 32, int> record = presetRecord(state);

    // The record is captured by reference and must outlive the thread, which the join below
    // ensures.
    std::thread worker([&record] {
        EXPECT_EQ(LocalData->setData(CString(CAudioParamRegistry::DefPresetItemName), record, nullptr,
                                     CAudioPreset::ChunkId),
                  0u);
    });
    std::vector<std::pair<int, int>> sent;
    // The main thread keeps pumping while the worker writes.
    for (int i = 0; i < 200 && sent.size() < 2; ++i) {
        // At most 200 turns, so a missing request fails the comparison below instead of hanging
        // the test.
        linked.tick();
        for (const auto& each : linked.sentByWriter())
            sent.push_back(each);
    }
    worker.join();
    // The write is complete after the join: these turns deliver an update the loop was too early
    // for, and give a surplus request the chance to show up.
    for (int i = 0; i < 3; ++i)
        linked.tick();
    for (const auto& each : linked.sentByWriter())
        sent.push_back(each);
    // Sorted by client id, since either editor may send first; the expected list relies on the
    // first editor having the lower id.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{
                        {editors[0]->connector->getClientId(), AudioInterface::SetDefaultPreset},
                        {editors[1]->connector->getClientId(), AudioInterface::SetDefaultPreset}}));
    std::lock_guard<std::mutex> keeper(CThreadRecordingControl::lock);
    // Exactly two entries, both this thread: a reload on the worker or a third one would fail
    // here.
    EXPECT_EQ(CThreadRecordingControl::threads,
              std::vector<std::thread::id>(2, std::this_thread::get_id()));
}

} // namespace
} // namespace tul::test
