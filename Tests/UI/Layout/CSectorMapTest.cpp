// The sector map with test views: grid sizes and sector ranges, hit tests in
// z order, snapshots and dirty sectors under updates, moves and removals,
// and resizing that keeps the sectors that stay.

#include "UI/Layout/CSectorMap.h"

#include "../../Core/CObjectTestSupport.h"
#include "../RectangleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// A view as the map sees it; visible unless hidden itself or by an ancestor.
class CTestView : public CSectorMap::CMappedView {
public:
    CTestView(std::string name, CRectangle clip, int32_t z = 0) : name(std::move(name)), clip(clip), z(z)
    {
        setMappedClipArea(&this->clip);
    }
    CTestView(const CTestView&) = delete;

    int32_t getZOrder() const override { return z; }
    bool getIsDynamic() const override { return dynamic; }
    bool getIsDecorative() const override { return decorative; }
    bool getHasHint() const override { return hasHint; }
    CMappedView* getParentView() const override { return parent; }
    CMappedView* getRedirectView() const override { return redirect; }
    bool getIsRootView() const override { return rootView; }
    bool getIsCumulativelyVisible() const override { return visible && (!parent || parent->getIsCumulativelyVisible()); }
    int getChildViewCount() const override { return int(children.size()); }
    CMappedView* getChildView(int index) const override { return children[index]; }

    CTestView* add(CTestView* child)
    {
        if (child)
            child->parent = this;
        children.push_back(child);
        return child;
    }

    std::string name;
    CRectangle clip;
    int32_t z;
    bool dynamic = false;
    bool decorative = false;
    bool hasHint = false;
    bool visible = true;
    bool rootView = false;
    CTestView* parent = nullptr;
    CTestView* redirect = nullptr;
    // Children that are not views stand as null entries.
    std::vector<CTestView*> children;
};

std::string nameOf(const CSectorMap::CMappedView* view)
{
    return view ? static_cast<const CTestView*>(view)->name : "none";
}

std::vector<int> dirtyOf(CSectorMap& map)
{
    std::vector<int> dirty;
    for (int i = 0; i < map.getDirtySectors().getCount(); ++i)
        dirty.push_back(map.getDirtySectors()[i]);
    return dirty;
}

TEST(CSectorMap, GridSizeIsOneSectorMoreThanWholeSectorsCovered)
{
    struct {
        double width, height;
        int columns, rows;
    } const cases[] = {
        {300, 200, 3, 2}, {256, 128, 3, 2}, {128, 127.4, 2, 1}, {127.5, 0, 2, 1}, {440, 340, 4, 3}, {-5, 0, 1, 1},
        {NAN, 0, 1, 1},
    };
    for (const auto& c : cases) {
        CSectorMap map;
        ASSERT_EQ(map.resize(nullptr, c.width, c.height), 0u);
        EXPECT_EQ(map.getColumns(), c.columns) << c.width;
        EXPECT_EQ(map.getRows(), c.rows) << c.height;
        EXPECT_EQ(map.getSectorCount(), c.columns * c.rows);
    }
}

TEST(CSectorMap, AGridBeyondTheLimitIsRefusedAndTheOldOneKept)
{
    CSectorMap map;
    ASSERT_EQ(map.resize(nullptr, 300, 200), 0u);
    EXPECT_EQ(errorMessage(map.resize(nullptr, 1e7, 1e7)), "A window of 10000000 x 10000000 pixels needs more than 4096 sectors.");
    EXPECT_EQ(map.getColumns(), 3);
    EXPECT_EQ(map.getSectorCount(), 6);
}

TEST(CSectorMap, SectorRangesOfRectangles)
{
    CSectorMap map;
    ASSERT_EQ(map.resize(nullptr, 300, 200), 0u); // 3 × 2
    struct {
        CRectangle rect;
        int firstColumn, lastColumn, firstRow, lastRow;
    } const cases[] = {
        {{100, 0, 56, 10}, 0, 1, 0, 0},      // last column from 155
        {{100, 0, 28, 10}, 0, 0, 0, 0},      // last column from 127
        {{100, 0, 0.000001, 10}, 0, -1, 0, -1},
        {{-50, -50, 60, 60}, 0, 0, 0, 0},
        {{200, 100, 900, 900}, 1, 2, 0, 1},  // lowered to the grid
    };
    for (const auto& c : cases) {
        int firstColumn, lastColumn, firstRow, lastRow;
        map.convertAreaToSectorRange(c.rect, firstColumn, lastColumn, firstRow, lastRow);
        EXPECT_EQ(firstColumn, c.firstColumn) << c.rect.x << " " << c.rect.width;
        EXPECT_EQ(lastColumn, c.lastColumn) << c.rect.x << " " << c.rect.width;
        EXPECT_EQ(firstRow, c.firstRow) << c.rect.y;
        EXPECT_EQ(lastRow, c.lastRow) << c.rect.y;
    }
}

