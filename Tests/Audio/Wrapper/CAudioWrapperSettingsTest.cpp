// The wrapper's settings couplings, window size and program-change bridge,
// on instances of the product's template.

#include "../ParamInstanceSupport.h"
#include "../WrapperTestSupport.h"

#include "../../Core/ApplicationDataTestSupport.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CLocalSettings.h"

#include <memory>

namespace tul::test {
namespace {

// The host binding of the tests: records the sizes offered to the host and
// the program-display refreshes.
struct CSettingsWrapper : CAudioWrapper {
    void setAutomationValue(int, double) override {}
    void performBeginParamEdit(int) override {}
    void performEndParamEdit(int) override {}
    bool setHostWindowSize(int width, int height) override
    {
        offeredSizes.push_back({width, height});
        return hostAccepts;
    }
    void updateProgramDisplay() override { ++programDisplays; }

    using CAudioWrapper::attachGlobalParams;
    using CAudioWrapper::attachProgramChangeBridge;
    using CAudioWrapper::attachWindowSizeListeners;
    using CAudioWrapper::detachSettingsBridges;

    std::vector<std::pair<int, int>> offeredSizes;
    bool hostAccepts = true;
    int programDisplays = 0;
};

// One instance of the product with the meter parameters defined, as its
// processes would define them, and its wrapper bound.
struct CSettingsInstance : CInstance {
    explicit CSettingsInstance(bool withCouplings = true, bool withMeters = true)
    {
        for (const char* name : {"meter-rmstime", "meter-releasetime", "meter-peaktime"})
            if (withMeters)
                param(name);
        connectHost(*this, wrapper);
        collector->enableRegistries();
        if (withCouplings)
            wrapper.attachGlobalParams();
    }
    CAudioParam* named(const char* name) { return collector->getParam(CString("plugin.modMain.") + CString(name)); }
    double value(const char* name)
    {
        CAudioParam* target = named(name);
        CSyncKeeper keeper(target->getSyncObject());
        return target->getStorage().getElement(0, 0)[0];
    }
    // A change as the editor makes it.
    void edit(const char* name, double newValue)
    {
        CAudioParam* target = named(name);
        CChange change(target, 0, 0, {newValue}, true);
        change.record.source = &editor;
        target->setElements(change.record, nullptr, {});
    }

