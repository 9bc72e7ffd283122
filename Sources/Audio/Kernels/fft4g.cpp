#include "Audio/Kernels/fft4g.h"

// See CComplexPair.
#pragma GCC diagnostic ignored "-Wpsabi"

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
//
// Speed. Every butterfly works on packs of complex values: one value in a
// 16-byte vector (SSE2, the x86-64 baseline), or two in a 32-byte one where
// the processor has AVX. A pack applies the written scalar formula to each
// of its values in the same order (no fused multiply-add, no reassociation),
// so both widths give the same bits as the scalar form. From n = 32 up the
// bit reversal is not a pass of its own: the first radix-4 stage reads its
// inputs from their bit-reversed places (see CFirstStageGroup).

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

// Visits the bit reversal of count = 2^bits indices: pair(x, rev(x)) for
// every x < rev(x), fixed(x) where rev(x) = x; ip receives the 2^h entries
// of a table. An index is split into hi | mid | lo, hi and lo of h bits each
// and mid of the remaining 0 or 1 bit; its reversal is rev(lo) | mid |
// rev(hi). With lo = rev(j) (the table) the index hi | mid | rev(j) pairs
// with j | mid | rev(hi): once for each j < hi, and j = hi are the fixed
// points.
template <typename Pair, typename Fixed>
inline void forEachReversal(int count, int* ip, Pair pair, Fixed fixed)
{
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
    const int hiStep = m * midCount;
    for (int hi = 0; hi < m; ++hi) {
        for (int j = 0; j < hi; ++j)
            for (int mid = 0; mid < midCount; ++mid)
                pair(hi * hiStep + mid * m + ip[j], j * hiStep + mid * m + ip[hi]);
        for (int mid = 0; mid < midCount; ++mid)
            fixed(hi * hiStep + mid * m + ip[hi]);
    }
}

// A pack of `count` consecutive complex values of the interleaved array.
// Every operation acts on each value alike and rounds exactly as the scalar
// formula written beside it. Lanes holds one scalar per value (the twiddles
// are computed in lanes); a twiddle holds one complex factor per value.
template <typename T>
struct CComplex {
    typedef T Scalar;
    static constexpr int count = 1;
    typedef T Lanes;
    struct Twiddle {
        T wr, wi;
    };
    T re, im;

    static Lanes broadcast(T x) { return x; }
    // count consecutive scalars.
    static Lanes loadLanes(const T* p) { return p[0]; }
    static Lanes reversedLanes(Lanes x) { return x; }
    // The parts of the complex values at p + offsets[i].
    static void loadParts(const T* p, const int* offsets, Lanes& re, Lanes& im)
    {
        re = p[offsets[0]];
        im = p[offsets[0] + 1];
    }
    static Twiddle twiddle(Lanes wr, Lanes wi) { return {wr, wi}; }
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
    CComplex times(Twiddle w) const { return {re * w.wr - im * w.wi, im * w.wr + re * w.wi}; }
    // The values in the opposite order.
    CComplex reversed() const { return *this; }
    // packs[i] value j and packs[j] value i trade places.
    static void transpose(CComplex*) {}
};

// One value in a 16-byte vector (SSE2). x + (-y) is x - y exactly, and
// -(x y) is x (-y), so the sign folded into the twiddle keeps the bits.
template <>
struct CComplex<double> {
    typedef double Scalar;
    static constexpr int count = 1;
    typedef double Lanes;
    typedef double Vector __attribute__((vector_size(16)));
    // (wr, wr) and (-wi, wi).
    struct Twiddle {
        Vector real, imaginary;
    };
    Vector v;

    static Lanes broadcast(double x) { return x; }
    static Lanes loadLanes(const double* p) { return p[0]; }
    static Lanes reversedLanes(Lanes x) { return x; }
    static void loadParts(const double* p, const int* offsets, Lanes& re, Lanes& im)
    {
        re = p[offsets[0]];
        im = p[offsets[0] + 1];
    }
    static Twiddle twiddle(Lanes wr, Lanes wi) { return {Vector{wr, wr}, Vector{-wi, wi}}; }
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
    CComplex times(const Twiddle& w) const { return {v * w.real + swapped() * w.imaginary}; }
    CComplex reversed() const { return *this; }
    static void transpose(CComplex*) {}
};

