// The scroller bar in the product's arrangement: the pop-up list
// "ui:window-app-popup-list" of the product's editor (an instance opened
// through the entry point) showing a value list of 100 paragraphs, opened
// with the list 222 pixels high so that its vertical bar, between the two
// arrow buttons, is 200 pixels long. Pointer, wheel and timer input is injected; the
// virtual clock drives the scroll timer.

#include "../ParamUI/ProductEditorTestSupport.h"
#include "../ProductResourcesTestSupport.h"
#include "../RenderTestSupport.h"
#include "../../Core/CObjectTestSupport.h"

#include "UI/Controls/CScrollerBar.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindow.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {
namespace {

using CAttrList = std::vector<std::pair<const char*, const char*>>;

// The list's height that leaves the bar 200 pixels long: 222 less the two
// arrow buttons of 14, plus the bar's spread of 3 above and below.
constexpr char ListHeight[] = "222";
constexpr double BarLength = 200;
constexpr int ItemCount = 100;
// The scroll timer's period at the product's "scroll-fps" 16.
constexpr double ScrollPeriod = 1.0 / 16.0;

class CScrollerBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CWindowSystem::get().warpCursor(0, 0);
        resources.emplace(1.0, std::initializer_list<const char*>{"is.scroller", "is.texture"});
        editor.emplace(host.unit);
        ASSERT_EQ(editor->loadError, "");
        ticks.tick();
        ASSERT_EQ(errorMessage(editor->find<CWindow>("main.window")->updateWindowOrigin()), "");
        items = makeList("items", ItemCount);
        CObject::CAttributeMap attrs;
        for (const auto& [attr, value] : CAttrList{{"placement", "overlay"}, {"width", "60"}, {"height", "20"},
                                                {"outer-border", "L20 T20"}})
            attrs.insertNode(CString(attr))->value.setString(CString(value));
        CObject* made = nullptr;
        ASSERT_EQ(errorMessage(editor->find("main")->createChild(made, CString("ui:view"), CString("opener"), false,
                                                                 &attrs, nullptr)),
                  "");
        opener = dynamic_cast<CView*>(made);
        ticks.tick();
    }
    void TearDown() override
    {
        editor.reset();
        resources.reset();
    }
    CValueList* makeList(const char* name, int count) const
    {
        CObject* made = nullptr;
        EXPECT_EQ(editor->ui->addChild(made, CString("ui:value-list-manual"), CString(name), false), 0u);
        auto* list = dynamic_cast<CValueList*>(made);
        CValueList::CStrings strings;
        for (int i = 1; i <= count; ++i)
            strings.add(CString(("Item " + std::to_string(i)).c_str()));
        EXPECT_EQ(errorMessage(list->setValues(strings)), "");
        return list;
    }
    // Opens the pop-up list on "ui.<source>" with the extra window
    // attributes given, and finds its list and bar.
    void openList(const CAttrList& extra = {}, const char* source = "ui.items")
    {
        CObject::CAttributeMap params;
        CAttrList all{{"popup-tag", "ui:window-app-popup-list"}, {"is-popup-toggle-always-create", "1"},
                   {"popup-text-source", source},
                   {"popup-width", "120"}, {"popup-height", ListHeight}};
        all.insert(all.end(), extra.begin(), extra.end());
        for (const auto& [attr, value] : all)
            params.insertNode(CString(attr))->value.setString(CString(value));
        ASSERT_EQ(errorMessage(opener->runEvent(CString("popup-toggle"), params)), "");
        ticks.tick();
        popupWindow = dynamic_cast<CWindow*>(opener->getOpenPopup());
        ASSERT_NE(popupWindow, nullptr);
        CObject* root = popupWindow->getParent();
        list = dynamic_cast<CTextView*>(root->findObjectInternal(CString(".list")));
        bar = dynamic_cast<CScrollerBar*>(root->findObjectInternal(CString(".list.scroller-v.bar")));
        column = dynamic_cast<CView*>(root->findObjectInternal(CString(".list.scroller-v")));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(column, nullptr);
        ticks.tick();
        ASSERT_EQ(errorMessage(popupWindow->updateWindowOrigin()), "");
    }
    double offset() const { return list->getDoubleAttribute(CString("offset-y"), -1); }
    double ratio() const { return list->getDoubleAttribute(CString("ratio-y"), -1); }
    CPoint onScreen(const CView* view, double x, double y) const
    {
        const CRectangle& total = view->getArea()->getTotalArea();
        return {popupWindow->getContentOriginX() + total.x + x, popupWindow->getContentOriginY() + total.y + y};
    }
    // A point of the bar, along it at y.
    CPoint onBar(double y) const { return onScreen(bar, 11, y); }
    static void pump() { CEventQueue::getMainQueue().pump(); }
    static void moveTo(const CPoint& point)
    {
        CWindowSystem::get().injectMouseMove(point.x, point.y);
        pump();
    }
    static void press(const CPoint& point, uint16_t button = 1, uint32_t clicks = 1)
    {
        moveTo(point);
        CWindowSystem::get().injectMouseDown(point.x, point.y, button, clicks);
        pump();
    }
    static void release(const CPoint& point, uint16_t button = 1)
    {
        CWindowSystem::get().injectMouseUp(point.x, point.y, button);
        pump();
    }
    // Notches down when negative, one event each.
    static void wheel(const CPoint& point, int notches)
    {
        for (int i = 0; i < std::abs(notches); ++i) {
            CWindowSystem::get().injectWheel(point.x, point.y, notches < 0 ? -1 : 1, WindowCodes::WheelAxisY);
            pump();
        }
    }
    // The clock moved by one period of the scroll timer.
    void scrollTick()
    {
        ticks.clock.advance(ScrollPeriod + 1e-9);
        pump();
        pump();
    }
    CPictureView rendered() const
    {
        EXPECT_EQ(errorMessage(popupWindow->render()), "");
        pump();
        return shownPicture(*popupWindow);
    }

    CVirtualTicks ticks;
    CEffectHost host;
    std::optional<CProductResources> resources;
    std::optional<CProductEditor> editor;
    CValueList* items = nullptr;
    CView* opener = nullptr;
    CWindow* popupWindow = nullptr;
    CTextView* list = nullptr;
    CScrollerBar* bar = nullptr;
    CView* column = nullptr;
};

