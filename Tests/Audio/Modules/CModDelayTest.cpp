// The delay module on its terminal: the amount its parameters ask for, the
// line and latency that a declared latency gives, glides between taps
// (also when the ring grows) and the waiting of later changes.

#include "ModuleTestSupport.h"

#include "Audio/Modules/CModDelay.h"

#include <cmath>
#include <numbers>

namespace tul::test {
namespace {

using CAttributes = std::vector<std::pair<const char*, const char*>>;

// The product's "modDelay" (latency 10000 samples, not positive) unless
// attributes say otherwise; its parameters global so that a test reaches
// them, with the product's defaults (trans-time 10 ms, block-size 2100).
struct CDelayRig : CModuleRig {
    explicit CDelayRig(CAttributes attributes = {{"latency", "10000"}}, double rate = 44100.0)
    {
        auto* def = define<CModDelayDef>({"audio:modDelay",
                                          "modDelay",
                                          std::move(attributes),
                                          {floatParamRow("time"), floatParamRow("samples"),
                                           floatParamRow("trans-time", "0.01"), floatParamRow("block-size", "2100"),
                                           floatParamRow("steady-value"), floatParamRow("time-mode"),
                                           allocRow("alloc-time", "time", "0"), allocRow("alloc-samples", "samples", "1"),
                                           allocRow("alloc-trans-time", "trans-time", "2"),
                                           allocRow("alloc-block-size", "block-size", "3"),
                                           allocRow("alloc-steady-value", "steady-value", "4"),
                                           allocRow("alloc-time-mode", "time-mode", "5")}});
        delay = build<CModDelay>(def, "test.modDelay");
        source->announce({{0, 0}}, 0, rate);
    }

    CModDelayModule& module() { return *delay->getModule(0); }
    const CModUtilDelay& line() { return *module().getLine(); }
    const std::vector<double>& out() { return recorder->channels[0]; }

    CModDelay* delay = nullptr;
};

// Settings before the first step apply at once.
TEST(CModDelay, AmountsAndLinesFollowTheParameters)
{
    struct CCase {
        CAttributes attributes;
        std::vector<std::pair<const char*, double>> params;
        int line;
        int latency;
    } cases[] = {
        // The product at 44.1 kHz: 10 ms are 441 samples.
        {{{"latency", "10000"}}, {{"time", 0.01}}, 9559, 10000},
        {{{"latency", "10000"}}, {}, 10000, 10000},
        {{{"latency", "10000"}}, {{"time", 0.09999}, {"samples", 9999}}, 0, 10000},
        // Without latency the amount is the line, capped at 3 s.
        {{}, {{"time", 3.5}}, 3 * 44100, 0},
        {{}, {{"samples", 50000}}, 50000, 0},
        // Metres and feet at 340.29 m/s: 0.001 * 1000 / 340.29 s and
        // 0.001 * 1000 / 1116.437 s.
        {{}, {{"time", 0.001}, {"time-mode", 1}}, 130, 0},
        {{}, {{"time", 0.001}, {"time-mode", 2}}, 40, 0},
        {{{"latency", "100"}, {"is-latency-positive", "true"}}, {{"samples", 5}}, 105, 100},
        {{{"latency", "-100"}}, {{"samples", 5}}, 5, 0},
        // 2 ms of latency in seconds at 44.1 kHz: 88 samples (88.2).
        {{{"latency", "0.002"}, {"is-latency-seconds", "true"}}, {{"samples", 8}}, 80, 88},
    };
    for (CCase& c : cases) {
        CDelayRig rig(c.attributes);
        for (const auto& [name, value] : c.params)
            rig.set(name, value);
        rig.run(10);
        EXPECT_EQ(rig.line().getDelay(), c.line) << c.line;
        EXPECT_FALSE(rig.line().isGliding());
        EXPECT_EQ(rig.module().getDeclaredLatency(), c.latency);
        EXPECT_EQ(rig.recorder->latency, c.latency);
    }
}

TEST(CModDelay, AnImpulseComesOutAfterTheLine)
{
    for (const auto& [time, samples, delay] :
         {std::tuple{0.01, 0.0, 9559}, std::tuple{0.0, 0.0, 10000}, std::tuple{0.09999, 9999.0, 0}}) {
        CDelayRig rig;
        rig.source->signal = [](int, long index) { return index == 0 ? 1.0 : 0.0; };
        rig.set("time", time);
        rig.set("samples", samples);
        rig.run(12000);
        ASSERT_EQ(rig.out().size(), 12000u);
        for (long k = 0; k < 12000; ++k)
            ASSERT_EQ(rig.out()[size_t(k)], k == delay ? 1.0 : 0.0) << k;
    }
}

// Glide from `from` to `to` over length samples starting at output sample
// start, for the ramp signal of channel 0.
void expectGlide(const std::vector<double>& out, long start, int from, int to, int length)
{
    for (int n = 0; n < length; ++n) {
        const long k = start + n;
        const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / length);
        const double expected = weight * rampSignal(0, k - from) + (1.0 - weight) * rampSignal(0, k - to);
        ASSERT_NEAR(out[size_t(k)], expected, 1e-6) << "glide sample " << n;
    }
    ASSERT_EQ(out[size_t(start + length)], rampSignal(0, start + length - to));
}

TEST(CModDelay, AChangeMidStreamGlidesOverTheTransition)
{
    CDelayRig rig;
    rig.set("time", 0.01);
    rig.run(20000);
    EXPECT_EQ(rig.out()[19999], rampSignal(0, 19999 - 9559));
    rig.set("time", 0.0);
    rig.run(2000, 300);
    EXPECT_EQ(rig.line().getDelay(), 10000);
    EXPECT_FALSE(rig.line().isGliding());
    expectGlide(rig.out(), 20000, 9559, 10000, 441);
}

// Lines of 4500 to 6000 samples all take 3 ring blocks of 2100.
TEST(CModDelay, ChangesDuringAGlideLeaveOnlyTheLastOneToGlideToAfterwards)
{
    CDelayRig rig(CAttributes{});
    rig.set("samples", 4500);
    rig.run(10000);
    rig.set("samples", 5000);
    rig.run(100, 50);
    rig.set("samples", 5500);
    rig.run(100, 50);
    rig.set("samples", 6000);
    EXPECT_EQ(rig.line().getPendingDelay(), 5500);
    rig.run(100, 50);
    EXPECT_EQ(rig.line().getPendingDelay(), 6000);
    rig.run(2000, 256);
    EXPECT_EQ(rig.line().getRingCount(), 3);
    expectGlide(rig.out(), 10000, 4500, 5000, 441);
    expectGlide(rig.out(), 10441, 5000, 6000, 441);
    EXPECT_EQ(rig.line().getDelay(), 6000);
}

// The ring of 2100-sample blocks grows from 3 to 5 blocks during the glide
// from 5000 to 10000; the old tap keeps reading the input delayed by
// exactly 5000. (What the new tap reads at first the line never held: the
// signal is silent there, so the old tap's share stands alone.)
TEST(CModDelay, AGlideThatGrowsTheRingKeepsTheOldTapsDistance)
{
    CDelayRig rig(CAttributes{});
    constexpr long Onset = 25000;
    rig.source->signal = [](int channel, long index) { return index < Onset ? 0.0 : rampSignal(channel, index); };
    rig.set("samples", 5000);
    rig.run(30000, 700);
    EXPECT_EQ(rig.line().getRingCount(), 3);
    rig.set("samples", 10000);
    rig.run(3000, 700);
    EXPECT_EQ(rig.line().getRingCount(), 5);
    for (int n = 0; n < 441; ++n) {
        const long k = 30000 + n;
        const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / 441);
        ASSERT_NEAR(rig.out()[size_t(k)], weight * rampSignal(0, k - 5000), 1e-6) << "glide sample " << n;
    }
    EXPECT_EQ(rig.out()[30441], 0.0);
}

