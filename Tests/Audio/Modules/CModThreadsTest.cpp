// Two instances render on two threads while their channels mute (every
// mute builds a module that draws a seed from the one process-wide
// counter), and a third thread reads both latencies as a host's latency
// query does. Run under ThreadSanitizer by scripts/test-threads.sh.

#include "ModuleTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Modules/CModMute.h"
#include "Audio/Modules/CModOutput.h"

#include <atomic>
#include <thread>

namespace tul::test {
namespace {

// source -> mute -> output, the output stepped as the wrapper steps it.
struct CMutedInstance : CModuleRig {
    CMutedInstance()
    {
        audioEnv = env;
        auto* def = define<CModMuteDef>({"audio:modMute",
                                         "modMute",
                                         {{"is-smooth-update", "true"}},
                                         {floatParamRow("mute"), allocRow("alloc-mute", "mute", "0")}});
        build<CModMute>(def, "test.modMute");
        auto* outputDef = define<CModOutputDef>({"audio:modOutput", "modOutput", {}});
        outputKeeper = create(outputDef, "test.modOutput");
        output = dynamic_cast<CModOutput*>(outputKeeper.get());
        process->attachProcessToOutput(output, 0, 0);
        source->announce({{0, 0}, {1, 1}}, 64);
    }
    ~CMutedInstance() { process->detachProcessFromOutput(output, 0, 0); }

    void render(int calls)
    {
        for (int call = 0; call < calls; ++call) {
            set("mute", call % 2 ? 0.0 : 1.0, call % 3 == 0 ? 1 : 0);
            run(256, 256);
            while (output->acquireInputData()) {
                output->advanceTime();
                if (output->closeInputData())
                    break;
            }
        }
    }

    CAudioEnv* audioEnv = nullptr;
    CPtrKeeper<CAudioProcessBase*> outputKeeper;
    CModOutput* output = nullptr;
};

TEST(CModThreads, InstancesRenderOnTwoThreadsWhileAThirdReadsTheLatency)
{
    CMutedInstance first;
    CMutedInstance second;
    const int seedBefore = CAudioEnv::rndinit.load();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        long sum = 0;
        while (!done.load())
            sum += first.audioEnv->latencySamples.load() + second.audioEnv->latencySamples.load();
        EXPECT_GE(sum, 0);
    });
    std::thread one([&] { first.render(200); });
    std::thread two([&] { second.render(200); });
    one.join();
    two.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(first.audioEnv->latencySamples.load(), 64);
    EXPECT_EQ(second.audioEnv->latencySamples.load(), 64);
    // The two first configurations of both instances and their crossfades
    // drew seeds.
    EXPECT_GT(CAudioEnv::rndinit.load() - seedBefore, 2 * 2);
}

} // namespace
} // namespace tul::test
