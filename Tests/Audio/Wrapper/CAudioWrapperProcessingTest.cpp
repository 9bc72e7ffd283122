// The wrapper's processing control and host inputs: start and finish, the
// sample rate as an editor sees it, the oversampling mode, tempo and
// recording, bypass, latency notices, gestures and automation events.

#include "../WrapperTestSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CMemoryReader.h"

#include <cmath>
#include <limits>

namespace tul::test {
namespace {

using namespace AudioInterface;

// The message types of an editor's queue, in order, taking the queue.
std::vector<int> takeTypes(CTestHost& host, int clientId)
{
    // Taking the queue empties it, so a second call reports only what was sent since the first.
    // The tests rely on this to check one step at a time.
    std::vector<int> types;
    for (const CBytesVector& message : host.transport.takeQueue(clientId)) {
        EXPECT_GE(message.size(), 4u);
        // A message opens with its type as a 32-bit number, lowest byte first: bytes 1, 2, 0, 0
        // give 1 + 2 * 256 = 513.
        types.push_back(int(uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16
                            | uint32_t(message[3]) << 24));
    }
    return types;
}

// Gives the live parameter a floating-point description (the visualization
// switch's), so that the wrapper writes it.
CAudioParam* defined(CTestHost& host, const char* name)
{
    auto* def =
        dynamic_cast<CAudioParamDef*>(CObject::SharedObject->findObjectInternal(CString("audio.param-enable-viz")));
    EXPECT_NE(def, nullptr);
    CAudioParam* param = host.getParamCollector()->getParam(CString(name));
    // The parameter keeps its own name and takes over the other's description. Its value then
    // starts at 0, which the tests below use as the sign that nothing was written.
    param->assignParamInfo(def->getParamInfo(), nullptr, {});
    return param;
}

// Reads group 0, element 0 while holding the parameter's sync object. A parameter without that
// element gives NaN, which equals nothing, so a comparison fails instead of reading through a null
// pointer.
double valueOf(CAudioParam* param)
{
    CSyncKeeper keeper(param->getSyncObject());
    const double* value = param->getStorage().getElement(0, 0);
    return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

void setValue(CAudioParam* param, double value)
{
    // The temporary CChange lives until the end of the full expression, so its record stays valid
    // for the whole call.
    param->setElements(CChange(param, 0, 0, {value}).record, nullptr, {});
}

TEST(CAudioWrapperProcessing, SecondStartOrFinishDoesNothing)
{
    CVariantSharedTree shared; // its connector is the loopback
    CTestHost host;
    const int editor = host.transport.attachClient(nullptr);
    // The host has not been started yet, so this finish has nothing to end and must not send
    // ClearClient.
    host.finishProcessing();
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>());

    const double before = host.getEnv()->runningTime;
    host.startProcessing();
    EXPECT_TRUE(host.getEnv()->isProcessing);
    // The priming run: one sample.
    EXPECT_EQ(host.getEnv()->runningTime, before + 1.0 / 44100.0);
    // A second priming run would move the time on to before + 2 / 44100.
    host.startProcessing();
    EXPECT_EQ(host.getEnv()->runningTime, before + 1.0 / 44100.0);
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>());

    host.finishProcessing();
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>({ClearClient}));
    host.finishProcessing();
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>());
    EXPECT_FALSE(host.getEnv()->isProcessing);
}

TEST(CAudioWrapperProcessing, NewRateIsToldAtOnceAndTheCountsAtTheNextStart)
{
    CVariantSharedTree shared; // its connector is the loopback
    CTestHost host;
    const int editor = host.transport.attachClient(nullptr);
    // This is the rate already in force, so neither the flag nor the editor's queue may change.
    host.updateSampleRate(44100.0);
    EXPECT_FALSE(host.getIsChannelConfigChanged());
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>());

    host.updateSampleRate(48000.0);
    EXPECT_TRUE(host.getIsChannelConfigChanged());
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>({UpdateSampleRate}));
    // Processing was never started here, so this finish sends no ClearClient and the queue read
    // below holds the start's message alone.
    host.finishProcessing();
    host.startProcessing();
    EXPECT_EQ(takeTypes(host, editor), std::vector<int>({UpdateIOChannelCounts}));
    EXPECT_FALSE(host.getIsChannelConfigChanged());
}

TEST(CAudioWrapperProcessing, RenderCarriesTheSignalTenThousandSamplesLate)
{
    CTestHost host;
    host.configure(2, 2);
    // An impulse on each channel comes out after the graph's full latency
    // with the amounts at 0.
    std::vector<std::vector<double>> input(2, std::vector<double>(12000, 0.0));
    // Different positions and signs tell the channels apart: sample 5 must come out at 5 + 10000 =
    // 10005, and sample 7 of the other channel at 10007. The 12000 samples of input leave room for
    // both.
    input[0][5] = 1.0;
    input[1][7] = -0.5;
    const auto output = host.renderSignals(input, 1100);
    EXPECT_EQ(output[0][10005], 1.0);
    EXPECT_EQ(output[1][10007], -0.5);
    EXPECT_EQ(output[0][10004], 0.0);
    // The time runs 2 samples ahead of the 12000 rendered here. The comparison allows for rounding
    // in the sum.
    EXPECT_DOUBLE_EQ(host.getEnv()->runningTime, 2.0 / 44100.0 + 12000.0 / 44100.0);
}

