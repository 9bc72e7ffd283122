// The kernels on packed real spectra. X = argument 1, Y = argument 2, out =
// argument 0, which may be the storage of X or Y. Bin 0 and bin M (half the
// transform length) are the real values at indices 0 and 1; bin k, 0 < k < M,
// the pair at 2k and 2k+1. The whole-spectrum kernels and the bin-range ones
// share one product per bin, so splitting a product into ranges gives the
// whole-spectrum result bit for bit.

#include "Audio/Kernels/CDCDAWContext.h"

#include "Audio/Kernels/fft4g.h"

#include <cmath>

namespace tul {

namespace {

inline int32_t* tableOf(const CDCDAWSchedule& s, int argument) { return static_cast<int32_t*>(s.data[argument]); }

// A length that is not a power of two of at least 2 has no transform; the
// kernels leave the block alone rather than write past a short one.
inline bool isTransformLength(int n) { return n >= 2 && (n & (n - 1)) == 0; }

// Bin k of out = X * Y (complex), operands in this order.
inline void multiplyBin(double* out, const double* x, const double* y, int k)
{
    const int re = 2 * k;
    const int im = re + 1;
    const double productRe = y[re] * x[re] - y[im] * x[im];
    const double productIm = y[re] * x[im] + y[im] * x[re];
    out[re] = productRe;
    out[im] = productIm;
}

// Bin k of out += X * Y.
inline void multiplyAddBin(double* out, const double* x, const double* y, int k)
{
    const int re = 2 * k;
    const int im = re + 1;
    const double sumRe = (y[re] * x[re] + out[re]) - y[im] * x[im];
    const double sumIm = out[im] + (y[im] * x[re] + y[re] * x[im]);
    out[re] = sumRe;
    out[im] = sumIm;
}

// The bins [first, end) of a spectrum of M = 2^exponent + 1 bins, from the
// length word and the scalar; the real bins 0 and M are reported apart. A
// range reaching past bin M is cut there.
struct CBinRange {
    bool hasDC = false;
    bool hasNyquist = false;
    int first = 0;
    int end = 0;

    explicit CBinRange(const CDCDAWSchedule& s)
    {
        int count = s.length & 0xFFFFFF;
        const int exponent = static_cast<int8_t>(static_cast<uint32_t>(s.length) >> 24);
        if (exponent < 0 || exponent > 23)
            return;
        const int half = 1 << exponent;
        first = static_cast<int>(std::floor(s.scalar + 0.5));
        if (first < 0 || first > half)
            return;
        if (first == 0 && count > 0) {
            hasDC = true;
            --count;
            first = 1;
        }
        end = first + count;
        if (end > half) {
            hasNyquist = count > 0;
            end = half;
        }
    }
};

} // namespace

void DCDAW_rdftf(const CDCDAWSchedule& s)
{
    if (isTransformLength(s.length))
        fft4g::rdft(s.length, 1, s.samples(0), tableOf(s, 1), s.samples(2));
}

void DCDAW_rdfti(const CDCDAWSchedule& s)
{
    if (isTransformLength(s.length))
        fft4g::rdft(s.length, -1, s.samples(0), tableOf(s, 1), s.samples(2));
}

// Lengths below 2 have no real bins to treat.
void DCDAW_rdftm(const CDCDAWSchedule& s)
{
    if (s.length < 2)
        return;
    double* out = s.samples(0);
    const double* x = s.samples(1);
    const double* y = s.samples(2);
    out[0] = y[0] * x[0];
    out[1] = y[1] * x[1];
    for (int k = 1; 2 * k < s.length; ++k)
        multiplyBin(out, x, y, k);
}

void DCDAW_rdftma(const CDCDAWSchedule& s)
{
    if (s.length < 2)
        return;
    double* out = s.samples(0);
    const double* x = s.samples(1);
    const double* y = s.samples(2);
    out[0] += y[0] * x[0];
    out[1] += y[1] * x[1];
    for (int k = 1; 2 * k < s.length; ++k)
        multiplyAddBin(out, x, y, k);
}

void DCDAW_rdftsqr(const CDCDAWSchedule& s)
{
    if (s.length < 2)
        return;
    double* a = s.samples(0);
    a[0] = a[0] * a[0];
    a[1] = a[1] * a[1];
    for (int k = 2; k < s.length; k += 2) {
        const double re = a[k] * a[k] - a[k + 1] * a[k + 1];
        const double im = a[k] * a[k + 1] + a[k] * a[k + 1];
        a[k] = re;
        a[k + 1] = im;
    }
}

// For i < count: A[2^s + i] = B[i] (the previous segment), then B[i] and
// A[i] = g C[i].
void DCDAW_convacquire(const CDCDAWSchedule& s)
{
    const int count = s.length & 0xFFFFFF;
    const int exponent = static_cast<int8_t>(static_cast<uint32_t>(s.length) >> 24);
    if (exponent < 0 || exponent > 23)
        return;
    double* segment = s.samples(0);
    double* history = s.samples(1);
    const double* input = s.samples(2);
    const double gain = s.scalar;
    double* previous = segment + (1 << exponent);
    for (int i = 0; i < count; ++i) {
        previous[i] = history[i];
        const double sample = gain * input[i];
        history[i] = sample;
        segment[i] = sample;
    }
}

void DCDAW_convmult(const CDCDAWSchedule& s)
{
    const CBinRange range(s);
    double* out = s.samples(0);
    const double* x = s.samples(1);
    const double* y = s.samples(2);
    if (range.hasDC)
        out[0] = y[0] * x[0];
    if (range.hasNyquist)
        out[1] = y[1] * x[1];
    for (int k = range.first; k < range.end; ++k)
        multiplyBin(out, x, y, k);
}

void DCDAW_convmultadd(const CDCDAWSchedule& s)
{
    const CBinRange range(s);
    double* out = s.samples(0);
    const double* x = s.samples(1);
    const double* y = s.samples(2);
    if (range.hasDC)
        out[0] = y[0] * x[0] + out[0];
    if (range.hasNyquist)
        out[1] += y[1] * x[1];
    for (int k = range.first; k < range.end; ++k)
        multiplyAddBin(out, x, y, k);
}

} // namespace tul
