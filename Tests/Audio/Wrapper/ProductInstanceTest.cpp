// One instance of the product as the wrapper builds it from the shared
// description: the host parameters set the digit knobs, the delay amounts
// follow through the digit filters and the latency stays; and the instance's
// life from start-up to close leaves no line of a missing attribute or an
// unregistered tag.

#include "../WrapperTestSupport.h"

#include "Audio/Params/CAudioParamStorage.h"

#include <string>
#include <vector>

namespace tul::test {
namespace {

double liveValue(CTestHost& host, const char* name)
{
    const CAudioParam* param = host.getParamCollector()->getParam(CString(name));
    const double* value = param->getStorage().getElement(0, 0);
    EXPECT_NE(value, nullptr) << name;
    return value ? *value : -1.0;
}

TEST(ProductInstance, HostParametersSetTheDigitsOfTheWorkedAmountsAndTheLatencyStays)
{
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    // The host list: the bypass switch, then the four digits of each amount.
    struct Entry {
        const char* extName;
        const char* paramName;
        int element;
    };
    const Entry entries[] = {
        {"Bypass", "plugin.modMain.modBypass.enable", 0},   {"ADelay0", "plugin.modMain.modQuellan.adelay", 0},
        {"ADelay1", "plugin.modMain.modQuellan.adelay", 1}, {"ADelay2", "plugin.modMain.modQuellan.adelay", 2},
        {"ADelay3", "plugin.modMain.modQuellan.adelay", 3}, {"SDelay0", "plugin.modMain.modQuellan.sdelay", 0},
        {"SDelay1", "plugin.modMain.modQuellan.sdelay", 1}, {"SDelay2", "plugin.modMain.modQuellan.sdelay", 2},
        {"SDelay3", "plugin.modMain.modQuellan.sdelay", 3},
    };
    ASSERT_EQ(host.getExtParamList()->getCount(), int(std::size(entries)));
    for (int i = 0; i < int(std::size(entries)); ++i) {
        const CAudioExtParam* ext = host.getExtParamList()->getParam(i);
        EXPECT_EQ(toStdString(ext->getExtName()), entries[i].extName);
        EXPECT_EQ(ext->getParam(), host.getParamCollector()->getParam(CString(entries[i].paramName))) << i;
        EXPECT_EQ(ext->getElementIndex(), entries[i].element) << i;
        EXPECT_EQ(ext->getGroup(), 0) << i;
    }

    // The worked examples of the digit filters: "adelay" digits 0, 0, 5, 2
    // are 0.025 seconds, "sdelay" digits 2, 9, 1, 8 are 8192 samples. A
    // digit d is the automation value d / 9 (enum-dec over 0 to 9).
    const int milliseconds[] = {0, 0, 5, 2};
    const int samples[] = {2, 9, 1, 8};
    for (int i = 0; i < 4; ++i) {
        host.getExtParamList()->getParam(1 + i)->setAutomationValueFromHost(milliseconds[i] / 9.0);
        host.getExtParamList()->getParam(5 + i)->setAutomationValueFromHost(samples[i] / 9.0);
    }
    EXPECT_NEAR(liveValue(host, "plugin.modMain.modQuellan.audio-delay"), 0.025, 1e-15);
    EXPECT_EQ(liveValue(host, "plugin.modMain.modQuellan.sample-delay"), 8192.0);

    // The amounts reach the delay chain at the next render; the chain keeps
    // declaring 10000 samples whatever the amount.
    std::vector<std::vector<double>> input(2, std::vector<double>(4096, 0.0));
    input[0][0] = 1.0;
    host.renderSignals(input, 512);
    EXPECT_EQ(host.latency(), 10000);
}

TEST(ProductInstance, StartUpToCloseLogsNoMissingAttributeOrUnregisteredTag)
{
    // The shared description's own load at start-up.
    EXPECT_EQ(startupLog().startUpLinesContaining("attr not found"), std::vector<std::string>{});
    EXPECT_EQ(startupLog().startUpLinesContaining("Creating CObject"), std::vector<std::string>{});

    CLogCapture log;
    {
        CTestHost host;
        ASSERT_EQ(errorMessage(host.initError), "");
        ASSERT_TRUE(host.getIsReady());
        std::vector<std::vector<double>> input(2, std::vector<double>(2048, 0.25));
        host.renderSignals(input, 512);
        CBuffer<unsigned char> state;
        ASSERT_EQ(errorMessage(host.storePresetData(state, false, 1)), "");
        ASSERT_EQ(errorMessage(host.loadPresetData(state.getData(), int(state.getSize()), false, true)), "");
        host.renderSignals(input, 512);
    }
    std::vector<std::string> complaints;
    for (const std::string& line : log.lines)
        if (line.find("attr not found") != std::string::npos || line.find("Creating CObject") != std::string::npos)
            complaints.push_back(line);
    EXPECT_EQ(complaints, std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
