// Brush lines and image rescaling against the references a user would
// otherwise pick, ratios printed from one run:
// - drawPolyLine of a 256-point waveform and of random segments on a
//   128 × 128 sector with the brushes of width 1.48 and 2.96 (argument:
//   width × 100), against cairo's anti-aliased stroke of the same path and
//   width into the same pixels (goal: 1.0 or below). Left out when cairo is
//   absent.
// - rescaleImage of a 512 × 512 plane by 1.25, 2, 4 and 8 (argument:
//   factor × 100), against a direct convolution with the same low-pass
//   kernel followed by the same interpolation and error diffusion (goal:
//   1.0 or below from factor 4 on).

#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CImageFilter.h"
#include "UI/Resources/CImageScaler.h"
#include "UI/Resources/CLinearBitmap.h"

#include "Core/CLocalSettings.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#ifdef QUELLAN_HAVE_CAIRO
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace tul;

constexpr int SectorSize = 128;
constexpr CRectangleInt Sector{0, 0, SectorSize, SectorSize};
constexpr int Shade = 255;
// At half a pixel per point, 256 points span x from 0 to 127.5, just the width of the sector, so
// this count and SectorSize have to change together.
constexpr int WaveformPoints = 256;
constexpr int RandomPoints = 64;

// Takes the error code of a set-up call, zero meaning success. Any other value ends the run, so no
// case is timed on a half-built bitmap or brush set.
void check(unsigned long error)
{
    if (error)
        std::abort();
}

// The brushes of widths 1.48 and 2.96, compiled and loaded at scale 1.0 as
// the product's set would be.
const CBrushSet& brushes()
{
    // The lambda runs once, on the first call. The set it returns is never deleted, so brush
    // pointers taken from it stay valid until the program ends.
    static const CBrushSet* set = [] {
        CImageScaler scaler;
        CBrushSet compiled;
        // The order matters: brushFor takes index 0 for width 1.48 and index 1 for 2.96.
        for (const double width : {1.48, 2.96}) {
            auto* brush = new CBrush;
            brush->compile(&scaler, width, 4, 4);
            compiled.addBrush(brush);
        }
        // Static, so that the stored bytes stay in place after the lambda returns, as long as the
        // set loaded from them.
        static CBuffer<unsigned char> bytes;
        CMemoryWriteBuffer out;
        check(compiled.storeSetToStream(&out));
        out.assignToBuffer(bytes, true);
        // A global setting, put in place before the set is loaded and left at 1.0 for the rest of
        // the run.
        LocalSettings.uiScale = 1.0;
        auto* loaded = new CBrushSet;
        CMemoryReader in(bytes.getData(), bytes.getSize());
        check(loaded->loadSetFromStream(&in));
        return loaded;
    }();
    return *set;
}

// Any argument other than 148 gets the second brush, so a new width needs its own index here as
// well as a brush in the set.
const CBrush* brushFor(int widthPercent) { return brushes().getBrush(widthPercent == 148 ? 0 : 1); }

std::vector<CPoint> waveform()
{
    // The fixed seed gives every call the same path, so both sides stroke identical points.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-6, 6);
    std::vector<CPoint> points(WaveformPoints);
    // The sine's 45 and the noise's 6 keep y between 13 and 115, inside the 128-pixel sector.
    for (int i = 0; i < WaveformPoints; ++i)
        points[size_t(i)] = {i * 0.5, 64 + 45 * std::sin(i * 0.07) + noise(random)};
    return points;
}

std::vector<CPoint> randomSegments()
{
    std::mt19937 random(9);
    // Coordinates lie between 2 and 126, which keeps the path's points off the sector's border.
    // The 64 points are joined in order, giving 63 segments.
    std::uniform_real_distribution<double> place(2, SectorSize - 2);
    std::vector<CPoint> points(RandomPoints);
    for (CPoint& p : points)
        p = {place(random), place(random)};
    return points;
}

void paint(CLinearBitmap& bitmap)
{
    check(bitmap.resize(SectorSize, SectorSize));
    // Fills four bytes per pixel with a repeating pattern, so that lines blend over a varied
    // background. The cast wraps at 256: byte 37 gets 259 - 256 = 3.
    for (int i = 0; i < SectorSize * SectorSize * 4; ++i)
        bitmap.getPixels()[i] = uint8_t(i * 7);
}

