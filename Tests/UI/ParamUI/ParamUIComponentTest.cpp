// The parameter-bound objects on the product's own bridges, in the product's
// editor (Data/UserInterface.xml) talking to an instance opened through the
// component's entry point, on the editor link's virtual clock: value lists
// of the product's parameters, the meter times' range, the "Off-Line
// Render" marker of a test window (fixtures/OfflineMarker.xml) and the
// visualization exchange fed by a thread that submits records as the
// render thread does.

#include "ProductEditorTestSupport.h"

#include "../RenderTestSupport.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CValueListAudio.h"
#include "UI/Windows/CWindow.h"

#include <algorithm>
#include <thread>

namespace tul::test {
namespace {

// Lists on the product's bridges, made below the product's editor over the
// component.
class CValueListProductTest : public ::testing::Test {
protected:
    CValueListAudio* addList(const char* name, const CAttributePairs& pairs)
    {
        return makeChild<CValueListAudio>(editor.ui, "ui:value-list", name, pairs);
    }
    static size_t changes() { return CRecordingListener::received().size(); }

    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor{host.unit};
};

// A knob's scale on the audio delay's digit in the product's knob format:
// the texts of the automation values k / 9, which for a digit are its ten
// states.
TEST_F(CValueListProductTest, TheKnobScaleListsTheDigitsOnceTheDescriptionArrives)
{
    ASSERT_EQ(editor.loadError, "");
    CValueListAudio* scale = addList("knob-scale", {{"mode", "audio-min-max"},
                                                    {"value-count", "10"},
                                                    {"format-id", "knob-circle"},
                                                    {"bridge", "ui.adelay-bridge"},
                                                    {"group-selector", "ui.groupsel"}});
    editor.record("changes", scale, CValueList::ValuesChangedEvent);
    EXPECT_EQ(linesOf(scale->getValues()), Lines{});

    ticks.tick();
    EXPECT_EQ(linesOf(scale->getValues()), (Lines{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(changes(), 1u) << "the later value updates rebuild the same strings";
    ASSERT_EQ(errorMessage(scale->runEvent(CString(CValueList::UpdateValuesEvent))), "");
    EXPECT_EQ(changes(), 1u);
}

// The host quality's four states have no names: every text is "Reserve",
// so the list is numbered, without 0 after the empty value.
TEST_F(CValueListProductTest, EnumerationsOfTheProductsParameters)
{
    ASSERT_EQ(editor.loadError, "");
    const struct {
        const char* bridge;
        const char* addEmptyValue;
        Lines values;
    } cases[] = {
        {"ui.host-quality-bridge", "false", {"0", "1", "2", "3"}},
        {"ui.host-quality-bridge", "true", {"---", "1", "2", "3"}},
        {"ui.bypass-bridge", "false", {"Off", "On"}},
        {"ui.bypass-bridge", "true", {"---", "Off", "On"}},
    };
    std::vector<CValueListAudio*> lists;
    for (const auto& c : cases) {
        const std::string name = "states-" + std::to_string(lists.size());
        lists.push_back(addList(name.c_str(), {{"mode", "audio-enum-value"},
                                               {"bridge", c.bridge},
                                               {"add-empty-value", c.addEmptyValue},
                                               {"is-hide-reserve", "true"}}));
        EXPECT_EQ(linesOf(lists.back()->getValues()), Lines{}) << "inactive before the tick";
    }
    ticks.tick();
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(linesOf(lists[i]->getValues()), cases[i].values) << cases[i].bridge << " " << cases[i].addEmptyValue;
}

// The range "ui-param-min" on the meter release time to "ui-param-max" on
// the meter peak time, in the product's editor; a second editor of the
// instance changes the release time.
class CMinMaxProductTest : public ::testing::Test {
protected:
    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor{host.unit};
    CProductEditor other{host.unit};
};

TEST_F(CMinMaxProductTest, TheRangeOfTheMeterTimesFollowsAnotherEditorsChange)
{
    ASSERT_EQ(editor.loadError, "");
    ASSERT_EQ(other.loadError, "");
    auto* tracker = makeChild<CMinMax>(editor.ui, CMinMax::Tag, "range",
                                       {{"is-log", "false"}, {"scale-power", "1"}, {"min", "0"}, {"max", "0"}});
    CUIParam* maxParam =
        makeChild<CUIParam>(tracker, "ui:ui-param", "ui-param-max", bridgeParam("ui.globmeter-peaktime-bridge"));
    makeChild<CUIParam>(tracker, "ui:ui-param", "ui-param-min", bridgeParam("ui.globmeter-releasetime-bridge"));
    editor.record("updates", tracker, CMinMax::MinMaxUpdateEvent);
    auto updates = [&] {
        Lines lines;
        for (const CReceived& event : CRecordingListener::received())
            lines.push_back(num(tracker->getMin()) + " " + num(tracker->getMax()) + " | " + event.params.at("min-max"));
        CRecordingListener::received().clear();
        return lines;
    };

    // The defaults, 0.75 s and 1 s shown in milliseconds, once both
    // descriptions have come.
    ticks.tick();
    EXPECT_EQ(updates(), Lines{"750 1000 | ui.range"});

    other.bridge("globmeter-releasetime-bridge")->setRealValue(0, 0, CSubDouble(0.5));
    ticks.tick();
    EXPECT_EQ(updates(), Lines{"500 1000 | ui.range"});

    // Listening anew leaves the peak time's bridge inactive until its next
    // description: the range is 0 to 0, sent once.
    CParamBridgeAudio* peak = editor.bridge("globmeter-peaktime-bridge");
    ASSERT_EQ(errorMessage(peak->setAttribute(CString("param"), CString("plugin.modMain.meter-peaktime"), true)), "");
    maxParam->checkActiveState();
    maxParam->checkActiveState();
    EXPECT_EQ(updates(), Lines{"0 0 | ui.range"});
    ticks.tick();
    EXPECT_EQ(updates(), Lines{"500 1000 | ui.range"});
}

// A copy of a picture's pixels, row after row.
struct CPictureCopy {
    explicit CPictureCopy(const CPictureView& view) : width(view.width), height(view.height)
    {
        for (int y = 0; y < height; ++y)
            pixels.insert(pixels.end(), view.pixels + y * view.stride, view.pixels + y * view.stride + width * 4);
    }
    bool samePixel(const CPictureCopy& other, int x, int y) const
    {
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return std::equal(pixels.begin() + long(at) + 1, pixels.begin() + long(at) + 4, other.pixels.begin() + long(at) + 1);
    }
    int width;
    int height;
    std::vector<uint8_t> pixels;
};

// The test window (fixtures/OfflineMarker.xml) below the product's editor
// on an instance of the component: the marker's frame is hidden before the
// host-offline parameter's description arrives and while it is 0, shown
// once the host switches to offline rendering, hidden again when it
// switches back. The host's property write answers "invalid property" (the
// adapter passes it on to the base after using it).
TEST(CViewStateSwitchProduct, TheOffLineMarkerShowsWhileTheHostRendersOffline)
{
    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor(host.unit);
    ASSERT_EQ(editor.loadError, "");
    ASSERT_EQ(errorMessage(editor.ui->loadXMLData(CString("OfflineMarker.xml"), false)), "");
    auto* window = editor.find<CWindow>("offline.window");
    ASSERT_NE(window, nullptr);
    auto frame = [&] {
        CEventQueue::getMainQueue().pump();
        EXPECT_EQ(errorMessage(window->render()), "");
        CEventQueue::getMainQueue().pump();
        return shownPicture(*window);
    };
    auto setOffline = [&](UInt32 offline) {
        EXPECT_EQ(host.set(kAudioUnitProperty_OfflineRender, offline), kAudioUnitErr_InvalidProperty);
        ticks.tick();
    };

    EXPECT_TRUE(matchesFixturePicture("OfflineMarkerHidden", frame())) << "before the description";
    const CPictureCopy hidden(frame());
    ticks.tick();
    EXPECT_TRUE(matchesFixturePicture("OfflineMarkerHidden", frame())) << "host-offline 0";
    setOffline(1);
    EXPECT_TRUE(matchesFixturePicture("OfflineMarkerShown", frame()));
    const CPictureCopy shown(frame());
    setOffline(0);
    EXPECT_TRUE(matchesFixturePicture("OfflineMarkerHidden", frame()));

    // The two frames differ only inside the holder, (10, 8) to (150, 32).
    ASSERT_EQ(shown.width, 160);
    ASSERT_EQ(shown.height, 40);
    int changed = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            if (!shown.samePixel(hidden, x, y)) {
                ++changed;
                EXPECT_TRUE(x >= 10 && x < 150 && y >= 8 && y < 32) << x << ", " << y;
            }
    EXPECT_GT(changed, 0);
}

class CVizExchangeProductTest : public ::testing::Test, public CVizProductEditor {
protected:
    // The records of a render thread, then the ticks that request and
    // deliver them.
    void render(const std::vector<int>& indices, double time)
    {
        std::thread renderThread([&] { submitMeters(indices, time); });
        renderThread.join();
        ticks.tick();
        ticks.tick();
    }

    CTestVizListener listener;
};

// Records of the render thread reach the listener at the reply to the next
// request; with no record the listener is told once, at the ninth tick of
// the exchange. In each pass of the clock the link's connector (made
// before the exchange) drains the replies before the exchange's timer
// ticks and requests: records submitted between two passes are requested
// in the first and delivered in the second, whose tick of the exchange is
// the first without a record.
TEST_F(CVizExchangeProductTest, RenderedRecordsReachTheListenerThenTheIdleNotice)
{
    ASSERT_NE(viz, nullptr);
    EXPECT_EQ(viz->getIdleTickLimit(), 8) << "0.25 s at 30 ticks a second";
    viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    ticks.tick();
    std::thread renderThread([&] { submitMeters({1, 2}, 0.0); });
    renderThread.join();
    ticks.tick();
    EXPECT_EQ(listener.take(), Lines{});
    ticks.tick();
    EXPECT_EQ(listener.take(), (Lines{"meter i1 t0", "meter i2 t0"}));

    int emptyTicks = 1;
    while (listener.calls.empty() && emptyTicks < 30) {
        ticks.tick();
        ++emptyTicks;
    }
    EXPECT_EQ(listener.take(), Lines{"clear"});
    EXPECT_EQ(emptyTicks, 9);
    for (int i = 0; i < 30; ++i)
        ticks.tick();
    EXPECT_EQ(listener.take(), Lines{}) << "told once";
}

// The instance's clear (as on the host's Reset) reaches every listener,
// also one already told, and drops the records held for a later time.
TEST_F(CVizExchangeProductTest, TheInstancesClearTellsEveryListenerAndDropsHeldRecords)
{
    ASSERT_NE(viz, nullptr);
    CTestVizListener other;
    viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    viz->registerVizListener(&other, CString("meter"), -1, -1, 7);
    ticks.tick();
    render({1}, 5.0);
    EXPECT_EQ(listener.take(), Lines{}) << "stamped later than the reply";
    EXPECT_EQ(viz->getHeldData().getCount(), 1);

    host.effect().clearViz();
    ticks.tick();
    EXPECT_EQ(listener.take(), Lines{"clear"});
    EXPECT_EQ(other.take(), Lines{"clear"});
    EXPECT_EQ(viz->getHeldData().getCount(), 0);
}

// The names request of the exchange's start is answered once, with no name
// (the product exports nothing); a released exchange hears no reply.
TEST_F(CVizExchangeProductTest, OneEmptyNamesReplyAfterTheStartAndNothingAfterTheRelease)
{
    ASSERT_NE(viz, nullptr);
    editor.record("names", viz, CVizExchange::ExportSlotNamesChangedEvent);
    viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    for (int i = 0; i < 10; ++i)
        ticks.tick();
    EXPECT_EQ(CRecordingListener::received().size(), 1u);
    EXPECT_EQ(viz->getExportSlotNames().getCount(), 0);

    auto* client = editor.find<CAudioInterfaceClient>("interface-client");
    viz->release();
    EXPECT_EQ(client->vizProcessor, nullptr);
    listener.take();
    client->requestVizData();
    render({3}, 0.0);
    client->requestVizData();
    ticks.tick();
    EXPECT_EQ(listener.take(), Lines{});
}

} // namespace
} // namespace tul::test
