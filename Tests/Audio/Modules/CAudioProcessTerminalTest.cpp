// The module terminal, run with a small module whose output is a constant:
// its parameter "value" in its channel group. Module sets per channel, per
// group and whole; spare modules; smooth updates with their raised-cosine
// crossfades; layout and configuration changes during a fade; parameter
// slots; flag records; clear.

#include "ModuleTestSupport.h"

#include "Audio/Modules/CAudioProcessTerminal.h"
#include "Core/CObjectHandlers.h"

#include <cmath>
#include <numbers>

namespace tul::test {
namespace {

constexpr char ConstTerminalTag[] = "test:const-terminal";
constexpr int UnallocatedIndex = 7;

// Outputs its parameter's value on every output channel; a value of 100 or
// more moves its outputs to group 1 (a new layout).
class CConstModule : public CAudioModule {
public:
    static constexpr double OtherLayoutValue = 100.0;

    void regParam0() override
    {
        bindParam(0, storage, &changed);
        bindParam(UnallocatedIndex, unallocated, nullptr);
    }
    void init() { ++inits; }
    void update()
    {
        ++updates;
        value = readModuleParam(storage, 0.0);
        if (value >= OtherLayoutValue)
            for (int i = 0; i < getOutputCount(); ++i)
                setOutputGroup(i, 1);
    }
    void process()
    {
        CDCDAWContext& context = *getContext();
        for (int i = 0; i < getOutputCount(); ++i) {
            const CDCDAWHandle block = context.acquireBlock(getStepLength() * 8);
            runKernel(context, context.kernelFillc, getStepLength(), value, {block});
            setOutputBlock(i, block);
        }
    }
    void clear() { ++clears; }

    CAudioParamStorageP* storage = nullptr;
    CAudioParamStorageP* unallocated = nullptr;
    bool changed = false;
    double value = 0.0;
    int inits = 0;
    int updates = 0;
    int clears = 0;
};

using CConstTerminal = CAudioProcessTerminal<CConstModule>;

class CConstTerminalDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() const override { return new CConstTerminal; }
};

void registerConstTerminal()
{
    static CObjectHandlersList& tables = *new CObjectHandlersList;
    if (!CObject::Creators->findNode(CString(ConstTerminalTag))) {
        EXPECT_EQ(errorMessage(CObject::registerCreator(
                      {ConstTerminalTag, &CObject::createBound<CConstTerminalDef>, &CObject::registerHandlers}, tables)),
                  "");
    }
}

using CAttributes = std::vector<std::pair<const char*, const char*>>;

struct CTerminalRig : CModuleRig {
    explicit CTerminalRig(CAttributes attributes = {{"is-smooth-update", "true"}})
    {
        registerConstTerminal();
        auto* def = define<CConstTerminalDef>(
            {ConstTerminalTag, "constTerminal", std::move(attributes),
             {{"audio:param", "value",
               {{"element-size", "1"}, {"data-type", "float"}, {"is-global", "true"}, {"converter", "real"},
                {"min-values", "-1000"}, {"max-values", "1000"}, {"def-values", "0"}}},
              {"audio:param-alloc", "alloc-value", {{"param-name", "value"}, {"index", "0"}}}}});
        terminal = build<CConstTerminal>(def, "test.constTerminal");
    }

    CConstModule& module(int i) { return *terminal->getModule(i); }
    const std::vector<double>& out(int channel = 0) { return recorder->channels[size_t(channel)]; }

