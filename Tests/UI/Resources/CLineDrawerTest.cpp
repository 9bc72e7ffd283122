// Anti-aliased and one-pixel poly-lines: the drawer against a plain
// reference over random poly-lines, clips and the product's brushes, the
// stamp placement, the buffer sizes, the composition formulas, the
// one-pixel forms' vertices and colours, and points that are not finite.

#include "UI/Resources/CLineDrawer.h"
#include "UI/Resources/CLinearBitmap.h"

#include "../UITestEnvironment.h"
#include "BrushTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tul::test {
namespace {

void fillRandom(CLinearBitmap& bitmap, std::mt19937& random)
{
    for (int i = 0; i < bitmap.getStride() * bitmap.getHeight(); ++i)
        bitmap.getPixels()[i] = uint8_t(random());
}

// The drawing written out plainly: a coverage array as large as the
// bitmap plus 16 on each side, every stamp clamped to the stamp limits and
// written in full by maximum, and the composition per pixel of the clip.
void referencePolyLine(CLinearBitmap& bitmap, const std::vector<CPoint>& points, int x, int y, const CBrush& brush,
                       const CRectangleInt& clip, const CColor& colour, int shade, double opacity)
{
    const int w = brush.getSide();
    const int s = brush.getSubPixelBits();
    const int columns = bitmap.getWidth() + 32;
    std::vector<int> coverage(size_t(columns) * (bitmap.getHeight() + 32), 0);
    const double offset = 8.0 - brush.getRadius();
    const double minX = clip.x + 0.00001, maxX = clip.x + clip.width + 16 - w - 0.00001;
    const double minY = clip.y + 0.00001, maxY = clip.y + clip.height + 16 - w - 0.00001;
    const auto code = [&](double px, double py) {
        return (px < minX ? 8 : 0) | (px > maxX ? 4 : 0) | (py < minY ? 2 : 0) | (py > maxY ? 1 : 0);
    };
    const double unit = 4194304.0; // 2^22
    const auto stamp = [&](int64_t fx, int64_t fy) {
        fx = std::clamp(fx, int64_t(std::floor(minX * unit)), int64_t(std::floor(maxX * unit)));
        fy = std::clamp(fy, int64_t(std::floor(minY * unit)), int64_t(std::floor(maxY * unit)));
        const int64_t xs = fx >> (22 - s), ys = fy >> (22 - s);
        const int mask = (1 << s) - 1;
        const uint8_t* footprint = brush.getFootprints() + ((ys & mask) * (1 << s) + (xs & mask)) * w * w;
        for (int j = 0; j < w; ++j)
            for (int i = 0; i < w; ++i) {
                int& cell = coverage[size_t(ys >> s) * columns + (xs >> s) + i + j * columns];
                cell = std::max(cell, int(footprint[j * w + i]));
            }
    };
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        double x1 = points[k].x + x + offset, y1 = points[k].y + y + offset;
        double x2 = points[k + 1].x + x + offset, y2 = points[k + 1].y + y + offset;
        int c1 = code(x1, y1), c2 = code(x2, y2);
        bool skip = false;
        while (c1 | c2) {
            if (c1 & c2) {
                skip = true;
                break;
            }
            double& px = c1 ? x1 : x2;
            double& py = c1 ? y1 : y2;
            const int c = c1 ? c1 : c2;
            if (c & 8) {
                py += (minX - px) * (y2 - y1) / (x2 - x1);
                px = minX;
            } else if (c & 4) {
                py += (maxX - px) * (y2 - y1) / (x2 - x1);
                px = maxX;
            } else if (c & 2) {
                px += (minY - py) * (x2 - x1) / (y2 - y1);
                py = minY;
            } else {
                px += (maxY - py) * (x2 - x1) / (y2 - y1);
                py = maxY;
            }
            (c1 ? c1 : c2) = code(px, py);
        }
        if (skip)
            continue;
        const double spacing = brush.getLineWidth() / 3;
        const double length = std::hypot(x2 - x1, y2 - y1);
        const int n = spacing > 0 ? int(std::floor(length / spacing)) : 0;
        const int64_t dx = std::llround((x2 - x1) / (n + 1) * unit);
        const int64_t dy = std::llround((y2 - y1) / (n + 1) * unit);
        const int64_t sx = int64_t(std::floor(x1 * unit)), sy = int64_t(std::floor(y1 * unit));
        for (int i = 0; i < n; ++i)
            stamp(sx + i * dx, sy + i * dy);
        stamp(int64_t(std::floor(x2 * unit)), int64_t(std::floor(y2 * unit)));
    }
    const int a = int(std::lround(32768 * colour.opacity * opacity));
    const int value[3] = {colour.red[shade], colour.green[shade], colour.blue[shade]};
    for (int py = clip.y; py < clip.y + clip.height; ++py)
        for (int px = clip.x; px < clip.x + clip.width; ++px) {
            const int c = coverage[size_t(py + 8) * columns + px + 8];
            if (c == 0)
                continue;
            uint8_t* pixel = bitmap.pixelAt(px, py);
            for (int k = 0; k < 3; ++k) {
                const int64_t d = pixel[k + 1];
                pixel[k + 1] = uint8_t(a > 32767 ? ((value[k] - d) * c + d * 256) >> 8
                                                 : ((value[k] - d) * (int64_t(c) * a) + (d << 23)) >> 23);
            }
        }
}

