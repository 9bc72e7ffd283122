#include "../RenderTestSupport.h"

#include "Core/CGlobalSettings.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace tul;
using namespace tul::test;

namespace {

const char* const FillViews[] = {"back", "s1", "d1", "s2", "d2", "s3"};

class CWindowRenderTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        registerRenderTestClasses();
    }
    void load()
    {
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("WindowRender.xml"), true)), "");
        pump();
    }
    CRecordWindow* window() const { return dynamic_cast<CRecordWindow*>(mainWindow()); }
    CFillView* fillView(const char* name) const { return dynamic_cast<CFillView*>(view(name)); }
    // One pass, then the platform's paint at the end of a pump.
    void renderAndPaint()
    {
        ASSERT_EQ(errorMessage(window()->render()), "");
        pump();
    }

    // The picture the views make, drawn plainly: each visible fill view in
    // z order, its clip and its spot rounded as clip regions round them.
    CViewsPicture expectedPicture() const
    {
        double width = 0, height = 0;
        window()->getWindowSize(width, height);
        CViewsPicture picture{int(width), int(height), std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0)};
        for (const char* name : FillViews) {
            const CFillView* fill = fillView(name);
            if (!fill->getIsCumulativelyVisible())
                continue;
            const CRectangle& clip = fill->getArea()->getClipArea();
            const int left = int(std::lround(clip.x)), top = int(std::lround(clip.y));
            const int right = int(std::lround(clip.x + clip.width)), bottom = int(std::lround(clip.y + clip.height));
            picture.fill(left, top, right, bottom, fill->colour);
            if (fill->spotRegion < 0)
                continue;
            const CRectangle& total = fill->getArea()->getTotalArea();
            const CRectangle& s = fill->spot;
            picture.fill(std::max(int(std::lround(total.x + s.x)), left), std::max(int(std::lround(total.y + s.y)), top),
                         std::min(int(std::lround(total.x + s.x + s.width)), right),
                         std::min(int(std::lround(total.y + s.y + s.height)), bottom), CFillView::SpotColour);
        }
        return picture;
    }
    CPictureView shownPicture() const { return tul::test::shownPicture(*window()); }
    ::testing::AssertionResult showsTheViews(const std::string& name) const
    {
        const CViewsPicture expected = expectedPicture();
        return samePictures(name, shownPicture(), expected.view());
    }
    std::vector<int> drawCounts() const
    {
        std::vector<int> counts;
        for (const char* name : FillViews)
            counts.push_back(fillView(name)->draws);
        return counts;
    }
};

// Random recolourings, hides, moves and resizes of static and dynamic views
// and their spots: after each pass the screen equals a plain drawing of the
// views as they stand.
TEST_F(CWindowRenderTest, RandomChangesLeaveTheScreenEqualToAPlainDrawingOfTheViews)
{
    load();
    ASSERT_TRUE(showsTheViews("render-initial"));
    std::mt19937 random(40);
    auto pick = [&](int count) { return int(random() % unsigned(count)); };
    auto fraction = [&]() { return pick(1000) / 1000.0; };
    for (int step = 0; step < 100; ++step) {
        CFillView* target = fillView(FillViews[1 + pick(5)]);
        std::string what;
        switch (pick(6)) {
        case 0:
            what = "recolour";
            target->setColour(uint32_t(random()) & 0xFFFFFF);
            break;
        case 1:
            what = "hide or show";
            ASSERT_EQ(errorMessage(target->setAttribute(CString("is-hidden"), pick(2), true)), "");
            break;
        case 2: {
            what = "move";
            const std::string border = "L" + std::to_string(pick(400)) + " T" + std::to_string(pick(300));
            ASSERT_EQ(errorMessage(target->setAttribute(CString("outer-border"), CString(border.c_str()), true)), "");
            break;
        }
        case 3:
            what = "resize the window";
            ASSERT_EQ(errorMessage(view("")->setAttribute(CString("width"), 300 + pick(300), true)), "");
            break;
        case 4:
            what = "spot";
            target->setSpot({pick(60) + fraction(), pick(60) + fraction(), 1 + pick(30) + fraction(),
                             1 + pick(30) + fraction()});
            break;
        default:
            what = "nothing";
            break;
        }
        renderAndPaint();
        ASSERT_TRUE(showsTheViews("render-step-" + std::to_string(step))) << step << " " << what;
    }
}

