// The software bitmap: sizes and copies, the blends between bitmaps and their
// weights, the fade, solid and inverted rectangles and the one-pixel lines.

#include "UI/Resources/CLinearBitmap.h"

#include "../../Core/StringTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace tul::test {
namespace {

// A bitmap with every byte set to value.
void fill(CLinearBitmap& bitmap, int width, int height, uint8_t value)
{
    // A failed ASSERT_EQ returns from this helper only, and needs it to return void; the calling
    // test runs on. The early return also keeps the memset below from running on a buffer that was
    // not made.
    ASSERT_EQ(bitmap.resize(width, height), 0u);
    std::memset(bitmap.getPixels(), value, size_t(bitmap.getStride()) * size_t(height));
}

// A colour whose every shade is (r, g, b).
CColor flatColour(uint8_t r, uint8_t g, uint8_t b, double opacity)
{
    CColor colour;
    colour.opacity = opacity;
    // Filling all 256 entries of each ramp makes the shade index irrelevant, so a test can pass
    // whichever shade it likes.
    std::memset(colour.red, r, 256);
    std::memset(colour.green, g, 256);
    std::memset(colour.blue, b, 256);
    return colour;
}

TEST(CLinearBitmap, ResizeKeepsTheSameSizeAndEmptiesOnAZeroDimension)
{
    CLinearBitmap bitmap;
    EXPECT_EQ(bitmap.getPixels(), nullptr);
    fill(bitmap, 5, 3, 9);
    EXPECT_EQ(bitmap.getStride(), 20);
    uint8_t* pixels = bitmap.getPixels();
    ASSERT_EQ(bitmap.resize(5, 3), 0u);
    EXPECT_EQ(bitmap.getPixels(), pixels);
    // The buffer holds 20 × 3 = 60 bytes, so index 59 is the last one: the second resize must
    // neither move nor clear the contents.
    EXPECT_EQ(pixels[59], 9);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 3}, {5, 0}, {-2, 4}}) {
        // Refilled for each case, otherwise the second and third would start from an already empty
        // bitmap and prove nothing. The negative width counts as empty too, and resize still
        // returns 0 for it.
        fill(bitmap, 5, 3, 9);
        ASSERT_EQ(bitmap.resize(width, height), 0u);
        EXPECT_EQ(bitmap.getPixels(), nullptr) << width << "x" << height;
        EXPECT_EQ(bitmap.getWidth() + bitmap.getHeight() + bitmap.getStride(), 0);
    }
}

TEST(CLinearBitmap, CopiesTakeTheSourcesSize)
{
    CLinearBitmap source;
    fill(source, 6, 4, 0);
    // The 96 bytes get the values 0 to 95, all different, so a copy shifted by even one byte fails
    // the comparison.
    for (int i = 0; i < 6 * 4 * 4; ++i)
        source.getPixels()[i] = uint8_t(i);

    CLinearBitmap whole;
    whole.copyFrom(source);
    ASSERT_EQ(whole.getWidth(), 6);
    ASSERT_EQ(whole.getHeight(), 4);
    EXPECT_EQ(std::memcmp(whole.getPixels(), source.getPixels(), 96), 0);

    CLinearBitmap part;
    // Starts at 2 x 2, so that copyFromArea has to resize the target before it copies.
    fill(part, 2, 2, 0);
    part.copyFromArea(source, CRectangleInt{1, 2, 3, 1});
    ASSERT_EQ(part.getWidth(), 6); // the whole source's size, not the area's
    // The area is left 1, top 2, width 3, height 1: three pixels of 4 bytes make 12, beginning at
    // byte 2 × 24 + 1 × 4 = 52 of the source.
    EXPECT_EQ(std::memcmp(part.pixelAt(1, 2), source.pixelAt(1, 2), 12), 0);
}

struct CMergeCase {
    double opacity;
    uint8_t destination;
    uint8_t source;
    uint8_t expected;
};

// Every byte, filler included, moves towards the source byte with the weight
// round(opacity × 65536), clamped to 0..65536.
TEST(CLinearBitmap, MergeFromAreaBlendsEveryByteWithA16BitWeight)
{
    const CMergeCase cases[] = {
        {0.5, 0, 255, 128},   // (32768 × 255 + 32768) >> 16 = 128
        {1.0, 17, 200, 200},  // full weight: the source exactly
        {0.0, 17, 200, 17},   // no weight: the destination exactly
        {0.25, 200, 0, 150},  // (200 × 65536 − 200 × 16384 + 32768) >> 16 = 150
        {1.7, 17, 200, 200},  // clamped to 65536, not wrapped
        {-0.3, 17, 200, 17},  // clamped to 0
    };
    for (const CMergeCase& c : cases) {
        CLinearBitmap destination;
        CLinearBitmap source;
        fill(destination, 4, 4, c.destination);
        fill(source, 4, 4, c.source);
        // The area covers x 1 to 2 and y 1 to 2. Pixel (2, 2) is its last one, and (3, 1) lies
        // just past its right edge in a row that is blended, so a loop running one pixel too far
        // shows.
        destination.mergeFromArea(source, c.opacity, CRectangleInt{1, 1, 2, 2});
        for (int byte = 0; byte < 4; ++byte)
            EXPECT_EQ(destination.pixelAt(2, 2)[byte], c.expected) << c.opacity << " byte " << byte;
        EXPECT_EQ(destination.pixelAt(0, 0)[1], c.destination) << "outside the area";
        EXPECT_EQ(destination.pixelAt(3, 1)[1], c.destination) << "outside the area";
    }
}