    CSettingsWrapper wrapper;
    int editor = 0;
};

// Counts the writes of one application-data item.
struct CItemWrites : COwnedBridge<CItemWrites> {
    CItemWrites(CApplicationData* store, const char* itemName) : name(itemName) { setBridgeBase(store, &name); }
    ~CItemWrites() override { setBridgeBase(nullptr, nullptr); }
    void onEvent(const CBridgeEventData*) override { ++count; }
    CString name;
    int count = 0;
};

void storeText(CApplicationData* store, const char* item, const char* text)
{
    ASSERT_EQ(errorMessage(store->setData(CString(item), stringRecord(text), nullptr, CApplicationData::StringChunkId)),
              "");
}

// The text the element-0 converter gives a meter parameter's value.
std::string textOf(CSettingsInstance& instance, const char* name, double value)
{
    const CAudioParamInfo& info = instance.named(name)->getInfo();
    return toStdString(info.getConverter(0)->convertRealToString(info, 0, value, nullptr, AudioStringFormat::Normal));
}

// The meter times are held in seconds and written as milliseconds: 0.035
// is "35.0".
TEST(CAudioWrapperSettings, TwoInstancesShareIntegrationTime)
{
    storeText(LocalData, "integration-time", "2");
    storeText(LocalData, "release-time", "750");
    CSettingsInstance first;
    CSettingsInstance second;
    CItemWrites writes(LocalData, "integration-time");

    EXPECT_DOUBLE_EQ(first.value("meter-rmstime"), 0.002);
    first.edit("meter-rmstime", 0.035);
    EXPECT_DOUBLE_EQ(second.value("meter-rmstime"), 0.035);
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(toStdString(LocalData->getString(CString("integration-time"), CString())), "35.0");

    // A later instance starts from the stored setting, and the other
    // couplings stay with their own items.
    CSettingsInstance later;
    EXPECT_DOUBLE_EQ(later.value("meter-rmstime"), 0.035);
    EXPECT_EQ(writes.count, 1);
    EXPECT_DOUBLE_EQ(later.value("meter-releasetime"), 0.75);

    // A wrapper being destroyed detaches its couplings first: the store
    // outlives its parameters.
    first.wrapper.detachSettingsBridges();
    storeText(LocalData, "integration-time", "50");
    EXPECT_DOUBLE_EQ(first.value("meter-rmstime"), 0.035);
    EXPECT_DOUBLE_EQ(second.value("meter-rmstime"), 0.05);
    first.edit("meter-rmstime", 0.07);
    EXPECT_DOUBLE_EQ(second.value("meter-rmstime"), 0.05);
}

TEST(CAudioWrapperSettings, EachCouplingFollowsItsOwnItem)
{
    storeText(LocalData, "release-time", "750");
    storeText(LocalData, "peak-level-hold-time", "1000");
    CSettingsInstance first;
    CSettingsInstance second;
    first.edit("meter-releasetime", 0.12);
    second.edit("meter-peaktime", 4);
    EXPECT_DOUBLE_EQ(second.value("meter-releasetime"), 0.12);
    EXPECT_DOUBLE_EQ(first.value("meter-peaktime"), 4);
    EXPECT_EQ(toStdString(LocalData->getString(CString("peak-level-hold-time"), CString())),
              textOf(first, "meter-peaktime", 4));
}

TEST(CAudioWrapperSettings, UnreadableTextLeavesTheParameterAndWritesNothing)
{
    storeText(LocalData, "integration-time", "7");
    CSettingsInstance running;
    ASSERT_DOUBLE_EQ(running.value("meter-rmstime"), 0.007);
    CItemWrites writes(LocalData, "integration-time");

    storeText(LocalData, "integration-time", "fast");
    EXPECT_DOUBLE_EQ(running.value("meter-rmstime"), 0.007);
    CSettingsInstance later;
    EXPECT_DOUBLE_EQ(later.value("meter-rmstime"), 0.002); // the description's default
    EXPECT_EQ(writes.count, 1);                 // the test's own write
    EXPECT_EQ(toStdString(LocalData->getString(CString("integration-time"), CString())), "fast");
}

TEST(CAudioWrapperSettings, AnUndefinedParameterNeverReadsOrWritesItsItem)
{
    // The product does not define "denorm-enable".
    CItemWrites writes(GlobalData, "denorm-enable");
    CSettingsInstance instance;
    CAudioParam* denorm = instance.named("denorm-enable");
    storeText(GlobalData, "denorm-enable", "1");
    EXPECT_FALSE(denorm->getInfo().valid);
    EXPECT_FALSE(denorm->getStorage().isInitialised());
    instance.edit("meter-rmstime", 0.01);
    EXPECT_EQ(writes.count, 1); // the test's own write
}

TEST(CAudioWrapperSettings, ADescriptionArrivingLaterIsNotWrittenBack)
{
    // The parameter is defined only after the coupling attached: its
    // defaults are no one's setting and stay out of the item.
    storeText(LocalData, "integration-time", "12");
    CSettingsInstance instance(false, false);
    instance.wrapper.attachGlobalParams();
    CItemWrites writes(LocalData, "integration-time");
    instance.param("meter-rmstime");
    EXPECT_DOUBLE_EQ(instance.value("meter-rmstime"), 0.002);
    EXPECT_EQ(writes.count, 0);
    EXPECT_EQ(toStdString(LocalData->getString(CString("integration-time"), CString())), "12");
}

// Window size: the two parameters defined as "modQuellan.sample-delay" is
// (0 to 99999, default 0); attaching the listeners turns resizing on.
struct CWindowSize : ::testing::Test {
    void define(const char* name) { instance.named(name)->assignParamInfo(definition("modQuellan.sample-delay"), nullptr, {}); }
    void TearDown() override { LocalSettings.uiScale = 1.0; }
    void set(const char* name, double value) { instance.edit(name, value); }

