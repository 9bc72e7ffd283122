// The bitmap's fills and blends on one 128 × 128 sector, against the same
// arithmetic written as a plain loop over the bytes: drawFilledRect at full
// weight (the ramp bytes written) and at a partial weight, mergeFromArea
// at half opacity, and drawImageLayer of a shade layer (a disc with a
// translucent rim, transparent corners) and of a line of 16 glyphs (coverage
// layers) at full and partial opacity against a loop over the same picture
// unpacked (shade and coverage per pixel) and against pixman's OVER of the
// same picture (a premultiplied image for the shade layer, an a8 mask with
// a solid colour for the glyphs; left out when pixman is absent). The
// tables at the end give the bitmap's time divided by each reference's
// (goals: 1.0 or below against the loop, 1.5 or below against pixman).

#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLinearBitmap.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#ifdef QUELLAN_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using tul::CColor;
using tul::CImageLayer;
using tul::CLinearBitmap;
using tul::CRectangleInt;

constexpr int SectorSize = 128;
constexpr CRectangleInt Sector{0, 0, SectorSize, SectorSize};
constexpr int Shade = 200;
constexpr double PartialOpacity = 0.6;

// A sector of varied bytes, so that no arithmetic is constant.
void paint(CLinearBitmap& bitmap, int seed)
{
    if (bitmap.resize(SectorSize, SectorSize))
        std::abort();
    for (int i = 0; i < SectorSize * SectorSize * 4; ++i)
        bitmap.getPixels()[i] = uint8_t(i * 7 + seed);
}

CColor rampColour()
{
    CColor colour;
    colour.assign(200, 120, 40, 0.5, 1.0, 0.0);
    return colour;
}