TEST(CLinearBitmap, MergeIgnoresASourceOfAnotherSize)
{
    CLinearBitmap destination;
    CLinearBitmap source;
    fill(destination, 4, 4, 10);
    // Only the height differs, so width and stride match and comparing those alone would let the
    // merge through. The 2 x 2 area below fits both bitmaps and must be refused all the same; a
    // blend at 0.5 would have turned 10 into 130.
    fill(source, 4, 5, 250);
    destination.mergeFrom(source, 0.5);
    destination.mergeFromArea(source, 0.5, CRectangleInt{0, 0, 2, 2});
    EXPECT_EQ(destination.pixelAt(0, 0)[1], 10);
    fill(source, 4, 4, 250);
    destination.mergeFrom(source, 1.0);
    EXPECT_EQ(destination.pixelAt(3, 3)[3], 250);

    // From itself: nothing changes (and no block copy overlaps itself).
    destination.mergeFrom(destination, 0.3);
    destination.copyFrom(destination);
    destination.copyFromArea(destination, CRectangleInt{0, 0, 2, 2});
    EXPECT_EQ(destination.pixelAt(0, 0)[0], 250);
}

TEST(CLinearBitmap, FadeOutStepsEveryByteDown)
{
    // The pairs sit on both sides of the borders where the step changes: 255 and 151 lose 4, 150
    // and 81 lose 70, and 80 and 0 stay as they are. The filler byte fades like the colours.
    const std::pair<uint8_t, uint8_t> cases[] = {{255, 251}, {151, 147}, {150, 80}, {81, 11}, {80, 80}, {0, 0}};
    for (const auto& [before, after] : cases) {
        CLinearBitmap bitmap;
        fill(bitmap, 2, 2, before);
        bitmap.fadeOut();
        EXPECT_EQ(bitmap.pixelAt(1, 1)[0], after) << int(before);
        EXPECT_EQ(bitmap.pixelAt(1, 1)[3], after) << int(before);
    }
}

struct CFillCase {
    const char* what;
    double colourOpacity;
    double opacity;
    uint8_t before;
    uint8_t colourValue;
    uint8_t expected;
};

// The weight a = round(255 × colour opacity × opacity), clamped to 0..255;
// bytes 1 to 3 become ((c − d) × a + d × 256) >> 8.
TEST(CLinearBitmap, DrawFilledRectWeights)
{
    // At a = 128 the shift cuts the fraction off: 255 × 128 = 32640, and 32640 >> 8 = 127 in both
    // directions. Weight 255 has to be a plain write, because the formula would give (170 × 255 +
    // 30 × 256) >> 8 = 199 instead of 200. The product 1.01 comes to 258 before the clamp, which
    // in a byte would be 2; the product 2 comes to 510, which would be 254.
    const CFillCase cases[] = {
        {"a = 255 writes the ramp value", 1.0, 1.0, 30, 200, 200},
        {"a = 128 over 0 towards 255", 1.0, 0.502, 0, 255, 127},
        {"a = 128 over 255 towards 0", 1.0, 0.502, 255, 0, 127},
        {"0.5 × 0.001 gives a = 0", 0.5, 0.001, 30, 200, 30},
        {"a product of 1.01 fills opaque, not at weight 2", 1.01, 1.0, 30, 200, 200},
        {"a product of 2 fills opaque, not wrapped to 254", 1.0, 2.0, 0, 255, 255},
        {"a negative product draws nothing", -0.5, 1.0, 30, 200, 30},
    };
    for (const CFillCase& c : cases) {
        CLinearBitmap bitmap;
        fill(bitmap, 3, 3, c.before);
        const CColor colour = flatColour(c.colourValue, c.colourValue, c.colourValue, c.colourOpacity);
        bitmap.drawFilledRect(CRectangleInt{1, 1, 2, 1}, &colour, 5, c.opacity);
        const uint8_t* pixel = bitmap.pixelAt(2, 1);
        EXPECT_EQ(pixel[0], c.before) << c.what << ": the filler is left alone";
        EXPECT_EQ(pixel[1], c.expected) << c.what;
        EXPECT_EQ(pixel[3], c.expected) << c.what;
        EXPECT_EQ(bitmap.pixelAt(0, 1)[1], c.before) << c.what << ": outside the area";
        EXPECT_EQ(bitmap.pixelAt(1, 2)[1], c.before) << c.what << ": outside the area";
    }
}