TEST_F(CWindowRenderTest, ARedrawDrawsOnlyWhatTheSnapshotCannotSupply)
{
    load();
    CSectorMap* map = window()->getSectorMap();
    ASSERT_EQ(map->getColumns(), 4);
    ASSERT_EQ(map->getRows(), 3);

    // A pass with nothing to do draws nothing and paints nothing, but still
    // sends "render" and stamps the time.
    registerEditorTestClasses();
    CObject* listener = nullptr;
    ASSERT_EQ(ui->addChild(listener, CString(RecordingListenerTag), CString("listener"), false), 0u);
    listener->listenObject(window()->getFullName(), CString("render"), CString("on-event"));
    const std::vector<int> before = drawCounts();
    const size_t paints = window()->paintedSectors.size();
    advance(0.5);
    CRecordingListener::received().clear();
    CViewBaseState::Time = 0.0;
    renderAndPaint();
    EXPECT_EQ(drawCounts(), before);
    EXPECT_EQ(window()->paintedSectors.size(), paints);
    EXPECT_EQ(CRecordingListener::received().size(), 1u);
    EXPECT_DOUBLE_EQ(CViewBaseState::Time, CEventQueue::getMainQueue().getTimers().getAbsoluteTime());
    EXPECT_GT(CViewBaseState::Time, 1.0);

    // d1 (100, 100) to (220, 190) lies in sectors 0, 1, 4 and 5 (4 columns).
    // Its redraw restores the snapshots there: back and s1 below it are not
    // drawn; s2 above it is, in the sectors it shares with d1.
    CFillView* d1 = fillView("d1");
    d1->setColour(0x10E010);
    renderAndPaint();
    const std::vector<int> after = drawCounts();
    EXPECT_EQ(after[0], before[0]) << "back";
    EXPECT_EQ(after[1], before[1]) << "s1";
    EXPECT_EQ(after[2], before[2] + 4) << "d1, once in each of its sectors";
    EXPECT_EQ(after[3], before[3] + 2) << "s2 (150, 80) to (210, 140): sectors 0 and 1 with d1";
    EXPECT_EQ(window()->paintedSectors.back(), 4) << "only the four sectors are blitted";
    EXPECT_TRUE(showsTheViews("render-dynamic"));

    // prepareDraw: once per view and pass, over all of back's 12 sectors.
    CFillView* back = fillView("back");
    const int prepares = back->prepares;
    back->setColour(0x303030);
    renderAndPaint();
    EXPECT_EQ(back->prepares, prepares + 1);
    EXPECT_EQ(window()->paintedSectors.back(), 12);
    EXPECT_TRUE(showsTheViews("render-back"));

    // Two invalidations of a sector before a paint list it once.
    window()->invalidateSector(5);
    window()->invalidateSector(5);
    window()->invalidateSector(12);
    EXPECT_EQ(window()->getPaintList().getCount(), 1);
    pump();
    EXPECT_EQ(window()->paintedSectors.back(), 1);
}

// The dirty rectangle (100.9, 100.9) to (121.6, 121.6) of two spots of d1
// covers the pixels 100 to 121; a restore of floor(width) + 1 pixels ends
// at 120 and leaves the old spot's pixel 121 on the screen.
TEST_F(CWindowRenderTest, TheRestoreCoversTheLastPartlyDirtyPixel)
{
    load();
    CFillView* d1 = fillView("d1");
    d1->setSpot({10.9, 10.9, 10.7, 10.7});
    renderAndPaint();
    ASSERT_TRUE(showsTheViews("render-spot-a"));
    d1->setSpot({0.9, 0.9, 2.0, 2.0});
    renderAndPaint();
    EXPECT_TRUE(showsTheViews("render-spot-b"));
}

TEST_F(CWindowRenderTest, CompositingOrNotTheScreenShowsTheSamePixels)
{
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing);
        useHostWindow(compositing);
        load();
        EXPECT_EQ(window()->isCompositing(), compositing);
        EXPECT_TRUE(showsTheViews(compositing ? "render-compositing" : "render-port"));
        fillView("d2")->setColour(0xE01010);
        ASSERT_EQ(errorMessage(view("s3")->setAttribute(CString("is-hidden"), 1, true)), "");
        renderAndPaint();
        EXPECT_TRUE(showsTheViews(compositing ? "render-compositing-2" : "render-port-2"));
        view("")->release();
        pump();
        disposeHostWindow();
    }
}

TEST_F(CWindowRenderTest, WithBuiltinRefreshAPluginMainWindowLeavesThePassesToTheHost)
{
    for (const char* plugin : {"false", "true"}) {
        SCOPED_TRACE(plugin);
        setValue("builtin-refresh", "true");
        setValue("plugin-vst", plugin);
        load();
        const int passes = window()->getRenderPassNumber();
        advance(0.1);
        const bool timerRenders = std::string(plugin) == "false";
        EXPECT_EQ(window()->getRenderPassNumber() > passes, timerRenders);
        const int beforeRefresh = window()->getRenderPassNumber();
        window()->handleRefresh();
        EXPECT_EQ(window()->getRenderPassNumber(), beforeRefresh + (timerRenders ? 0 : 1));
        view("")->release();
        pump();
    }
}

} // namespace
