// The elementwise kernels: out[i] from the inputs' samples i, for i from 0 to
// n - 1, in double precision with the operations in the order written.
//
// Each loop takes the n % 8 leading samples one by one, then groups of 8
// (of 2 for the kernels of two operands: n % 2 and pairs) whose results are
// all computed into locals before any of them is stored:
// an output that is the very storage of an input therefore reads its old
// values, and g++ turns each group into packed SSE2 operations at -O2 with
// no aliasing check. The results are those of the plain scalar loop, bit for
// bit (this file is built with -fno-math-errno so that sqrt is the single
// instruction; errno is never read here).

#include "Audio/Kernels/CDCDAWContext.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace tul {

namespace {

constexpr int GroupSize = 8;
// The kernels of two operands and one operation a sample measure faster in
// groups of 2: one packed operation each, the loop the compiler makes of the
// plain formula when it may assume separate storage.
constexpr int PairGroupSize = 2;

template <typename Value, std::size_t... K>
inline void storeGroup(double* out, int first, const Value& value, std::index_sequence<K...>)
{
    const double results[] = {value(first + static_cast<int>(K))...};
    ((out[first + static_cast<int>(K)] = results[K]), ...);
}

// out[i] = value(i) for i from 0 to n - 1, in groups of Group; nothing for
// n < 1.
template <int Group = GroupSize, typename Value>
inline void forEachSample(double* out, int n, const Value& value)
{
    if (n < 1)
        return;
    const int leading = n % Group;
    int i = 0;
    for (; i < leading; ++i)
        out[i] = value(i);
    for (; i < n; i += Group)
        storeGroup(out, i, value, std::make_index_sequence<Group>());
}

// The processor's rules: a when a > b (a < b), else b.
inline double maximum(double a, double b) { return a > b ? a : b; }
inline double minimum(double a, double b) { return a < b ? a : b; }

} // namespace

// memmove: the same result as the loop for separate and for identical
// storage, and the fastest move of the platform (the delay lines move every
// sample twice through it).
void DCDAW_copy(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    std::memmove(s.data[0], s.data[1], static_cast<size_t>(s.length) * sizeof(double));
}

void DCDAW_addc(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int i) { return in1[i] + c; });
}

void DCDAW_addcid(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    double* out = s.samples(0);
    const double first = s.samples(1)[0];
    forEachSample(out, s.length, [=](int i) { return out[i] + first; });
}

void DCDAW_add2(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample<PairGroupSize>(s.samples(0), s.length, [=](int i) { return in1[i] + in2[i]; });
}

void DCDAW_add2i(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    const double* in1 = s.samples(1);
    forEachSample<PairGroupSize>(out, s.length, [=](int i) { return out[i] + in1[i]; });
}

void DCDAW_add3(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    forEachSample(s.samples(0), s.length, [=](int i) { return (in1[i] + in2[i]) + in3[i]; });
}

void DCDAW_add4(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    const double* in4 = s.samples(4);
    forEachSample(s.samples(0), s.length, [=](int i) { return ((in1[i] + in2[i]) + in3[i]) + in4[i]; });
}

void DCDAW_sub2(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample<PairGroupSize>(s.samples(0), s.length, [=](int i) { return in1[i] - in2[i]; });
}

void DCDAW_max2(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample<PairGroupSize>(s.samples(0), s.length, [=](int i) { return maximum(in1[i], in2[i]); });
}

void DCDAW_max2i(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    const double* in1 = s.samples(1);
    forEachSample<PairGroupSize>(out, s.length, [=](int i) { return maximum(in1[i], out[i]); });
}

void DCDAW_max3(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    forEachSample(s.samples(0), s.length, [=](int i) { return maximum(maximum(in1[i], in2[i]), in3[i]); });
}

void DCDAW_max4(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    const double* in4 = s.samples(4);
    forEachSample(s.samples(0), s.length,
                  [=](int i) { return maximum(maximum(in1[i], in2[i]), maximum(in3[i], in4[i])); });
}

void DCDAW_min2(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample<PairGroupSize>(s.samples(0), s.length, [=](int i) { return minimum(in1[i], in2[i]); });
}

void DCDAW_min3(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    forEachSample(s.samples(0), s.length, [=](int i) { return minimum(minimum(in1[i], in2[i]), in3[i]); });
}

void DCDAW_min4(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    const double* in4 = s.samples(4);
    forEachSample(s.samples(0), s.length,
                  [=](int i) { return minimum(minimum(in1[i], in2[i]), minimum(in3[i], in4[i])); });
}

void DCDAW_mix(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int i) { return (in1[i] - in2[i]) * c + in2[i]; });
}

// The weights are read once, before the loop.
void DCDAW_mix2(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double w0 = s.samples(3)[0];
    const double w1 = s.samples(3)[1];
    forEachSample(s.samples(0), s.length, [=](int i) { return in1[i] * w0 + in2[i] * w1; });
}

void DCDAW_mixb(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    forEachSample(s.samples(0), s.length, [=](int i) { return (in1[i] - in2[i]) * in3[i] + in2[i]; });
}

void DCDAW_mixbc(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int i) { return ((in1[i] - in2[i]) * in3[i] + in2[i]) * c; });
}

void DCDAW_add2mul(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int i) { return (in1[i] + in2[i]) * c; });
}

void DCDAW_add3mul(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    const double* in3 = s.samples(3);
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int i) { return ((in1[i] + in2[i]) + in3[i]) * c; });
}

void DCDAW_mulc(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int i) { return in1[i] * c; });
}

void DCDAW_mulci(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    const double c = s.scalar;
    forEachSample(out, s.length, [=](int i) { return out[i] * c; });
}

void DCDAW_mul2(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample<PairGroupSize>(s.samples(0), s.length, [=](int i) { return in1[i] * in2[i]; });
}

void DCDAW_mul2i(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    const double* in1 = s.samples(1);
    forEachSample<PairGroupSize>(out, s.length, [=](int i) { return out[i] * in1[i]; });
}

void DCDAW_mul2addi(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample(out, s.length, [=](int i) { return out[i] + in1[i] * in2[i]; });
}

void DCDAW_div2(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    const double* in2 = s.samples(2);
    forEachSample(s.samples(0), s.length, [=](int i) { return in1[i] / in2[i]; });
}

void DCDAW_abs(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    forEachSample(s.samples(0), s.length, [=](int i) { return std::fabs(in1[i]); });
}

void DCDAW_sqrt(const CDCDAWSchedule& s)
{
    const double* in1 = s.samples(1);
    forEachSample(s.samples(0), s.length, [=](int i) { return std::sqrt(in1[i]); });
}

// All bits zero: the C library's fill is faster than packed stores.
void DCDAW_fill0(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    std::memset(s.data[0], 0, static_cast<size_t>(s.length) * sizeof(double));
}

void DCDAW_fillc(const CDCDAWSchedule& s)
{
    const double c = s.scalar;
    forEachSample(s.samples(0), s.length, [=](int) { return c; });
}

// The value is read once, before the loop.
void DCDAW_filld(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    const double value = s.samples(1)[0];
    forEachSample(s.samples(0), s.length, [=](int) { return value; });
}

} // namespace tul