    CSettingsInstance instance{false};
};

TEST_F(CWindowSize, FollowsBothParametersAndOffersEachNewSize)
{
    define("winsize-width");
    define("winsize-height");
    set("winsize-width", 500);
    set("winsize-height", 400);
    instance.wrapper.attachWindowSizeListeners();
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(instance.wrapper.offeredSizes, (Sizes{{500, 400}}));
    EXPECT_EQ(instance.wrapper.getWindowWidth(), 500);
    EXPECT_EQ(instance.wrapper.getWindowHeight(), 400);

    // The same values again: nothing offered, and the size stands.
    set("winsize-width", 500);
    EXPECT_TRUE(instance.wrapper.updateWindowSize());
    EXPECT_EQ(instance.wrapper.offeredSizes.size(), 1u);

    // A host that refuses: false, and the wrapper keeps the new size.
    instance.wrapper.hostAccepts = false;
    set("winsize-height", 300);
    EXPECT_EQ(instance.wrapper.offeredSizes, (Sizes{{500, 400}, {500, 300}}));
    EXPECT_EQ(instance.wrapper.getWindowHeight(), 300);
    EXPECT_TRUE(instance.wrapper.updateWindowSize());

    // Scaled, halves away from zero: 501 x 1.25 = 626.25, 300 x 1.25 = 375.
    LocalSettings.uiScale = 1.25;
    instance.wrapper.hostAccepts = true;
    set("winsize-width", 501);
    EXPECT_EQ(instance.wrapper.offeredSizes.back(), (std::pair<int, int>{626, 375}));

    // Detached, the listeners hear nothing more.
    instance.wrapper.detachSettingsBridges();
    set("winsize-width", 800);
    EXPECT_EQ(instance.wrapper.offeredSizes.size(), 3u);
}

TEST_F(CWindowSize, DisabledOrUndefinedChangesNothing)
{
    // Resizing still off: nothing, whatever the width says.
    define("winsize-width");
    set("winsize-width", 900);
    const std::pair<int, int> before{instance.wrapper.getWindowWidth(), instance.wrapper.getWindowHeight()};
    EXPECT_FALSE(instance.wrapper.updateWindowSize());

    // With resizing on but the height undefined.
    instance.wrapper.attachWindowSizeListeners();
    set("winsize-width", 901);
    EXPECT_FALSE(instance.wrapper.updateWindowSize());
    EXPECT_TRUE(instance.wrapper.offeredSizes.empty());
    EXPECT_EQ((std::pair<int, int>{instance.wrapper.getWindowWidth(), instance.wrapper.getWindowHeight()}), before);
}

TEST(CAudioWrapperSettings, ProgramChangesRefreshTheDisplayUnlessTheWrapperMadeThem)
{
    CSettingsInstance instance(false);
    instance.wrapper.attachProgramChangeBridge();
    auto* registry = dynamic_cast<CAudioParamRegistry*>(instance.plugin->getNamedChild(CString("param-registry")));
    ASSERT_NE(registry, nullptr);
    ASSERT_GE(registry->getProgramCount(), 2);

    registry->setCurrentProgram(1, static_cast<CAudioWrapper*>(&instance.wrapper));
    EXPECT_EQ(instance.wrapper.programDisplays, 0);
    registry->setCurrentProgram(0, &instance.editor);
    EXPECT_EQ(instance.wrapper.programDisplays, 1);
    registry->setPresetName(0, CString("747r:Renamed"), &instance.editor);
    EXPECT_EQ(instance.wrapper.programDisplays, 2);

    instance.wrapper.detachSettingsBridges();
    registry->setCurrentProgram(1, &instance.editor);
    EXPECT_EQ(instance.wrapper.programDisplays, 2);
}

} // namespace
} // namespace tul::test

namespace tul::test {
namespace {

// Through the product's start-up: the couplings and the program-change
// bridge are in place once the host binding has run init and postInit.
TEST(CAudioWrapperSettings, TheStartedProductCouplesItsSettings)
{
    storeText(LocalData, "integration-time", "3");
    CTestHost first;
    CTestHost second;
    ASSERT_EQ(errorMessage(first.initError), "");
    first.set("plugin.modMain.meter-rmstime", 0.04);
    CAudioParam* rms = second.getParamCollector()->getParam(CString("plugin.modMain.meter-rmstime"));
    EXPECT_DOUBLE_EQ(rms->getStorage().getElement(0, 0)[0], 0.04);
    CTestHost later;
    rms = later.getParamCollector()->getParam(CString("plugin.modMain.meter-rmstime"));
    EXPECT_DOUBLE_EQ(rms->getStorage().getElement(0, 0)[0], 0.04);

    CAudioParamRegistry* registry = first.getParamRegistry();
    ASSERT_NE(registry, nullptr);
    first.ops.clear();
    registry->setCurrentProgram(1, static_cast<CAudioWrapper*>(&first));
    registry->setPresetName(1, CString("Mine"), nullptr);
    EXPECT_EQ(std::count(first.ops.begin(), first.ops.end(), "P"), 1);
}

} // namespace
} // namespace tul::test