// Two values in a 32-byte vector (AVX), the same formulas lane by lane.
// Only rdftAVX, compiled for AVX, runs it, with every step inlined into it.
// The pack carries no target of its own: g++ 12 cannot compile a member or
// friend of it under a target pragma at -O0, and a pack passed by value
// between code of two targets travels by two different conventions. Its
// operations are always inlined instead, so that no call anywhere passes a
// 32-byte vector by value, at any optimisation level; that is the case
// -Wpsabi warns of (silenced at the top of the file: g++ reports it once the
// whole unit is compiled).
struct CComplexPair {
    typedef double Scalar;
    static constexpr int count = 2;
    typedef double Lanes __attribute__((vector_size(16)));
    typedef double Vector __attribute__((vector_size(32)));
    struct Twiddle {
        Vector real, imaginary;
    };
    Vector v;

    [[gnu::always_inline]] static Lanes broadcast(double x) { return Lanes{x, x}; }
    [[gnu::always_inline]] static Lanes loadLanes(const double* p)
    {
        Lanes lanes;
        __builtin_memcpy(&lanes, p, sizeof(Lanes));
        return lanes;
    }
    [[gnu::always_inline]] static Lanes reversedLanes(Lanes x) { return __builtin_shufflevector(x, x, 1, 0); }
    [[gnu::always_inline]] static void loadParts(const double* p, const int* offsets, Lanes& re, Lanes& im)
    {
        const Lanes first = loadLanes(p + offsets[0]);
        const Lanes second = loadLanes(p + offsets[1]);
        re = __builtin_shufflevector(first, second, 0, 2);
        im = __builtin_shufflevector(first, second, 1, 3);
    }
    [[gnu::always_inline]] static Twiddle twiddle(Lanes wr, Lanes wi)
    {
        return {__builtin_shufflevector(wr, wr, 0, 0, 1, 1),
                __builtin_shufflevector(wi, wi, 0, 0, 1, 1) * Vector{-1.0, 1.0, -1.0, 1.0}};
    }
    [[gnu::always_inline]] static CComplexPair load(const double* p)
    {
        CComplexPair value;
        __builtin_memcpy(&value.v, p, sizeof(Vector));
        return value;
    }
    [[gnu::always_inline]] void store(double* p) const { __builtin_memcpy(p, &v, sizeof(Vector)); }
    [[gnu::always_inline]] friend CComplexPair operator+(const CComplexPair& a, const CComplexPair& b)
    {
        return {a.v + b.v};
    }
    [[gnu::always_inline]] friend CComplexPair operator-(const CComplexPair& a, const CComplexPair& b)
    {
        return {a.v - b.v};
    }
    [[gnu::always_inline]] Vector swapped() const { return __builtin_shufflevector(v, v, 1, 0, 3, 2); }
    [[gnu::always_inline]] CComplexPair timesI() const { return {swapped() * Vector{-1.0, 1.0, -1.0, 1.0}}; }
    [[gnu::always_inline]] CComplexPair conjugate() const { return {v * Vector{1.0, -1.0, 1.0, -1.0}}; }
    [[gnu::always_inline]] CComplexPair times(const Twiddle& w) const { return {v * w.real + swapped() * w.imaginary}; }
    [[gnu::always_inline]] CComplexPair reversed() const { return {__builtin_shufflevector(v, v, 2, 3, 0, 1)}; }
    [[gnu::always_inline]] static void transpose(CComplexPair* packs)
    {
        const Vector first = packs[0].v;
        packs[0].v = __builtin_shufflevector(first, packs[1].v, 0, 1, 4, 5);
        packs[1].v = __builtin_shufflevector(first, packs[1].v, 2, 3, 6, 7);
    }
};

