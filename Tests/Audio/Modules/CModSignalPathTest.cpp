// The product's signal path wired by hand at 44.1 kHz: the input node feeds
// the delay terminal and, as the dry signal, port 1 of the bypass terminal;
// the bypass feeds the output process, which publishes the latency.

#include "ModuleTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModMute.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include <cmath>
#include <numbers>

namespace tul::test {
namespace {

template <class Process>
Process* as(CPtrKeeper<CAudioProcessBase*>& keeper)
{
    return dynamic_cast<Process*>(keeper.get());
}

struct CSignalPath : CGraphInstance {
    explicit CSignalPath(const char* bypassTimeShift = "true")
    {
        auto* nodeDef = define<CModNodeDef>({"audio:modNode", "modMainPre", {}});
        auto* delayDef = define<CModDelayDef>(
            {"audio:modDelay",
             "modDelay",
             {{"latency", "10000"}, {"is-latency-seconds", "false"}, {"is-latency-positive", "false"}},
             {floatParamRow("time"), floatParamRow("samples"), floatParamRow("trans-time", "0.01"),
              floatParamRow("block-size", "2100"), floatParamRow("steady-value"), floatParamRow("time-mode"),
              allocRow("alloc-time", "time", "0"), allocRow("alloc-samples", "samples", "1"),
              allocRow("alloc-trans-time", "trans-time", "2"), allocRow("alloc-block-size", "block-size", "3"),
              allocRow("alloc-steady-value", "steady-value", "4"), allocRow("alloc-time-mode", "time-mode", "5")}});
        auto* bypassDef = define<CModBypassDef>(
            {"audio:modBypass",
             "modBypass",
             {{"is-smooth-update", "true"},
              {"use-all-param-groups", "true"},
              {"xfade-length", "0.015"},
              {"use-time-shift", bypassTimeShift}},
             {floatParamRow("enable"), allocRow("alloc-enable", "enable", "0")}});
        auto* outputDef = define<CModOutputDef>({"audio:modOutput", "modOutput", {}});
        nodeKeeper = create(nodeDef, "plugin.modMain.modMainPre");
        delayKeeper = create(delayDef, "plugin.modMain.modDelay");
        bypassKeeper = create(bypassDef, "plugin.modMain.modBypass");
        outputKeeper = create(outputDef, "plugin.modOutput");
        node = as<CModNode>(nodeKeeper);
        delay = as<CModDelay>(delayKeeper);
        bypass = as<CModBypass>(bypassKeeper);
        output = as<CModOutput>(outputKeeper);
        source = make<CSignalProducer>();
        recorder = make<CRecorder>();

        source->attachProcessToOutput(node, 0, 0);
        node->attachProcessToOutput(delay, 0, 0);
        node->attachProcessToOutput(bypass, 1, 0);
        delay->attachProcessToOutput(bypass, 0, 0);
        bypass->attachProcessToOutput(output, 0, 0);
        bypass->attachProcessToOutput(recorder.get(), 0, 0);
        source->announce({{0, 0}, {1, 0}}, 0);
    }
    ~CSignalPath()
    {
        for (CAudioProcessBase* process : {static_cast<CAudioProcessBase*>(source.get()),
                                           static_cast<CAudioProcessBase*>(node), static_cast<CAudioProcessBase*>(delay),
                                           static_cast<CAudioProcessBase*>(bypass)})
            process->disconnect();
    }

    // One render call of count samples: the graph, then the output stepped
    // as the wrapper steps it.
    void render(int count)
    {
        renderTime += count / 44100.0;
        source->produce(count);
        node->process();
        delay->process();
        bypass->process();
        recorder->process();
        while (output->acquireInputData()) {
            output->advanceTime();
            if (output->closeInputData())
                break;
        }
    }
    void run(long count, int block = 512)
    {
        for (; count > 0; count -= block)
            render(count < block ? int(count) : block);
    }

    // As a render call hands changes on: stamped with the render time (a
    // process whose input is late by its latency applies them that much
    // later, in line with its signal).
    void set(CAudioProcessBase* process, const char* name, double value)
    {
        CAudioParam* param = collector->getParam(*process->getName() + "." + name);
        CChange change(param, 0, 0, {value}, true);
        param->setElements(change.record, nullptr, {});
        collector->distributeEvents(renderTime);
    }

    const std::vector<double>& out(int channel = 0) { return recorder->channels[size_t(channel)]; }