TEST(CLineDrawer, EqualsThePlainReferenceOverRandomPolyLines)
{
    std::mt19937 random(33);
    struct Size {
        int width, height;
    };
    // A sector, and a bitmap whose stamp positions pass 2^31 / 2^22 = 512.
    const Size sizes[] = {{128, 128}, {700, 300}};
    for (const double uiScale : {1.0, 1.25}) {
        CBrushSet brushes;
        loadProductBrushes(brushes, uiScale);
        for (const Size& size : sizes) {
            CLinearBitmap drawn;
            CLinearBitmap expected;
            ASSERT_EQ(drawn.resize(size.width, size.height), 0u);
            ASSERT_EQ(expected.resize(size.width, size.height), 0u);
            for (int round = 0; round < 60; ++round) {
                fillRandom(drawn, random);
                expected.copyFrom(drawn);
                const int cx = int(random() % size.width), cy = int(random() % size.height);
                const CRectangleInt clip{cx, cy, 1 + int(random() % (size.width - cx)),
                                         1 + int(random() % (size.height - cy))};
                std::uniform_real_distribution<double> far(-150, std::max(size.width, size.height) + 150);
                std::vector<CPoint> points(2 + random() % 12);
                for (CPoint& p : points) {
                    p = {far(random), far(random)};
                    if (random() % 4 == 0) // steep
                        p.x = points[0].x + (random() % 3);
                }
                const int x = int(random() % 21) - 10, y = int(random() % 21) - 10;
                const CBrush& brush = *brushes.getBrush(1 + int(random() % 2));
                const double opacity = round % 3 == 0 ? 1.0 : std::uniform_real_distribution<double>(0, 1)(random);
                const CColor colour = randomColour(random, round % 5 == 0 ? 0.7 : 1.0);
                const int shade = int(random() % 256);
                drawn.drawPolyLine(points.data(), int(points.size()), x, y, &brush, clip, &colour, shade, opacity);
                referencePolyLine(expected, points, x, y, brush, clip, colour, shade, opacity);
                ASSERT_EQ(0, std::memcmp(drawn.getPixels(), expected.getPixels(),
                                         size_t(drawn.getStride()) * size.height))
                    << "round " << round << " of " << size.width << " × " << size.height << " at " << uiScale;
            }
        }
    }
}

// A brush of side 1 and 2 sub-pixel bits, line width 1.48 and radius 0.5,
// whose footprint for the horizontal phase fx holds 50 (fx + 1): the
// coverage left in a pixel names the last phase stamped there by maximum.
Bytes phaseBrush()
{
    CStreamBytes out;
    out.i32(1).i32(1).f64(1.48).i32(2).i32(1).f64(1.0).i32(1).f64(0.5).i32(16);
    Bytes footprints;
    for (int fy = 0; fy < 4; ++fy)
        for (int fx = 0; fx < 4; ++fx)
            footprints.push_back(uint8_t(50 * (fx + 1)));
    return out.bytes(footprints).take();
}