// Offline mode from the oversampling level and the rate.
TEST(CAudioWrapperProcessing, OversamplingModeFollowsLevelRateAndOffline)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct CRow {
        int level;
        double rate;
        bool offline;
        int mode;
    };
    // Offline, the rows fit the level plus 1 below 72000, the level itself from 72000 and the
    // level less 1 from 144000, with 3 as the ceiling: level 5 at 192000 gives 4, cut to 3. Level
    // 0 at 144000 stays 0 instead of falling to -1, yet a negative level is kept: -2 at 44100
    // gives -1. A NaN rate counts as a low one, and when not offline the mode is 0.
    const std::vector<CRow> rows = {
        {1, 71999.0, true, 2}, {1, 72000.0, true, 1}, {1, 144000.0, true, 0}, {3, 71999.0, true, 3},
        {3, 72000.0, true, 3}, {3, 144000.0, true, 2}, {0, 71999.0, true, 1}, {0, 72000.0, true, 0},
        {0, 144000.0, true, 0}, {5, 44100.0, true, 3}, {5, 192000.0, true, 3}, {-2, 44100.0, true, -1},
        {-2, 96000.0, true, -2}, {1, nan, true, 2},  {3, 44100.0, false, 0}, {1, 144000.0, false, 0},
    };
    for (const CRow& row : rows) {
        // Declared before the host, so the level is stored by the time the host is built, and the
        // host is destroyed first.
        CGlobalSetting stored("oversampling-level", std::to_string(row.level).c_str());
        CTestHost host;
        CAudioParam* mode = defined(host, "plugin.modMain.host-oversampling-mode");
        CAudioParam* offline = defined(host, "plugin.modMain.host-offline");
        // The rate goes in before the mode is updated, because the mode is worked out from it.
        host.updateSampleRate(row.rate);
        host.updateHostOversamplingMode(row.offline);
        const std::string label = std::to_string(row.level) + " " + std::to_string(row.rate);
        EXPECT_EQ(host.getHostOversamplingMode(), row.mode) << label;
        EXPECT_EQ(host.getIsHostOffline(), row.offline) << label;
        // Written only on a change: the defaults (0) stay otherwise.
        EXPECT_EQ(valueOf(mode), double(row.mode)) << label;
        EXPECT_EQ(valueOf(offline), row.offline ? 1.0 : 0.0) << label;
    }
}

TEST(CAudioWrapperProcessing, HostStateIsWrittenOnlyOnAChange)
{
    CTestHost host;
    CAudioParam* offline = defined(host, "plugin.modMain.host-offline");
    host.updateHostOversamplingMode(true);
    EXPECT_EQ(valueOf(offline), 1.0);
    // 0.25 is a marker the wrapper would never write itself. If the repeated call below wrote
    // again, the value would return to 1.0.
    setValue(offline, 0.25);
    host.updateHostOversamplingMode(true);
    EXPECT_EQ(valueOf(offline), 0.25);
}

TEST(CAudioWrapperProcessing, UndefinedHostStateParametersAreNeverWritten)
{
    // The variants' description defines none of them.
    CVariantSharedTree shared;
    // With consent given before the host is built, the missing description is the one reason left
    // for the tempo not being written.
    shared.setProject("use-host-bpm", "true");
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    host.updateHostOversamplingMode(true);
    host.updateHostBPM(90.0);
    for (const char* name : {"plugin.modMain.host-oversampling-mode", "plugin.modMain.host-offline",
                             "plugin.modMain.host-bpm"})
        EXPECT_FALSE(host.getParamCollector()->getParam(CString(name))->getStorage().isInitialised()) << name;
    // The wrapper's own mode is still updated without a parameter to show it; 2 is what level 1
    // gives below 72000.
    EXPECT_EQ(host.getHostOversamplingMode(), 2);
}

