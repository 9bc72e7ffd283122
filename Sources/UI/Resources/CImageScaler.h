#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CImageFilter.h"

#include <cstdint>

namespace tul {

// Shrinks 8-bit planes by a real factor for the resource compilers: a
// low-pass (CImageFilterLP, bandwidth 1/factor) over rows and columns,
// interpolation from a windowed-sinc polyphase table, and Floyd–Steinberg
// error diffusion back to bytes.
//
// The table has P + 1 rows of T (value, delta) pairs; row q, entry j holds
// w(j + q/P − H) and the step to row q + 1, with w(x) = sinc(x) ×
// cos²(πx / 2H). A sample at position p reads T values from floor(p) − c on.
// The default is centred: T = 8, H = 4, c = 3 and P = 256 phases (linear
// interpolation between phases then errs by under 10^−5 of full scale).
//
// Not thread-safe: a scaler keeps its filter (rebuilt only when the factor
// changes) and belongs to one user at a time.
class CImageScaler : public CCheckedObject {
public:
    static constexpr int DefaultTaps = 8;
    static constexpr int DefaultHalfTaps = 4;
    static constexpr int DefaultTapOffset = 3;
    static constexpr int DefaultPhases = 256;

    // Sets T (a power of two), H, c and P and prepares the table.
    explicit CImageScaler(int taps = DefaultTaps, int halfTaps = DefaultHalfTaps, int tapOffset = DefaultTapOffset,
                          int phases = DefaultPhases);
    CImageScaler(const CImageScaler&) = delete;
    CImageScaler& operator=(const CImageScaler&) = delete;

    // The window of the table: 1 for |x| < 10^−15, else
    // sin(πx)/(πx) × cos²(πx / 2H).
    static double windowedSinc(double x, int halfTaps);

    // Reduces the plane (sourceHeight rows of sourceWidth bytes) to
    // width × height bytes in output: factor source pixels per output pixel
    // on each axis (at least 1), output pixel (i, j) centred at source
    // position (offsetX + (factor − 1)/2 + i × factor, the same in y).
    // An empty source, or a factor below 1 (enlarging is not done), gives
    // zeros; a zero width or height an empty output.
    void rescaleImage(const unsigned char* source, int sourceWidth, int sourceHeight, int width, int height,
                      double factor, CBuffer<unsigned char>& output, double offsetX, double offsetY);
    // Builds the table from T, H and P.
    void prepareSincTable();

    // The interpolated value at position p of count values (indices clamped
    // to the line); the weights are not normalised.
    double resample(const double* values, int count, double position) const;
    // Quantises one row with error diffusion: errors[0..count] carries the
    // errors to the next row (its last entry is spare), and values needs
    // count + 1 entries, the last a spare that the last pixel writes to.
    static void diffuseRow(double* values, double* errors, int count, unsigned char* out);

    const CImageFilter* getFilter() const { return filter.get(); }

private:
    CPtrKeeper<CImageFilter*> filter;
    double factor = 0;
    CBuffer<double> sincTable;
    int tapBits = 0;
    int entryBits = 0;
    int taps = 0;
    int halfTaps = 0;
    int tapOffset = 0;
    int phases = 0;
    double phasesAsDouble = 0;
};

} // namespace tul