// The four outputs of a radix-4 butterfly before twiddles, from the inputs
// at spans 0, l, 2l and 3l, in that order.
template <typename P>
inline void radix4(const P (&x)[4], P (&y)[4])
{
    const P x0 = x[0] + x[1];
    const P x1 = x[0] - x[1];
    const P x2 = x[2] + x[3];
    const P x3 = x[2] - x[3];
    y[0] = x0 + x2;
    y[1] = x1 + x3.timesI();
    y[2] = x0 - x2;
    y[3] = x1 - x3.timesI();
}

template <typename P>
inline void loadSpans(const typename P::Scalar* a, int j, int l, P (&x)[4])
{
    x[0] = P::load(a + j);
    x[1] = P::load(a + j + l);
    x[2] = P::load(a + j + 2 * l);
    x[3] = P::load(a + j + 3 * l);
}

// The twiddles of radix-4 block B (B >= 1): w1 = t[B]; w2 = w1^2, which is
// t[B/2] for an even B and i t[(B-1)/2] for an odd one; w3 = w1 w2 by the
// triple-angle identities. L is a scalar or lanes of several blocks of one
// parity; t2 is t[B >> 1].
template <typename L>
struct CTwiddles {
    L w1r, w1i, w2r, w2i, w3r, w3i;
    CTwiddles(L t1r, L t1i, L t2r, L t2i, bool odd)
        : w1r(t1r), w1i(t1i), w2r(odd ? -t2i : t2r), w2i(odd ? t2r : t2i), w3r(w1r - 2 * w2i * w1i),
          w3i(2 * w2i * w1r - w1i)
    {
    }
};

// The twiddles of a pack's blocks.
template <typename P>
struct CPackTwiddles {
    typedef typename P::Scalar T;
    typedef typename P::Lanes Lanes;
    typename P::Twiddle w1, w2, w3;

    // blocks[i] for value i, all of one parity.
    static CPackTwiddles of(const T* w, const int* blocks)
    {
        int t1[P::count], t2[P::count];
        #pragma GCC unroll 4
        for (int i = 0; i < P::count; ++i) {
            t1[i] = 2 * blocks[i];
            t2[i] = 2 * (blocks[i] >> 1);
        }
        Lanes t1r, t1i, t2r, t2i;
        P::loadParts(w, t1, t1r, t1i);
        P::loadParts(w, t2, t2r, t2i);
        const CTwiddles<Lanes> t(t1r, t1i, t2r, t2i, blocks[0] & 1);
        return {P::twiddle(t.w1r, t.w1i), P::twiddle(t.w2r, t.w2i), P::twiddle(t.w3r, t.w3i)};
    }
    // Every value of the pack in the same block.
    static CPackTwiddles of(const T* w, int block)
    {
        const int half = 2 * (block >> 1);
        const CTwiddles<T> t(w[2 * block], w[2 * block + 1], w[half], w[half + 1], block & 1);
        return {P::twiddle(P::broadcast(t.w1r), P::broadcast(t.w1i)),
                P::twiddle(P::broadcast(t.w2r), P::broadcast(t.w2i)),
                P::twiddle(P::broadcast(t.w3r), P::broadcast(t.w3i))};
    }
};

template <typename P>
inline void applyTwiddles(P (&y)[4], const CPackTwiddles<P>& t)
{
    y[1] = y[1].times(t.w1);
    y[2] = y[2].times(t.w2);
    y[3] = y[3].times(t.w3);
}

template <typename P>
inline void storeSpans(const P (&y)[4], typename P::Scalar* a, int j, int l)
{
    y[0].store(a + j);
    y[1].store(a + j + l);
    y[2].store(a + j + 2 * l);
    y[3].store(a + j + 3 * l);
}

// A middle radix-4 stage over spans l/2 and l complex values (l counted in
// array entries), packs of values side by side in a block.
template <typename P>
void middleStage(int n, int l, typename P::Scalar* a, const typename P::Scalar* w)
{
    constexpr int step = 2 * P::count;
    const int blockSize = l << 2;
    P x[4], y[4];
    for (int j = 0; j < l; j += step) {
        loadSpans(a, j, l, x);
        radix4(x, y);
        storeSpans(y, a, j, l);
    }
    for (int block = 1, start = blockSize; start < n; ++block, start += blockSize) {
        const CPackTwiddles<P> t = CPackTwiddles<P>::of(w, block);
        for (int j = start; j < start + l; j += step) {
            loadSpans(a, j, l, x);
            radix4(x, y);
            applyTwiddles(y, t);
            storeSpans(y, a, j, l);
        }
    }
}

