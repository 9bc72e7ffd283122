#include "Audio/Kernels/fft4g.h"

// How the complex transform is organised. The n/2 complex values are put in
// bit-reversed order first; then radix-4 stages run over growing spans, each
// one two radix-2 stages fused. In a radix-2 stage of span s a pair (u, v)
// of block b becomes (u + v, (u - v) * W), the twiddle W depending on the
// block number only; that makes the natural-order output the transform with
// the positive exponent. For a radix-4 block B of spans s and 2s the
// twiddles are w1 = t[B], w2 = w1^2 and w3 = w1^3, where t is the twiddle
// table stored in bit-reversed order: t[j] = e^(2 pi i rev(j) / n) over the
// n/8 entries of the table, so one table serves every stage. The last stage
// has a single block and needs no twiddles; it is radix-4 when the number of
// stages is even and radix-2 otherwise.
//
// The real transform views the n reals as n/2 complex values z[m] = a[2m] +
// i a[2m+1]; with Z their transform, bin k of the real transform is
// A[k] = Z[k] - F (Z[k] - conj Z[n/2-k]) with F = (1 - sin t)/2 + i cos(t)/2,
// t = 2 pi k / n, and A[n/2-k] follows from the same product. The table c
// holds cos(t)/2 and sin(t)/2. The inverse undoes that step with conj F,
// conjugating the data on the way so that the forward complex stages serve
// it, and conjugates back in its last stage.

namespace tul::fft4g {

namespace {

// Twiddle table of nw entries (nw/2 complex values e^(2 pi i m / (2 nw)),
// m < nw/2, in bit-reversed order) and the sizes in ip[0] and ip[1].
template <typename T>
void makewt(int nw, int* ip, T* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2)
        return;
    const int nwh = nw >> 1;
    const T delta = std::atan(T(1)) / nwh;
    w[0] = 1;
    w[1] = 0;
    w[nwh] = std::cos(delta * nwh);
    w[nwh + 1] = w[nwh];
    for (int j = 2; j < nwh; j += 2) {
        const T x = std::cos(delta * j);
        const T y = std::sin(delta * j);
        w[j] = x;
        w[j + 1] = y;
        w[nw - j] = y;
        w[nw - j + 1] = x;
    }
    bitrv2(nw, ip + 2, w);
}

// Real-transform table of nc entries: c[j] = cos(t_j)/2 and c[nc - j] =
// sin(t_j)/2 with t_j = pi j / (2 nc); c[0] = cos(pi/4).
template <typename T>
void makect(int nc, int* ip, T* c)
{
    ip[1] = nc;
    if (nc <= 1)
        return;
    const int nch = nc >> 1;
    const T delta = std::atan(T(1)) / nch;
    c[0] = std::cos(delta * nch);
    c[nch] = T(0.5) * c[0];
    for (int j = 1; j < nch; ++j) {
        c[j] = T(0.5) * std::cos(delta * j);
        c[nc - j] = T(0.5) * std::sin(delta * j);
    }
}

// A complex value of the interleaved array as one unit: for double the two
// lanes of a 16-byte vector (SSE2, the x86-64 baseline), otherwise a pair of
// scalars. Each operation rounds exactly as the written scalar formula, so
// both forms give the same bits.
template <typename T>
struct CComplex {
    T re, im;

    static CComplex load(const T* p) { return {p[0], p[1]}; }
    void store(T* p) const
    {
        p[0] = re;
        p[1] = im;
    }
    friend CComplex operator+(CComplex a, CComplex b) { return {a.re + b.re, a.im + b.im}; }
    friend CComplex operator-(CComplex a, CComplex b) { return {a.re - b.re, a.im - b.im}; }
    CComplex timesI() const { return {-im, re}; }
    CComplex conjugate() const { return {re, -im}; }
    // (re wr - im wi, im wr + re wi)
    CComplex times(T wr, T wi) const { return {re * wr - im * wi, im * wr + re * wi}; }
};

template <>
struct CComplex<double> {
    typedef double Vector __attribute__((vector_size(16)));
    Vector v;

