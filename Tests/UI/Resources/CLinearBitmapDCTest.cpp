// The bitmap with a platform image: the image follows the resizes, and a blit
// copies the pixels into a headless framebuffer, upright and clipped. Also the
// pictures as PNG files that the tests compare.

#include "UI/Resources/CLinearBitmapDC.h"

#include "../../Core/ApplicationDataTestSupport.h"
#include "../PictureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace tul::test {
namespace {

// A picture whose pixel (x, y) is (filler, x, y, x ^ y) in its low bits, so
// that a misplaced or flipped pixel shows.
void paintPattern(CLinearBitmap& bitmap)
{
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            uint8_t* p = bitmap.pixelAt(x, y);
            p[0] = 0xEE;
            p[1] = uint8_t(x);
            p[2] = uint8_t(y);
            p[3] = uint8_t(x ^ y);
        }
}

// The framebuffer as it must look after the bitmap's pattern was blitted at
// (left, top) into a black one, cut at its edges.
png::CPicture expectedFramebuffer(const CGraphicsContext& context, const CLinearBitmap& bitmap, int left, int top)
{
    png::CPicture picture;
    picture.width = context.getWidth();
    picture.height = context.getHeight();
    picture.pixels.assign(size_t(picture.getStride()) * size_t(picture.height), 0);
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            const int fx = left + x;
            const int fy = top + y;
            if (fx < 0 || fy < 0 || fx >= picture.width || fy >= picture.height)
                continue;
            std::memcpy(&picture.pixels[size_t(fy) * size_t(picture.getStride()) + size_t(fx) * 4 + 1],
                        bitmap.pixelAt(x, y) + 1, 3);
        }
    return picture;
}

CPictureView contextView(const CGraphicsContext& context)
{
    return {context.getPixels(), context.getWidth(), context.getHeight(), context.getStride()};
}

bool allBlack(const CGraphicsContext& context)
{
    for (int i = 0; i < context.getStride() * context.getHeight(); ++i)
        if (context.getPixels()[i] != 0)
            return false;
    return true;
}

TEST(CLinearBitmapDC, BlitsNothingWithoutAnImage)
{
    CGraphicsContext context(64, 64);
    CLinearBitmapDC bitmap;
    bitmap.blit(&context, 0, 0);
    EXPECT_TRUE(allBlack(context)) << "before the first resize";
    ASSERT_EQ(bitmap.resize(0, 128), 0u);
    EXPECT_EQ(bitmap.getImage(), nullptr);
    bitmap.blit(&context, 0, 0);
    EXPECT_TRUE(allBlack(context)) << "after a resize to 0 x 128";
}

TEST(CLinearBitmapDC, ASecondResizeToTheSameSizeKeepsMemoryAndImage)
{
    CGraphicsContext context(128, 128);
    CLinearBitmapDC bitmap;
    ASSERT_EQ(bitmap.resize(128, 128), 0u);
    paintPattern(bitmap);
    const CPlatformImage* image = bitmap.getImage();
    uint8_t* pixels = bitmap.getPixels();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bitmap.resize(128, 128), 0u);
    EXPECT_EQ(bitmap.getImage(), image);
    EXPECT_EQ(bitmap.getPixels(), pixels);

    // Drawn after the image was made: the next blit shows it.
    bitmap.pixelAt(5, 6)[1] = 200;
    bitmap.blit(&context, 0, 0);
    EXPECT_TRUE(samePictures("dc-same-size", contextView(context), viewOf(expectedFramebuffer(context, bitmap, 0, 0))));

    ASSERT_EQ(bitmap.resize(0, 0), 0u);
    EXPECT_EQ(bitmap.getImage(), nullptr);
    EXPECT_EQ(bitmap.getPixels(), nullptr);
    ASSERT_EQ(bitmap.resize(128, 128), 0u);
    EXPECT_NE(bitmap.getImage(), nullptr);
}

