// Overlay gradients (ControlFrames.xml) in "White" over the black
// background: the opacity of each row of the generated strip and the
// pixels it gives, when it is made again and its height's bound.

#include "ControlsTestSupport.h"

#include "UI/Controls/CGradient.h"
#include "UI/Resources/CImageSet.h"

namespace tul::test {
namespace {

class CGradientTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        load("ControlFrames.xml");
        static_cast<void>(rgbAt(0, 0));
    }
    CGradient* gradient(const char* name) const { return control<CGradient>(name); }
    void setHeight(int height)
    {
        ASSERT_EQ(errorMessage(gradient("gradient")->setAttribute(CString("height"), height, true)), "");
        static_cast<void>(rgbAt(0, 0));
    }
};

// 100 rows: half = 50, step = 4294967295 / 50 = 85899345. Row 0 has 0,
// row 50 the sum of 50 steps >> 24 = 255, row 99 one step >> 24 = 5. Drawn
// over black in full mode a translucent pixel is (255 × alpha) >> 8: row
// 99 shows 4.
TEST_F(CGradientTest, RowsRiseToOpaqueInTheMiddleAndFadeBelow)
{
    const CGradient* g = gradient("gradient");
    ASSERT_EQ(g->getCompiledHeight(), 100);
    const auto pixels = decodePlain(currentData(*g->getLayer()), CGradient::StripWidth, 100, 2);
    EXPECT_EQ(pixels[0].runClass, CImageLayer::TransparentRun);
    EXPECT_EQ(pixels[50 * CGradient::StripWidth].runClass, CImageLayer::OpaqueRun);
    ASSERT_EQ(pixels[99 * CGradient::StripWidth].runClass, CImageLayer::TranslucentRun);
    EXPECT_EQ(pixels[99 * CGradient::StripWidth].bytes, (Bytes{255, 5}));
    // The view lies at (10, 50).
    EXPECT_EQ(rgbAt(10, 50), 0x000000u);
    EXPECT_EQ(rgbAt(29, 100), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(10, 149), 0x040404u);
}

// The generated image stays the view's whatever "image-set" names.
TEST_F(CGradientTest, TheGeneratedImageIgnoresImageSet)
{
    const CGradient* g = gradient("gradient");
    ASSERT_NE(g->getImageSet(), nullptr);
    EXPECT_EQ(g->getImageSet()->getImage(0)->getLayer(0), g->getLayer());
}

TEST_F(CGradientTest, OnlyAHeightTwoPixelsAwayMakesTheImageAgain)
{
    setHeight(101);
    EXPECT_EQ(gradient("gradient")->getCompiledHeight(), 100);
    setHeight(102);
    EXPECT_EQ(gradient("gradient")->getCompiledHeight(), 102);
    EXPECT_EQ(gradient("gradient")->getLayer()->getFrameHeight(), 102);
    // 600 high: the 512-pixel image, tiled down.
    EXPECT_EQ(gradient("tall")->getCompiledHeight(), CGradient::MaxHeight);
    EXPECT_EQ(gradient("tall")->getLayer()->getFrameHeight(), CGradient::MaxHeight);
}

} // namespace
} // namespace tul::test