void fillBitmap(benchmark::State& state, double opacity)
{
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    for (auto _ : state) {
        bitmap.drawFilledRect(Sector, &colour, Shade, opacity);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

// The reference: bytes 1 to 3 of each pixel, one byte at a time.
void fillLoop(benchmark::State& state, double opacity)
{
    // Known only at run time, as the bitmap's weight is.
    benchmark::DoNotOptimize(opacity);
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    uint8_t* pixels = bitmap.getPixels();
    const int stride = bitmap.getStride();
    for (auto _ : state) {
        const int a = int(std::lround(255 * colour.opacity * opacity));
        const uint8_t ramp[4] = {0, colour.red[Shade], colour.green[Shade], colour.blue[Shade]};
        for (int y = 0; y < SectorSize; ++y) {
            uint8_t* row = pixels + y * stride;
            for (int x = 0; x < SectorSize; ++x)
                for (int k = 1; k < 4; ++k) {
                    uint8_t& d = row[x * 4 + k];
                    d = a == 255 ? ramp[k] : uint8_t(((ramp[k] - d) * a + d * 256) >> 8);
                }
        }
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
}

void fullBitmap(benchmark::State& state) { fillBitmap(state, 1.0); }
void fullLoop(benchmark::State& state) { fillLoop(state, 1.0); }
void partialBitmap(benchmark::State& state) { fillBitmap(state, PartialOpacity); }
void partialLoop(benchmark::State& state) { fillLoop(state, PartialOpacity); }

void mergeBitmap(benchmark::State& state)
{
    CLinearBitmap destination;
    CLinearBitmap source;
    paint(destination, 1);
    paint(source, 90);
    for (auto _ : state) {
        destination.mergeFromArea(source, 0.5, Sector);
        benchmark::DoNotOptimize(destination.getPixels());
        benchmark::ClobberMemory();
    }
}

void mergeLoop(benchmark::State& state)
{
    CLinearBitmap destination;
    CLinearBitmap source;
    paint(destination, 1);
    paint(source, 90);
    uint8_t* to = destination.getPixels();
    const uint8_t* from = source.getPixels();
    double opacity = 0.5;
    benchmark::DoNotOptimize(opacity);
    for (auto _ : state) {
        const int f = int(std::lround(opacity * 65536));
        for (int i = 0; i < SectorSize * SectorSize * 4; ++i)
            to[i] = uint8_t((to[i] * 65536 + (from[i] - to[i]) * f + 32768) >> 16);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}

// The layer's picture as raw 32-bit source pixels: shade (x + y) & 255 in
// the first byte; coverage 255 within radius 50 of the centre, falling
// through the translucent range to 0 at radius 58.
std::vector<uint8_t> discPicture()
{
    std::vector<uint8_t> pixels(SectorSize * SectorSize * 4);
    for (int y = 0; y < SectorSize; ++y)
        for (int x = 0; x < SectorSize; ++x) {
            uint8_t* p = &pixels[(y * SectorSize + x) * 4];
            const double radius = std::hypot(x - 63.5, y - 63.5);
            p[0] = uint8_t(x + y);
            p[3] = uint8_t(radius <= 50 ? 255 : radius >= 58 ? 0 : std::lround(255 * (58 - radius) / 8));
        }
    return pixels;
}

// One pixel of a plain loop with the blit's formulas: opaque from coverage
// 249, translucent from 4; full mode at the weight 32640 and above.
inline void blendPixel(uint8_t* d, const uint8_t value[3], int coverage, int weight, bool full)
{
    for (int k = 0; k < 3; ++k) {
        if (coverage >= 249)
            d[k] = full ? value[k] : uint8_t(((value[k] - d[k]) * weight + (d[k] << 15)) >> 15);
        else if (full)
            d[k] = uint8_t(((value[k] - d[k]) * coverage + (d[k] << 8)) >> 8);
        else
            d[k] = uint8_t(((value[k] - d[k]) * coverage * weight + (d[k] << 23)) >> 23);
    }
}

void layerBitmap(benchmark::State& state, double opacity)
{
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    const std::vector<uint8_t> picture = discPicture();
    CImageLayer layer;
    layer.compile(1.0, 0, picture.data(), SectorSize, SectorSize, 32, 0, 0, 0, 0, 0, CImageLayer::ShadeFormat, false);
    for (auto _ : state) {
        bitmap.drawImageLayer(&layer, 0, 0, Sector, &colour, opacity);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

// The reference: every pixel of the unpacked picture, classed by its
// coverage and blended with the blit's formulas.
void layerLoop(benchmark::State& state, double opacity)
{
    benchmark::DoNotOptimize(opacity);
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    const std::vector<uint8_t> picture = discPicture();
    uint8_t* pixels = bitmap.getPixels();
    for (auto _ : state) {
        const int weight = std::min(int(opacity * colour.opacity * 32768.0), 32768);
        const bool full = weight >= 32640;
        for (int i = 0; i < SectorSize * SectorSize; ++i) {
            const uint8_t* source = &picture[i * 4];
            const int coverage = source[3];
            if (coverage <= 3)
                continue;
            const uint8_t value[3] = {colour.red[source[0]], colour.green[source[0]], colour.blue[source[0]]};
            blendPixel(pixels + i * 4 + 1, value, coverage, weight, full);
        }
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
}

// A line of glyphs: 16 coverage pictures of 7 × 11 pixels (rings of
// varied thickness, translucent at their edges) side by side from x = 4,
// y = 58, each a layer of its own.
constexpr int GlyphCount = 16;
constexpr int GlyphWidth = 7;
constexpr int GlyphHeight = 11;
constexpr int GlyphAdvance = 7;
constexpr int GlyphX = 4;
constexpr int GlyphY = 58;

std::vector<uint8_t> glyphCoverage(int index)
{
    std::vector<uint8_t> coverage(GlyphWidth * GlyphHeight);
    const double outer = 3.2, inner = 1.0 + (index % 4) * 0.4;
    for (int y = 0; y < GlyphHeight; ++y)
        for (int x = 0; x < GlyphWidth; ++x) {
            const double r = std::hypot((x - 3.0) * 1.0, (y - 5.0) * 0.65);
            const double edge = std::min(outer - r, r - inner);
            coverage[y * GlyphWidth + x] = uint8_t(std::clamp(std::lround(edge * 255), 0L, 255L));
        }
    return coverage;
}

struct CGlyphLine {
    std::vector<std::vector<uint8_t>> coverage;
    std::vector<CImageLayer*> layers;

    CGlyphLine()
    {
        for (int i = 0; i < GlyphCount; ++i) {
            coverage.push_back(glyphCoverage(i));
            std::vector<uint8_t> pixels(GlyphWidth * GlyphHeight * 4, 0);
            for (int p = 0; p < GlyphWidth * GlyphHeight; ++p)
                pixels[p * 4 + 3] = coverage.back()[p];
            auto* layer = new CImageLayer;
            layer->compile(1.0, 0, pixels.data(), GlyphWidth, GlyphHeight, 32, 0, 0, 0, 0, GlyphAdvance,
                           CImageLayer::CoverageFormat, false);
            layers.push_back(layer);
        }
    }
    ~CGlyphLine()
    {
        for (CImageLayer* layer : layers)
            delete layer;
    }
};

void glyphsBitmap(benchmark::State& state, double opacity)
{
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    const CGlyphLine line;
    for (auto _ : state) {
        for (int i = 0; i < GlyphCount; ++i)
            bitmap.drawImageLayer(line.layers[i], GlyphX + i * GlyphAdvance, GlyphY, Sector, &colour, opacity);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

// The reference: every pixel of every glyph's unpacked coverage, blended
// with the blit's formulas in the colour's full shade.
void glyphsLoop(benchmark::State& state, double opacity)
{
    benchmark::DoNotOptimize(opacity);
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    const CGlyphLine line;
    const uint8_t value[3] = {colour.red[255], colour.green[255], colour.blue[255]};
    for (auto _ : state) {
        const int weight = std::min(int(opacity * colour.opacity * 32768.0), 32768);
        const bool full = weight >= 32640;
        for (int g = 0; g < GlyphCount; ++g)
            for (int y = 0; y < GlyphHeight; ++y)
                for (int x = 0; x < GlyphWidth; ++x) {
                    const int coverage = line.coverage[g][y * GlyphWidth + x];
                    if (coverage <= 3)
                        continue;
                    blendPixel(bitmap.pixelAt(GlyphX + g * GlyphAdvance + x, GlyphY + y) + 1, value, coverage,
                               weight, full);
                }
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

#ifdef QUELLAN_HAVE_PIXMAN
// The bitmap's bytes (filler, red, green, blue) as pixman sees a 32-bit
// little-endian word.
pixman_image_t* pixmanTarget(CLinearBitmap& bitmap)
{
    return pixman_image_create_bits(PIXMAN_b8g8r8x8, SectorSize, SectorSize,
                                    reinterpret_cast<uint32_t*>(bitmap.getPixels()), bitmap.getStride());
}

// A solid mask of the opacity, or none at full opacity.
pixman_image_t* opacityMask(double opacity)
{
    if (opacity >= 1.0)
        return nullptr;
    const pixman_color_t alpha{0, 0, 0, uint16_t(std::lround(opacity * 65535))};
    return pixman_image_create_solid_fill(&alpha);
}

void layerPixman(benchmark::State& state, double opacity)
{
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    const std::vector<uint8_t> picture = discPicture();
    // The shade layer tinted and premultiplied: a8r8g8b8.
    std::vector<uint32_t> premultiplied(SectorSize * SectorSize);
    for (int i = 0; i < SectorSize * SectorSize; ++i) {
        const int shade = picture[i * 4], a = picture[i * 4 + 3];
        premultiplied[i] = uint32_t(a) << 24 | uint32_t(colour.red[shade] * a / 255) << 16 |
                           uint32_t(colour.green[shade] * a / 255) << 8 | uint32_t(colour.blue[shade] * a / 255);
    }
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, SectorSize, SectorSize, premultiplied.data(),
                                                      SectorSize * 4);
    pixman_image_t* mask = opacityMask(opacity);
    pixman_image_t* target = pixmanTarget(bitmap);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0, 0, 0, SectorSize, SectorSize);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(target);
    if (mask)
        pixman_image_unref(mask);
    pixman_image_unref(source);
}

void glyphsPixman(benchmark::State& state, double opacity)
{
    CLinearBitmap bitmap;
    paint(bitmap, 1);
    const CColor colour = rampColour();
    const CGlyphLine line;
    // The line's coverage as one a8 mask, rows padded to 4 bytes.
    constexpr int MaskWidth = GlyphCount * GlyphAdvance;
    std::vector<uint8_t> coverage(MaskWidth * GlyphHeight, 0);
    for (int g = 0; g < GlyphCount; ++g)
        for (int y = 0; y < GlyphHeight; ++y)
            for (int x = 0; x < GlyphWidth; ++x)
                coverage[y * MaskWidth + g * GlyphAdvance + x] = line.coverage[g][y * GlyphWidth + x];
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, MaskWidth, GlyphHeight,
                                                    reinterpret_cast<uint32_t*>(coverage.data()), MaskWidth);
    const auto channel = [opacity](int value) { return uint16_t(std::lround(value * 257 * opacity)); };
    const pixman_color_t solid{channel(colour.red[255]), channel(colour.green[255]), channel(colour.blue[255]),
                               uint16_t(std::lround(opacity * 65535))};
    pixman_image_t* source = pixman_image_create_solid_fill(&solid);
    pixman_image_t* target = pixmanTarget(bitmap);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0, GlyphX, GlyphY, MaskWidth,
                                 GlyphHeight);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(target);
    pixman_image_unref(source);
    pixman_image_unref(mask);
}

void layerFullPixman(benchmark::State& state) { layerPixman(state, 1.0); }
void layerPartialPixman(benchmark::State& state) { layerPixman(state, PartialOpacity); }
void glyphsFullPixman(benchmark::State& state) { glyphsPixman(state, 1.0); }
void glyphsPartialPixman(benchmark::State& state) { glyphsPixman(state, PartialOpacity); }
#endif

void glyphsFullBitmap(benchmark::State& state) { glyphsBitmap(state, 1.0); }
void glyphsFullLoop(benchmark::State& state) { glyphsLoop(state, 1.0); }
void glyphsPartialBitmap(benchmark::State& state) { glyphsBitmap(state, PartialOpacity); }
void glyphsPartialLoop(benchmark::State& state) { glyphsLoop(state, PartialOpacity); }

void layerFullBitmap(benchmark::State& state) { layerBitmap(state, 1.0); }
void layerFullLoop(benchmark::State& state) { layerLoop(state, 1.0); }
void layerPartialBitmap(benchmark::State& state) { layerBitmap(state, PartialOpacity); }
void layerPartialLoop(benchmark::State& state) { layerLoop(state, PartialOpacity); }

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("FillFull/Bitmap", fullBitmap);
    benchmark::RegisterBenchmark("FillFull/Loop", fullLoop);
    benchmark::RegisterBenchmark("FillPartial/Bitmap", partialBitmap);
    benchmark::RegisterBenchmark("FillPartial/Loop", partialLoop);
    benchmark::RegisterBenchmark("Merge/Bitmap", mergeBitmap);
    benchmark::RegisterBenchmark("Merge/Loop", mergeLoop);
    benchmark::RegisterBenchmark("LayerFull/Bitmap", layerFullBitmap);
    benchmark::RegisterBenchmark("LayerFull/Loop", layerFullLoop);
    benchmark::RegisterBenchmark("LayerPartial/Bitmap", layerPartialBitmap);
    benchmark::RegisterBenchmark("LayerPartial/Loop", layerPartialLoop);
    benchmark::RegisterBenchmark("GlyphsFull/Bitmap", glyphsFullBitmap);
    benchmark::RegisterBenchmark("GlyphsFull/Loop", glyphsFullLoop);
    benchmark::RegisterBenchmark("GlyphsPartial/Bitmap", glyphsPartialBitmap);
    benchmark::RegisterBenchmark("GlyphsPartial/Loop", glyphsPartialLoop);
#ifdef QUELLAN_HAVE_PIXMAN
    benchmark::RegisterBenchmark("LayerFull/Pixman", layerFullPixman);
    benchmark::RegisterBenchmark("LayerPartial/Pixman", layerPartialPixman);
    benchmark::RegisterBenchmark("GlyphsFull/Pixman", glyphsFullPixman);
    benchmark::RegisterBenchmark("GlyphsPartial/Pixman", glyphsPartialPixman);
#else
    std::printf("pixman not found: the layer cases run without that reference\n");
#endif
    return runWithRatios(argc, argv, "Bitmap", {"Loop", "Pixman"});
}