// A 300 × 200 window: a root with a panel and controls in z order.
class CMappedWindow : public ::testing::Test {
protected:
    CMappedWindow()
    {
        root.add(&panel);
        panel.add(&knob);
        panel.add(nullptr); // a child object that is no view
        panel.add(&label);
        root.add(&decoration);
        root.add(&hidden);
        root.add(&popup);
        popup.rootView = true;
        root.add(&meter);
        meter.dynamic = true;
        decoration.decorative = true;
        hidden.visible = false;
        EXPECT_EQ(map.resize(&root, 300, 200), 0u);
    }

    CTestView root{"root", {0, 0, 300, 200}};
    CTestView panel{"panel", {-10, 0, 200, 200}};
    CTestView knob{"knob", {20, 20, 40, 40}};
    CTestView label{"label", {30, 30, 100, 20}};
    CTestView decoration{"decoration", {0, 0, 300, 200}, 5};
    CTestView hidden{"hidden", {0, 0, 300, 200}, 4};
    CTestView popup{"popup", {0, 0, 300, 200}, 9};
    CTestView meter{"meter", {140, 20, 30, 60}, 1};
    CSectorMap map;
};

TEST_F(CMappedWindow, HitsGoToTheTopmostVisibleViewThatIsNotDecorative)
{
    EXPECT_EQ(nameOf(map.getViewAt(25, 25, false)), "knob");
    // Same z order: the later sibling lies above.
    EXPECT_EQ(nameOf(map.getViewAt(35, 35, false)), "label");
    EXPECT_EQ(nameOf(map.getViewAt(150, 30, false)), "meter");
    EXPECT_EQ(nameOf(map.getViewAt(250, 30, false)), "root");
    // -0.4 rounds into column 0, where the panel contains it; -0.6 is none.
    EXPECT_EQ(nameOf(map.getViewAt(-0.4, 100, false)), "panel");
    EXPECT_EQ(nameOf(map.getViewAt(-0.6, 100, false)), "none");
    EXPECT_EQ(nameOf(map.getViewAt(100, 300, false)), "none");
    // A view inside a hidden ancestor is never hit.
    panel.visible = false;
    EXPECT_EQ(nameOf(map.getViewAt(25, 25, false)), "root");
}

TEST_F(CMappedWindow, HintHitsClimbToAViewWithAHintAndRedirectsApply)
{
    EXPECT_EQ(nameOf(map.getViewAt(25, 25, true)), "none");
    panel.hasHint = true;
    EXPECT_EQ(nameOf(map.getViewAt(25, 25, true)), "panel");
    knob.hasHint = true;
    EXPECT_EQ(nameOf(map.getViewAt(25, 25, true)), "knob");
    knob.redirect = &label;
    EXPECT_EQ(nameOf(map.getViewAt(25, 25, false)), "label");
}

TEST_F(CMappedWindow, APopupRootIsNotListedWithItsParent)
{
    EXPECT_EQ(map.getSector(0)->zLists.findNode(9), nullptr);
    ASSERT_NE(map.getSector(0)->zLists.findNode(0), nullptr);
    EXPECT_EQ(map.getSector(0)->zLists.findNode(0)->value.getCount(), 4); // root, panel, knob, label
}

TEST_F(CMappedWindow, UpdatesInvalidateSnapshotsOfStaticViewsOnly)
{
    for (int i = 0; i < map.getSectorCount(); ++i)
        map.getSector(i)->snapshotValid = true;
    map.getDirtySectors().clear();

    // The meter is dynamic: its sector keeps the snapshot.
    map.updateSectors(meter.clip, &meter);
    EXPECT_TRUE(map.getSector(1)->snapshotValid);
    // The knob is static: below the first dynamic view.
    map.updateSectors(knob.clip, &knob);
    EXPECT_FALSE(map.getSector(0)->snapshotValid);
    // The decoration lies above the dynamic meter in sector 1: not static.
    map.updateSectors(CRectangle{130, 10, 20, 20}, &decoration);
    EXPECT_TRUE(map.getSector(1)->snapshotValid);
    // Each sector on the dirty list once, in marking order; rectangles merge.
    map.updateSectors(CRectangle{150, 90, 10, 10}, &meter);
    EXPECT_EQ(dirtyOf(map), (std::vector<int>{1, 0}));
    expectRect(map.getSector(1)->dirty, 130, 10, 40, 90);
    // An empty rectangle marks nothing.
    map.updateSectors(CRectangle{200, 150, 0.000001, 10}, &root);
    EXPECT_EQ(dirtyOf(map), (std::vector<int>{1, 0}));
}