    CConstTerminal* terminal = nullptr;
};

// The n-th mixed sample of a crossfade of length samples from `from` to
// `to`.
double faded(double from, double to, int n, int length)
{
    const double weight = 0.5 + 0.5 * std::cos(n * std::numbers::pi / length);
    return from * weight + to * (1.0 - weight);
}

void expectFade(const std::vector<double>& samples, long start, double from, double to, int length)
{
    ASSERT_GE(long(samples.size()), start + length + 1);
    for (int n = 0; n < length; ++n)
        ASSERT_NEAR(samples[size_t(start + n)], faded(from, to, n, length), 1e-9) << "sample " << n;
    EXPECT_EQ(samples[size_t(start + length)], to);
}

TEST(CAudioProcessTerminal, ChannelsComeAndGoAndARemovedModuleIsReused)
{
    CTerminalRig rig;
    rig.source->announce({{0, 0}, {1, 0}}, 0);
    rig.run(100);
    ASSERT_EQ(rig.terminal->getModuleCount(), 2);
    CConstModule* second = rig.terminal->getModule(1);
    EXPECT_EQ(second->getChannelId(), 1);
    EXPECT_EQ(rig.recorder->layout, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));

    rig.source->announce({{0, 0}}, 0);
    rig.run(100);
    EXPECT_EQ(rig.terminal->getModuleCount(), 1);
    EXPECT_EQ(rig.terminal->getSpareCount(), 1);
    EXPECT_EQ(rig.recorder->layout, (std::vector<std::pair<int, int>>{{0, 0}}));

    // Channel 2 of group 1 takes the spare module, configured anew.
    rig.source->announce({{0, 0}, {2, 1}}, 0);
    rig.run(100);
    ASSERT_EQ(rig.terminal->getModuleCount(), 2);
    EXPECT_EQ(rig.terminal->getModule(1), second);
    EXPECT_EQ(second->getChannelId(), 2);
    EXPECT_EQ(second->getChannelGroup(), 1);
    EXPECT_EQ(second->inits, 2);
    EXPECT_EQ(rig.terminal->getSpareCount(), 0);
    // The module of channel 0 was configured once but updated, reset, after
    // every configuration change.
    EXPECT_EQ(rig.module(0).inits, 1);
    EXPECT_EQ(rig.module(0).updates, 3);
}

TEST(CAudioProcessTerminal, GroupedAndWholeTerminalsReadTheirChannelsInPortOrder)
{
    {
        CTerminalRig rig(CAttributes{{"is-grouped", "true"}});
        rig.source->announce({{0, 2}, {1, 0}, {2, 2}}, 0);
        rig.run(10);
        ASSERT_EQ(rig.terminal->getModuleCount(), 2);
        EXPECT_EQ(rig.module(0).getChannelGroup(), 0);
        EXPECT_EQ(rig.module(0).getInputCount(), 1);
        EXPECT_EQ(rig.module(1).getChannelGroup(), 2);
        EXPECT_EQ(rig.module(1).getChannelId(), -1);
        EXPECT_EQ(rig.module(1).getInputCount(), 2);
        EXPECT_EQ(rig.module(1).getOutput(1).channel, 2);
        EXPECT_EQ(rig.recorder->layout, (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}, {2, 2}}));
    }
    {
        CTerminalRig rig(CAttributes{{"is-terminal-whole", "true"}, {"is-grouped", "true"}});
        rig.source->announce({{0, 1}, {1, 0}}, 0);
        rig.run(10);
        ASSERT_EQ(rig.terminal->getModuleCount(), 1);
        EXPECT_EQ(rig.module(0).getChannelGroup(), 0);
        EXPECT_EQ(rig.module(0).getChannelId(), -1);
        EXPECT_EQ(rig.module(0).getInputCount(), 2);
        rig.source->announce({{0, 1}, {1, 0}, {2, 3}}, 0);
        rig.run(10);
        EXPECT_EQ(rig.terminal->getModuleCount(), 1);
        EXPECT_EQ(rig.module(0).getInputCount(), 3);
    }
}

