// Pictures from the controls' rectangle image sets (ControlFrames.xml):
// alignment, cropping and tiling, seen in the image's place and in the
// pixels drawn over the black background.

#include "ControlsTestSupport.h"

#include "UI/Controls/CPicture.h"

namespace tul::test {
namespace {

// The test support's CPicture is a pixel picture; the view is tul's.
using PictureView = tul::CPicture;

class CPictureTest : public CControlWindowTest {
protected:
    PictureView* picture(const char* name) const { return control<PictureView>(name); }
};

TEST_F(CPictureTest, AlignmentPlacesTheImageInWholePixels)
{
    load("ControlFrames.xml");
    // 7 wide centred in 10 at x = 100: 101.5, rounded away from zero; 3
    // high in 5 at y = 40: 41.
    EXPECT_EQ(picture("centred")->getImageCoords().x, 102);
    EXPECT_EQ(picture("centred")->getImageCoords().y, 41);
    // "Center" is not "center": left and top.
    EXPECT_EQ(picture("capital")->getImageCoords().x, 120);
    EXPECT_EQ(picture("capital")->getImageCoords().y, 40);
    EXPECT_EQ(rgbAt(101, 41), Black);
    EXPECT_EQ(rgbAt(102, 41), FrameColour);
    EXPECT_EQ(rgbAt(108, 43), FrameColour);
    EXPECT_EQ(rgbAt(109, 43), Black);
}

// The range "Tick" holds a 3 × 1 image: tiled across, it covers the view's
// ten columns and nothing beyond.
TEST_F(CPictureTest, TilingRepeatsTheImageOverTheView)
{
    load("ControlFrames.xml");
    for (int x = 140; x < 150; ++x)
        EXPECT_EQ(rgbAt(x, 40), FrameColour) << x;
    EXPECT_EQ(rgbAt(150, 40), Black);
}

TEST_F(CPictureTest, CropInsetsTheImagesRegion)
{
    load("ControlFrames.xml");
    const PictureView* cropped = picture("cropped");
    ASSERT_TRUE(cropped->getIsCropped());
    EXPECT_EQ(cropped->getImageCoords().y, 42);
    EXPECT_EQ(rgbAt(160, 41), Black);
    EXPECT_EQ(rgbAt(160, 42), FrameColour);
    // "0" adds no region: the picture draws in the view's own.
    const PictureView* plain = picture("centred");
    EXPECT_EQ(plain->getPictureClipRegion(), plain->getOwnClipRegion());
    EXPECT_EQ(plain->getClipRegionCount(), 2);
}

// "TB2" at the scale 1.25 insets 2.5 pixels from the top and the bottom,
// not rounded.
TEST_F(CPictureTest, CropIsScaledAndNotRounded)
{
    const double previous = std::exchange(LocalSettings.uiScale, 1.25);
    load("ControlFrames.xml");
    LocalSettings.uiScale = previous;
    const PictureView* cropped = picture("cropped");
    const CRectangle& total = cropped->getArea()->getTotalArea();
    const CRectangle& region = cropped->getClipRegion(cropped->getPictureClipRegion()).requestedRectangle;
    EXPECT_DOUBLE_EQ(region.y - total.y, 2.5);
    EXPECT_DOUBLE_EQ(region.height, total.height - 5.0);
    EXPECT_DOUBLE_EQ(region.width, total.width);
}

} // namespace
} // namespace tul::test