void linesBitmap(benchmark::State& state, const std::vector<CPoint>& points)
{
    CLinearBitmap bitmap;
    paint(bitmap);
    CColor colour;
    colour.assign(230, 200, 40, 0.5, 1.0, 0.0);
    const CBrush* brush = brushFor(int(state.range(0)));
    // The bitmap is painted once, before the loop, so each iteration draws over the result of the
    // one before. linesCairo works the same way.
    for (auto _ : state) {
        bitmap.drawPolyLine(points.data(), int(points.size()), 0, 0, brush, Sector, &colour, Shade, 1.0);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

void waveformBitmap(benchmark::State& state) { linesBitmap(state, waveform()); }
void segmentsBitmap(benchmark::State& state) { linesBitmap(state, randomSegments()); }

#ifdef QUELLAN_HAVE_CAIRO
// The same path and width stroked by cairo into the same 128 × 128 pixels
// (its 32-bit RGB surface), with its default anti-aliasing.
void linesCairo(benchmark::State& state, const std::vector<CPoint>& points)
{
    CLinearBitmap bitmap;
    paint(bitmap);
    // The surface has no pixels of its own: cairo draws straight into the bitmap's memory, using
    // its stride. The bitmap must therefore stay alive and keep its size until the surface is
    // destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(bitmap.getPixels(), CAIRO_FORMAT_RGB24, SectorSize,
                                                                   SectorSize, bitmap.getStride());
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 230 / 255.0, 200 / 255.0, 40 / 255.0);
    cairo_set_line_width(context, state.range(0) / 100.0);
    cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    for (auto _ : state) {
        // cairo_stroke clears the current path, so the path is built again in every iteration and
        // its building counts in the timing.
        cairo_move_to(context, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(context, points[i].x, points[i].y);
        cairo_stroke(context);
        // Completes any pending drawing, so that the iteration's time includes the pixels being
        // written.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

void waveformCairo(benchmark::State& state) { linesCairo(state, waveform()); }
void segmentsCairo(benchmark::State& state) { linesCairo(state, randomSegments()); }
#endif

constexpr int PlaneSize = 512;

std::vector<unsigned char> plane()
{
    std::mt19937 random(3);
    std::vector<unsigned char> bytes(PlaneSize * PlaneSize);
    // The wave stays within 28 to 228 and the noise adds 0 to 19, so the largest value is 247 and
    // the cast to a byte never wraps.
    for (int y = 0; y < PlaneSize; ++y)
        for (int x = 0; x < PlaneSize; ++x)
            bytes[size_t(y) * PlaneSize + x] = uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03) +
                                                       int(random() % 20));
    return bytes;
}

// Rounds down: factor 1.25 gives 409 from 409.6, while 2, 4 and 8 give exactly 256, 128 and 64.
int reducedSize(double factor) { return int(PlaneSize / factor); }

void rescaleScaler(benchmark::State& state)
{
    const double factor = state.range(0) / 100.0;
    const std::vector<unsigned char> source = plane();
    CImageScaler scaler;
    CBuffer<unsigned char> output;
    const int size = reducedSize(factor);
    for (auto _ : state) {
        scaler.rescaleImage(source.data(), PlaneSize, PlaneSize, size, size, factor, output, 0, 0);
        benchmark::DoNotOptimize(output.getData());
        benchmark::ClobberMemory();
    }
}

// The reference: the same kernel applied tap by tap with the edges
// repeated, then the scaler's own interpolation and error diffusion.
void directLine(const std::vector<double>& taps, const double* in, int count, double* out)
{
    const int n = int(taps.size());
    for (int i = 0; i < count; ++i) {
        double sum = 0;
        // The taps are centred on index n / 2 and tap 0 is left out. With n = 8, d runs from -3 to
        // 3 and uses taps 1 to 7. The clamp repeats the edge samples: at i = 0 every negative d
        // reads in[0]. As later outputs still need the unfiltered input, out must not overlap in.
        for (int d = -(n / 2 - 1); d <= n / 2 - 1; ++d)
            sum += taps[size_t(n / 2 + d)] * in[std::clamp(i + d, 0, count - 1)];
        out[i] = sum;
    }
}

void rescaleDirect(benchmark::State& state)
{
    const double factor = state.range(0) / 100.0;
    const std::vector<unsigned char> source = plane();
    // The kernel is computed and copied before the loop, so the reference is timed without that
    // cost.
    CImageFilterLP filter(1 / factor, 1.5);
    filter.fillKernel();
    const std::vector<double> taps(filter.getKernel(), filter.getKernel() + filter.getKernelLength());
    CImageScaler scaler;
    const int size = reducedSize(factor);
    std::vector<unsigned char> output(size_t(size) * size);
    for (auto _ : state) {
        // Made anew for each image, so their allocation is timed too, and errors starts from zero
        // every time.
        std::vector<double> line(PlaneSize), filtered(PlaneSize), rows(size_t(PlaneSize) * PlaneSize),
            columns(size_t(PlaneSize) * size), values(size_t(size) + 1), errors(size_t(size) + 1, 0.0);
        // First pass: every row is filtered at full width. Nothing is dropped yet, because the
        // column pass needs all 512 columns.
        for (int y = 0; y < PlaneSize; ++y) {
            for (int x = 0; x < PlaneSize; ++x)
                line[size_t(x)] = source[size_t(y) * PlaneSize + x];
            directLine(taps, line.data(), PlaneSize, rows.data() + size_t(y) * PlaneSize);
        }
        // Lines up pixel centres: output j covers source positions j * factor to (j + 1) * factor,
        // whose middle is centre + j * factor. For factor 2 the positions are 0.5, 2.5, 4.5 and so
        // on, midway between two source pixels.
        const double centre = (factor - 1) / 2;
        // Second pass: each column is gathered into line, since directLine reads consecutive
        // values, then filtered at full height and sampled only at the output rows. columns thus
        // holds size rows of 512 values.
        for (int x = 0; x < PlaneSize; ++x) {
            for (int y = 0; y < PlaneSize; ++y)
                line[size_t(y)] = rows[size_t(y) * PlaneSize + x];
            directLine(taps, line.data(), PlaneSize, filtered.data());
            for (int j = 0; j < size; ++j)
                columns[size_t(j) * PlaneSize + x] = scaler.resample(filtered.data(), PlaneSize, centre + j * factor);
        }
        // Last pass: each remaining row is sampled across and turned into bytes. errors is shared
        // by the rows of an image, so what diffuseRow leaves there reaches the next call, and the
        // rows must run from top to bottom.
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i)
                values[size_t(i)] =
                    scaler.resample(columns.data() + size_t(j) * PlaneSize, PlaneSize, centre + i * factor);
            values[size_t(size)] = 0;
            CImageScaler::diffuseRow(values.data(), errors.data(), size, output.data() + size_t(j) * size);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    brushes(); // compiled before any timing
    for (const int width : {148, 296}) {
        // The part before the slash names the case and the part after it the variant. Both sides
        // of a comparison need the same case name and the same argument.
        benchmark::RegisterBenchmark("Waveform/Bitmap", waveformBitmap)->Arg(width);
        benchmark::RegisterBenchmark("Segments/Bitmap", segmentsBitmap)->Arg(width);
#ifdef QUELLAN_HAVE_CAIRO
        benchmark::RegisterBenchmark("Waveform/Cairo", waveformCairo)->Arg(width);
        benchmark::RegisterBenchmark("Segments/Cairo", segmentsCairo)->Arg(width);
#endif
    }
    for (const int factor : {125, 200, 400, 800}) {
        benchmark::RegisterBenchmark("Rescale/Scaler", rescaleScaler)->Arg(factor);
        benchmark::RegisterBenchmark("Rescale/Direct", rescaleDirect)->Arg(factor);
    }
#ifndef QUELLAN_HAVE_CAIRO
    std::printf("cairo not found: the line cases run without their reference\n");
#endif
    // The first list names the measured variants, the second their references. The names must
    // match the endings registered above.
    return runWithRatios(argc, argv, std::vector<std::string>{"Bitmap", "Scaler"}, {"Cairo", "Direct"});
}