// lround(rate * 0.015): 662 at 44.1 kHz, 720 at 48 kHz.
TEST(CAudioProcessTerminal, SmoothUpdateCrossfadesAlongARaisedCosine)
{
    for (const auto& [rate, length] : {std::pair{44100.0, 662}, std::pair{48000.0, 720}}) {
        CTerminalRig rig;
        rig.source->announce({{0, 0}, {1, 0}}, 0, rate);
        rig.run(1000);
        rig.set("value", 1.0);
        rig.run(3000, 256);
        EXPECT_EQ(rig.terminal->getCrossfadeCount(), 0);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(rig.out(channel)[999], 0.0);
            expectFade(rig.out(channel), 1000, 0.0, 1.0, length);
            EXPECT_EQ(rig.out(channel).back(), 1.0);
        }
        EXPECT_EQ(rig.terminal->getCrossfadeSamples(), length);
    }
}

TEST(CAudioProcessTerminal, ChangesDuringAFadeMakeOneMoreFadeToTheLatestValue)
{
    CTerminalRig rig;
    rig.source->announce({{0, 0}}, 0);
    rig.run(1000);
    rig.set("value", 1.0);
    rig.run(100, 50);
    rig.set("value", 2.0);
    rig.run(100, 50);
    rig.set("value", 3.0);
    rig.run(100, 50);
    rig.set("value", 4.0);
    rig.run(3000, 300);
    expectFade(rig.out(), 1000, 0.0, 1.0, 662);
    expectFade(rig.out(), 1662, 1.0, 4.0, 662);
    for (size_t k = 1000 + 2 * 662; k < rig.out().size(); ++k)
        ASSERT_EQ(rig.out()[k], 4.0) << k;
    // The second fade took the first module back from the spare list.
    EXPECT_EQ(rig.terminal->getSpareCount(), 1);
}

