// The bitmap's fills and blends on one 128 × 128 sector, against the same
// arithmetic written as a plain loop over the bytes: drawFilledRect at full
// weight (the ramp bytes written) and at a partial weight, mergeFromArea
// at half opacity, and drawImageLayer of a shade layer (a disc with a
// translucent rim, transparent corners) at full and partial opacity against
// a loop over the same picture unpacked (shade and coverage per pixel). The
// table at the end gives the bitmap's time divided by the loop's (goal: 1.0
// or below).

#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLinearBitmap.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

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
            uint8_t* d = pixels + i * 4 + 1;
            for (int k = 0; k < 3; ++k) {
                if (coverage >= 249)
                    d[k] = full ? value[k] : uint8_t(((value[k] - d[k]) * weight + (d[k] << 15)) >> 15);
                else if (full)
                    d[k] = uint8_t(((value[k] - d[k]) * coverage + (d[k] << 8)) >> 8);
                else
                    d[k] = uint8_t(((value[k] - d[k]) * coverage * weight + (d[k] << 23)) >> 23);
            }
        }
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
}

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
    return runWithRatios(argc, argv, "Bitmap", "Loop");
}