// The last stage: one block over spans l and 2l (4l = n), or a radix-2 pass
// over span l (2l = n); the inverse conjugates its output.
template <typename P, bool conjugateOutput>
void lastStage(int n, int l, typename P::Scalar* a)
{
    constexpr int step = 2 * P::count;
    if ((l << 2) == n) {
        P x[4], y[4];
        for (int j = 0; j < l; j += step) {
            loadSpans(a, j, l, x);
            radix4(x, y);
            if (conjugateOutput) {
                #pragma GCC unroll 4
                for (P& value : y)
                    value = value.conjugate();
            }
            storeSpans(y, a, j, l);
        }
        return;
    }
    for (int j = 0; j < l; j += step) {
        const P a0 = P::load(a + j);
        const P a1 = P::load(a + j + l);
        P y0 = a0 + a1;
        P y1 = a0 - a1;
        if (conjugateOutput) {
            y0 = y0.conjugate();
            y1 = y1.conjugate();
        }
        y0.store(a + j);
        y1.store(a + j + l);
    }
}

// The first radix-4 stage and the bit reversal in one pass (C = n/2 >= 16
// complex values, q = C/16). The blocks of that stage are the runs of four
// values 4B .. 4B+3; write B = t + j q (t < q, j < 4). After the reversal,
// block B holds the values that stood at 4 rev(t) + rev2(j) + rev2(k) 4q
// for k = 0..3, rev reversing the bits below q and rev2 two bits (0, 2, 1,
// 3). So the four blocks of one t take their inputs from the four runs at
// 4 rev(t) + 4q {0, 2, 1, 3} and write the four runs at 4t + 4q {0, 1, 2,
// 3}: the runs of t and of rev(t) trade places, through one butterfly each.
// A run read as packs gives, at offset o, value k of block t + rev2(o) q,
// so a pack holds the same input of several blocks (2q apart, so of one
// parity); the outputs are transposed back into runs.
template <typename P>
struct CFirstStageGroup {
    typedef typename P::Scalar T;
    static constexpr int packsPerRun = 4 / P::count;
    P x[packsPerRun][4];

    static int reverseTwoBits(int value) { return ((value & 1) << 1) | (value >> 1); }

    // Reads the inputs of the blocks of t from the runs at 4 rev(t) +
    // 4q {0, 2, 1, 3}, rev(t) given as reversedT.
    void load(const T* a, int reversedT, int q)
    {
        #pragma GCC unroll 4
        for (int p = 0; p < packsPerRun; ++p)
            #pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                x[p][k] = P::load(a + 2 * (4 * reversedT + reverseTwoBits(k) * 4 * q + p * P::count));
    }

    // Transforms the blocks of t and writes them to their runs 4(t + j q).
    // Block 0 has no twiddles: only a pack of one value may hold it.
    void transformAndStore(T* a, const T* w, int t, int q) const
    {
        #pragma GCC unroll 4
        for (int p = 0; p < packsPerRun; ++p) {
            int blocks[P::count];
            #pragma GCC unroll 4
            for (int i = 0; i < P::count; ++i)
                blocks[i] = t + reverseTwoBits(p * P::count + i) * q;
            P y[4];
            radix4(x[p], y);
            if (blocks[0] != 0)
                applyTwiddles(y, CPackTwiddles<P>::of(w, blocks));
            #pragma GCC unroll 4
            for (int k = 0; k < 4; k += P::count)
                P::transpose(y + k);
            #pragma GCC unroll 4
            for (int k = 0; k < 4; k += P::count)
                #pragma GCC unroll 4
                for (int i = 0; i < P::count; ++i)
                    y[k + i].store(a + 2 * (4 * blocks[i] + k));
        }
    }
};