TEST(CAudioProcessTerminal, ANewOutputLayoutSwitchesAtOnce)
{
    CTerminalRig rig;
    rig.source->announce({{0, 0}}, 0);
    rig.run(1000);
    rig.set("value", CConstModule::OtherLayoutValue);
    rig.run(1000);
    EXPECT_EQ(rig.terminal->getCrossfadeCount(), 0);
    EXPECT_EQ(rig.out()[999], 0.0);
    EXPECT_EQ(rig.out()[1000], CConstModule::OtherLayoutValue);
    EXPECT_EQ(rig.recorder->layout, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(CAudioProcessTerminal, AConfigurationChangeEndsAFadeAtOnce)
{
    CTerminalRig rig;
    rig.source->announce({{0, 0}}, 0);
    rig.run(1000);
    rig.set("value", 1.0);
    rig.run(100);
    EXPECT_EQ(rig.terminal->getCrossfadeCount(), 1);
    rig.source->announce({{0, 0}, {1, 0}}, 0);
    rig.run(1000);
    EXPECT_EQ(rig.terminal->getCrossfadeCount(), 0);
    EXPECT_LT(rig.out()[1099], 1.0);
    for (size_t k = 1100; k < rig.out().size(); ++k)
        ASSERT_EQ(rig.out()[k], 1.0) << k;
    EXPECT_EQ(rig.out(1).size(), 1000u);
    EXPECT_EQ(rig.out(1).back(), 1.0);
}

TEST(CAudioProcessTerminal, WithoutSmoothUpdateTheModuleIsUpdatedInPlace)
{
    CTerminalRig rig(CAttributes{});
    rig.source->announce({{0, 0}}, 0);
    rig.run(1000);
    CConstModule* module = rig.terminal->getModule(0);
    rig.set("value", 1.0);
    rig.run(1000);
    EXPECT_EQ(rig.terminal->getModule(0), module);
    EXPECT_EQ(rig.terminal->getSpareCount(), 0);
    EXPECT_EQ(rig.out()[999], 0.0);
    EXPECT_EQ(rig.out()[1000], 1.0);
}

TEST(CAudioProcessTerminal, AParamChangeMarksOnlyTheModulesOfItsGroup)
{
    CTerminalRig rig(CAttributes{});
    rig.source->announce({{0, 0}, {1, 1}}, 0);
    rig.run(100);
    const int updates0 = rig.module(0).updates;
    const int updates1 = rig.module(1).updates;
    rig.set("value", 5.0, 0);
    rig.run(100);
    EXPECT_EQ(rig.module(0).updates, updates0 + 1);
    EXPECT_EQ(rig.module(1).updates, updates1);
    EXPECT_EQ(rig.out(0).back(), 5.0);
    EXPECT_EQ(rig.out(1).back(), 0.0);
}

TEST(CAudioProcessTerminal, AnIndexTheDefinitionDoesNotAllocateIsLoggedOnce)
{
    CLogCapture log;
    CTerminalRig rig;
    rig.source->announce({{0, 0}}, 0);
    rig.run(10);
    int errors = 0;
    for (const std::string& line : log.lines)
        if (line.rfind("regModuleParam error", 0) == 0) {
            EXPECT_EQ(line, "regModuleParam error 7 test.constTerminal");
            ++errors;
        }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(rig.module(0).unallocated, nullptr);
    ASSERT_NE(rig.module(0).storage, nullptr);
}

// The length is at least 0.0001 s and the fade at least one sample: at
// 4 kHz lround(0.4) would be 0.
TEST(CAudioProcessTerminal, CrossfadeLengthHasItsFloors)
{
    struct CCase {
        const char* xfadeLength;
        double rate;
        double seconds;
        int samples;
    };
    for (const CCase& c : {CCase{"0", 44100.0, 0.0001, 4}, CCase{"0.015", 44100.0, 0.015, 662},
                           CCase{"0", 4000.0, 0.0001, 1}, CCase{"-1", 48000.0, 0.0001, 5}}) {
        CTerminalRig rig(CAttributes{{"is-smooth-update", "true"}, {"xfade-length", c.xfadeLength}});
        rig.source->announce({{0, 0}}, 0, c.rate);
        rig.run(100);
        EXPECT_EQ(rig.terminal->getCrossfadeLength(), c.seconds) << c.xfadeLength;
        EXPECT_EQ(rig.terminal->getCrossfadeSamples(), c.samples) << c.xfadeLength;
        rig.set("value", 1.0);
        rig.run(1000);
        expectFade(rig.out(), 100, 0.0, 1.0, c.samples);
    }
}

TEST(CAudioProcessTerminal, ScheduledFlagsFireInTimeAndNeverAfterClear)
{
    CTerminalRig rig(CAttributes{});
    rig.source->announce({{0, 0}}, 0);
    rig.run(100);
    CConstModule& module = rig.module(0);
    bool first = false;
    bool second = false;
    const int updates = module.updates;
    // 10 and 20 samples ahead; a newer request for `first` withdraws the
    // older.
    rig.terminal->scheduleEvent(&module, &first, rig.terminal->getProcessTime() + 5.0 / 44100.0);
    rig.terminal->scheduleEvent(&module, &first, rig.terminal->getProcessTime() + 10.0 / 44100.0);
    rig.terminal->scheduleEvent(&module, &second, rig.terminal->getProcessTime() + 20.0 / 44100.0);
    rig.run(15, 1);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(module.updates, updates + 1);
    rig.terminal->clear();
    rig.run(100);
    EXPECT_FALSE(second);
    EXPECT_EQ(module.clears, 1);
}

TEST(CAudioProcessTerminal, ClearEndsTheFadesAndKeepsTheNewestModule)
{
    CTerminalRig rig;
    rig.source->announce({{0, 0}}, 0);
    rig.run(1000);
    rig.set("value", 1.0);
    rig.run(100);
    ASSERT_EQ(rig.terminal->getCrossfadeCount(), 1);
    CConstModule* newest = rig.terminal->getModule(0);
    rig.terminal->clear();
    EXPECT_EQ(rig.terminal->getCrossfadeCount(), 0);
    EXPECT_EQ(rig.terminal->getProcessSeqCount(), 2); // the module and the end mark
    EXPECT_EQ(rig.terminal->getProcessSeq()[0], newest);
    rig.run(1000);
    EXPECT_EQ(rig.out().back(), 1.0);
}

} // namespace
} // namespace tul::test
