// The bypass and mute modules on their terminals: blocks passed by
// reference, the switch and its crossfades, the noise floor with its seeds,
// solo, and mute by group.

#include "ModuleTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModMute.h"

#include <cmath>
#include <numbers>
#include <string>

namespace tul::test {
namespace {

using CChannels = std::vector<std::pair<int, int>>;

// The product's bypass definition (smooth updates over 15 ms, every group
// marks every module), its parameters global as in the product.
struct CBypassRig : CModuleRig {
    explicit CBypassRig(bool withSolo = true, bool fullRegistry = false)
    {
        for (int i = 0; fullRegistry && context->getFunctionCount() < CDCDAWContext::FunctionCapacity; ++i)
            context->registerKernel(("filler" + std::to_string(i)).c_str(), DCDAW_copy, 2, 1, 0, 0);
        std::vector<CDefNode> children = {floatParamRow("enable"), allocRow("alloc-enable", "enable", "0")};
        if (withSolo) {
            children.push_back(floatParamRow("group-solo"));
            children.push_back(allocRow("alloc-group-solo", "group-solo", "1"));
        }
        auto* def = define<CModBypassDef>({"audio:modBypass",
                                           "modBypass",
                                           {{"is-smooth-update", "true"},
                                            {"use-all-param-groups", "true"},
                                            {"xfade-length", "0.015"}},
                                           std::move(children)});
        bypass = build<CModBypass>(def, "test.modBypass");
    }

    const std::vector<double>& out(int channel = 0) { return recorder->channels[size_t(channel)]; }

