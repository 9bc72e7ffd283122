/*
 * Draws views into 128 x 128 sector bitmaps and compares single pixels with values worked out by
 * hand, and at the end a scene of four sectors with a stored picture. A test gives a probe view a
 * function to run as its draw(), calls drawAll with a bitmap, a sector number and an area, then
 * reads the bitmap and what the probe recorded. The fixture must register the probe's type and put
 * in the palette and image set before its base class loads the description, and can split the root
 * into sectors only afterwards.
 */
#include "../PictureTestSupport.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CViewColors.h"
#include "../ViewTestSupport.h"


#include <algorithm>
#include <cmath>
#include <functional>

namespace tul::test {
namespace {

// A control whose draw() runs what the test sets, and records what drawAll
// handed it: the state image-set range and the target of each call.
class CDrawProbe : public CView {
public:
    // The creator that SetUp registers as "test:draw-probe". It goes in with CView's handlers, so
    // the description can give a probe the attributes of a plain view.
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CDrawProbe>(handlers); }
    void draw() override
    {
        // Recorded before the drawer runs, and even without one, so the size of ranges is the
        // number of draw() calls since it was last cleared.
        ranges.push_back(toStdString(getStateImageSetRange()));
        // The sector bitmap itself when the view draws straight, a scratch bitmap when the result
        // is blended in afterwards.
        targets.push_back(getTargetBitmap());
        if (drawer)
            drawer(*this);
    }
    // A morph at a fixed progress between two appearances.
    void setMorph(const char* fromRange, const char* toRange, const char* fromColour, const char* toColour,
                  double progress)
    {
        // The morph's fields are written directly, not reached through a change of state, so the
        // progress is exactly the one given and the blended pixels can be computed.
        morph.from.stateNames = CString("from");
        morph.from.imageSetRange = CString(fromRange);
        morph.from.colorState = CString(fromColour);
        morph.to.stateNames = CString("to");
        morph.to.imageSetRange = CString(toRange);
        morph.to.colorState = CString(toColour);
        morph.progress = progress;
        morphRunning = true;
    }
    // While empty, draw() only records. Most drawers here capture locals by reference, so drawAll
    // has to run while those locals still exist.
    std::function<void(CDrawProbe&)> drawer;
    std::vector<std::string> ranges;
    // Kept only to compare addresses: a test's bitmap may already be gone, so don't read through
    // them.
    std::vector<CLinearBitmap*> targets;
};

// A disc of the given diameter with a one-pixel soft edge.
CPicture disc(int diameter)
{
    const double r = diameter / 2.0;
    return coveragePicture(diameter, diameter, [r](int x, int y) {
        // Measured from the pixel's centre. A centre exactly on the radius gives 128, about half
        // covered; half a pixel further in gives 255 and half a pixel further out 0.
        const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
        return uint8_t(std::clamp((r - d) * 255.0 + 128.0, 0.0, 255.0));
    });
}

// "pal.Draw" and "is.draw" in the shared tree, made once per process.
//   palette: Panel (20,30,60), Image (240,200,40), Image_Hot (230,40,40),
//            ImageTile (60,160,220), White, Line (80,240,120),
//            Disabled (90,90,90), DisabledText (60,60,60), Default (7,7,7)
//   images:  0 a disc of 40; 1 a 16-pixel checker in slot 1; 2 a 50-wide
//            row with only its first pixel covered; 3, 14, 23 one opaque
//            row as wide as the number; 5 a row of 5 in slot 5; 6 a disc
//            of 24, 7 a square of 24
//   ranges:  Pushed 11, Active 20, A 6, B 7
void ensureDrawResources()
{
    // These two come before the early return because their objects can be put back at the end of a
    // test and must be set again for the next one, while the draw resources below are made once
    // and stay.
    ensureTestPalettes();
    ensureTestBrushSets();
    // The image set is the last thing made below, so finding it means that "pal.Draw" has been
    // made as well.
    if (CObject::SharedObject->findObjectInternal(CString("shared::is.draw")))
        return;
    CPaletteStream palette;
    palette.colours = {{"Default", solid(7, 7, 7)},        {"Disabled", solid(90, 90, 90)},
                       {"DisabledText", solid(60, 60, 60)}, {"Image", solid(240, 200, 40)},
                       {"ImageTile", solid(60, 160, 220)}, {"Image_Hot", solid(230, 40, 40)},
                       {"Line", solid(80, 240, 120)},       {"Panel", solid(20, 30, 60)},
                       {"White", solid(255, 255, 255)}};
    static_cast<void>(embedResource("ViewDraw.pal", palette.bytes()));
    ASSERT_NE(testResourceObject<CPaletteObject>(sharedGroup("pal"), "palette", "Draw", "ViewDraw.pal"), nullptr);

    CImageSetBytes set;
    // Pairs of first and last image number. With a range in force an image number counts from its
    // first: image 3 in "Pushed" is 11 + 3 = 14, image 0 in "A" is 6.
    set.ranges = {{"A", {6, 6}}, {"Active", {20, 29}}, {"B", {7, 7}}, {"Pushed", {11, 19}}};
    const auto row = [](int width) { return coveragePicture(width, 1, [](int, int) { return uint8_t(255); }); };
    // The second argument of maskRecord is the slot that picks the layer's colour. Numbers 4 and
    // 24 have to stay without an image, since tests use them as unusable ones.
    set.images = {
        {0, {maskRecord(disc(40), 0)}},
        {1, {maskRecord(coveragePicture(16, 16, [](int x, int y) { return uint8_t((x / 8 + y / 8) % 2 ? 255 : 0); }),
                        1)}},
        {2, {maskRecord(coveragePicture(50, 1, [](int x, int) { return uint8_t(x == 0 ? 255 : 0); }), 0)}},
        {3, {maskRecord(row(3), 0)}},
        {5, {maskRecord(row(5), 5)}},
        {6, {maskRecord(disc(24), 0)}},
        {7, {maskRecord(coveragePicture(24, 24, [](int, int) { return uint8_t(255); }), 0)}},
        {14, {maskRecord(row(14), 0)}},
        {23, {maskRecord(row(23), 0)}}};
    // Static, so the bytes last for the rest of the process; the "is.draw" object loaded from them
    // also outlives this call.
    static const Bytes setBytes = set.bytes();
    static_cast<void>(embedResource("ViewDraw.is", setBytes));
    ASSERT_NE(testResourceObject<CImageSetObject>(sharedGroup("is"), "imageset", "draw", "ViewDraw.is"), nullptr);
}

class CViewDrawTest : public CViewTreeTest {
protected:
    void SetUp() override
    {
        // Never deleted: only the first test of the process registers the type, and later tests go
        // on using that registration.
        static auto* tables = new CObjectHandlersList;
        if (!CObject::Creators->findNode(CString("test:draw-probe"))) {
            ASSERT_EQ(CObject::registerCreator({"test:draw-probe", &CDrawProbe::create, &CView::registerHandlers},
                                               *tables),
                      0u);
        }
        // Has to precede the load in the base class, so that the shared palette and image set
        // exist when the views of the description are made.
        ensureDrawResources();
        CViewTreeTest::SetUp();
        // What the window does when it is created: the grid of the root.
        ASSERT_EQ(errorMessage(view("root")->getSectorMap()->resize(view("root"), 250, 250)), "");
        // 250 pixels need two sectors of 128 each way. They are numbered row by row: 0 and 1 on
        // top, 2 and 3 below, so sector 2 starts at x = 0, y = 128.
        ASSERT_EQ(view("root")->getSectorMap()->getSectorCount(), 4);
    }
    // Called by the base class's SetUp, which loads this description below "ui" in place of
    // "Views.xml".
    const char* descriptionName() const override { return "ViewDraw.xml"; }

