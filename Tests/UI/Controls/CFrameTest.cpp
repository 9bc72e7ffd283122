// Frames from the controls' rectangle image sets (ControlFrames.xml): the
// cells their corner images make, where each image lands, and the pixels
// drawn over the black background.

#include "ControlsTestSupport.h"

#include "UI/Controls/CFrame.h"

namespace tul::test {
namespace {

class CFrameTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        load("ControlFrames.xml");
        // The first rendering lays the cells out.
        static_cast<void>(rgbAt(0, 0));
    }
    CFrame* frame(const char* name) const { return control<CFrame>(name); }
    // The cell's clip region in window coordinates.
    static CRectangle cell(const CFrame* frame, int index)
    {
        return frame->getClipRegion(frame->getCellClipRegion(index)).requestedRectangle;
    }
};

// 10 pixels wide, left corners 8 and right corners 6 wide: the excess of 4
// is taken 2 from each side, so the columns are 6, 0 and 4 wide. Rows: the
// top corners are 2 high, the bottom ones 3, which fit into 10.
TEST_F(CFrameTest, TheExcessOfTheCornersIsSplitEvenly)
{
    const CFrame* f = frame("frame");
    ASSERT_TRUE(f->getHasParts());
    struct Case {
        int cell;
        CRectangle rectangle;
    };
    // The frame lies at (10, 10).
    const Case cases[] = {
        {0, {10, 10, 6, 2}}, {1, {10, 12, 6, 5}}, {2, {10, 17, 6, 3}},
        {6, {16, 10, 4, 2}}, {7, {16, 12, 4, 5}}, {8, {16, 17, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const CRectangle r = cell(f, c.cell);
        EXPECT_EQ(r.x, c.rectangle.x);
        EXPECT_EQ(r.y, c.rectangle.y);
        EXPECT_EQ(r.width, c.rectangle.width);
        EXPECT_EQ(r.height, c.rectangle.height);
    }
    for (const int middle : {3, 4, 5}) {
        EXPECT_EQ(cell(f, middle).width, 0.0) << middle;
        EXPECT_EQ(cell(f, middle).height, 0.0) << middle;
    }
    // Images at the cells' left and top, or right (column 2) and bottom
    // (row 2): the top-right corner, 6 wide, at 10 + 10 - 6 = 14.
    const std::pair<int, CPointInt> placed[] = {
        {0, {10, 10}}, {1, {10, 12}}, {2, {10, 17}}, {6, {14, 10}}, {7, {18, 12}}, {8, {14, 17}}};
    for (const auto& [index, point] : placed) {
        EXPECT_EQ(f->getCellImageCoords(index).x, point.x) << index;
        EXPECT_EQ(f->getCellImageCoords(index).y, point.y) << index;
    }
}

// Each image is clipped to its cell: the corners cover the top two and the
// bottom three rows, the left edge (3 wide) and the right edge (2 wide,
// right-aligned) the rows between; nothing fills the empty centre.
TEST_F(CFrameTest, EachImageIsDrawnInItsOwnCell)
{
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) {
            const bool covered = y < 12 || y >= 17 || x < 13 || x >= 18;
            EXPECT_EQ(rgbAt(x, y), covered ? FrameColour : Black) << x << "," << y;
        }
    // 20 × 14 leaves a centre of 6 × 9 at (38, 12), filled with the colour
    // of image 5; the left edge's cell shows the background beside the edge.
    EXPECT_EQ(rgbAt(40, 15), FrameColour);
    EXPECT_EQ(rgbAt(32, 15), FrameColour);
    EXPECT_EQ(rgbAt(35, 15), Black);
}

// Without left corners the top-left cell is empty: nothing at all is
// drawn, although the top edge and the right corners have cells.
TEST_F(CFrameTest, AFrameWithoutLeftCornersDrawsNothing)
{
    CFrame* open = frame("open");
    EXPECT_FALSE(open->prepareDraw());
    EXPECT_GT(cell(open, 6).width, 0.0);
    for (int y = 10; y < 24; ++y)
        for (int x = 60; x < 80; ++x)
            ASSERT_EQ(rgbAt(x, y), Black) << x << "," << y;
}

// A frame without borders is one rectangle in the colour of image 5.
TEST_F(CFrameTest, AFrameWithoutBordersFillsItsArea)
{
    EXPECT_EQ(frame("plain")->getCellClipRegion(0), -1);
    for (int y = 10; y < 16; ++y)
        for (int x = 90; x < 102; ++x)
            ASSERT_EQ(rgbAt(x, y), FrameColour) << x << "," << y;
    EXPECT_EQ(rgbAt(102, 10), Black);
}

} // namespace
} // namespace tul::test