    CPtrKeeper<CAudioProcessBase*> nodeKeeper;
    CPtrKeeper<CAudioProcessBase*> delayKeeper;
    CPtrKeeper<CAudioProcessBase*> bypassKeeper;
    CPtrKeeper<CAudioProcessBase*> outputKeeper;
    CModNode* node = nullptr;
    CModDelay* delay = nullptr;
    CModBypass* bypass = nullptr;
    CModOutput* output = nullptr;
    std::unique_ptr<CSignalProducer> source;
    std::unique_ptr<CRecorder> recorder;
    double renderTime = 0.0; // seconds
};

TEST(CModSignalPath, PrimingPublishesTheLatencyOf10000)
{
    CSignalPath path;
    path.render(1);
    EXPECT_EQ(path.env->latencySamples.load(), 10000);
    path.set(path.delay, "time", 0.05);
    path.run(20000);
    EXPECT_EQ(path.env->latencySamples.load(), 10000);
}

TEST(CModSignalPath, AnImpulseComesOutEarlierByTheAmount)
{
    for (const auto& [time, samples, at] : {std::tuple{0.01, 0.0, 9559L}, std::tuple{0.0, 0.0, 10000L},
                                            std::tuple{0.09999, 9999.0, 0L}}) {
        CSignalPath path;
        path.source->signal = [](int, long index) { return index == 0 ? 1.0 : 0.0; };
        path.set(path.delay, "time", time);
        path.set(path.delay, "samples", samples);
        path.run(12000);
        for (int channel = 0; channel < 2; ++channel)
            for (long k = 0; k < 12000; ++k)
                ASSERT_EQ(path.out(channel)[size_t(k)], k == at ? 1.0 : 0.0) << k;
    }
}

TEST(CModSignalPath, GoingFrom10MsTo0GlidesFromTapToTap)
{
    CSignalPath path;
    path.set(path.delay, "time", 0.01);
    path.run(20000);
    path.set(path.delay, "time", 0.0);
    path.run(2000, 300);
    for (int n = 0; n < 441; ++n) {
        const long k = 20000 + n;
        const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / 441);
        const double expected = weight * rampSignal(0, k - 9559) + (1.0 - weight) * rampSignal(0, k - 10000);
        ASSERT_NEAR(path.out()[size_t(k)], expected, 1e-6) << n;
    }
    EXPECT_EQ(path.out()[20441], rampSignal(0, 20441 - 10000));
}

// The dry signal reaches port 1 aligned to the delay chain's 10000, and the
// bypass takes the switch 10000 samples after the render call that brought
// it, in line with its signal: a 662-sample fade from the 9559 tap to the
// input delayed by 10000, which then goes on alone; the latency does not
// move.
TEST(CModSignalPath, BypassPassesTheAlignedDrySignal)
{
    CSignalPath path;
    path.set(path.delay, "time", 0.01);
    path.run(20000);
    path.set(path.bypass, "enable", 1.0);
    path.run(12000);
    for (int n = 0; n < 662; ++n) {
        const long k = 30000 + n;
        const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / 662);
        const double expected = weight * rampSignal(0, k - 9559) + (1.0 - weight) * rampSignal(0, k - 10000);
        ASSERT_NEAR(path.out()[size_t(k)], expected, 1e-6) << n;
    }
    EXPECT_EQ(path.out()[29999], rampSignal(0, 29999 - 9559));
    for (size_t k = 30662; k < path.out().size(); ++k)
        ASSERT_EQ(path.out()[k], rampSignal(0, long(k) - 10000)) << k;
    EXPECT_EQ(path.env->latencySamples.load(), 10000);
}

// Steady render calls, gliding or not, and a bypass fade make no pool
// request: blocks come from the context's free list, modules from the
// spare list.
TEST(CModSignalPath, SteadyRenderCallsAllocateNothing)
{
    CSignalPath path;
    path.set(path.delay, "time", 0.01);
    path.set(path.bypass, "enable", 1.0);
    path.run(40000);
    path.set(path.bypass, "enable", 0.0);
    path.run(40000);
    path.set(path.bypass, "enable", 1.0);
    path.set(path.delay, "time", 0.0);
    path.run(512);
    const uint64_t requests = CMemoryBlockPoolAllocator::getThreadAllocationCount();
    path.run(20000);
    EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests);
}

// A bypass without a link to port 1 outputs the noise floor when on; a
// mute terminal of the product's "modMute" mutes group 1 only and passes
// group 0 by reference.
TEST(CModSignalPath, SilencedChannelsCarryTheNoiseFloor)
{
    {
        // Without the time shift the switch, already on, is there when the
        // graph is first configured.
        CSignalPath path("false");
        path.node->detachProcessFromOutput(path.bypass, 1, 0);
        path.set(path.bypass, "enable", 1.0);
        path.run(12000);
        EXPECT_TRUE(path.bypass->getModule(0)->isMuted());
        EXPECT_EQ(path.bypass->getModule(0)->getDrySlot(), nullptr);
        for (size_t k = 0; k < path.out().size(); ++k)
            ASSERT_EQ(std::abs(path.out()[k]), 1e-11) << k;
    }
    {
        // "mute" is not global in the product; a remap binds it here so that
        // a test reaches it.
        CModuleRig rig;
        auto* def = dynamic_cast<CModMuteDef*>(CObject::SharedObject->findObjectInternal(CString("audio.modMute")));
        ASSERT_NE(def, nullptr);
        rig.collector->addRemap(CString("plugin.modMute.mute"), CString("plugin.modMute.mute-bound"));
        CModMute* mute = rig.build<CModMute>(def, "plugin.modMute");
        ASSERT_NE(mute, nullptr);
        EXPECT_EQ(mute->getCrossfadeLength(), 0.015);
        auto* muteDef = dynamic_cast<CAudioParamDef*>(def->getNamedChild(CString("mute")));
        ASSERT_NE(muteDef, nullptr);
        rig.collector->getParam(CString("plugin.modMute.mute-bound"))->assignParamInfo(muteDef->getParamInfo(), nullptr, {});
        rig.source->announce({{0, 0}, {1, 1}}, 0);
        rig.set("mute", 1.0, 1);
        rig.run(4096);
        EXPECT_EQ(rig.recorder->blocks[0], rig.source->made[0]);
        for (double sample : rig.recorder->channels[1])
            ASSERT_EQ(std::abs(sample), 1e-11);
    }
}

} // namespace
} // namespace tul::test