TEST(CModDelay, RingBlocksFollowTheLine)
{
    for (const auto& [time, line, blocks] : {std::tuple{0.01, 9559, 5}, std::tuple{0.0, 10000, 5},
                                             std::tuple{0.09999, 0, 1}}) {
        CDelayRig rig;
        rig.set("time", time);
        if (line == 0)
            rig.set("samples", 9999);
        rig.run(10);
        EXPECT_EQ(rig.line().getRingCount(), blocks) << line;
    }
}

// 0.01 s at 48 kHz is 480 samples; 0.0001 s at 4 kHz rounds to 0 and is
// taken as 1, so that the glide ends.
TEST(CModDelay, TransitionLengthFollowsTheRateAndIsAtLeastOneSample)
{
    {
        CDelayRig rig(CAttributes{}, 48000.0);
        rig.set("samples", 100);
        rig.run(1000);
        rig.set("samples", 200);
        rig.run(1000);
        expectGlide(rig.out(), 1000, 100, 200, 480);
    }
    {
        CDelayRig rig(CAttributes{}, 4000.0);
        rig.set("trans-time", 0.0);
        rig.set("samples", 100);
        rig.run(1000);
        rig.set("samples", 200);
        rig.run(1000);
        EXPECT_FALSE(rig.line().isGliding());
        EXPECT_EQ(rig.out()[1000], rampSignal(0, 1000 - 100));
        EXPECT_EQ(rig.out()[1001], rampSignal(0, 1001 - 200));
    }
}

// "trans-time", "block-size" and "steady-value" wait for a reset; right
// after one the line outputs the steady value before the first sample.
TEST(CModDelay, LineSettingsTakeEffectAtTheNextConfiguration)
{
    CDelayRig rig(CAttributes{});
    rig.set("samples", 441);
    rig.set("steady-value", 0.5);
    rig.run(1000);
    for (long k = 0; k < 441; ++k)
        ASSERT_EQ(rig.out()[size_t(k)], 0.5) << k;
    EXPECT_EQ(rig.out()[441], rampSignal(0, 0));
    rig.set("block-size", 64);
    rig.run(1000);
    EXPECT_EQ(rig.line().getRingCount(), 1); // still 2100-sample blocks: (441 + 256) / 2100 + 1
    rig.source->announce({{0, 0}}, 0, 48000.0);
    rig.run(1000);
    // 441 samples whatever the rate, now in 64-sample blocks.
    EXPECT_EQ(rig.line().getRingCount(), (441 + 256) / 64 + 1);
}

TEST(CModDelay, ClearForgetsTheSignalAndEndsAGlide)
{
    CDelayRig rig(CAttributes{});
    rig.set("samples", 100);
    rig.run(1000);
    rig.set("samples", 300);
    rig.run(10);
    rig.set("samples", 500);
    rig.run(10);
    ASSERT_TRUE(rig.line().isGliding());
    rig.delay->clear();
    EXPECT_FALSE(rig.line().isGliding());
    EXPECT_EQ(rig.line().getDelay(), 500);
    EXPECT_TRUE(rig.line().isInResetState());
}

} // namespace
} // namespace tul::test
