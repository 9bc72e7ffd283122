/*
 * Shrinks a plane of bytes by low-pass filtering and table-driven interpolation on both axes. The
 * constructor builds the weight table that resample reads; rescaleImage drives the rest. Source
 * rows are filtered into one buffer, its columns are filtered and resampled into a second, and
 * each row of that is resampled and handed to diffuseRow. Samples stay doubles until that last
 * step, so they are rounded to bytes only once. The filter and its factor outlive the call, so
 * calls that repeat a factor reuse the kernel.
 */
#include "UI/Resources/CImageScaler.h"

#include "Core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tul {

namespace {

// The window of the low-pass filter.
constexpr double LowPassExponent = 1.5;
// |x| below this counts as the centre of the sinc.
constexpr double SincCentre = 1e-15;

// Floyd–Steinberg weights.
constexpr double ErrorRight = 7.0 / 16;
// With ErrorRight the weights sum to 16/16, so inside a row the whole rounding error is passed on.
constexpr double ErrorBelowRight = 1.0 / 16;
constexpr double ErrorBelow = 5.0 / 16;
constexpr double ErrorBelowLeft = 3.0 / 16;

} // namespace

CImageScaler::CImageScaler(int taps, int halfTaps, int tapOffset, int phases)
    : tapBits(getBitOccupancy(taps) - 1), entryBits(getBitOccupancy(taps)), taps(taps), halfTaps(halfTaps),
      tapOffset(tapOffset), phases(phases), phasesAsDouble(phases)
{
    // Must follow the initialisers, because it reads the members taps, halfTaps and phases.
    prepareSincTable();
}

double CImageScaler::windowedSinc(double x, int halfTaps)
{
    // At the centre sin(px) / px would be 0 / 0; its limit is 1.
    if (std::fabs(x) < SincCentre)
        return 1;
    const double px = std::numbers::pi * x;
    const double window = std::cos(px / (2 * halfTaps));
    return std::sin(px) / px * window * window;
}

void CImageScaler::prepareSincTable()
{
    sincTable.realloc(2 * taps * (phases + 1));
    double* table = sincTable.getData();
    for (int j = 0; j < taps; ++j)
        table[2 * j] = windowedSinc(j - halfTaps, halfTaps);
    // Each pass fills the values of row q and then the deltas of row q − 1, which need both rows;
    // that is why row 0 is filled beforehand. With the defaults, entry 4 is w(0) = 1 in row 0 and
    // w(0.5), about 0.612, in row 128.
    for (int q = 1; q <= phases; ++q) {
        double* row = table + 2 * taps * q;
        double* above = row - 2 * taps;
        for (int j = 0; j < taps; ++j) {
            row[2 * j] = windowedSinc(j + double(q) / phases - halfTaps, halfTaps);
            above[2 * j + 1] = row[2 * j] - above[2 * j];
        }
    }
    // Row P's deltas are never read.
    for (int j = 0; j < taps; ++j)
        table[2 * taps * phases + 2 * j + 1] = 0;
}

double CImageScaler::resample(const double* values, int count, double position) const
{
    // Far positions (and NaN) read the edge values: the bounds keep every
    // conversion to int defined.
    const double low = -double(taps + tapOffset + 1);
    // With the defaults and count 100, the upper bound is 109: the taps start at 106 and all clamp
    // to index 99.
    const double high = double(count) + taps + 1;
    if (!(position > low))
        position = low;
    if (!(position < high))
        position = high;
    const double whole = std::floor(position);
    const int i0 = int(whole);
    const double u = (position - whole) * phasesAsDouble;
    // For a tiny negative position the subtraction can round to exactly 1, making u equal to
    // phases. The cap then gives q = phases − 1 and t = 1, which still reaches the last row's
    // weights without reading past the table.
    const int q = std::min(int(u), phases - 1);
    const double t = u - q;
    const double* row = sincTable.getData() + 2 * taps * q;
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
        // Entries run backwards because the distance to the sample shrinks as k grows. With the
        // defaults, position 10.25 gives i0 = 10 and q = 64; k = 0 reads sample 7 with entry 7,
        // whose weight is w(7 + 0.25 − 4) = w(3.25), the true distance.
        const double* entry = row + 2 * (taps - 1 - k);
        const int index = std::clamp(i0 - tapOffset + k, 0, count - 1);
        sum += (entry[0] + t * entry[1]) * values[index];
    }
    return sum;
}

