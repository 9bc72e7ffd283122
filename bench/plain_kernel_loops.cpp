// The reference loops of bench_kernels (PlainKernelLoops.h). The build
// names the namespace of this copy in PLAIN_LOOPS_NAMESPACE and gives it
// its optimisation level.

#include "PlainKernelLoops.h"

#include <cmath>

#ifndef PLAIN_LOOPS_NAMESPACE
#error "the build names this copy's namespace"
#endif

namespace PLAIN_LOOPS_NAMESPACE {

namespace {

using tul::CDCDAWSchedule;

// A plain loop, one sample at a time, in the kernel's formula; value is an
// expression of out, in1 to in4, c and i.
#define PLAIN_LOOP(name, value)                                                                                    \
    void plain_##name(const CDCDAWSchedule& s)                                                                     \
    {                                                                                                              \
        double* out = s.samples(0);                                                                                \
        [[maybe_unused]] const double* in1 = s.samples(1);                                                         \
        [[maybe_unused]] const double* in2 = s.samples(2);                                                         \
        [[maybe_unused]] const double* in3 = s.samples(3);                                                         \
        [[maybe_unused]] const double* in4 = s.samples(4);                                                         \
        [[maybe_unused]] const double c = s.scalar;                                                                \
        for (int i = 0; i < s.length; ++i)                                                                         \
            out[i] = value;                                                                                        \
    }

// The same, for a kernel that reads one value of argument 1 (or two of
// argument 3) once, before the loop.
#define PLAIN_LOOP_FIRST(name, argument, value)                                                                    \
    void plain_##name(const CDCDAWSchedule& s)                                                                     \
    {                                                                                                              \
        if (s.length < 1)                                                                                          \
            return;                                                                                                \
        double* out = s.samples(0);                                                                                \
        [[maybe_unused]] const double* in1 = s.samples(1);                                                         \
        [[maybe_unused]] const double* in2 = s.samples(2);                                                         \
        const double first = s.samples(argument)[0];                                                               \
        [[maybe_unused]] const double second = argument == 3 ? s.samples(argument)[1] : 0.0;                       \
        for (int i = 0; i < s.length; ++i)                                                                         \
            out[i] = value;                                                                                        \
    }

// A tie or a NaN on either side makes the comparison false and gives b, so the order of the
// arguments matters: maxOf(NaN, 1) is 1, but maxOf(1, NaN) is NaN. std::max would return its first
// argument in those cases, so it can't simply replace this.
inline double maxOf(double a, double b) { return a > b ? a : b; }
// Gives b on a tie or a NaN, as maxOf does, so swapping the arguments can change the result.
inline double minOf(double a, double b) { return a < b ? a : b; }

// The brackets are part of each formula: floating-point sums depend on their order, so add4 goes
// strictly left to right, while max4 and min4 join two pairs. The loops that read out[i] work in
// place and need out filled beforehand. mix goes from in2 at c = 0 towards in1 at c = 1: with 10,
// 2 and c = 0.25 it gives 8 * 0.25 + 2 = 4. mix2 takes both its factors from the start of argument
// 3, which must therefore hold two values even when length is 1.
PLAIN_LOOP(copy, in1[i])
PLAIN_LOOP(addc, in1[i] + c)
PLAIN_LOOP_FIRST(addcid, 1, out[i] + first)
PLAIN_LOOP(add2, in1[i] + in2[i])
PLAIN_LOOP(add2i, out[i] + in1[i])
PLAIN_LOOP(add3, (in1[i] + in2[i]) + in3[i])
PLAIN_LOOP(add4, ((in1[i] + in2[i]) + in3[i]) + in4[i])
PLAIN_LOOP(sub2, in1[i] - in2[i])
PLAIN_LOOP(max2, maxOf(in1[i], in2[i]))
PLAIN_LOOP(max2i, in1[i] > out[i] ? in1[i] : out[i])
PLAIN_LOOP(max3, maxOf(maxOf(in1[i], in2[i]), in3[i]))
PLAIN_LOOP(max4, maxOf(maxOf(in1[i], in2[i]), maxOf(in3[i], in4[i])))
PLAIN_LOOP(min2, minOf(in1[i], in2[i]))
PLAIN_LOOP(min3, minOf(minOf(in1[i], in2[i]), in3[i]))
PLAIN_LOOP(min4, minOf(minOf(in1[i], in2[i]), minOf(in3[i], in4[i])))
PLAIN_LOOP(mix, (in1[i] - in2[i]) * c + in2[i])
PLAIN_LOOP_FIRST(mix2, 3, in1[i] * first + in2[i] * second)
PLAIN_LOOP(mixb, (in1[i] - in2[i]) * in3[i] + in2[i])
PLAIN_LOOP(mixbc, ((in1[i] - in2[i]) * in3[i] + in2[i]) * c)
PLAIN_LOOP(add2mul, (in1[i] + in2[i]) * c)
PLAIN_LOOP(add3mul, ((in1[i] + in2[i]) + in3[i]) * c)
PLAIN_LOOP(mulc, in1[i] * c)
PLAIN_LOOP(mulci, out[i] * c)
PLAIN_LOOP(mul2, in1[i] * in2[i])
PLAIN_LOOP(mul2i, out[i] * in1[i])
PLAIN_LOOP(mul2addi, out[i] + in1[i] * in2[i])
PLAIN_LOOP(div2, in1[i] / in2[i])
PLAIN_LOOP(abs, std::fabs(in1[i]))
PLAIN_LOOP(sqrt, std::sqrt(in1[i]))
PLAIN_LOOP(fill0, 0.0)
PLAIN_LOOP(fillc, c)
PLAIN_LOOP_FIRST(filld, 1, first)

} // namespace

// Makes the text and the function from one token, so the two can't drift apart: LOOP(add2) becomes
// {"add2", plain_add2}. Operands of # and ## aren't macro-expanded, so a name such as abs stays as
// written.
#define LOOP(name) {#name, plain_##name}

// The plain_ functions have internal linkage, so code outside reaches them through this table. A
// loop added above needs its entry here as well. The extern matters because a const at namespace
// scope is otherwise local to its source file.
extern const CPlainLoop Loops[] = {
    LOOP(copy),  LOOP(addc),  LOOP(addcid), LOOP(add2),     LOOP(add2i), LOOP(add3),    LOOP(add4),    LOOP(sub2),
    LOOP(max2),  LOOP(max2i), LOOP(max3),   LOOP(max4),     LOOP(min2),  LOOP(min3),    LOOP(min4),    LOOP(mix),
    LOOP(mix2),  LOOP(mixb),  LOOP(mixbc),  LOOP(add2mul),  LOOP(add3mul), LOOP(mulc),  LOOP(mulci),   LOOP(mul2),
    LOOP(mul2i), LOOP(mul2addi), LOOP(div2), LOOP(abs),     LOOP(sqrt),  LOOP(fill0),   LOOP(fillc),   LOOP(filld),
};
// Taken from the table's own size, 32 entries now, so it follows when a loop is added or removed.
// It has to stand after the initialiser, since the array has no complete size before that.
extern const int LoopCount = sizeof Loops / sizeof Loops[0];

} // namespace PLAIN_LOOPS_NAMESPACE
