// The collector between threads, for ThreadSanitizer: an editor thread
// attaching, detaching and requesting while a render thread applies the
// changes and submits records, and two instances on two render threads
// sharing an export slot while an editor reads it.

#include "../ParamInstanceSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioVizCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tul::test {
namespace {

constexpr int Rounds = 2000;

CAudioVizDataMeter* sentMeterOf(double value)
{
    auto* meter = new CAudioVizDataMeter;
    meter->realA = value;
    return meter;
}

// Records delivered by one request.
int requestCount(CAudioVizCollector* collector)
{
    CMemoryWriteBuffer out(AudioInterface::MessageBlockSize);
    EXPECT_EQ(errorMessage(collector->requestVizData(out)), "");
    CBuffer<unsigned char> bytes;
    out.assignToBuffer(bytes, false);
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    double time = 0;
    int count = 0;
    EXPECT_EQ(errorMessage(AudioInterface::readVizDataList(reader, time,
                                                            [&](const CString&, CPtrKeeper<CAudioVizData*>&) { ++count; })),
              "");
    return count;
}

CAudioVizCollector* exporter(CInstance& instance, double slotValue)
{
    CAudioParam* slotParam = instance.collector->getParam(CString("plugin.export-slot"));
    slotParam->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
    CChange change(slotParam, 0, 0, {slotValue}, true);
    slotParam->setElements(change.record, nullptr, {});
    CObject* child = nullptr;
    EXPECT_EQ(errorMessage(instance.plugin->addChild(child, CString("audio:viz-collector"), CString("viz-export"), false)),
              "");
    for (const auto& [name, value] : {std::pair{"env", "^audio-env"}, std::pair{"param-collector", "^param-collector"},
                                      std::pair{"export-slot-param", "plugin.export-slot"}})
        EXPECT_EQ(errorMessage(child->setAttribute(CString(name), CString(value), false)), "");
    auto* collector = dynamic_cast<CAudioVizCollector*>(child);
    EXPECT_EQ(errorMessage(collector->init()), "");
    return collector;
}

TEST(CAudioVizThreads, EditorAttachesAndRequestsWhileTheRenderThreadUpdatesAndSubmits)
{
    CInstance instance;
    auto* collector = dynamic_cast<CAudioVizCollector*>(instance.plugin->getNamedChild(CString("viz-collector")));
    std::atomic<bool> editorDone{false};
    int delivered = 0;
    std::thread render([&] {
        CAudioViz* viz = collector->getViz(CString("meter"));
        for (int i = 0; i < Rounds || !editorDone; ++i) {
            collector->updateAttachments();
            collector->submitVizData(viz, sentMeterOf(i));
        }
        collector->updateAttachments();
    });
    std::thread editor([&] {
        CAudioViz* viz = collector->getViz(CString("meter"));
        for (int i = 0; i < Rounds; ++i) {
            collector->attachViz(viz);
            delivered += requestCount(collector);
            collector->detachViz(viz);
        }
        editorDone = true;
    });
    editor.join();
    render.join();
    delivered += requestCount(collector);
    EXPECT_GE(delivered, 1);
    EXPECT_EQ(collector->getViz(CString("meter"))->refCount, 0);
}

TEST(CAudioVizThreads, TwoInstancesOnTwoRenderThreadsShareASlot)
{
    CInstance ownerInstance;
    CInstance readerInstance;
    CAudioVizCollector* owner = exporter(ownerInstance, 30);  // slot 29
    CAudioVizCollector* reader = exporter(readerInstance, 31); // slot 30
    std::atomic<bool> editorDone{false};
    // Each render call advances its instance's running time by 10 ms, as
    // the wrapper would, so that the slot's old items expire.
    auto renderLoop = [&](CAudioVizCollector* collector, CAudioEnv* env) {
        CAudioViz* viz = collector->getViz(CString("shared-meter"));
        for (int i = 0; i < Rounds || !editorDone; ++i) {
            std::atomic_ref<double>(env->runningTime).store(0.01 * i, std::memory_order_relaxed);
            collector->updateAttachments();
            collector->submitVizData(viz, sentMeterOf(i));
        }
    };
    std::thread ownerRender(renderLoop, owner, ownerInstance.env);
    std::thread readerRender(renderLoop, reader, readerInstance.env);
    std::thread editor([&] {
        for (int i = 0; i < Rounds / 4; ++i) {
            reader->attachExportViz(29, CString("shared-meter"));
            owner->attachExportViz(30, CString("shared-meter"));
            requestCount(reader);
            requestCount(owner);
            reader->detachExportViz(29, CString("shared-meter"));
            owner->detachExportViz(30, CString("shared-meter"));
            requestCount(reader);
        }
        editorDone = true;
    });
    editor.join();
    ownerRender.join();
    readerRender.join();
    requestCount(reader);
    requestCount(owner);
    owner->updateAttachments();
    reader->updateAttachments();
    EXPECT_EQ(owner->getViz(CString("shared-meter"))->exportRefCount, 0);
    EXPECT_EQ(reader->getViz(CString("shared-meter"))->exportRefCount, 0);
}

} // namespace
} // namespace tul::test