    static CComplex load(const double* p)
    {
        CComplex value;
        __builtin_memcpy(&value.v, p, sizeof(Vector));
        return value;
    }
    void store(double* p) const { __builtin_memcpy(p, &v, sizeof(Vector)); }
    friend CComplex operator+(CComplex a, CComplex b) { return {a.v + b.v}; }
    friend CComplex operator-(CComplex a, CComplex b) { return {a.v - b.v}; }
    Vector swapped() const { return __builtin_shufflevector(v, v, 1, 0); }
    CComplex timesI() const { return {swapped() * Vector{-1.0, 1.0}}; }
    CComplex conjugate() const { return {v * Vector{1.0, -1.0}}; }
    CComplex times(double wr, double wi) const { return {v * Vector{wr, wr} + swapped() * Vector{-wi, wi}}; }
};

// The four outputs of a radix-4 butterfly before twiddles, from the
// complex values at j, j + l, j + 2l and j + 3l, in that order.
template <typename T>
inline void radix4(const T* a, int j, int l, CComplex<T> (&y)[4])
{
    using C = CComplex<T>;
    const C a0 = C::load(a + j);
    const C a1 = C::load(a + j + l);
    const C a2 = C::load(a + j + 2 * l);
    const C a3 = C::load(a + j + 3 * l);
    const C x0 = a0 + a1;
    const C x1 = a0 - a1;
    const C x2 = a2 + a3;
    const C x3 = a2 - a3;
    y[0] = x0 + x2;
    y[1] = x1 + x3.timesI();
    y[2] = x0 - x2;
    y[3] = x1 - x3.timesI();
}

// One radix-4 butterfly without twiddles; with conjugateOutput the results
// are conjugated (the last stage of the inverse).
template <typename T, bool conjugateOutput>
inline void butterfly4(T* a, int j, int l)
{
    CComplex<T> y[4];
    radix4(a, j, l, y);
    for (int k = 0; k < 4; ++k)
        (conjugateOutput ? y[k].conjugate() : y[k]).store(a + j + k * l);
}

// One radix-4 butterfly of block B with its twiddles applied to the outputs.
template <typename T>
inline void butterfly4(T* a, int j, int l, T w1r, T w1i, T w2r, T w2i, T w3r, T w3i)
{
    CComplex<T> y[4];
    radix4(a, j, l, y);
    y[0].store(a + j);
    y[1].times(w1r, w1i).store(a + j + l);
    y[2].times(w2r, w2i).store(a + j + 2 * l);
    y[3].times(w3r, w3i).store(a + j + 3 * l);
}

// The twiddles of radix-4 block B (B >= 1): w1 = t[B]; w2 = w1^2, which is
// t[B/2] for an even B and i t[(B-1)/2] for an odd one; w3 = w1 w2 by the
// triple-angle identities.
template <typename T>
struct CTwiddles {
    T w1r, w1i, w2r, w2i, w3r, w3i;
    CTwiddles(const T* w, int block)
        : w1r(w[2 * block]), w1i(w[2 * block + 1]),
          w2r(block & 1 ? -w[block] : w[block]), w2i(block & 1 ? w[block - 1] : w[block + 1]),
          w3r(w1r - 2 * w2i * w1i), w3i(2 * w2i * w1r - w1i)
    {
    }
};

// The last stage: one block over spans l and 2l (4l = n), or a radix-2 pass
// over span l (2l = n).
template <typename T, bool conjugateOutput>
void lastStage(int n, int l, T* a)
{
    if ((l << 2) == n) {
        for (int j = 0; j < l; j += 2)
            butterfly4<T, conjugateOutput>(a, j, l);
        return;
    }
    using C = CComplex<T>;
    for (int j = 0; j < l; j += 2) {
        const C a0 = C::load(a + j);
        const C a1 = C::load(a + j + l);
        C y0 = a0 + a1;
        C y1 = a0 - a1;
        if (conjugateOutput) {
            y0 = y0.conjugate();
            y1 = y1.conjugate();
        }
        y0.store(a + j);
        y1.store(a + j + l);
    }
}

// The stages of the complex transform of bit-reversed data; the last one
// conjugates its output for the inverse.
template <typename T, bool conjugateOutput>
void cftsub(int n, T* a, T* w)
{
    int l = 2;
    if (n > 8) {
        cft1st(n, a, w);
        l = 8;
        while ((l << 2) < n) {
            cftmdl(n, l, a, w);
            l <<= 2;
        }
    }
    lastStage<T, conjugateOutput>(n, l, a);
}

template <typename T>
void cftfsub(int n, T* a, T* w) { cftsub<T, false>(n, a, w); }

// The backward transform of data that rftbsub left conjugated.
template <typename T>
void cftbsub(int n, T* a, T* w) { cftsub<T, true>(n, a, w); }

// The real passes over the pairs of bins (k, n/2 - k), 0 < k < n/4, with
// F = wkr + i wki for bin k. Forward (the post-pass): Z becomes the bins A,
// Y = F D. Inverse (the pre-pass): the bins A become conj Z, Y = conj(F) D,
// the values conjugated on the way. Bins 0 and n/4 are finished by rdft
// (forward) or only conjugated by the pre-pass. The table may be built for a
// larger length: ks steps through it.
template <typename T, bool inverse>
void rftsub(int n, T* a, int nc, const T* c)
{
    using C = CComplex<T>;
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2) {
        const int k = n - j;
        kk += ks;
        const T wkr = T(0.5) - c[nc - kk];
        const T wki = c[kk];
        const C low = C::load(a + j);
        const C high = C::load(a + k);
        const C d = low - high.conjugate();
        if (inverse) {
            const C y = d.times(wkr, -wki);
            (low - y).conjugate().store(a + j);
            (high.conjugate() + y).store(a + k);
        } else {
            const C y = d.times(wkr, wki);
            (low - y).store(a + j);
            (high + y.conjugate()).store(a + k);
        }
    }
}

