// A level history drawn as bars: CLinearBitmap::drawWaveform of 10^4
// readings (one every millisecond over a span of 10 seconds and one
// reading, so that all stay) into 512 columns
// of a 512 × 128 bitmap, against a reference that sweeps the readings once,
// newest to oldest, handing each column the readings of its slice, and
// paints the same pixels (checked before timing). Goal: 2.0 or below.

#include "UI/Controls/CWaveform.h"
#include "UI/Resources/CLinearBitmap.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tul;

constexpr int Columns = 512;
constexpr int Rows = 128;
constexpr int ReadingCount = 10000;
constexpr double Span = 10.0;
constexpr double Step = Span / ReadingCount;
constexpr double Now = Span;
// Readings this close to a slice's ends count as inside it (as the history
// does).
constexpr double SliceTolerance = 0.0001;
constexpr int Shade = 255;

const CWaveform& history()
{
    static const CWaveform* made = [] {
        auto* waveform = new CWaveform(Span + Step);
        for (int i = 0; i <= ReadingCount; ++i) {
            const double time = i * Step;
            const double level = 0.5 + 0.45 * std::sin(time * 7.0) * std::cos(time * 0.9);
            waveform->addValue(time, CLevelDB{true, 0.0}, level, CLevelDB{i % 3 != 0, 0.0}, level * 0.7);
        }
        return waveform;
    }();
    return *made;
}

CColor colour()
{
    CColor made{};
    made.opacity = 1.0;
    std::memset(made.red, 220, 256);
    std::memset(made.green, 180, 256);
    std::memset(made.blue, 60, 256);
    return made;
}

void clear(CLinearBitmap& bitmap) { std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * Rows); }

// The reference: column i (counted leftwards from the right edge) takes the
// readings from the first one (after the newest) older than its newer end,
// on while they are newer than its older end; the first always. Readings
// fall in time, so the start only moves on from column to column.
void sweepBars(CLinearBitmap& bitmap, const CWaveform& waveform, const CColor& paint)
{
    const CRectangle rect{0, 0, Columns, Rows};
    const int count = waveform.getReadingCount();
    const double span = waveform.getTimeSpan();
    const double centre = 0.5 * rect.height + rect.y;
    int start = 1;
    for (int i = 0; i <= Columns + 1; ++i) {
        const double newer = Now - double(i) / Columns * span + SliceTolerance;
        const double older = Now - double(i + 1) / Columns * span - SliceTolerance;
        while (start < count && waveform.getReading(start).time >= newer)
            ++start;
        if (start >= count)
            continue;
        double upper = 0.0, lower = 0.0;
        for (int j = start; j < count && (j == start || waveform.getReading(j).time > older); ++j) {
            const CWaveform::CReading& reading = waveform.getReading(j);
            const double b = reading.upperValue;
            if ((b > 0.0 && b > upper) || (b < 0.0 && b < upper))
                upper = reading.upperRecord.positive ? b : -b;
            const double d = reading.lowerValue;
            if ((d > 0.0 && d > lower) || (d < 0.0 && d < lower))
                lower = reading.lowerRecord.positive ? -d : d;
        }
        const int x = int(std::floor(rect.x + rect.width - 1.0)) - i;
        if (x < 0 || x >= Columns)
            continue;
        const int top = std::max(int(std::floor(rect.height * upper * -0.5 + centre)), 0);
        const int bottom = std::min(int(std::floor(centre + rect.height * lower * 0.5)), Rows - 1);
        for (int y = top; y <= bottom; ++y) {
            uint8_t* pixel = bitmap.pixelAt(x, y);
            pixel[1] = paint.red[Shade];
            pixel[2] = paint.green[Shade];
            pixel[3] = paint.blue[Shade];
        }
    }
}

void drawBars(CLinearBitmap& bitmap, CWaveform& waveform, const CColor& paint)
{
    bitmap.drawWaveform(CRectangle{0, 0, Columns, Rows}, waveform, 0, 0, CRectangleInt{0, 0, Columns, Rows}, &paint,
                        Shade, 1.0, nullptr, 0, true, Now, nullptr);
}

void checkSamePixels()
{
    CLinearBitmap drawn, swept;
    if (drawn.resize(Columns, Rows) || swept.resize(Columns, Rows))
        std::abort();
    clear(drawn);
    clear(swept);
    CWaveform waveform = history();
    const CColor paint = colour();
    drawBars(drawn, waveform, paint);
    sweepBars(swept, waveform, paint);
    if (std::memcmp(drawn.getPixels(), swept.getPixels(), size_t(drawn.getStride()) * Rows) != 0) {
        std::fprintf(stderr, "the reference draws other pixels\n");
        std::abort();
    }
}

void barsWaveform(benchmark::State& state)
{
    CLinearBitmap bitmap;
    if (bitmap.resize(Columns, Rows))
        std::abort();
    CWaveform waveform = history();
    const CColor paint = colour();
    for (auto _ : state) {
        drawBars(bitmap, waveform, paint);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

void barsSweep(benchmark::State& state)
{
    CLinearBitmap bitmap;
    if (bitmap.resize(Columns, Rows))
        std::abort();
    const CWaveform& waveform = history();
    const CColor paint = colour();
    for (auto _ : state) {
        sweepBars(bitmap, waveform, paint);
        benchmark::DoNotOptimize(bitmap.getPixels());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    checkSamePixels();
    benchmark::RegisterBenchmark("Bars/Waveform", barsWaveform)->Arg(ReadingCount);
    benchmark::RegisterBenchmark("Bars/Sweep", barsSweep)->Arg(ReadingCount);
    return runWithRatios(argc, argv, std::vector<std::string>{"Waveform"}, {"Sweep"});
}
