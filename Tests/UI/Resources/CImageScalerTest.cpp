// Image rescaling and resource compilation: the low-pass kernels, the
// windowed sinc, the fast filter against a direct convolution, the
// rescaler's identity, zeros and error diffusion, the scaled layers'
// geometry and the layers added from picture files.

#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageFilter.h"
#include "UI/Resources/CImageLoader.h"
#include "UI/Resources/CImageScaler.h"

#include "../UITestEnvironment.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tul::test {
namespace {

// Checks image scaling from the filter kernel up to whole layers, against worked values or a slow
// direct sum. kernelTaps reads the taps right after fillKernel, and the filter test copies them
// before prepareKernel, so that its direct sum works on the plain taps. Pictures then pass through
// a CImageScaler, reused from call to call within a test, into an output buffer or into the
// compiled scales of a layer. The last test puts two loaders into the shared loader table, takes
// addLayer through its failures and one success, and removes them again.
std::vector<double> kernelTaps(double factor)
{
    CImageFilterLP filter(1 / factor, 1.5);
    filter.fillKernel();
    return std::vector<double>(filter.getKernel(), filter.getKernel() + filter.getKernelLength());
}

// A kernel's centre tap stands at index length / 2, and the lengths are 4, 8 and 16 for the
// factors 1, 2 and 4. The taps mirror around the centre and add up to 1, so a flat area keeps its
// brightness: for factor 2, 0.20711 + 0.58579 + 0.20711 is 1 but for the rounding of these
// figures.
TEST(CImageFilterLP, KernelsOfTheFactors)
{
    const std::vector<double> identity = kernelTaps(1);
    EXPECT_EQ(identity, (std::vector<double>{0, 0, 1, 0}));

    const std::vector<double> half = kernelTaps(2);
    ASSERT_EQ(half.size(), 8u);
    const double expected2[] = {0, 0, 0, 0.20711, 0.58579, 0.20711, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(half[i], expected2[i], 0.000005) << i;

    const std::vector<double> quarter = kernelTaps(4);
    ASSERT_EQ(quarter.size(), 16u);
    const double expected4[] = {0.0165, 0.1041, 0.23218, 0.29443, 0.23218, 0.1041, 0.0165};
    // Index 5 + i runs from 5 to 11, with the centre 0.29443 at 5 + 3 = 8. The checks at 4 and 12
    // show that the next tap on either side is exactly zero.
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(quarter[5 + i], expected4[i], 0.00005) << i;
    EXPECT_EQ(quarter[4], 0);
    EXPECT_EQ(quarter[12], 0);
}

TEST(CImageScaler, WindowedSincValues)
{
    struct Case {
        double x, value;
    };
    // The expected values equal sin(πx) / (πx) times cos²(πx / 8), a window that falls to 0 at x =
    // 4. At 0.5 that is 0.63662 × 0.96194 = 0.61239. Both factors are even, so −1.5 gives the same
    // as 1.5, and x = 0 must give the limit 1 where the plain quotient would be 0 / 0.
    const Case cases[] = {{0, 1}, {0.5, 0.61239}, {1, 0}, {1.5, -0.14671}, {2.5, 0.03930}, {-1.5, -0.14671}, {4, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(CImageScaler::windowedSinc(c.x, 4), c.value, 0.000005) << c.x;
    // The sine of π as a double is about 1.2e-16 and not 0, so the zero at x = 1 is checked with a
    // tolerance, though a far tighter one than in the loop.
    EXPECT_NEAR(CImageScaler::windowedSinc(1, 4), 0, 1e-16);
}

TEST(CImageFilter, OverlapSaveEqualsADirectConvolutionWithRepeatedEdges)
{
    std::mt19937 random(15);
    std::uniform_real_distribution<double> value(-300, 300);
    for (const double factor : {1.0, 1.25, 2.0, 4.0, 8.0}) {
        CImageFilterLP filter(1 / factor, 1.5);
        filter.fillKernel();
        const int n = filter.getKernelLength();
        const std::vector<double> taps(filter.getKernel(), filter.getKernel() + n);
        filter.prepareKernel();
        // The counts lie around the kernel length n, where the edges matter most: a single value,
        // lines shorter than the kernel, n and its neighbours, and a line many kernels long. At
        // factor 2, n is 8 and the counts are 1, 4, 7, 8, 9 and 59.
        for (const int count : {1, n / 2, n - 1, n, n + 1, 7 * n + 3}) {
            std::vector<double> line(static_cast<size_t>(count));
            for (double& v : line)
                v = value(random);
            std::vector<double> fast(static_cast<size_t>(count));
            filter.filterLine(line.data(), count, fast.data());
            for (int i = 0; i < count; ++i) {
                double direct = 0;
                // taps[0] has no partner on the other side of the centre and is left out: with n =
                // 8, d runs from −3 to 3 and takes taps 1 to 7. The clamp repeats the edge values,
                // so at i = 0 the terms for d = −3 to 0 all read line[0].
                for (int d = -(n / 2 - 1); d <= n / 2 - 1; ++d)
                    direct += taps[size_t(n / 2 + d)] * line[size_t(std::clamp(i + d, 0, count - 1))];
                ASSERT_NEAR(fast[size_t(i)], direct, 1e-9) << "factor " << factor << ", " << count << " values, " << i;
            }
        }
    }
}

// Keeps the low 8 bits of each number. std::mt19937 yields a fixed sequence for a given seed, so a
// failing plane comes back on the next run.
Bytes randomPlane(std::mt19937& random, int count)
{
    Bytes plane(size_t(count), 0);
    for (unsigned char& b : plane)
        b = uint8_t(random());
    return plane;
}

TEST(CImageScaler, FactorOneCopiesAndOffsetsShiftWithRepeatedEdges)
{
    std::mt19937 random(1);
    const Bytes plane = randomPlane(random, 13 * 9);
    CImageScaler scaler;
    CBuffer<unsigned char> output;
    // The buffer starts empty, so comparing the whole content also checks that the call sizes it
    // to 13 × 9 = 117 bytes, without padding between rows.
    scaler.rescaleImage(plane.data(), 13, 9, 13, 9, 1.0, output, 0, 0);
    EXPECT_EQ(Bytes(output.begin(), output.end()), plane);

    // One pixel right and down: pixel (i, j) is the source's (i + 1, j + 1),
    // the last column and row repeated.
    scaler.rescaleImage(plane.data(), 13, 9, 13, 9, 1.0, output, 1, 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(output[y * 13 + x], plane[size_t(std::min(y + 1, 8) * 13 + std::min(x + 1, 12))]) << x << ", " << y;
}

TEST(CImageScaler, ZerosEmptySourcesAndFactorsBelowOne)
{
    CImageScaler scaler;
    CBuffer<unsigned char> output;
    const Bytes zeros(64 * 40, 0);
    for (const double factor : {1.25, 2.0, 4.0, 8.0}) {
        scaler.rescaleImage(zeros.data(), 64, 40, 64 / int(factor), 40 / int(factor), factor, output, 0.3, 0.7);
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](unsigned char b) { return b == 0; })) << factor;
    }
    // Enlarging is not done: the output is written with zeros.
    const Bytes white(16, 255);
    // The buffer is filled with 99 beforehand, so the zeros found afterwards must have been
    // written by the call. 64 is the 8 × 8 output asked for.
    output.realloc(64);
    std::fill(output.begin(), output.end(), 99);
    scaler.rescaleImage(white.data(), 4, 4, 8, 8, 0.5, output, 0, 0);
    EXPECT_EQ(Bytes(output.begin(), output.end()), Bytes(64, 0));
    // An empty source gives width × height zeros; a zero width nothing.
    scaler.rescaleImage(white.data(), 0, 4, 3, 2, 2.0, output, 0, 0);
    EXPECT_EQ(Bytes(output.begin(), output.end()), Bytes(6, 0));
    // The buffer still holds 6 bytes from the call before, so a size of 0 shows that it was
    // emptied.
    scaler.rescaleImage(white.data(), 4, 4, 0, 2, 2.0, output, 0, 0);
    EXPECT_EQ(output.getSize(), 0);
}

TEST(CImageScaler, ErrorDiffusionCarriesTheUnclampedError)
{
    // 127.6 rounds to 128; 7/16 of −0.4 lowers the next to 126.825, which
    // rounds to 127.
    double values[] = {127.6, 127.0, 127.0, 0};
    // The value and error arrays are one element longer than the count passed, which leaves room
    // for a share that goes right from the last pixel.
    double errors[4] = {};
    unsigned char out[3];
    CImageScaler::diffuseRow(values, errors, 3, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 127);
    EXPECT_NEAR(values[1], 126.825, 1e-12);
    // Below the first pixel: 5/16 of its error and 3/16 of the second's.
    EXPECT_NEAR(errors[0], 5.0 / 16 * -0.4 + 3.0 / 16 * -0.175, 1e-12);

    // A value above 255 writes 255 and passes on its own error, not the
    // clamp's.
    double high[] = {300.25, 0, 0};
    double below[3] = {};
    unsigned char clamped[2];
    // 300.25 rounds to 300 and leaves 0.25, so the next value becomes 7/16 × 0.25 = 0.109. With
    // the clamp's error of 45.25 it would become 19.8, and a bright area would bleed into its
    // neighbours.
    CImageScaler::diffuseRow(high, below, 2, clamped);
    EXPECT_EQ(clamped[0], 255);
    EXPECT_NEAR(high[1], 7.0 / 16 * 0.25, 1e-12);
}

// Makes rows of 4 bytes per pixel without padding. Bytes 1 and 2 of a pixel stay 0; only byte 0
// and byte 3 are set.
CPicture greyPicture(int width, int height)
{
    CPicture picture{width, height, 32, Bytes(size_t(width) * height * 4, 0)};
    for (int i = 0; i < width * height; ++i) {
        picture.pixels[size_t(i) * 4 + 0] = 100;
        picture.pixels[size_t(i) * 4 + 3] = 255;
    }
    return picture;
}

TEST(CImageLayer, CompilingFromASourceScaleAlignsTheScaledRectangle)
{
    // Source scale 2 at 1.0: f = 0.5, X = floor(1.5) = 1, dx = 1/0.5 − 3 = −1,
    // width floor(11 × 0.5 + 0.9999) = 6.
    const CPicture picture = greyPicture(10, 8);
    CImageScaler scaler;
    CImageLayer layer;
    // The picture is 10 × 8 at 32 bits, placed at (3, 2), with colour slot 3, 4 added to the
    // frame's width, an advance of 6.0 and format 2. The 11 in the width above is 10 − dx: the
    // rectangle grows to the left to start on a whole pixel.
    layer.compile(&scaler, 2.0, 3, picture.pixels.data(), 10, 8, 32, 3, 2, 4, 2, 6.0, 2);
    ASSERT_EQ(layer.getCompiledScales().getCount(), 3);
    const CImageLayer::CGeometry& atOne = layer.getCompiledScales().findNode(1.0)->value.geometry;
    EXPECT_EQ(atOne.x, 1);
    EXPECT_EQ(atOne.width, 6);
    EXPECT_EQ(atOne.y, 1);          // floor(0.5 × 2)
    EXPECT_EQ(atOne.height, 4);     // dy = 0: floor(8 × 0.5 + 0.9999)
    EXPECT_EQ(atOne.frameWidth, 8); // 6 + floor(0.5 × 4 + 0.0001)
    // The advance scales with f like the rest: 6.0 × 0.5.
    EXPECT_EQ(atOne.advance, 3);
    EXPECT_EQ(layer.getColorSlot(), 3);
    EXPECT_EQ(layer.getFormat(), 2);

    // A negative source scale compiles 1.0 alone; 0 compiles nothing.
    CImageLayer single;
    single.compile(&scaler, -1.0, 0, picture.pixels.data(), 10, 8, 32, 0, 0, 0, 0, 0.0, 2);
    ASSERT_EQ(single.getCompiledScales().getCount(), 1);
    EXPECT_EQ(single.getCompiledScales().firstNode()->key, 1.0);
    CImageLayer none;
    none.compile(&scaler, 0.0, 0, picture.pixels.data(), 10, 8, 32, 0, 0, 0, 0, 0.0, 2);
    EXPECT_EQ(none.getCompiledScales().getCount(), 0);
}

// A loader for the test's "grey" files that ignores the name. Its position (2, −1) is not zero, so
// that the caller can be seen to add it to the offset it was given.
unsigned long loadGrey(const CString&, CBuffer<unsigned char>& pixels, int& width, int& height, int& bits, int& x,
                       int& y)
{
    const CPicture picture = greyPicture(6, 5);
    pixels.assign(picture.pixels.data(), int(picture.pixels.size()));
    width = 6;
    height = 5;
    bits = 32;
    x = 2;
    y = -1;
    return 0;
}

// Reports success but leaves the pixels and sizes untouched; addLayer must turn this into the
// "Unsupported format" error.
unsigned long loadNothing(const CString&, CBuffer<unsigned char>&, int&, int&, int&, int&, int&) { return 0; }

TEST(CImage, AddLayerFindsItsLoaderByExtension)
{
    CImageScaler scaler;
    CImage image;
    struct Case {
        const char* name;
        const char* message;
    };
    const Case failures[] = {
        {"picture", "No extension in file 'picture'."},
        {"", "No extension in file ''."},
        {"picture.png", "Unsupported format in file 'picture.png'."},
        {"picture.", "Unsupported format in file 'picture.'."},
        {"picture.none", "Unsupported format in file 'picture.none'."},
    };
    // Loaders is a static table shared by the whole program, so both keys are deleted at the end.
    // No entry is made for "png", which must therefore fail as an unknown extension.
    CImageLoader::Loaders->insertNode(CString("grey"))->value = &loadGrey;
    CImageLoader::Loaders->insertNode(CString("none"))->value = &loadNothing;
    for (const Case& c : failures) {
        const std::vector<std::string> lines =
            takeErrorLines(image.addLayer(&scaler, 1.0, CString(c.name), 0, false, 0, 0, 0, 0));
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(hasLocation(lines, "UI/Resources/CImage")) << c.name;
    }
    EXPECT_EQ(image.getLayerCount(), 0);

    // The extension is the text after the last dot, so "a.b.grey" finds the "grey" loader. The
    // failures before added no layer, which makes this one layer 0.
    ASSERT_EQ(image.addLayer(&scaler, 1.0, CString("a.b.grey"), 5, true, 1, 1, 0, 0), 0u);
    ASSERT_EQ(image.getLayerCount(), 1);
    const CImageLayer* layer = image.getLayer(0);
    EXPECT_EQ(layer->getFormat(), 4);
    EXPECT_EQ(layer->getColorSlot(), 5);
    const CImageLayer::CGeometry& atOne = layer->getCompiledScales().findNode(1.0)->value.geometry;
    // The loader's x of 2 plus the offset 1; y is −1 + 1 = 0 in the same way.
    EXPECT_EQ(atOne.x, 3);
    EXPECT_EQ(atOne.y, 0);
    EXPECT_EQ(atOne.width, 6);
    CImageLoader::Loaders->deleteKey(CString("grey"));
    CImageLoader::Loaders->deleteKey(CString("none"));
}

} // namespace
} // namespace tul::test
