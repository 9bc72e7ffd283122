#pragma once

#include <cmath>

// The real discrete Fourier transform of the DSP kernels: a radix-4 split of
// n/2 complex values with a real post-pass, in place, on caller-owned tables.
//
// Packed spectrum of n real values a[0..n-1] (n a power of two, n >= 2):
//   R[k] = sum_j a[j] cos(2 pi j k / n)   for 0 <= k <= n/2
//   I[k] = sum_j a[j] sin(2 pi j k / n)   for 0 < k < n/2  (a plus sign: the
//          imaginary parts are the negatives of the e^-i convention's)
//   a[0] = R[0], a[1] = R[n/2], a[2k] = R[k], a[2k+1] = I[k].
// The inverse reads that layout and is unscaled: forward then inverse
// multiplies every value by n/2.
//
// Tables: `ip` holds at least getIpCount(n) integers, `w` getWCount(n)
// values. ip[0] is the size nw of the twiddle table at w[0..nw-1], ip[1] the
// size nc of the real-transform table at w[nw..nw+nc-1], the rest is
// bit-reversal workspace. An owner sets ip[0] to 0 before the first call;
// the first transform that needs them builds the tables (so a table pair must
// not be shared by two transforms while it is unbuilt), later ones only read
// them. The routines allocate nothing and keep no state of their own.
//
// rdft runs on the widest vectors the processor has (AVX or the SSE2 of
// every x86-64); every width gives the same bits, so results do not depend
// on the machine.
namespace tul::fft4g {

// The table sizes every owner allocates for length n.
inline int getIpCount(int n) { return static_cast<int>(std::ceil(std::sqrt(n / 2.0) + 2.0)); }
inline int getWCount(int n) { return n / 2; }

// The real transform: isgn >= 0 forward, isgn < 0 the unscaled inverse.
template <typename T>
void rdft(int n, int isgn, T* a, int* ip, T* w);

// The instruction sets rdft can run on.
enum class EInstructionSet { SSE2, AVX };

// Whether this processor runs the set (SSE2 always does).
bool isAvailable(EInstructionSet set);

// rdft on the given set, which must be available: for tests that compare
// the sets.
template <typename T>
void rdft(EInstructionSet set, int n, int isgn, T* a, int* ip, T* w);

// Permutes the n/2 complex values of a (real and imaginary parts
// interleaved) into bit-reversed order; ip receives up to sqrt(n/2) entries
// of workspace.
template <typename T>
void bitrv2(int n, int* ip, T* a);

// The first radix-4 stage of the complex transform of n/2 values, on the
// bit-reversed data (butterflies over spans 1 and 2).
template <typename T>
void cft1st(int n, T* a, T* w);

// A middle radix-4 stage over spans l/2 and l complex values (l counted in
// array entries: 8, 32, 128, ...).
template <typename T>
void cftmdl(int n, int l, T* a, T* w);

} // namespace tul::fft4g