template <typename P>
void bitReversedFirstStage(int n, typename P::Scalar* a, int* ip, const typename P::Scalar* w)
{
    typedef CComplex<typename P::Scalar> Single;
    const int q = n >> 5;
    forEachReversal(
        q, ip,
        [&](int t, int reversedT) {
            CFirstStageGroup<P> group, partner;
            partner.load(a, t, q);
            group.load(a, reversedT, q);
            group.transformAndStore(a, w, t, q);
            partner.transformAndStore(a, w, reversedT, q);
        },
        [&](int t) {
            // The group of t = 0 holds block 0.
            if (t == 0) {
                CFirstStageGroup<Single> group;
                group.load(a, t, q);
                group.transformAndStore(a, w, t, q);
            } else {
                CFirstStageGroup<P> group;
                group.load(a, t, q);
                group.transformAndStore(a, w, t, q);
            }
        });
}

// The first radix-4 stage on data already in bit-reversed order.
template <typename P>
void firstStage(int n, typename P::Scalar* a, const typename P::Scalar* w)
{
    P x[4], y[4];
    loadSpans(a, 0, 2, x);
    radix4(x, y);
    storeSpans(y, a, 0, 2);
    for (int block = 1, j = 8; j < n; ++block, j += 8) {
        loadSpans(a, j, 2, x);
        radix4(x, y);
        applyTwiddles(y, CPackTwiddles<P>::of(w, block));
        storeSpans(y, a, j, 2);
    }
}

// The complex transform of a in natural order, the bit reversal included;
// the inverse conjugates in the last stage. Below n = 32 with single
// values.
template <typename P, bool conjugateOutput>
void complexTransform(int n, typename P::Scalar* a, int* ip, const typename P::Scalar* w)
{
    typedef CComplex<typename P::Scalar> Single;
    if (n < 32) {
        bitrv2(n, ip, a);
        int l = 2;
        if (n > 8) {
            firstStage<Single>(n, a, w);
            l = 8;
        }
        lastStage<Single, conjugateOutput>(n, l, a);
        return;
    }
    bitReversedFirstStage<P>(n, a, ip, w);
    int l = 8;
    while ((l << 2) < n) {
        middleStage<P>(n, l, a, w);
        l <<= 2;
    }
    lastStage<P, conjugateOutput>(n, l, a);
}

// The real passes over the pairs of bins (k, n/2 - k), 0 < k < n/4, with
// F = wkr + i wki for bin k. Forward (the post-pass): Z becomes the bins A,
// Y = F D. Inverse (the pre-pass): the bins A become conj Z, Y = conj(F) D,
// the values conjugated on the way. Bins 0 and n/4 are finished by rdft
// (forward) or only conjugated by the pre-pass. The table may be built for a
// larger length: ks steps through it. A pack takes the values from index j
// up and the mirrored ones from k down; the bins left over take single
// values.
template <typename P, bool inverse>
int realPass(int n, typename P::Scalar* a, int nc, const typename P::Scalar* c, int j)
{
    typedef typename P::Scalar T;
    typedef typename P::Lanes Lanes;
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    for (; j + 2 * (P::count - 1) < m; j += 2 * P::count) {
        const int k = n - j - 2 * (P::count - 1);
        // c[kk] and c[nc - kk] for the pack's bins.
        const int kk = ks * (j / 2);
        Lanes cosines, sines;
        if (ks == 1) {
            cosines = P::loadLanes(c + kk);
            sines = P::reversedLanes(P::loadLanes(c + nc - kk - (P::count - 1)));
        } else {
            T cosine[P::count], sine[P::count];
            #pragma GCC unroll 4
            for (int i = 0; i < P::count; ++i) {
                cosine[i] = c[kk + i * ks];
                sine[i] = c[nc - kk - i * ks];
            }
            cosines = P::loadLanes(cosine);
            sines = P::loadLanes(sine);
        }
        const Lanes wkr = T(0.5) - sines;
        const Lanes wki = inverse ? -cosines : cosines;
        const P low = P::load(a + j);
        const P high = P::load(a + k).reversed();
        const P d = low - high.conjugate();
        const P y = d.times(P::twiddle(wkr, wki));
        if (inverse) {
            (low - y).conjugate().store(a + j);
            (high.conjugate() + y).reversed().store(a + k);
        } else {
            (low - y).store(a + j);
            (high + y.conjugate()).reversed().store(a + k);
        }
    }
    return j;
}