TEST(CAudioWrapperProcessing, TempoAndRecordingNeedTheProjectsConsent)
{
    {
        // The product takes neither.
        CTestHost host;
        // Defined on purpose, so that a value still at 0 shows the missing consent and not a
        // missing description.
        CAudioParam* bpm = defined(host, "plugin.modMain.host-bpm");
        host.updateHostBPM(120.0);
        host.updateIsHostRecording(true);
        EXPECT_EQ(valueOf(bpm), 0.0);
    }
    CVariantSharedTree shared;
    shared.setProject("use-host-bpm", "true");
    shared.setProject("use-host-recording", "true");
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    CAudioParam* bpm = defined(host, "plugin.modMain.host-bpm");
    CAudioParam* rec = defined(host, "plugin.modMain.host-rec");
    host.updateHostBPM(120.0);
    host.updateIsHostRecording(true);
    EXPECT_EQ(valueOf(bpm), 120.0);
    EXPECT_EQ(valueOf(rec), 1.0);
    // Markers again: the wrapper compares a new report with the last one it received, not with the
    // parameter, so repeating 120 and true leaves 7 and 0.5 alone.
    setValue(bpm, 7.0);
    setValue(rec, 0.5);
    host.updateHostBPM(120.0);
    host.updateIsHostRecording(true);
    EXPECT_EQ(valueOf(bpm), 7.0);
    EXPECT_EQ(valueOf(rec), 0.5);
    host.updateIsHostRecording(false);
    EXPECT_EQ(valueOf(rec), 0.0);
}

TEST(CAudioWrapperProcessing, BypassIsFrozenWhileEnabled)
{
    CTestHost host;
    CAudioParam* bypass = host.getParamCollector()->getParam(CString("plugin.modMain.modBypass.enable"));
    host.enableBypass();
    EXPECT_EQ(valueOf(bypass), 1.0);
    EXPECT_TRUE(bypass->isFrozen);
    // A frozen parameter drops an ordinary write, so the bypass stays on until disableBypass
    // unfreezes it and sets it to 0.
    setValue(bypass, 0.0);
    EXPECT_EQ(valueOf(bypass), 1.0);
    host.disableBypass();
    EXPECT_FALSE(bypass->isFrozen);
    EXPECT_EQ(valueOf(bypass), 0.0);
    setValue(bypass, 1.0);
    EXPECT_EQ(valueOf(bypass), 1.0);
}

TEST(CAudioWrapperProcessing, LatencyNoticeIsDueUntilTheHostReadsIt)
{
    {
        // After opening: one notice from the first render, none after.
        CTestHost host;
        host.configure(1, 1);
        host.render(nullptr, nullptr, 64);
        host.render(nullptr, nullptr, 64);
        EXPECT_EQ(host.ops, std::vector<std::string>({"L"}));
    }
    // A read before the first render cancels it; a second read cancels no
    // later change.
    CTestHost host;
    host.configure(1, 1);
    // Marking stands for the host having read the latency, which clears the notice still due from
    // opening.
    host.markLatencyChange();
    host.render(nullptr, nullptr, 64);
    EXPECT_EQ(host.ops, std::vector<std::string>());
    host.setLatencyChange();
    host.markLatencyChange();
    host.markLatencyChange();
    host.render(nullptr, nullptr, 64);
    EXPECT_EQ(host.ops, std::vector<std::string>());
    // Marks are not counted: were the extra one above saved up, it would swallow this change and
    // no "L" would follow. Two renders then show that the notice goes out once.
    host.setLatencyChange();
    host.render(nullptr, nullptr, 64);
    host.render(nullptr, nullptr, 64);
    EXPECT_EQ(host.ops, std::vector<std::string>({"L"}));
}

TEST(CAudioWrapperProcessing, GesturesAndAutomationReachOnlyHostParameters)
{
    CTestHost host;
    CAudioParam* adelay = host.getParamCollector()->getParam(CString("plugin.modMain.modQuellan.adelay"));
    // Element 1 of group 0 is host parameter 2, hence "B2" and "E2" below; element 0 is parameter
    // 1, which the automation event further down addresses.
    host.beginParamEdit(adelay, 0, 1);
    host.endParamEdit(adelay, 0, 1);
    // Group 1 and element 4 have no host parameter.
    host.beginParamEdit(adelay, 1, 1);
    host.beginParamEdit(adelay, 0, 4);
    EXPECT_EQ(host.ops, std::vector<std::string>({"B2", "E2"}));

    host.ops.clear();
    // Neither -1 nor 9 names a host parameter, so both events are ignored and cause no call to the
    // host.
    host.handleAutomationEvent(-1, 1.0, 0.0);
    host.handleAutomationEvent(9, 1.0, 0.0);
    EXPECT_EQ(host.ops, std::vector<std::string>());
    // The first digit's automation value 1.0 is its maximum, 9, at once in
    // the parameter; the collector hands it over at the next render.
    host.handleAutomationEvent(1, 1.0, 0.0);
    EXPECT_EQ(valueOf(adelay), 9.0);
}

TEST(CAudioWrapperProcessing, ClearVizTellsEveryEditorToReset)
{
    CVariantSharedTree shared; // its connector is the loopback
    CTestHost host;
    const int first = host.transport.attachClient(nullptr);
    const int second = host.transport.attachClient(nullptr);
    // No processing was started, so the message comes from this call and not from a finish, which
    // sends the same type.
    host.clearViz();
    EXPECT_EQ(takeTypes(host, first), std::vector<int>({ClearClient}));
    EXPECT_EQ(takeTypes(host, second), std::vector<int>({ClearClient}));
}

} // namespace
} // namespace tul::test
