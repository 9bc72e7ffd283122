// The product's main process made from the shared description (the
// composite "modMain" with the input node, the delay chain and the bypass),
// feeding the output process of "modOutput", stepped as a render call
// steps them. The delay chain runs as a plain composite until the stacked
// process exists.

#include "ModuleTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Modules/CModOutput.h"

#include <cmath>
#include <numbers>

namespace tul::test {
namespace {

struct CProductGraph : CGraphInstance {
    CProductGraph()
    {
        auto shared = [](const char* path) {
            return dynamic_cast<const CAudioProcessDefBase*>(CObject::SharedObject->findObjectInternal(CString(path)));
        };
        mainKeeper = create(shared("audio.modMain"), "plugin.modMain");
        outputKeeper = create(shared("audio.modOutput"), "plugin.modOutput");
        output = dynamic_cast<CModOutput*>(outputKeeper.get());
        source = make<CSignalProducer>();
        recorder = make<CRecorder>();
        source->attachProcessToOutput(mainKeeper.get(), 0, 0);
        mainKeeper->attachProcessToOutput(output, 0, 0);
        mainKeeper->attachProcessToOutput(recorder.get(), 0, 0);
        source->announce({{0, 0}, {1, 0}}, 0);
    }
    ~CProductGraph()
    {
        source->disconnect();
        mainKeeper->disconnect();
    }

    void render(int count)
    {
        renderTime += count / 44100.0;
        source->produce(count);
        mainKeeper->process();
        recorder->process();
        while (output->acquireInputData()) {
            output->advanceTime();
            if (output->closeInputData())
                break;
        }
    }
    // As the wrapper starts processing: a one-sample run that makes the
    // children and carries the first configuration through, then clear.
    void prime()
    {
        render(1);
        mainKeeper->clear();
        output->clear();
    }
    void run(long count, int block = 512)
    {
        for (; count > 0; count -= block)
            render(count < block ? int(count) : block);
    }
    // A change handed on by a render call.
    void set(const char* name, double value)
    {
        CAudioParam* param = collector->getParam(CString(name));
        CChange change(param, 0, 0, {value}, true);
        param->setElements(change.record, nullptr, {});
        collector->distributeEvents(renderTime);
    }

    CPtrKeeper<CAudioProcessBase*> mainKeeper;
    CPtrKeeper<CAudioProcessBase*> outputKeeper;
    CModOutput* output = nullptr;
    std::unique_ptr<CSignalProducer> source;
    std::unique_ptr<CRecorder> recorder;
    double renderTime = 0.0;
};

TEST(CModProductGraph, PrimingPublishesTheLatencyAndImpulsesComeOutEarlierByTheAmount)
{
    for (const auto& [time, samples, at] : {std::tuple{0.01, 0.0, 9559L}, std::tuple{0.0, 0.0, 10000L},
                                            std::tuple{0.09999, 9999.0, 0L}}) {
        CProductGraph graph;
        ASSERT_NE(graph.output, nullptr);
        graph.source->signal = [](int, long index) { return index == 1 ? 1.0 : 0.0; };
        graph.prime();
        EXPECT_EQ(graph.env->latencySamples.load(), 10000);
        // Taken at once by the lines the clear left fresh.
        graph.set("plugin.modMain.modQuellan.audio-delay", time);
        graph.set("plugin.modMain.modQuellan.sample-delay", samples);
        graph.run(12000);
        const std::vector<double>& out = graph.recorder->channels[1];
        for (long k = 0; k < long(out.size()); ++k)
            ASSERT_EQ(out[size_t(k)], k == 1 + at ? 1.0 : 0.0) << k;
        EXPECT_EQ(graph.env->latencySamples.load(), 10000);
    }
}

// 10 ms to 0 mid-stream glides over 441 samples from the 9559 tap to the
// 10000 tap; "enable" then brings the dry signal, aligned to 10000, after a
// 662-sample fade that starts where the switch meets the delayed signal.
TEST(CModProductGraph, TheDelayGlidesAndTheBypassKeepsTheLatency)
{
    CProductGraph graph;
    graph.prime();
    graph.set("plugin.modMain.modQuellan.audio-delay", 0.01);
    graph.run(20000);
    graph.set("plugin.modMain.modQuellan.audio-delay", 0.0);
    graph.run(2000);
    const std::vector<double>& out = graph.recorder->channels[0];
    // The change came with the render call of sample 20001.
    for (int n = 0; n < 441; ++n) {
        const long k = 20001 + n;
        const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / 441);
        ASSERT_NEAR(out[size_t(k)], weight * rampSignal(0, k - 9559) + (1.0 - weight) * rampSignal(0, k - 10000), 1e-6)
            << n;
    }
    graph.set("plugin.modMain.modQuellan.audio-delay", 0.01);
    graph.set("plugin.modMain.modBypass.enable", 1.0);
    graph.run(13000);
    // The bypass sees the switch 10000 samples later, with its signal.
    EXPECT_EQ(out[32000], rampSignal(0, 32000 - 9559));
    for (size_t k = 32001 + 662; k < out.size(); ++k)
        ASSERT_EQ(out[k], rampSignal(0, long(k) - 10000)) << k;
    EXPECT_EQ(graph.env->latencySamples.load(), 10000);
}

} // namespace
} // namespace tul::test