TEST(CLineDrawer, StampsEveryThirdOfTheWidthAndTheEndPoint)
{
    CBrushScaleKeeper scale(1.0);
    // The brush borrows its footprints from the bytes.
    const Bytes bytes = phaseBrush();
    CBrushSet set;
    ASSERT_EQ(loadBrushSet(set, bytes), 0u);
    const CBrush& brush = *set.getBrush(0);
    // Offset 8 − 0.5: the point 0.5 stamps at coverage column 8.0, bitmap
    // column 0.
    CLineDrawer drawer;
    drawer.setBitmapSize(16, 16);
    const CRectangleInt clip{0, 0, 16, 16};
    const auto row = [&] {
        const uint8_t* cells = drawer.getCoverageRow(8);
        return std::vector<int>{cells[8], cells[9], cells[10]};
    };
    // 0.4 px, shorter than the spacing 0.4933: the end stamp alone, at 0.4
    // (phase 1).
    const CPoint shortSegment[] = {{0.5, 0.5}, {0.9, 0.5}};
    drawer.drawPolyLine(shortSegment, 2, 0, 0, &brush, clip);
    EXPECT_EQ(drawer.getRowFirst(8), 8);
    EXPECT_EQ(drawer.getRowEnd(8), 9);
    EXPECT_EQ(row()[0], 100);
    // 2.0 px: n = 4 stamps at 0, 0.4, 0.8, 1.2 (phases 0, 1, 3 in pixel 0,
    // phase 0 in pixel 1), none at 1.6 (phase 2 of pixel 1), then 2.0.
    const CPoint longSegment[] = {{0.5, 0.5}, {2.5, 0.5}};
    drawer.drawPolyLine(longSegment, 2, 0, 0, &brush, clip);
    EXPECT_EQ(row(), (std::vector<int>{200, 50, 50}));
    // One point draws nothing, and the rows are reset.
    drawer.drawPolyLine(longSegment, 1, 0, 0, &brush, clip);
    EXPECT_EQ(drawer.getRowFirst(8), -1);
}

TEST(CLineDrawer, BufferSizesFollowTheBitmapsPowersOfTwo)
{
    CBrushSet brushes;
    loadProductBrushes(brushes, 1.0);
    const CColor colour = [] {
        CColor c;
        c.assign(255, 255, 255, 0.5, 1.0, 0.0);
        return c;
    }();
    const CPoint points[] = {{10, 10}, {20, 20}};
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(128, 128), 0u);
    EXPECT_EQ(bitmap.getLineDrawer(), nullptr);
    bitmap.drawPolyLine(points, 2, 0, 0, brushes.getBrush(1), {0, 0, 128, 128}, &colour, 255, 1.0);
    const CLineDrawer* drawer = bitmap.getLineDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->getRowStride(), 280);
    EXPECT_EQ(drawer->getBufferSize(), 280 * 272);
    // 127 × 127 pads to 128: a new buffer in the same drawer.
    ASSERT_EQ(bitmap.resize(127, 127), 0u);
    bitmap.drawPolyLine(points, 2, 0, 0, brushes.getBrush(1), {0, 0, 127, 127}, &colour, 255, 1.0);
    EXPECT_EQ(bitmap.getLineDrawer(), drawer);
    EXPECT_EQ(drawer->getRowStride(), 128 + 24);
    EXPECT_EQ(drawer->getBufferSize(), 152 * 144);
}

TEST(CLineDrawer, SteadyDrawingAllocatesNothing)
{
    CBrushSet brushes;
    loadProductBrushes(brushes, 1.0);
    CColor colour;
    colour.assign(255, 255, 255, 0.5, 1.0, 0.0);
    std::vector<CPoint> wave;
    for (int x = 0; x < 128; ++x)
        wave.push_back({double(x), 64 + 40 * std::sin(x * 0.1)});
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(128, 128), 0u);
    // The first call makes the drawer and its buffer; later ones reuse them.
    bitmap.drawPolyLine(wave.data(), int(wave.size()), 0, 0, brushes.getBrush(2), {0, 0, 128, 128}, &colour, 255, 1.0);
    const uint64_t requests = CMemoryBlockPoolAllocator::getThreadAllocationCount();
    for (int i = 0; i < 8; ++i)
        bitmap.drawPolyLine(wave.data(), int(wave.size()), i, -i, brushes.getBrush(1 + i % 2), {0, 0, 128, 128},
                            &colour, 200, 0.5);
    EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests);
}

// A one-stamp brush of side 1 without sub-pixels whose coverage is c.
Bytes dotBrush(int coverage, double lineWidth = 1.0)
{
    CStreamBytes out;
    out.i32(1).i32(1).f64(lineWidth).i32(0).i32(1).f64(1.0).i32(1).f64(0.5).i32(1);
    return out.bytes(Bytes{uint8_t(coverage)}).take();
}