template <typename T>
void rftfsub(int n, T* a, int nc, const T* c) { rftsub<T, false>(n, a, nc, c); }

template <typename T>
void rftbsub(int n, T* a, int nc, const T* c)
{
    a[1] = -a[1];
    rftsub<T, true>(n, a, nc, c);
    a[(n >> 1) + 1] = -a[(n >> 1) + 1];
}

} // namespace

template <typename T>
void rdft(int n, int isgn, T* a, int* ip, T* w)
{
    int nw = ip[0];
    if (n > (nw << 2)) {
        nw = n >> 2;
        makewt(nw, ip, w);
    }
    int nc = ip[1];
    if (n > (nc << 2)) {
        nc = n >> 2;
        makect(nc, ip, w + nw);
    }
    if (isgn >= 0) {
        if (n > 4) {
            bitrv2(n, ip + 2, a);
            cftfsub(n, a, w);
            rftfsub(n, a, nc, w + nw);
        } else if (n == 4) {
            cftfsub(n, a, w);
        }
        const T xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    } else {
        a[1] = T(0.5) * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4) {
            rftbsub(n, a, nc, w + nw);
            bitrv2(n, ip + 2, a);
            cftbsub(n, a, w);
        } else if (n == 4) {
            cftfsub(n, a, w);
        }
    }
}

// The index of a complex value is split into hi | mid | lo, hi and lo of
// h bits each and mid of the remaining 0 or 1 bit; its reversal is
// rev(lo) | mid | rev(hi). With lo = rev(j) the value at hi | mid | rev(j)
// trades places with the one at j | mid | rev(hi), so a table of the m = 2^h
// reversals of h bits (kept in ip) gives every pair, each once for j < hi;
// j = hi are the fixed points.
template <typename T>
void bitrv2(int n, int* ip, T* a)
{
    const int count = n >> 1;
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    const int halfBits = bits >> 1;
    const int m = 1 << halfBits;
    const int midCount = 1 << (bits - 2 * halfBits);
    ip[0] = 0;
    for (int length = 1; length < m; length <<= 1)
        for (int j = 0; j < length; ++j)
            ip[length + j] = ip[j] + m / (2 * length);
    const int hiStep = 2 * m * midCount;
    const int midStep = 2 * m;
    for (int hi = 1; hi < m; ++hi)
        for (int j = 0; j < hi; ++j)
            for (int mid = 0; mid < midCount; ++mid) {
                T* p = a + hi * hiStep + mid * midStep + 2 * ip[j];
                T* q = a + j * hiStep + mid * midStep + 2 * ip[hi];
                const CComplex<T> x = CComplex<T>::load(p);
                CComplex<T>::load(q).store(p);
                x.store(q);
            }
}

template <typename T>
void cft1st(int n, T* a, T* w)
{
    butterfly4<T, false>(a, 0, 2);
    for (int block = 1, j = 8; j < n; ++block, j += 8) {
        const CTwiddles<T> t(w, block);
        butterfly4(a, j, 2, t.w1r, t.w1i, t.w2r, t.w2i, t.w3r, t.w3i);
    }
}

template <typename T>
void cftmdl(int n, int l, T* a, T* w)
{
    const int blockSize = l << 2;
    for (int j = 0; j < l; j += 2)
        butterfly4<T, false>(a, j, l);
    for (int block = 1, start = blockSize; start < n; ++block, start += blockSize) {
        const CTwiddles<T> t(w, block);
        for (int j = start; j < start + l; j += 2)
            butterfly4(a, j, l, t.w1r, t.w1i, t.w2r, t.w2i, t.w3r, t.w3i);
    }
}

template void rdft<double>(int n, int isgn, double* a, int* ip, double* w);
template void bitrv2<double>(int n, int* ip, double* a);
template void cft1st<double>(int n, double* a, double* w);
template void cftmdl<double>(int n, int l, double* a, double* w);

} // namespace tul::fft4g