TEST_F(CScrollerBarTest, TheBarFollowsTheListAndItsColumnShowsOnlyWhileTheTextDoesNotFit)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    EXPECT_DOUBLE_EQ(bar->getArea()->getTotalArea().height, BarLength);
    EXPECT_EQ(bar->getScrolledView(), list);
    EXPECT_LT(ratio(), 1.0);
    EXPECT_NEAR(bar->getScrollRatio(), ratio(), 1e-7);
    EXPECT_TRUE(column->isStateActive(CString("shown")));
    EXPECT_DOUBLE_EQ(column->getArea()->getTotalArea().width, 22);

    makeList("few", 3);
    ASSERT_NO_FATAL_FAILURE(openList({}, "ui.few"));
    EXPECT_DOUBLE_EQ(ratio(), 1.0);
    EXPECT_FALSE(column->isStateActive(CString("shown")));
    EXPECT_DOUBLE_EQ(column->getArea()->getTotalArea().width, 0);
}

// The visible range shrinks to a ratio of 0.1 about its centre: q = 40 /
// 200 = 0.2, so the thumb is 40 pixels long and centred on the range (it
// starts 0.05 of the bar before it), while the real range, 20 pixels, is
// inverted across 0.4 to 0.6 of the 22 pixels.
TEST_F(CScrollerBarTest, AShortRangeGetsAFortyPixelThumbCentredOnIt)
{
    ASSERT_NO_FATAL_FAILURE(openList({{"is-show-real-range", "true"}}));
    ASSERT_EQ(errorMessage(bar->setScrollOffset(0.45, true, true)), "");
    ASSERT_EQ(errorMessage(bar->setScrollRatio(0.1, 0, true)), "");
    const double start = bar->getScrollOffset();
    EXPECT_NEAR(bar->getThumbRatio(), 0.2, 1e-12);
    EXPECT_NEAR(bar->getThumbOffset(), start - 0.05, 1e-12);
    EXPECT_NEAR(bar->getThumbRect().y, BarLength * (start - 0.05), 1e-9);
    EXPECT_NEAR(bar->getThumbRect().height, 40, 1e-9);

    const CRectangle& total = bar->getArea()->getTotalArea();
    const CRectangle& range = bar->getClipRegion(bar->getClipRegionCount() - 1).requestedRectangle;
    EXPECT_NEAR(range.y - total.y, BarLength * start, 1e-9);
    EXPECT_NEAR(range.height, 20, 1e-9);
    EXPECT_NEAR(range.x - total.x, 0.4 * 22, 1e-9);
    EXPECT_NEAR(range.width, 0.2 * 22, 1e-9);
}