    // Null when the view is missing, which view() reports, or when it is a view of another type.
    CDrawProbe* probe(const char* name) const { return dynamic_cast<CDrawProbe*>(view((std::string("root.") + name).c_str())); }

    // A 128 x 128 sector bitmap of one grey.
    static std::unique_ptr<CLinearBitmap> sectorBitmap(uint8_t grey = 0)
    {
        auto bitmap = std::make_unique<CLinearBitmap>();
        EXPECT_EQ(bitmap->resize(128, 128), 0u);
        // Row by row through pixelAt, so that the fill does not depend on the stride being exactly
        // 128 x 4 bytes.
        for (int y = 0; y < 128; ++y)
            std::memset(bitmap->pixelAt(0, y), grey, 128 * 4);
        return bitmap;
    }
    // Four bytes a pixel: the filler, then red, green and blue. The tests therefore read red at
    // index 1 and blue at index 3.
    static const uint8_t* pixel(const CLinearBitmap& bitmap, int x, int y) { return bitmap.pixelAt(x, y); }
};

// Hand-computed pixels ------------------------------------------------------------

// Blends: d + (s - d) x weight, the weight lround(opacity x 65536), with a
// half unit: white at 0.5 over black is (255 x 32768 + 32768) >> 16 = 128.
TEST_F(CViewDrawTest, AHalfOpaqueViewBlendsThroughScratchAndFromPoint999DrawsStraight)
{
    // The qualified call is needed: inside its own initialiser the local name already hides the
    // fixture's function.
    CDrawProbe* probe = this->probe("probe");
    const CColor white = solid(255, 255, 255);
    probe->drawer = [&](CDrawProbe& v) { v.drawFilledRect(v.getOwnClipRegion(), &white, 255); };
    probe->setOpacity(0.5);
    auto bitmap = sectorBitmap();
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    // The view ends at x = 100, so 99 is the last column blended and 100 the first left black.
    EXPECT_EQ(pixel(*bitmap, 10, 10)[1], 128);
    EXPECT_EQ(pixel(*bitmap, 99, 19)[3], 128);
    EXPECT_EQ(pixel(*bitmap, 100, 10)[1], 0) << "outside the view";
    // draw() was handed the scratch bitmap, and the half weight came in when that was blended into
    // the sector.
    EXPECT_EQ(probe->targets.back(), probe->getScratchBitmap(0));
    probe->setOpacity(0.999);
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    // Only this check tells the two ways apart. A blend at 0.999 over the 128 left from before
    // would give (128 x 65536 + 127 x 65470 + 32768) >> 16 = 255 too, the same as a straight draw.
    EXPECT_EQ(probe->targets.back(), bitmap.get()) << "no scratch copy at 0.999";
    EXPECT_EQ(pixel(*bitmap, 10, 10)[1], 255);
}

TEST_F(CViewDrawTest, AThinOrNearlyTransparentViewNeverCallsDraw)
{
    CDrawProbe* probe = this->probe("probe");
    auto bitmap = sectorBitmap();
    probe->setOpacity(0.0009);
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    probe->setOpacity(1.0);
    // Percent heights are not rounded: 0.03 % and 0.05 % of 250 pixels.
    ASSERT_EQ(probe->setAttribute(CString("height"), CString("0.03%"), true), 0u);
    // Setting the attribute only queues the change; the clip area has its new height once the
    // root's area has worked off its delayed operations.
    ASSERT_EQ(view("root")->getArea()->updateDelayedOperations(), 0u);
    ASSERT_NEAR(probe->getArea()->getClipArea().height, 0.075, 1e-6);
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    // Covers both calls so far, the nearly transparent one and the one 0.075 high.
    EXPECT_TRUE(probe->ranges.empty());
    ASSERT_EQ(probe->setAttribute(CString("height"), CString("0.05%"), true), 0u);
    ASSERT_EQ(view("root")->getArea()->updateDelayedOperations(), 0u);
    // 0.05 % of 250 is 0.125 pixels, which is enough to be drawn, so the limit lies between 0.075
    // and 0.125.
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    EXPECT_EQ(probe->ranges.size(), 1u);
}

// The first appearance fills 255, the second 100, over black:
//   t = 0.5:   first at weight 32768 gives 128, the second over it
//              (128 x 65536 - 28 x 32768 + 32768) >> 16 = 114;
//   t = 0.995: the second alone at 65208: (100 x 65208 + 32768) >> 16 = 99;
//   t = 0.005: the first alone at 65208: (255 x 65208 + 32768) >> 16 = 254.
TEST_F(CViewDrawTest, AMorphBlendsEachAppearanceWithItsWeight)
{
    CDrawProbe* probe = this->probe("probe");
    const CColor first = solid(255, 255, 255);
    const CColor second = solid(100, 100, 100);
    // The colour depends on the state range in force during the call, which lets the pixel show
    // which appearances went in and with what weight.
    probe->drawer = [&](CDrawProbe& v) {
        v.drawFilledRect(v.getOwnClipRegion(), v.getStateImageSetRange().isWord("A") ? &first : &second, 255);
    };
    struct Case {
        double progress;
        uint8_t expected;
        std::vector<std::string> drawn;
    };
    for (const Case& c : {Case{0.5, 114, {"A", "B"}}, Case{0.995, 99, {"B"}}, Case{0.005, 254, {"A"}}}) {
        probe->ranges.clear();
        probe->setMorph("A", "B", "", "", c.progress);
        // A fresh black bitmap for each case, because the expected values are blends over 0.
        auto bitmap = sectorBitmap();
        probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
        EXPECT_EQ(pixel(*bitmap, 5, 5)[2], c.expected) << c.progress;
        EXPECT_EQ(probe->ranges, c.drawn) << c.progress;
        // This holds at 0.005 as well, where only "A" was drawn: the range read after drawAll is
        // that of the appearance morphed to.
        EXPECT_EQ(toStdString(probe->getStateImageSetRange()), "B") << "the last copy stays";
    }
}

// One opaque row as wide as the image's number tells which image was drawn.
int drawnRowLength(const CLinearBitmap& bitmap, int y)
{
    // 240 is the red of the palette's "Image" colour. Counting stops at the first other pixel, so
    // an empty row gives 0.
    int length = 0;
    while (length < 128 && bitmap.pixelAt(length, y)[1] == 240)
        ++length;
    return length;
}

TEST_F(CViewDrawTest, RangesShiftImageNumbersAndTheStateRangeComesFirst)
{
    CDrawProbe* probe = this->probe("probe");
    probe->drawer = [](CDrawProbe& v) { v.drawImage(3, true, CPointInt{0, 0}, v.getOwnClipRegion(), 1.0, false, false); };
    struct Case {
        const char* ownRange;
        const char* stateRange;
        int drawn;
    };
    // The own range moves image 3 to 11 + 3 = 14. With a state range as well, only the state's
    // counts: 20 + 3 = 23, not 34.
    for (const Case& c : {Case{"", "", 3}, Case{"Pushed", "", 14}, Case{"Pushed", "Active", 23}}) {
        ASSERT_EQ(probe->setAttribute(CString("image-set-range"), CString(c.ownRange), true), 0u);
        probe->setMorph(c.stateRange, c.stateRange, "", "", 0.0);
        probe->setMorph(c.stateRange, c.stateRange, "", "", 0.0);
        auto bitmap = sectorBitmap();
        // Drawn as a finished morph: the from appearance only.
        probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
        EXPECT_EQ(drawnRowLength(*bitmap, 0), c.drawn) << c.ownRange << "/" << c.stateRange;
    }
}

TEST_F(CViewDrawTest, UnusableImagesDrawNothingAndAWrongSlotLogsAndTakesTheDefault)
{
    CDrawProbe* probe = this->probe("probe");
    int image = 0;
    probe->drawer = [&image](CDrawProbe& v) {
        v.drawImage(image, false, CPointInt{0, 0}, v.getOwnClipRegion(), 1.0, false, false);
    };
    // The log is shared by the whole process, so only lines from this index on belong to the test.
    const size_t before = startupLog().lines.size();
    // One number below zero, two gaps in the set and one far beyond its last image.
    for (const int unusable : {-1, 4, 24, 1000}) {
        image = unusable;
        auto bitmap = sectorBitmap();
        probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
        EXPECT_EQ(pixel(*bitmap, 0, 0)[1], 0) << unusable;
    }
    EXPECT_EQ(startupLog().lines.size(), before) << "nothing logged";
    // Image 5 exists, but its layer names slot 5, for which the view has no colour.
    image = 5;
    auto bitmap = sectorBitmap();
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    // x = 4 is the last pixel of the row of 5, so the whole row was drawn and not dropped.
    EXPECT_EQ(pixel(*bitmap, 4, 0)[1], 7) << "the palette's default colour";
    const auto& lines = startupLog().lines;
    EXPECT_NE(std::find(lines.begin() + std::ptrdiff_t(before), lines.end(), "WRONG SLOT INDEX 5"), lines.end());
}

// A 50-wide tile with its first pixel covered, into sector column 0: from
// the anchor 300 back to 0, every 50 (150 and on lie outside the view); from
// -30 on, at 20, 70 and 120.
TEST_F(CViewDrawTest, TilesRunFromTheSectorEdgeThroughTheirAnchor)
{
    CDrawProbe* probe = this->probe("tiled");
    for (const int anchor : {300, -30}) {
        probe->drawer = [anchor](CDrawProbe& v) {
            // Tiled across but not down, so everything lands in row 110.
            v.drawImage(2, false, CPointInt{anchor, 110}, v.getOwnClipRegion(), 1.0, true, false);
        };
        auto bitmap = sectorBitmap();
        probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
        std::vector<int> drawn;
        // Only the first pixel of a tile is covered, so each x found here is the left edge of one
        // tile.
        for (int x = 0; x < 128; ++x)
            if (pixel(*bitmap, x, 110)[1] == 240)
                drawn.push_back(x);
        // 20 is the view's left edge: the tile at 0 is cut there for 300
        // (its first pixel lies outside), so only 50 and 100 show.
        const std::vector<int> expected =
            anchor == 300 ? std::vector<int>{50, 100} : std::vector<int>{20, 70, 120};
        EXPECT_EQ(drawn, expected) << anchor;
    }
}

TEST_F(CViewDrawTest, ADisabledViewDrawsLayersInTheDisabledColours)
{
    CDrawProbe* probe = this->probe("disabled");
    // A colour that must not show up: the view is disabled, so the colour handed over is replaced,
    // by "Disabled" (90) or, with the last argument true, by "DisabledText" (60).
    const CColor line = solid(1, 2, 3);
    const CImageLayer* layer = probe->getImageSet()->getImage(3)->getLayer(0);
    probe->drawer = [&](CDrawProbe& v) {
        v.drawImageLayer(layer, CPointInt{90, 190}, v.getOwnClipRegion(), &line, 1.0, false);
        v.drawImageLayer(layer, CPointInt{90, 191}, v.getOwnClipRegion(), &line, 1.0, true);
    };
    auto bitmap = sectorBitmap();
    // Sector 2 starts at y = 128, so the rows 190 and 191 of the tree are the rows 62 and 63 of
    // the bitmap.
    probe->drawAll(bitmap.get(), 2, CRectangleInt{0, 0, 128, 128});
    EXPECT_EQ(pixel(*bitmap, 90, 190 - 128)[1], 90);
    EXPECT_EQ(pixel(*bitmap, 90, 191 - 128)[1], 60);
}

// Only points that can reach the clip are handed on (with a brush of width
// 1.48, a margin of 2 columns): the picture is the one of the whole line.
TEST_F(CViewDrawTest, OneColumnLinesDrawAsTheWholeLineDoes)
{
    CDrawProbe* line = probe("line");
    ASSERT_NE(line->getLineBrush(), nullptr);
    ASSERT_NEAR(line->getLineBrush()->getLineWidth(), 1.48, 1e-9);
    CBuffer<CPoint, 32, int, CBufferDefaultAllocator> points;
    points.realloc(100);
    // Point k lies at x = k, as drawing one column each requires. Neighbours are up to 8 pixels
    // apart in height, so a point wrongly left out next to the clip would change the picture.
    for (int k = 0; k < 100; ++k)
        points[k] = CPoint{double(k), 160.0 + 12.0 * std::sin(k * 0.7)};
    const CColor green = solid(0, 255, 0);
    // Ten columns inside the line, the first column alone, and an area that begins three columns
    // before the line's end at x = 99.
    for (const CRectangleInt& area : {CRectangleInt{10, 0, 10, 128}, CRectangleInt{0, 0, 1, 128},
                                      CRectangleInt{97, 0, 31, 128}}) {
        auto pictureWith = [&](bool oneColumnEach) {
            auto bitmap = sectorBitmap();
            // The drawer refers to locals of this lambda; that works because drawAll runs before
            // the lambda returns.
            line->drawer = [&](CDrawProbe& v) { v.drawPolyLine(points, 1.0, &green, 255, oneColumnEach); };
            line->drawAll(bitmap.get(), 2, area);
            return bitmap;
        };
        auto cut = pictureWith(true);
        auto whole = pictureWith(false);
        EXPECT_TRUE(samePictures("one-column-line", {cut->pixelAt(0, 0), 128, 128, cut->getStride()},
                                 {whole->pixelAt(0, 0), 128, 128, whole->getStride()}))
            << area.x;
    }
}

TEST_F(CViewDrawTest, ImageQueriesAlignInARegionAndReadTheFirstLayer)
{
    CDrawProbe* probe = this->probe("across");
    const int region = probe->addClipRegion();
    // The rectangle is relative to the view's total area: the 2 becomes x = 110 in the tree, so
    // the view starts at 108.
    probe->changeClipRegion(region, CRectangle{2, 0, 25, 30});
    // Start values that no result matches, so a position left unwritten would be noticed.
    CPointInt position{-5, -5};
    probe->getAlignedImageCoords(6, false, 0, 1, region, position);
    // 24 wide centred in 25 from 110: 110.5 rounds to 111; bottom: 20 + 30 - 24.
    EXPECT_EQ(position.x, 111);
    EXPECT_EQ(position.y, 26);
    const size_t before = startupLog().lines.size();
    // Image 4 does not exist and region 0 is the layout's clip. The position stays, and exactly
    // one line is logged, the one about the region.
    probe->getAlignedImageCoords(4, false, 0, 0, 0, position);
    EXPECT_EQ(position.x, 111) << "an unusable image leaves the position";
    EXPECT_EQ(startupLog().lines.back(), "getAlignedImageCoords CLIP 0 // ui.root.across");
    EXPECT_EQ(startupLog().lines.size(), before + 1);
    double width = -1, height = -1;
    probe->getFirstLayerSize(0, false, width, height);
    EXPECT_EQ(width, 40.0);
    EXPECT_EQ(height, 40.0);
    // The width still holds 40 from the call before, so the 0 below was written by this one.
    probe->getFirstLayerSize(4, false, width, height);
    EXPECT_EQ(width, 0.0);
    const CColor* colour = nullptr;
    int shade = -1;
    probe->getFirstLayerColor(0, false, colour, shade);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->red[0], 240) << "slot 0 read as colour index 0: \"Image\"";
    // Slot 1 read as a colour index: the table has one entry.
    probe->getFirstLayerColor(1, false, colour, shade);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->red[0], 7);
    EXPECT_EQ(startupLog().lines.back(), "WRONG COLOR INDEX 1");
    // Both results are reset for a missing image; the pointer was not null before.
    probe->getFirstLayerColor(4, false, colour, shade);
    EXPECT_EQ(colour, nullptr);
    EXPECT_EQ(shade, 0);
}