void CImageScaler::diffuseRow(double* values, double* errors, int count, unsigned char* out)
{
    // The inherited errors are all added and cleared first, since the second loop refills the same
    // array for the next row.
    for (int i = 0; i < count; ++i) {
        values[i] += errors[i];
        errors[i] = 0;
    }
    for (int i = 0; i < count; ++i) {
        const double rounded = std::round(values[i]);
        // The error is taken against the rounded value before it is limited to a byte, so
        // overshoot is not spread to neighbours: 300.25 writes 255 but passes on only 0.25.
        const double error = values[i] - rounded;
        values[i + 1] += ErrorRight * error;
        errors[i + 1] += ErrorBelowRight * error;
        errors[i] += ErrorBelow * error;
        if (i > 0)
            errors[i - 1] += ErrorBelowLeft * error;
        out[i] = rounded < 0 ? 0 : rounded > 255 ? 255 : (unsigned char)rounded;
    }
}

void CImageScaler::rescaleImage(const unsigned char* source, int sourceWidth, int sourceHeight, int width,
                                int height, double newFactor, CBuffer<unsigned char>& output, double offsetX,
                                double offsetY)
{
    output.realloc(std::max(width, 0) * std::max(height, 0));
    unsigned char* out = output.getData();
    // The negated comparison also catches a NaN factor. Past this check both source sides are at
    // least 1, which resample relies on when it clamps indices to count − 1.
    if (sourceWidth <= 0 || sourceHeight <= 0 || !(newFactor >= 1)) {
        std::memset(out, 0, size_t(output.getSize()));
        return;
    }
    if (width <= 0 || height <= 0)
        return;
    // The kernel is prepared before the filter is stored, and the factor is recorded last, so the
    // kept pair always matches.
    if (newFactor != factor || !filter.get()) {
        CPtrKeeper<CImageFilter*> lowPass(new CImageFilterLP(1 / newFactor, LowPassExponent));
        lowPass->prepareKernel();
        filter = lowPass.release();
        factor = newFactor;
    }

    // Rows filtered, then each column filtered and resampled to height
    // values, then each output row resampled to width values.
    const int longest = std::max(sourceWidth, sourceHeight);
    // One line buffer serves both rows and columns, hence the longer side as its length.
    CBuffer<double> line;
    CBuffer<double> filtered;
    CBuffer<double> rows;
    CBuffer<double> columns;
    line.realloc(longest);
    filtered.realloc(longest);
    rows.realloc(sourceWidth * sourceHeight);
    columns.realloc(sourceWidth * height);
    for (int y = 0; y < sourceHeight; ++y) {
        const unsigned char* sourceRow = source + size_t(y) * sourceWidth;
        for (int x = 0; x < sourceWidth; ++x)
            line.getData()[x] = sourceRow[x];
        filter->filterLine(line.getData(), sourceWidth, rows.getData() + size_t(y) * sourceWidth);
    }
    // Centres each output pixel on the source pixels it covers: with factor 2 and no offset,
    // outputs 0, 1 and 2 sit at 0.5, 2.5 and 4.5.
    const double centre = (factor - 1) / 2;
    for (int x = 0; x < sourceWidth; ++x) {
        for (int y = 0; y < sourceHeight; ++y)
            line.getData()[y] = rows.getData()[size_t(y) * sourceWidth + x];
        filter->filterLine(line.getData(), sourceHeight, filtered.getData());
        for (int j = 0; j < height; ++j)
            columns.getData()[size_t(j) * sourceWidth + x] =
                resample(filtered.getData(), sourceHeight, offsetY + centre + j * factor);
    }
    CBuffer<double> values;
    CBuffer<double> errors;
    values.realloc(width + 1);
    errors.realloc(width + 1);
    // The first row inherits no error. Rows must then be handled top to bottom, as each call
    // leaves in errors what the next one adds.
    std::fill(errors.begin(), errors.end(), 0.0);
    for (int j = 0; j < height; ++j) {
        const double* row = columns.getData() + size_t(j) * sourceWidth;
        for (int i = 0; i < width; ++i)
            values.getData()[i] = resample(row, sourceWidth, offsetX + centre + i * factor);
        // diffuseRow adds to this spare entry, so it needs a defined value first.
        values.getData()[width] = 0;
        diffuseRow(values.getData(), errors.getData(), width, out + size_t(j) * width);
    }
}

} // namespace tul