TEST(CLinearBitmapDC, BlitCoversItsPlaceUprightAndIsCutAtTheFramebuffersEdge)
{
    CLinearBitmapDC bitmap;
    ASSERT_EQ(bitmap.resize(128, 128), 0u);
    paintPattern(bitmap);

    // At (256, 128): x 256 to 383, y 128 to 255, the bitmap's first row at
    // y 128; the filler is not copied.
    CGraphicsContext window(512, 384);
    bitmap.blit(&window, 256, 128);
    EXPECT_TRUE(samePictures("dc-blit-256-128", contextView(window), viewOf(expectedFramebuffer(window, bitmap, 256, 128))));
    const uint8_t* topLeft = window.getPixels() + 128 * window.getStride() + 256 * 4;
    EXPECT_EQ(topLeft[0], 0);
    EXPECT_EQ(topLeft[2], 0) << "row 0 of the bitmap shows at the top";

    // Column 3 of a 440-wide window starts at x 384: 56 columns show.
    CGraphicsContext narrow(440, 256);
    bitmap.blit(&narrow, 384, 128);
    EXPECT_TRUE(samePictures("dc-blit-cut", contextView(narrow), viewOf(expectedFramebuffer(narrow, bitmap, 384, 128))));

    // Partly above and left of the framebuffer.
    CGraphicsContext small(100, 100);
    bitmap.blit(&small, -30, -120);
    EXPECT_TRUE(samePictures("dc-blit-negative", contextView(small), viewOf(expectedFramebuffer(small, bitmap, -30, -120))));
}

TEST(PngPicture, WrittenAndReadBackWithTheSameColourBytes)
{
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(37, 11), 0u);
    paintPattern(bitmap);
    TemporaryFolder folder;
    std::string error;
    ASSERT_TRUE(png::writePng(folder / "pattern.png", bitmap.getPixels(), bitmap.getWidth(), bitmap.getHeight(),
                              bitmap.getStride(), error))
        << error;
    png::CPicture back;
    ASSERT_TRUE(png::readPng(folder / "pattern.png", back, error)) << error;
    EXPECT_TRUE(samePictures("png-round-trip", viewOf(back),
                             {bitmap.getPixels(), bitmap.getWidth(), bitmap.getHeight(), bitmap.getStride()}));
    EXPECT_EQ(back.pixels[0], 0) << "the filler reads as 0";

    EXPECT_FALSE(png::readPng(folder / "missing.png", back, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(png::writePng(folder / "empty.png", bitmap.getPixels(), 0, 3, 0, error));
}

TEST(PngPicture, AFailedComparisonSavesAndNamesBothPictures)
{
    TemporaryFolder folder;
    CEnvironmentOverride pictures{"QUELLAN_TEST_PICTURES", folder.path.c_str()};
    CLinearBitmap actual;
    CLinearBitmap expected;
    ASSERT_EQ(actual.resize(4, 3), 0u);
    ASSERT_EQ(expected.resize(4, 3), 0u);
    paintPattern(actual);
    paintPattern(expected);
    expected.pixelAt(2, 1)[3] = 99;
    const auto view = [](const CLinearBitmap& b) {
        return CPictureView{b.getPixels(), b.getWidth(), b.getHeight(), b.getStride()};
    };
    const ::testing::AssertionResult result = samePictures("mismatch", view(actual), view(expected));
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("pixel (2, 1)"), std::string::npos) << message;
    EXPECT_NE(message.find(folder / "mismatch-actual.png"), std::string::npos) << message;
    EXPECT_NE(message.find(folder / "mismatch-expected.png"), std::string::npos) << message;

    png::CPicture saved;
    std::string error;
    ASSERT_TRUE(png::readPng(folder / "mismatch-expected.png", saved, error)) << error;
    EXPECT_TRUE(samePictures("mismatch-saved", viewOf(saved), view(expected)));
}

} // namespace
} // namespace tul::test