TEST(CLinearBitmap, DrawFilledRectReadsTheShadesRampEntries)
{
    CLinearBitmap bitmap;
    fill(bitmap, 1, 1, 0);
    CColor colour = flatColour(0, 0, 0, 1.0);
    // Only entry 77 is non-zero, so reading a neighbouring shade gives black, and three different
    // values reveal swapped channels.
    colour.red[77] = 11;
    colour.green[77] = 22;
    colour.blue[77] = 33;
    bitmap.drawFilledRect(CRectangleInt{0, 0, 1, 1}, &colour, 77, 1.0);
    // Compared as int so that a failure prints numbers rather than characters.
    EXPECT_EQ(std::vector<int>(bitmap.getPixels(), bitmap.getPixels() + 4), (std::vector<int>{0, 11, 22, 33}));
}

TEST(CLinearBitmap, DrawInvertedRectTwiceRestoresThePixels)
{
    CLinearBitmap bitmap;
    fill(bitmap, 3, 2, 0);
    // The largest value is 23 × 11 = 253, so nothing wraps and all 24 bytes differ.
    for (int i = 0; i < 24; ++i)
        bitmap.getPixels()[i] = uint8_t(i * 11);
    std::vector<uint8_t> before(bitmap.getPixels(), bitmap.getPixels() + 24);
    const CRectangleInt area{1, 0, 2, 2};
    bitmap.drawInvertedRect(area, 255, 255, 255, 64, 0.3);
    // Byte 5 is byte 1 of pixel (1, 0): 55 ^ 255 = 200. The opacity of 0.3 does not weaken the
    // inversion; a blended result could not be undone by the second call.
    EXPECT_EQ(bitmap.pixelAt(1, 0)[1], uint8_t(before[5] ^ 255));
    EXPECT_EQ(bitmap.pixelAt(1, 0)[3], uint8_t(before[7] ^ 64));
    EXPECT_EQ(bitmap.pixelAt(0, 0)[1], before[1]);
    bitmap.drawInvertedRect(area, 255, 255, 255, 64, 0.3);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.getPixels(), bitmap.getPixels() + 24), before);
}

using CPixels = std::set<std::pair<int, int>>;

// The pixels that differ from the black background.
CPixels plotted(const CLinearBitmap& bitmap)
{
    // Looks at byte 1 alone, so a line shows up only if the low 8 bits of its red are not 0. The
    // set drops the order of plotting and any pixel plotted twice.
    CPixels found;
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x)
            if (bitmap.pixelAt(x, y)[1] != 0)
                found.insert({x, y});
    return found;
}

struct CLineCase {
    int width;
    int x1, y1, x2, y2;
    CPixels expected;
};

// The end point is plotted only on the bitmap's edge along the major axis.
TEST(CLinearBitmap, DrawLineFastWalksBresenhamAndStopsBeforeTheEndPoint)
{
    // From (0, 0) to (4, 2) y steps at x 1 and again at x 3, so the first step already moves
    // diagonally. The steep line from (1, 1) to (2, 7) changes x once, at y 4, and leaves out (2,
    // 7). A line of no length still plots its one point.
    const CLineCase cases[] = {
        {10, 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {4, 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},   // x2 = width − 1
        {10, 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},  // err starts at 0
        {10, 3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},  // x2 = 0 is an edge
        {10, 2, 2, 3, 3, {{2, 2}}},                          // one step: the start only
        {10, 5, 5, 5, 5, {{5, 5}}},
        {10, 1, 1, 2, 7, {{1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {2, 6}}}, // along y
    };
    for (const CLineCase& c : cases) {
        CLinearBitmap bitmap;
        fill(bitmap, c.width, 10, 0);
        // Red is 0x1FF, more than a byte holds, so that the check below sees it cut to 0xFF rather
        // than clamped or rejected.
        bitmap.drawLineFast(c.x1, c.y1, c.x2, c.y2, 0x1FF, 7, 9);
        EXPECT_EQ(plotted(bitmap), c.expected)
            << "(" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ") width " << c.width;
        EXPECT_EQ(bitmap.pixelAt(c.x1, c.y1)[1], 0xFF) << "the low 8 bits of red";
    }
}

TEST(CLinearBitmap, BlendedLineMovesEachByteByAlphaOver2To23)
{
    // Any weight below 2^23 gives at most 254 from 0 towards 255, since the shift truncates; the
    // call without an alpha writes the full 255. The upper clamp also keeps the product within a
    // signed 32-bit int: 255 × 2^23 still fits, 255 × 2^24 does not.
    struct {
        int alpha;
        uint8_t expected;
    } const cases[] = {
        {1 << 22, 127},                      // half: (255 × 2^22) >> 23
        {CLinearBitmap::MaxLineAlpha, 254},  // just below one
        {1 << 24, 254},                      // clamped below 2^23
        {-5, 0},                             // clamped to 0
    };
    for (const auto& c : cases) {
        CLinearBitmap bitmap;
        fill(bitmap, 4, 1, 0);
        bitmap.drawLineFast(0, 0, 3, 0, 255, 255, 255, c.alpha);
        // Pixel (1, 0) lies inside the line, so the rule for the end point on the edge plays no
        // part in the result.
        EXPECT_EQ(bitmap.pixelAt(1, 0)[2], c.expected) << c.alpha;
        EXPECT_EQ(bitmap.pixelAt(1, 0)[0], 0) << "the filler is left alone";
    }
}

} // namespace
} // namespace tul::test