TEST(CLineDrawer, WidthsBelowOnePositionUnitStampTheEndPointsOnly)
{
    // A stamp spacing (width / 3) below 2^−22 pixel cannot part two stamps:
    // the width draws as 0 does. From 0.5 to 2.5 the dot brush's stamps
    // start at coverage column 8 and end at column 10.
    struct Case {
        double lineWidth;
        int first;
    };
    const double smallest = 3.0 / 4194304; // a spacing of one unit
    const Case cases[] = {{0.0, 10},
                          {std::numeric_limits<double>::denorm_min(), 10},
                          {1e-310, 10},
                          {smallest * 0.99, 10},
                          {-1.0, 10},
                          {std::numeric_limits<double>::quiet_NaN(), 10},
                          {smallest, 8},
                          {1.0, 8}};
    CBrushScaleKeeper scale(1.0);
    for (const Case& c : cases) {
        const Bytes bytes = dotBrush(255, c.lineWidth);
        CBrushSet set;
        ASSERT_EQ(loadBrushSet(set, bytes), 0u);
        CLineDrawer drawer;
        drawer.setBitmapSize(16, 16);
        const CPoint segment[] = {{0.5, 0.5}, {2.5, 0.5}};
        drawer.drawPolyLine(segment, 2, 0, 0, set.getBrush(0), {0, 0, 16, 16});
        EXPECT_EQ(drawer.getRowFirst(8), c.first) << c.lineWidth;
        EXPECT_EQ(drawer.getRowEnd(8), 11) << c.lineWidth;
    }
}

TEST(CLineDrawer, EveryStampStaysInsideTheClipsLimits)
{
    // The dot brush at width 10^−4 gets the most stamps, 65536, on a segment
    // from y 96.4 up past the clip's top; the clip puts its end on the top
    // limit, coverage row 4.00001. Its 65537 steps of 103.89999 px / 65537
    // are 6393.502 units, rounded to 6394: the 65535th stamp lies 65535 ×
    // 0.498 units (0.0078 px) beyond its exact place, 2 × 6393.5 units
    // below the end, so in row 3 unless it is clamped.
    CBrushScaleKeeper scale(1.0);
    const Bytes bytes = dotBrush(255, 1e-4);
    CBrushSet set;
    ASSERT_EQ(loadBrushSet(set, bytes), 0u);
    CLineDrawer drawer;
    drawer.setBitmapSize(16, 256);
    const CPoint segment[] = {{0.5, 96.4}, {0.5, -50}};
    drawer.drawPolyLine(segment, 2, 0, 0, set.getBrush(0), {0, 4, 16, 200});
    EXPECT_EQ(drawer.getRowFirst(3), -1) << "above the clip's top limit";
    EXPECT_EQ(drawer.getRowFirst(4), 8);
    EXPECT_EQ(drawer.getRowFirst(103), 8) << "the start, at 103.9";
    EXPECT_EQ(drawer.getRowFirst(104), -1);
}

TEST(CLineDrawer, CompositionOfCoverageAndOpacity)
{
    struct Case {
        int coverage;
        double opacity;
        int expected;
    };
    // 255 at a = 32768: (255 × 255) >> 8 = 254; 128: 32640 >> 8 = 127;
    // a = 16384: 255 × 255 × 16384 >> 23 = 127.
    const Case cases[] = {{255, 1.0, 254}, {128, 1.0, 127}, {255, 0.5, 127}, {0, 1.0, 0}};
    CBrushScaleKeeper scale(1.0);
    CColor white;
    white.assign(255, 255, 255, 0.5, 1.0, 0.0);
    for (const Case& c : cases) {
        const Bytes bytes = dotBrush(c.coverage);
        CBrushSet set;
        ASSERT_EQ(loadBrushSet(set, bytes), 0u);
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.resize(8, 8), 0u);
        std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 8);
        const CPoint dot[] = {{3.5, 4.5}, {3.5, 4.5}};
        bitmap.drawPolyLine(dot, 2, 0, 0, set.getBrush(0), {0, 0, 8, 8}, &white, 255, c.opacity);
        const uint8_t* pixel = bitmap.pixelAt(3, 4);
        EXPECT_EQ(pixel[0], 0) << "byte 0 stays";
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(pixel[k], c.expected) << c.coverage << " at " << c.opacity;
    }
}