    CModBypass* bypass = nullptr;
};

void expectNoiseFloor(const std::vector<double>& samples, size_t from)
{
    for (size_t k = from; k < samples.size(); ++k)
        ASSERT_EQ(std::abs(samples[k]), 1e-11) << k;
}

// "enable" is on above 0.5.
TEST(CModBypass, TheOutputIsTheVeryBlockOfTheChosenPort)
{
    for (const auto& [enable, dry] : {std::pair{0.0, false}, std::pair{0.5, false}, std::pair{0.51, true},
                                      std::pair{1.0, true}}) {
        CBypassRig rig;
        rig.source->announce({{0, 0}, {1, 0}}, 0);
        rig.addDry({{0, 0}, {1, 0}});
        rig.set("enable", enable);
        rig.run(2048);
        for (int channel = 0; channel < 2; ++channel) {
            const auto& chosen = dry ? rig.dry->made[size_t(channel)] : rig.source->made[size_t(channel)];
            EXPECT_EQ(rig.recorder->blocks[size_t(channel)], chosen) << enable;
        }
        EXPECT_FALSE(rig.bypass->getModule(0)->isMuted());
    }
}

double mixed(double from, double to, int n, int length)
{
    const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / length);
    return weight * from + (1.0 - weight) * to;
}

// 662 samples at 44.1 kHz; a switch back during the crossfade waits for
// its end, then fades back.
TEST(CModBypass, EverySwitchCrossfadesAndASwitchBackWaits)
{
    CBypassRig rig;
    rig.source->announce({{0, 0}}, 0);
    CSignalProducer* dry = rig.addDry({{0, 0}});
    rig.run(1000);
    rig.set("enable", 1.0);
    rig.run(100);
    rig.set("enable", 0.0);
    rig.run(3000, 256);
    const auto wet = [&](long k) { return rig.source->signal(0, k); };
    const auto drySample = [&](long k) { return dry->signal(0, k); };
    for (int n = 0; n < 662; ++n)
        ASSERT_NEAR(rig.out()[size_t(1000 + n)], mixed(wet(1000 + n), drySample(1000 + n), n, 662), 1e-7) << n;
    for (int n = 0; n < 662; ++n)
        ASSERT_NEAR(rig.out()[size_t(1662 + n)], mixed(drySample(1662 + n), wet(1662 + n), n, 662), 1e-7) << n;
    EXPECT_EQ(rig.out()[1662 + 662], wet(1662 + 662));
    EXPECT_EQ(rig.bypass->getCrossfadeCount(), 0);
}

TEST(CModBypass, WithoutADrySignalTheSwitchGivesTheNoiseFloor)
{
    {
        // Configured with "enable" already on: noise from the start.
        CBypassRig rig;
        rig.source->announce({{0, 0}, {1, 0}}, 0);
        rig.set("enable", 1.0);
        rig.run(1000);
        expectNoiseFloor(rig.out(0), 0);
        expectNoiseFloor(rig.out(1), 0);
    }
    {
        CBypassRig rig;
        rig.source->announce({{0, 0}}, 0);
        rig.run(1000);
        rig.set("enable", 1.0);
        rig.run(1000);
        EXPECT_TRUE(rig.bypass->getModule(0)->isMuted());
        expectNoiseFloor(rig.out(), 1662);
    }
}

// With the kernel registry full there is no "denormn" to run: the channel
// is silent rather than a kernel index outside the registry being used.
TEST(CModBypass, WithoutTheNoiseKernelAMutedChannelIsSilent)
{
    CBypassRig rig(true, true);
    EXPECT_EQ(rig.context->findKernel("denormn"), -1);
    rig.source->announce({{0, 0}}, 0);
    rig.set("enable", 1.0);
    rig.run(1000);
    EXPECT_TRUE(rig.bypass->getModule(0)->isMuted());
    for (double sample : rig.out())
        ASSERT_EQ(sample, 0.0);
}

// Modules muted one after the other draw consecutive seeds.
TEST(CModBypass, MutedModulesDrawConsecutiveSeeds)
{
    CBypassRig rig;
    rig.source->announce({{0, 0}, {1, 0}}, 0);
    rig.set("enable", 1.0);
    const uint32_t seed = uint32_t(CAudioEnv::rndinit.load());
    rig.run(300);
    EXPECT_EQ(rig.out(0), noiseFloor(seed, 300));
    EXPECT_EQ(rig.out(1), noiseFloor(seed + 1, 300));
}

// Group 1 soloed: group 0 is muted, group 1 passes; the value 0.5 solos.
TEST(CModBypass, ASoloedGroupMutesTheOthers)
{
    CBypassRig rig;
    rig.source->announce({{0, 0}, {1, 1}}, 0);
    rig.set("group-solo", 0.5, 1);
    rig.run(1000);
    expectNoiseFloor(rig.out(0), 0);
    EXPECT_EQ(rig.recorder->blocks[1], rig.source->made[1]);
    rig.set("group-solo", 0.0, 1);
    rig.run(2000);
    EXPECT_EQ(rig.out(0).back(), rig.source->signal(0, 2999));
    EXPECT_FALSE(rig.bypass->getModule(0)->isMuted());
}

// As in the product, where "group-solo" is remapped to a parameter that
// no definition gives: no solo, and the switch needs a dry signal.
TEST(CModBypass, WithoutASoloParameterNothingIsMutedBySolo)
{
    CLogCapture log;
    CBypassRig rig(false);
    rig.source->announce({{0, 0}, {1, 1}}, 0);
    rig.addDry({{0, 0}, {1, 1}});
    rig.set("enable", 1.0);
    rig.run(1000);
    EXPECT_EQ(rig.recorder->blocks[0], rig.dry->made[0]);
    EXPECT_EQ(rig.recorder->blocks[1], rig.dry->made[1]);
}

// A dry channel of the same group stands in for a missing one.
TEST(CModBypass, TheDrySlotFallsBackToTheLastChannelOfTheGroup)
{
    CBypassRig rig;
    rig.source->announce({{0, 0}, {1, 0}, {2, 1}}, 0);
    rig.addDry({{0, 0}, {5, 0}, {6, 0}});
    rig.set("enable", 1.0);
    rig.run(512);
    EXPECT_EQ(rig.recorder->blocks[0], rig.dry->made[0]);
    EXPECT_EQ(rig.recorder->blocks[1], rig.dry->made[2]);
    expectNoiseFloor(rig.out(2), 0);
}

struct CMuteRig : CModuleRig {
    CMuteRig()
    {
        auto* def = define<CModMuteDef>({"audio:modMute",
                                         "modMute",
                                         {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
                                         {floatParamRow("mute"), allocRow("alloc-mute", "mute", "0")}});
        mute = build<CModMute>(def, "test.modMute");
    }

    CModMute* mute = nullptr;
};

// "mute" set in group 1 only, at 0.5 (which mutes).
TEST(CModMute, MuteActsOnItsGroupAndPassesTheOthersByReference)
{
    CMuteRig rig;
    rig.source->announce({{0, 0}, {1, 1}, {2, 1}}, 0);
    rig.set("mute", 0.5, 1);
    rig.run(2048);
    EXPECT_EQ(rig.recorder->blocks[0], rig.source->made[0]);
    expectNoiseFloor(rig.recorder->channels[1], 0);
    expectNoiseFloor(rig.recorder->channels[2], 0);
    EXPECT_FALSE(rig.mute->getModule(0)->isMuted());
    EXPECT_TRUE(rig.mute->getModule(1)->isMuted());
}

// Every configuration reseeds, muted or not; a change crossfades over
// 720 samples at 48 kHz.
TEST(CModMute, ConfigurationsReseedAndChangesCrossfade)
{
    CMuteRig rig;
    rig.source->announce({{0, 0}}, 0, 48000.0);
    const int before = CAudioEnv::rndinit.load();
    rig.run(1000);
    EXPECT_EQ(CAudioEnv::rndinit.load(), before + 1);
    rig.source->announce({{0, 0}}, 0, 44100.0);
    rig.run(1000);
    EXPECT_EQ(CAudioEnv::rndinit.load(), before + 2);
    rig.source->announce({{0, 0}}, 0, 48000.0);
    rig.run(1000);
    rig.set("mute", 1.0);
    rig.run(2000);
    const std::vector<double>& out = rig.recorder->channels[0];
    // The new module's noise takes the next seed.
    const std::vector<double> noise = noiseFloor(uint32_t(before + 3), 720);
    for (int n = 0; n < 720; ++n)
        ASSERT_NEAR(out[size_t(3000 + n)], mixed(rig.source->signal(0, 3000 + n), noise[size_t(n)], n, 720), 1e-9)
            << n;
    expectNoiseFloor(out, 3720);
}

} // namespace
} // namespace tul::test