TEST_F(CScrollerBarTest, OffsetsAndRatiosAreClampedAndTinyChangesIgnored)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    const double r = bar->getScrollRatio();
    const struct {
        double requested;
        double stored;
    } cases[] = {{-0.5, 0.0}, {2.0, 1.0 - r}, {std::nan(""), 0.0}, {0.3, 0.3}};
    for (const auto& c : cases) {
        ASSERT_EQ(errorMessage(bar->setScrollOffset(c.requested, true, true)), "");
        EXPECT_NEAR(bar->getScrollOffset(), c.stored, 1e-9) << c.requested;
        EXPECT_NEAR(offset(), c.stored, 1e-6) << c.requested;
    }
    ASSERT_EQ(errorMessage(bar->setScrollOffset(0.3 + 1e-17, true, true)), "");
    EXPECT_EQ(bar->getScrollOffset(), 0.3);

    // Not resizeable: "change-ratio-by" does nothing.
    CObject::CAttributeMap params;
    params.insertNode(CString("delta"))->value.setDouble(0.2);
    ASSERT_EQ(errorMessage(bar->runEvent(CString("change-ratio-by"), params)), "");
    EXPECT_EQ(bar->getScrollRatio(), r);
    // The ratio stays between the list's minimum and 1.
    ASSERT_EQ(errorMessage(list->setAttribute(CString("min-ratio-y"), 0.05, true)), "");
    ASSERT_EQ(errorMessage(bar->setScrollRatio(0.01, 0, false)), "");
    EXPECT_NEAR(bar->getScrollRatio(), 0.05, 1e-9);
    ASSERT_EQ(errorMessage(bar->setScrollRatio(3.0, 0, false)), "");
    EXPECT_EQ(bar->getScrollRatio(), 1.0);
}

// A wheel notch over the list goes to its bar: 0.1 of the content further,
// and the hovered paragraph follows the text under the resting pointer.
TEST_F(CScrollerBarTest, AWheelNotchScrollsATenthAndTheHoverFollows)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    const CPoint over = onScreen(list, 30, 50);
    moveTo(over);
    const int hovered = list->getEditor()->getHoveredParagraph();
    ASSERT_GE(hovered, 0);
    wheel(over, -1);
    EXPECT_NEAR(offset(), 0.1, 1e-6);
    EXPECT_EQ(list->getEditor()->getHoveredParagraph(), hovered + ItemCount / 10);
    wheel(over, 1);
    EXPECT_NEAR(offset(), 0.0, 1e-6);
}

// The arrow below the bar ("delta" 1): a step at once, the next at the
// fifth tick of the timer after it, then one at every tick until the
// release.
TEST_F(CScrollerBarTest, AnArrowStepsAtOnceThenAfterFiveTicksThenEveryTick)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    CView* next = dynamic_cast<CView*>(column->findObjectInternal(CString(".button-next")));
    ASSERT_NE(next, nullptr);
    const CPoint arrow = onScreen(next, 11, 7);
    press(arrow);
    std::vector<double> offsets{offset()};
    for (int tick = 1; tick <= 7; ++tick) {
        scrollTick();
        offsets.push_back(offset());
    }
    release(arrow);
    scrollTick();
    offsets.push_back(offset());
    const std::vector<double> steps{0.1, 0.1, 0.1, 0.1, 0.1, 0.2, 0.3, 0.4, 0.4};
    ASSERT_EQ(offsets.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(offsets[i], steps[i], 1e-6) << "after tick " << i;
}

// A left press below the thumb pages down by one ratio per step until the
// release; a right press there does nothing.
TEST_F(CScrollerBarTest, APressBesideTheThumbPagesTowardsThePoint)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    const double r = bar->getScrollRatio();
    const CPoint below = onBar(BarLength - 10);
    press(below, 2);
    release(below, 2);
    EXPECT_EQ(offset(), 0.0);
    press(below);
    EXPECT_NEAR(offset(), r, 1e-6);
    for (int tick = 0; tick < 5; ++tick)
        scrollTick();
    EXPECT_NEAR(offset(), 2 * r, 1e-6);
    release(below);
    scrollTick();
    EXPECT_NEAR(offset(), 2 * r, 1e-6);
    EXPECT_FALSE(bar->getIsTimerScrolling());
}

