// The node and output processes: blocks handed on by reference to every
// consumer, the latency announced and published.

#include "ModuleTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"

namespace tul::test {
namespace {

struct CNodeRig : CModuleRig {
    CNodeRig()
    {
        auto* def = define<CModNodeDef>({"audio:modNode", "modNode", {}});
        node = build<CModNode>(def, "test.modNode");
    }

    CModNode* node = nullptr;
};

TEST(CModNode, EveryConsumerReceivesTheVeryBlocksOfTheInput)
{
    CNodeRig rig;
    auto second = rig.make<CRecorder>();
    rig.node->attachProcessToOutput(second.get(), 0, 0);
    rig.source->announce({{0, 0}, {3, 1}}, 128);
    rig.run(2048);
    // The recorder is stepped inside run, but the rig knows nothing of this extra consumer, so it
    // has to be stepped by hand before its records can be compared.
    second->process();
    for (CRecorder* recorder : {rig.recorder.get(), second.get()}) {
        EXPECT_EQ(recorder->blocks[0], rig.source->made[0]);
        EXPECT_EQ(recorder->blocks[1], rig.source->made[1]);
        EXPECT_EQ(recorder->layout, (std::vector<std::pair<int, int>>{{0, 0}, {3, 1}}));
        EXPECT_EQ(recorder->latency, 128);
        EXPECT_EQ(recorder->channels[1][5], rampSignal(3, 5));
    }
    // The second consumer is declared after the rig and so destroyed before it. Disconnecting
    // first keeps the node from being left with a target that no longer exists.
    rig.node->disconnect();
}

// Without consumers the blocks are released when the step closes: the
// context's blocks do not run out.
TEST(CModNode, WithoutConsumersNothingIsKept)
{
    CNodeRig rig;
    rig.node->disconnect();
    rig.source->announce({{0, 0}}, 0);
    // Four times as many steps as the context has blocks: if even one block stayed referenced per
    // step, the pool would run dry and the refusal count would rise above zero.
    for (int i = 0; i < 4 * CDCDAWContext::BlockCount; ++i) {
        rig.source->produce(16);
        rig.node->process();
    }
    EXPECT_EQ(rig.context->getRefusalCount(), 0);
}

// Stepped as the wrapper steps it: opening and closing only.
void stepOutput(CModOutput& output)
{
    // Ends either when no input can be acquired or when closing reports that the step was the last
    // one.
    while (output.acquireInputData()) {
        output.advanceTime();
        if (output.closeInputData())
            break;
    }
}

TEST(CModOutput, PublishesTheInputLatencyOnConfigurationChangesOnly)
{
    CGraphInstance instance;
    CAudioEnv* audioEnv = instance.env;
    auto* def = instance.define<CModOutputDef>({"audio:modOutput", "modOutput", {}});
    CPtrKeeper<CAudioProcessBase*> keeper = instance.create(def, "test.modOutput");
    auto* output = dynamic_cast<CModOutput*>(keeper.get());
    ASSERT_NE(output, nullptr);
    auto source = instance.make<CSignalProducer>();
    source->attachProcessToOutput(output, 0, 0);

    source->announce({{0, 0}}, 10000);
    source->produce(64);
    stepOutput(*output);
    EXPECT_EQ(audioEnv->latencySamples.load(), 10000);
    // A marker value that no announcement uses. It survives the next step only if an unchanged
    // configuration leaves the published latency alone.
    audioEnv->latencySamples.store(7);
    source->produce(64);
    stepOutput(*output);
    EXPECT_EQ(audioEnv->latencySamples.load(), 7);
    // A second channel and a new latency make this a changed configuration, so 300 has to replace
    // the marker.
    source->announce({{0, 0}, {1, 0}}, 300);
    source->produce(64);
    stepOutput(*output);
    EXPECT_EQ(audioEnv->latencySamples.load(), 300);
    source->disconnect();
}

} // namespace
} // namespace tul::test