TEST_F(CViewDrawTest, ClipRegionsOutsideTheListDrawNothingAndTheLayoutRegionsAreLeftAlone)
{
    CDrawProbe* probe = this->probe("probe");
    const CColor white = solid(255, 255, 255);
    probe->drawer = [&](CDrawProbe& v) {
        // None of these numbers is in the region list. The calls have to return without drawing
        // and without reading past its ends.
        v.drawFilledRect(7, &white, 255);
        v.drawFilledRect(-1, &white, 255);
        v.drawInvertedRect(99);
    };
    auto bitmap = sectorBitmap();
    probe->drawAll(bitmap.get(), 0, CRectangleInt{0, 0, 128, 128});
    EXPECT_EQ(pixel(*bitmap, 0, 0)[1], 0);
    // A copy, since a reference would follow any change and the comparison below could not fail.
    const CRectangle own = probe->getClipRegion(1).rectangle;
    probe->changeClipRegion(1, CRectangle{0, 0, 1, 1});
    probe->clearClipRegion(0);
    EXPECT_EQ(probe->getClipRegion(1).rectangle.width, own.width);
    EXPECT_GT(probe->getClipRegion(0).rectangle.width, 0);
}

// Golden picture ---------------------------------------------------------------------

// The four sectors drawn as the window will: each sector's views from the
// lowest z order up, each view with drawAll over the whole sector.
png::CPicture composeScene(CView* root)
{
    CSectorMap* map = root->getSectorMap();
    // Room for exactly 2 x 2 sectors, which is what the fixture's root of 250 x 250 gives. The
    // copy below relies on it: a third column or row would be written outside the intended place.
    png::CPicture scene{256, 256, std::vector<uint8_t>(256 * 256 * 4, 0)};
    for (int sector = 0; sector < map->getSectorCount(); ++sector) {
        CLinearBitmap bitmap;
        EXPECT_EQ(bitmap.resize(128, 128), 0u);
        for (int y = 0; y < 128; ++y)
            std::memset(bitmap.pixelAt(0, y), 0, 128 * 4);
        // A view that crosses a sector border is in the lists of several sectors and is drawn once
        // for each. Entries that are not a CView, are hidden or are not ready to draw are passed
        // over.
        const auto& zLists = map->getSector(sector)->zLists;
        for (const auto* node = zLists.firstNode(); node; node = zLists.nextNode(node))
            for (int i = 0; i < node->value.getCount(); ++i)
                if (auto* view = dynamic_cast<CView*>(node->value[i].view);
                    view && view->getIsCumulativelyVisible() && view->getIsPrepareDraw(1))
                    view->drawAll(&bitmap, sector, CRectangleInt{0, 0, 128, 128});
        // Sector 3 of two columns is column 1, row 1; its first pixel goes to index 128 x 256 +
        // 128 = 32896 of the scene.
        const int column = sector % map->getColumns();
        const int row = sector / map->getColumns();
        for (int y = 0; y < 128; ++y)
            std::memcpy(&scene.pixels[(size_t(row * 128 + y) * 256 + column * 128) * 4], bitmap.pixelAt(0, y),
                        128 * 4);
    }
    return scene;
}