template <typename P, bool inverse>
void rftsub(int n, typename P::Scalar* a, int nc, const typename P::Scalar* c)
{
    const int j = realPass<P, inverse>(n, a, nc, c, 2);
    realPass<CComplex<typename P::Scalar>, inverse>(n, a, nc, c, j);
}

template <typename P>
void rftfsub(int n, typename P::Scalar* a, int nc, const typename P::Scalar* c)
{
    rftsub<P, false>(n, a, nc, c);
}

template <typename P>
void rftbsub(int n, typename P::Scalar* a, int nc, const typename P::Scalar* c)
{
    a[1] = -a[1];
    rftsub<P, true>(n, a, nc, c);
    a[(n >> 1) + 1] = -a[(n >> 1) + 1];
}

// rdft with packs of type P.
template <typename P>
void rdftWith(int n, int isgn, typename P::Scalar* a, int* ip, typename P::Scalar* w)
{
    typedef typename P::Scalar T;
    typedef CComplex<T> Single;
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
            complexTransform<P, false>(n, a, ip + 2, w);
            rftfsub<P>(n, a, nc, w + nw);
        } else if (n == 4) {
            lastStage<Single, false>(n, 2, a);
        }
        const T xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    } else {
        a[1] = T(0.5) * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4) {
            rftbsub<P>(n, a, nc, w + nw);
            complexTransform<P, true>(n, a, ip + 2, w);
        } else if (n == 4) {
            lastStage<Single, false>(n, 2, a);
        }
    }
}

// The whole transform compiled for AVX, every step inlined into it.
__attribute__((target("avx"), flatten)) void rdftAVX(int n, int isgn, double* a, int* ip, double* w)
{
    rdftWith<CComplexPair>(n, isgn, a, ip, w);
}

template <typename T>
void rdftOn(EInstructionSet, int n, int isgn, T* a, int* ip, T* w)
{
    rdftWith<CComplex<T>>(n, isgn, a, ip, w);
}

void rdftOn(EInstructionSet set, int n, int isgn, double* a, int* ip, double* w)
{
    if (set == EInstructionSet::AVX)
        rdftAVX(n, isgn, a, ip, w);
    else
        rdftWith<CComplex<double>>(n, isgn, a, ip, w);
}

} // namespace

bool isAvailable(EInstructionSet set)
{
    return set == EInstructionSet::SSE2 || __builtin_cpu_supports("avx");
}

template <typename T>
void rdft(int n, int isgn, T* a, int* ip, T* w)
{
    rdftOn(isAvailable(EInstructionSet::AVX) ? EInstructionSet::AVX : EInstructionSet::SSE2, n, isgn, a, ip, w);
}

template <typename T>
void rdft(EInstructionSet set, int n, int isgn, T* a, int* ip, T* w)
{
    rdftOn(set, n, isgn, a, ip, w);
}

template <typename T>
void bitrv2(int n, int* ip, T* a)
{
    forEachReversal(
        n >> 1, ip,
        [a](int x, int reversedX) {
            T* p = a + 2 * x;
            T* q = a + 2 * reversedX;
            const CComplex<T> value = CComplex<T>::load(p);
            CComplex<T>::load(q).store(p);
            value.store(q);
        },
        [](int) {});
}

template <typename T>
void cft1st(int n, T* a, T* w)
{
    firstStage<CComplex<T>>(n, a, w);
}

template <typename T>
void cftmdl(int n, int l, T* a, T* w)
{
    middleStage<CComplex<T>>(n, l, a, w);
}

template void rdft<double>(int n, int isgn, double* a, int* ip, double* w);
template void rdft<double>(EInstructionSet set, int n, int isgn, double* a, int* ip, double* w);
template void bitrv2<double>(int n, int* ip, double* a);
template void cft1st<double>(int n, double* a, double* w);
template void cftmdl<double>(int n, int l, double* a, double* w);

} // namespace tul::fft4g