// Dragging the thumb moves the offset by 1/L per pixel, also when, as here,
// the thumb is lengthened (13 of 100 paragraphs show: 26 pixels of 200);
// meanwhile "update-scroller" and the wheel are ignored.
TEST_F(CScrollerBarTest, DraggingTheThumbMovesTheOffsetByAPixelOverTheLength)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    ASSERT_GT(bar->getThumbRatio(), bar->getScrollRatio());
    const CRectangle thumb = bar->getThumbRect();
    const CPoint start = onBar(thumb.y + thumb.height / 2);
    press(start);
    ASSERT_EQ(bar->getDraggedPart(), CScrollerBar::Thumb);
    moveTo({start.x, start.y + 10});
    EXPECT_NEAR(offset(), 10 / BarLength, 1e-6);

    ASSERT_EQ(errorMessage(list->setAttribute(CString("offset-y"), 0.5, true)), "");
    ASSERT_EQ(errorMessage(list->redrawScrollers()), "");
    EXPECT_NEAR(bar->getScrollOffset(), 10 / BarLength, 1e-9);
    CObject::CAttributeMap params;
    params.insertNode(CString("delta"))->value.setInt(-1);
    ASSERT_EQ(errorMessage(bar->runEvent(CString("mouse-wheel"), params)), "");
    EXPECT_NEAR(bar->getScrollOffset(), 10 / BarLength, 1e-9);
    release({start.x, start.y + 10});
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::NoPart);
}

TEST_F(CScrollerBarTest, TwoSnapshotSwitchesRestoreTheView)
{
    ASSERT_NO_FATAL_FAILURE(openList({{"is-snapshots-enabled", "true"}}));
    const CPoint over = onScreen(list, 30, 50);
    wheel(over, -3);
    const double before = offset();
    const double beforeRatio = ratio();
    ASSERT_NEAR(before, 0.3, 1e-6);
    const CPoint onThumb = onBar(bar->getThumbRect().y + 5);
    press(onThumb, 1, 2);
    release(onThumb);
    EXPECT_EQ(bar->getSnapshotIndex(), 1);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::NoPart);
    EXPECT_EQ(offset(), 0.0);
    ASSERT_EQ(errorMessage(bar->runEvent(CString("switch-snapshot"))), "");
    EXPECT_EQ(bar->getSnapshotIndex(), 0);
    EXPECT_NEAR(offset(), before, 1e-6);
    EXPECT_NEAR(ratio(), beforeRatio, 1e-6);
    EXPECT_NEAR(bar->getScrollOffset(), before, 1e-6);
}

// The product's pop-up list finds every colour and attribute it asks for
// while it opens, scrolls by the wheel and has its arrows hovered and held:
// a held arrow is hovered and pushed at once, and its colour state must
// name a colour the palettes have.
TEST_F(CScrollerBarTest, ThePopupListLooksUpNoMissingColourOrAttribute)
{
    CLogCapture log;
    ASSERT_NO_FATAL_FAILURE(openList());
    wheel(onScreen(list, 30, 50), -2);
    ticks.tick();
    for (const char* name : {".button-next", ".button-prev"}) {
        auto* arrow = dynamic_cast<CView*>(column->findObjectInternal(CString(name)));
        ASSERT_NE(arrow, nullptr) << name;
        const CPoint middle = onScreen(arrow, 11, 7);
        press(middle);
        EXPECT_TRUE(arrow->isStateActive(CString("hover")) && arrow->isStateActive(CString("pushed"))) << name;
        for (int tick = 0; tick < 6; ++tick)
            scrollTick();
        rendered();
        release(middle);
        ticks.tick();
        rendered();
    }
    // Two notches (0.2), then 1 + 2 steps down and 1 + 2 back up.
    EXPECT_NEAR(offset(), 0.2, 1e-6);
    std::vector<std::string> missing;
    for (const std::string& line : log.lines)
        if (line.find("Color not found") != std::string::npos || line.find("attr not found") != std::string::npos)
            missing.push_back(line);
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// The pop-up list as it shows, and after three notches down.
TEST_F(CScrollerBarTest, ThePopupListBeforeAndAfterThreeNotches)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    moveTo(onScreen(opener, 5, 5));
    png::CPicture strip;
    appendRight(strip, rendered());
    wheel(onScreen(list, 30, 50), -3);
    moveTo(onScreen(opener, 5, 5));
    ticks.tick();
    appendRight(strip, rendered());
    EXPECT_TRUE(matchesFixturePicture("ProductScroller", viewOf(strip)));
}

} // namespace
} // namespace tul::test
