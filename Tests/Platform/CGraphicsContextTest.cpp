/*
 * Checks the software drawing context by reading back its pixels. Test images carry their own
 * column and row as colours, so a pixel in the result tells which image pixel was drawn there. A
 * view context counts rows from the top, while a port context counts y from the bottom until it is
 * flipped; both must give the same picture.
 */
#include "Platform/Graphics/CGraphicsContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using tul::CGraphicsContext;
using tul::CPlatformImage;

// An image whose every pixel differs: red = column, green = row, blue 7.
std::vector<uint8_t> gradient(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // The first byte of each pixel stays 0; colour starts at byte 1.
            uint8_t* pixel = &pixels[(size_t(row) * width + column) * 4];
            pixel[1] = uint8_t(column);
            pixel[2] = uint8_t(row);
            pixel[3] = 7;
        }
    return pixels;
}

bool samePixels(const CGraphicsContext& a, const CGraphicsContext& b)
{
    // The sizes are compared first, because memcmp takes its length from a and could otherwise
    // read past the end of b.
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
           std::memcmp(a.getPixels(), b.getPixels(), size_t(a.getStride()) * a.getHeight()) == 0;
}

// The paint of a window that does not composite: the port's context is
// saved, flipped to top-down, antialiasing off, clipped to the window size;
// then the sectors are drawn as on a compositing view's context.
TEST(CGraphicsContext, PortPathAndViewPathGiveOnePicture)
{
    constexpr int Width = 60, Height = 40;
    const std::vector<uint8_t> pixels = gradient(32, 32);
    CPlatformImage* image = CPlatformImage::create(pixels.data(), 32, 32, 32 * 4);
    // Apart from the first, the images cross an edge: 32 + 32 passes the width of 60, -5 starts
    // left of it, and 30 + 32 passes the height of 40.
    const int positions[][2] = {{0, 0}, {32, 0}, {-5, 20}, {40, 30}};

    CGraphicsContext view(Width, Height);
    view.beginView(0, 0, Width, Height - 8);
    for (const auto& at : positions)
        view.drawImage(image, at[0], at[1]);

    CGraphicsContext port(Width, Height);
    port.beginPort();
    port.saveState();
    // With the scale below, y becomes 40 - y, so 0 is the top edge. Scaling first would flip this
    // shift too and move the drawing out of the picture.
    port.translate(0, Height);
    port.setShouldAntialias(false);
    port.scale(1, -1);
    port.clipToRect(0, 0, Width, Height - 8);
    for (const auto& at : positions)
        port.drawImage(image, at[0], at[1]);
    EXPECT_FALSE(port.getShouldAntialias());
    EXPECT_TRUE(port.restoreState());
    EXPECT_TRUE(port.getShouldAntialias());
    EXPECT_FALSE(port.restoreState()) << "a restore without a save does nothing";

    EXPECT_TRUE(samePixels(view, port));
    // The clip cut the last 8 rows, and the image at (0, 0) lies upright.
    EXPECT_EQ(port.getPixels()[(size_t(Height - 1) * Width + 45) * 4 + 3], 0);
    // Column 5, row 3 holds red 5 and green 3; an image drawn upside down would have another green
    // here.
    EXPECT_EQ(port.getPixels()[(size_t(3) * Width + 5) * 4 + 1], 5);
    EXPECT_EQ(port.getPixels()[(size_t(3) * Width + 5) * 4 + 2], 3);
    CPlatformImage::release(image);
}

TEST(CGraphicsContext, AnUnflippedPortDrawsTheImageUprightFromTheBottomLeft)
{
    const std::vector<uint8_t> pixels = gradient(4, 2);
    CPlatformImage* image = CPlatformImage::create(pixels.data(), 4, 2, 16);
    CGraphicsContext port(8, 8);
    port.beginPort();
    port.drawImage(image, 1, 0); // rows 6 and 7 of the framebuffer
    const auto at = [&](int column, int row) { return port.getPixels() + (size_t(row) * 8 + column) * 4; };
    EXPECT_EQ(at(1, 6)[2], 0) << "the image's first row on top";
    EXPECT_EQ(at(1, 7)[2], 1);
    EXPECT_EQ(at(4, 7)[1], 3);
    // Row 5 lies just above the image and stays blank, where a drawn pixel would have blue 7.
    EXPECT_EQ(at(1, 5)[3], 0);
    CPlatformImage::release(image);
}

TEST(CGraphicsContext, ScaledDrawingTakesTheNearestImagePixel)
{
    const std::vector<uint8_t> pixels = gradient(2, 2);
    CPlatformImage* image = CPlatformImage::create(pixels.data(), 2, 2, 8);
    CGraphicsContext context(4, 4);
    context.scale(2, 2);
    context.drawImage(image, 0, 0);
    const auto red = [&](int column, int row) { return context.getPixels()[(size_t(row) * 4 + column) * 4 + 1]; };
    // Each image pixel covers a 2 by 2 block, so columns 0 and 1 show image column 0, and columns
    // 2 and 3 show column 1.
    EXPECT_EQ(red(0, 0), 0);
    EXPECT_EQ(red(1, 3), 0);
    EXPECT_EQ(red(2, 0), 1);
    EXPECT_EQ(red(3, 3), 1);
    CPlatformImage::release(image);
}

} // namespace