TEST_F(CMappedWindow, MovesKeepSnapshotsWithinTheSameSectorsAndRelistAcrossThem)
{
    for (int i = 0; i < map.getSectorCount(); ++i)
        map.getSector(i)->snapshotValid = true;
    const CRectangle before = knob.clip;
    knob.clip = CRectangle{30, 25, 40, 40};
    map.moveView(&knob, before, knob.clip);
    EXPECT_TRUE(map.getSector(0)->snapshotValid);
    expectRect(map.getSector(0)->dirty, 20, 20, 40, 40);

    // Into sector 1 and out of sector 0.
    knob.clip = CRectangle{200, 20, 40, 40};
    map.moveView(&knob, CRectangle{30, 25, 40, 40}, knob.clip);
    EXPECT_EQ(nameOf(map.getViewAt(210, 30, false)), "knob");
    EXPECT_EQ(map.getSector(0)->zLists.findNode(0)->value.getCount(), 3);
    EXPECT_FALSE(map.getSector(0)->snapshotValid); // a static view left it
    EXPECT_TRUE(map.getSector(1)->snapshotValid);  // its redraw will mark it
}

TEST_F(CMappedWindow, DeletionRecomposesForStaticAndRepaintsForDynamicViews)
{
    for (int i = 0; i < map.getSectorCount(); ++i)
        map.getSector(i)->snapshotValid = true;
    // A dynamic view's rectangle is repainted, and the snapshot goes too:
    // the static views above the meter, never in it, must join it.
    map.deleteView(&meter, meter.clip);
    EXPECT_FALSE(map.getSector(1)->snapshotValid);
    expectRect(map.getSector(1)->dirty, 140, 20, 30, 60);
    map.deleteView(&label, label.clip);
    EXPECT_FALSE(map.getSector(0)->snapshotValid);
    expectRect(map.getSector(0)->dirty, 0, 0, 0, 0);
    EXPECT_EQ(nameOf(map.getViewAt(150, 30, false)), "panel");
    EXPECT_EQ(nameOf(map.getViewAt(35, 35, false)), "knob");
    // A view that is not listed changes nothing.
    map.deleteView(&label, label.clip);
    EXPECT_EQ(map.getSector(0)->zLists.findNode(0)->value.getCount(), 3);
}

TEST_F(CMappedWindow, ResizingKeepsTheOldSectorsAndTheirLists)
{
    // 300 × 200 is 3 × 2; 200 × 200 is 2 × 2.
    ASSERT_EQ(map.resize(&root, 200, 200), 0u);
    std::vector<CSectorMap::CSectorStruct*> old;
    for (int i = 0; i < 4; ++i) {
        old.push_back(map.getSector(i));
        map.getSector(i)->snapshotValid = true;
    }
    map.getDirtySectors().clear();
    map.updateSectors(CRectangle{10, 150, 5, 5}, &root); // sector (0, 1): index 2

    ASSERT_EQ(map.resize(&root, 300, 200), 0u);
    EXPECT_EQ(map.getSectorCount(), 6);
    const int moved[] = {0, 1, 3, 4}; // (column, row) (0,0) (1,0) (0,1) (1,1)
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(map.getSector(moved[i]), old[i]);
        EXPECT_FALSE(map.getSector(moved[i])->snapshotValid);
    }
    EXPECT_EQ(map.getSector(0)->zLists.findNode(0)->value.getCount(), 4);
    // The dirty sector kept its place under its new index; the new column
    // is populated and marked.
    EXPECT_EQ(dirtyOf(map), (std::vector<int>{3, 2, 5}));
    EXPECT_EQ(nameOf(map.getViewAt(290, 150, false)), "root");
    EXPECT_EQ(map.getSector(2)->picture.getWidth(), CSectorMap::SectorSize);

    ASSERT_EQ(map.resize(&root, 200, 200), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map.getSector(i), old[i]);
    EXPECT_EQ(dirtyOf(map), std::vector<int>{2});
}

} // namespace
} // namespace tul::test