TEST_F(CViewDrawTest, TheSceneDrawnSectorBySectorMatchesItsPicture)
{
    auto fill = [](CDrawProbe& v) { v.drawFilledRect(v.getOwnClipRegion(), v.getColors()->getColor(0), 255); };
    auto image = [](int number, bool range, bool tile) {
        // Captured by value, because the returned drawer outlives the arguments of this call.
        return [=](CDrawProbe& v) {
            // Images are placed in the coordinates of the tree, so the same drawer serves every
            // sector the view touches.
            const CRectangle& total = v.getArea()->getTotalArea();
            v.drawImage(number, range, CPointInt{int(total.x), int(total.y)}, v.getOwnClipRegion(), 1.0, tile, tile);
        };
    };
    probe("panel")->drawer = fill;
    probe("across")->drawer = image(0, false, false);
    probe("tiled")->drawer = image(1, false, true);
    probe("faded")->drawer = fill;
    probe("morphing")->drawer = image(0, true, false);
    // Image 0 becomes 6, a disc in the "Image" colour, in range "A", and 7, a square in
    // "Image_Hot", in range "B", mixed half and half.
    probe("morphing")->setMorph("A", "B", "", "Hot", 0.5);
    probe("disabled")->drawer = image(0, false, false);
    CBuffer<CPoint, 32, int, CBufferDefaultAllocator> wave;
    wave.realloc(250);
    for (int k = 0; k < 250; ++k)
        wave[k] = CPoint{double(k), 175.0 + 20.0 * std::sin(k / 20.0)};
    probe("line")->drawer = [&wave](CDrawProbe& v) {
        // The wave has one point for each column, so the last argument may be true here.
        v.drawPolyLine(wave, 1.0, v.getColors()->getColor(0), 255, true);
    };
    const png::CPicture scene = composeScene(view("root"));
    EXPECT_TRUE(matchesFixturePicture("ViewDrawScene", viewOf(scene)));

    // Hand-computed pixels of the picture.
    const auto rgb = [&scene](int x, int y) {
        const uint8_t* p = &scene.pixels[(size_t(y) * 256 + x) * 4];
        return std::vector<int>{p[1], p[2], p[3]};
    };
    EXPECT_EQ(rgb(5, 60), (std::vector<int>{20, 30, 60})) << "the panel";
    EXPECT_EQ(rgb(128, 40), (std::vector<int>{240, 200, 40})) << "the disc across the sector border";
    // White at 0.5 over the panel: (d x 65536 + (255 - d) x 32768 + 32768) >> 16.
    EXPECT_EQ(rgb(160, 30), (std::vector<int>{138, 143, 158})) << "half opaque";
    EXPECT_EQ(rgb(110, 200), (std::vector<int>{90, 90, 90})) << "disabled";
    // The masks 255, 255, 255, 64 of filler, red, green and blue.
    EXPECT_EQ(rgb(228, 215), (std::vector<int>{20 ^ 255, 30 ^ 255, 60 ^ 64})) << "the panel inverted";
    // The root ends at 250 but the sectors at 256, so this strip keeps the black it was filled
    // with.
    EXPECT_EQ(rgb(252, 252), (std::vector<int>{0, 0, 0})) << "beyond the root";
}

} // namespace
} // namespace tul::test