TEST(CLineDrawer, NonFinitePointsSkipTheirSegments)
{
    CBrushSet brushes;
    loadProductBrushes(brushes, 1.0);
    CColor white;
    white.assign(255, 255, 255, 0.5, 1.0, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const CPoint points[] = {{10, 10}, {nan, 20}, {30, 30}, {inf, 40}, {50, 50}, {60, 60}, {1e300, -1e300}, {5, 5}};
    CLinearBitmap drawn, expected;
    for (CLinearBitmap* b : {&drawn, &expected}) {
        ASSERT_EQ(b->resize(128, 128), 0u);
        std::memset(b->getPixels(), 0, size_t(b->getStride()) * 128);
    }
    drawn.drawPolyLine(points, 8, 0, 0, brushes.getBrush(2), {0, 0, 128, 128}, &white, 255, 1.0);
    const CPoint finite[] = {{50, 50}, {60, 60}};
    expected.drawPolyLine(finite, 2, 0, 0, brushes.getBrush(2), {0, 0, 128, 128}, &white, 255, 1.0);
    EXPECT_EQ(0, std::memcmp(drawn.getPixels(), expected.getPixels(), size_t(drawn.getStride()) * 128));

    drawn.drawPolyLineFast(points, 8, 0, 0, {0, 0, 128, 128}, &white, 255, 1.0);
    drawn.drawPolyLineFast(points, 8, 0, 0, {0, 0, 128, 128}, &white, 255, 0.5);
}

TEST(CLineDrawer, ABrushWithoutFootprintsDrawsNothing)
{
    // No scale kept: the sub-pixel bits 1000 were never checked.
    CStreamBytes record;
    record.i32(1).i32(1).f64(1.48).i32(1000).i32(0);
    const Bytes bytes = record.take();
    CBrushSet set;
    ASSERT_EQ(loadBrushSet(set, bytes), 0u);
    CColor white;
    white.assign(255, 255, 255, 0.5, 1.0, 0.0);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(16, 16), 0u);
    std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 16);
    const CPoint points[] = {{1, 1}, {14, 14}};
    bitmap.drawPolyLine(points, 2, 0, 0, set.getBrush(0), {0, 0, 16, 16}, &white, 255, 1.0);
    EXPECT_TRUE(std::all_of(bitmap.getPixels(), bitmap.getPixels() + bitmap.getStride() * 16,
                            [](uint8_t b) { return b == 0; }));
}

// The pixels of a black bitmap that a half-opacity one-pixel line reached:
// 127 once, 191 twice.
std::vector<std::pair<int, int>> plots(const CLinearBitmap& bitmap, int value)
{
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x)
            if (bitmap.pixelAt(x, y)[1] == value)
                found.push_back({x, y});
    return found;
}

TEST(CLinearBitmapPolyLineFast, ClosedSquaresPlotTheirVertices)
{
    CColor white;
    white.assign(255, 255, 255, 0.5, 1.0, 0.0);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(100, 100), 0u);
    const CRectangleInt all{0, 0, 100, 100};

    std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 100);
    const CPoint inside[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    bitmap.drawPolyLineFast(inside, 5, 0, 0, all, &white, 255, 0.5);
    EXPECT_EQ(plots(bitmap, 127).size(), 40u);
    EXPECT_TRUE(plots(bitmap, 191).empty()) << "every corner once";

    // At the far edges the end points lie on the bitmap's edge and are
    // plotted, and the next segment plots them again: (99, 10) and
    // (99, 99) twice.
    std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 100);
    const CPoint farEdges[] = {{10, 10}, {99, 10}, {99, 99}, {10, 99}, {10, 10}};
    bitmap.drawPolyLineFast(farEdges, 5, 0, 0, all, &white, 255, 0.5);
    EXPECT_EQ(plots(bitmap, 191), (std::vector<std::pair<int, int>>{{99, 10}, {99, 99}}));

    // At the near edges the limits, 0.00001 inside the clip, leave the
    // sides on x = 0 and y = 0 outside: those segments are skipped, and
    // (0, 10) is plotted once, as the end of the bottom side.
    std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 100);
    const CPoint corner[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    bitmap.drawPolyLineFast(corner, 5, 0, 0, all, &white, 255, 0.5);
    EXPECT_TRUE(plots(bitmap, 191).empty());
    EXPECT_EQ(plots(bitmap, 127).size(), 21u) << "(10, 0) to (10, 9), (10, 10) to (0, 10)";
    EXPECT_EQ(bitmap.pixelAt(0, 0)[1], 0);
}

TEST(CLinearBitmapPolyLineFast, ShadesOutsideTheRampDrawWhiteAndClipsCut)
{
    CColor dark;
    dark.assign(40, 40, 40, 0.5, 1.0, 0.0);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(20, 20), 0u);
    for (const int shade : {300, -1}) {
        std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 20);
        const CPoint line[] = {{-5.0, 3.5}, {30.0, 3.5}};
        bitmap.drawPolyLineFast(line, 2, 0, 0, {4, 0, 10, 20}, &dark, shade, 1.0);
        // The clip's left edge is floor(4 + 0.00001) = 4; the right end
        // floor(14 − 0.00001) = 13 is one step short and not plotted.
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(bitmap.pixelAt(x, 3)[1], x >= 4 && x < 13 ? 255 : 0) << shade << " at " << x;
    }
}

} // namespace
} // namespace tul::test
