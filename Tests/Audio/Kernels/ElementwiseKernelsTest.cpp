// The 32 elementwise kernels against a scalar evaluation of their formulas:
// every length from -1 to 70 (both sides of each group of 8), inputs of
// exactly the length the kernel may read so that the address sanitizer sees
// any read past them, output bits compared, out of place and in place.

#include "Audio/Kernels/CDCDAWContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace tul::test {
namespace {

// What a formula sees: the output's old samples, the inputs and the scalar.
struct COperands {
    const double* out;
    const double* in[4];
    double c;
};
using CFormula = double (*)(const COperands&, int i);

constexpr int N = -1; // an input of the schedule's length

struct CElementwiseCase {
    const char* name;
    CDCDAWFunction function;
    int inputCount;
    int inputSizes[4]; // N, or the fixed number of values the kernel reads
    CFormula formula;
};

double maxOf(double a, double b) { return a > b ? a : b; }
double minOf(double a, double b) { return a < b ? a : b; }

const CElementwiseCase Cases[] = {
    {"copy", DCDAW_copy, 1, {N}, [](const COperands& o, int i) { return o.in[0][i]; }},
    {"addc", DCDAW_addc, 1, {N}, [](const COperands& o, int i) { return o.in[0][i] + o.c; }},
    {"addcid", DCDAW_addcid, 1, {1}, [](const COperands& o, int i) { return o.out[i] + o.in[0][0]; }},
    {"add2", DCDAW_add2, 2, {N, N}, [](const COperands& o, int i) { return o.in[0][i] + o.in[1][i]; }},
    {"add2i", DCDAW_add2i, 1, {N}, [](const COperands& o, int i) { return o.out[i] + o.in[0][i]; }},
    {"add3", DCDAW_add3, 3, {N, N, N},
     [](const COperands& o, int i) { return (o.in[0][i] + o.in[1][i]) + o.in[2][i]; }},
    {"add4", DCDAW_add4, 4, {N, N, N, N},
     [](const COperands& o, int i) { return ((o.in[0][i] + o.in[1][i]) + o.in[2][i]) + o.in[3][i]; }},
    {"sub2", DCDAW_sub2, 2, {N, N}, [](const COperands& o, int i) { return o.in[0][i] - o.in[1][i]; }},
    {"max2", DCDAW_max2, 2, {N, N}, [](const COperands& o, int i) { return maxOf(o.in[0][i], o.in[1][i]); }},
    {"max2i", DCDAW_max2i, 1, {N},
     [](const COperands& o, int i) { return o.in[0][i] > o.out[i] ? o.in[0][i] : o.out[i]; }},
    {"max3", DCDAW_max3, 3, {N, N, N},
     [](const COperands& o, int i) { return maxOf(maxOf(o.in[0][i], o.in[1][i]), o.in[2][i]); }},
    {"max4", DCDAW_max4, 4, {N, N, N, N},
     [](const COperands& o, int i) { return maxOf(maxOf(o.in[0][i], o.in[1][i]), maxOf(o.in[2][i], o.in[3][i])); }},
    {"min2", DCDAW_min2, 2, {N, N}, [](const COperands& o, int i) { return minOf(o.in[0][i], o.in[1][i]); }},
    {"min3", DCDAW_min3, 3, {N, N, N},
     [](const COperands& o, int i) { return minOf(minOf(o.in[0][i], o.in[1][i]), o.in[2][i]); }},
    {"min4", DCDAW_min4, 4, {N, N, N, N},
     [](const COperands& o, int i) { return minOf(minOf(o.in[0][i], o.in[1][i]), minOf(o.in[2][i], o.in[3][i])); }},
    {"mix", DCDAW_mix, 2, {N, N},
     [](const COperands& o, int i) { return (o.in[0][i] - o.in[1][i]) * o.c + o.in[1][i]; }},
    {"mix2", DCDAW_mix2, 3, {N, N, 2},
     [](const COperands& o, int i) { return o.in[0][i] * o.in[2][0] + o.in[1][i] * o.in[2][1]; }},
    {"mixb", DCDAW_mixb, 3, {N, N, N},
     [](const COperands& o, int i) { return (o.in[0][i] - o.in[1][i]) * o.in[2][i] + o.in[1][i]; }},
    {"mixbc", DCDAW_mixbc, 3, {N, N, N},
     [](const COperands& o, int i) { return ((o.in[0][i] - o.in[1][i]) * o.in[2][i] + o.in[1][i]) * o.c; }},
    {"add2mul", DCDAW_add2mul, 2, {N, N}, [](const COperands& o, int i) { return (o.in[0][i] + o.in[1][i]) * o.c; }},
    {"add3mul", DCDAW_add3mul, 3, {N, N, N},
     [](const COperands& o, int i) { return ((o.in[0][i] + o.in[1][i]) + o.in[2][i]) * o.c; }},
    {"mulc", DCDAW_mulc, 1, {N}, [](const COperands& o, int i) { return o.in[0][i] * o.c; }},
    {"mulci", DCDAW_mulci, 0, {}, [](const COperands& o, int i) { return o.out[i] * o.c; }},
    {"mul2", DCDAW_mul2, 2, {N, N}, [](const COperands& o, int i) { return o.in[0][i] * o.in[1][i]; }},
    {"mul2i", DCDAW_mul2i, 1, {N}, [](const COperands& o, int i) { return o.out[i] * o.in[0][i]; }},
    {"mul2addi", DCDAW_mul2addi, 2, {N, N},
     [](const COperands& o, int i) { return o.out[i] + o.in[0][i] * o.in[1][i]; }},
    {"div2", DCDAW_div2, 2, {N, N}, [](const COperands& o, int i) { return o.in[0][i] / o.in[1][i]; }},
    {"abs", DCDAW_abs, 1, {N}, [](const COperands& o, int i) { return std::fabs(o.in[0][i]); }},
    {"sqrt", DCDAW_sqrt, 1, {N}, [](const COperands& o, int i) { return std::sqrt(o.in[0][i]); }},
    {"fill0", DCDAW_fill0, 0, {}, [](const COperands&, int) { return 0.0; }},
    {"fillc", DCDAW_fillc, 0, {}, [](const COperands& o, int) { return o.c; }},
    {"filld", DCDAW_filld, 1, {1}, [](const COperands& o, int) { return o.in[0][0]; }},
};

// Ordinary values, with ties, signed zeros, NaN and infinities often enough
// that max and min meet them on either side.
class CSampleSource {
public:
    double next()
    {
        static const double Specials[] = {0.0, -0.0, 1.0, -1.0, 2.5, std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};
        if (pick(rng) < 0.25)
            return Specials[rng() % std::size(Specials)];
        return spread(rng);
    }
    std::unique_ptr<double[]> block(int count)
    {
        auto values = std::make_unique<double[]>(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            values[i] = next();
        return values;
    }

private:
    std::mt19937 rng{1234};
    std::uniform_real_distribution<double> pick{0.0, 1.0};
    std::uniform_real_distribution<double> spread{-4.0, 4.0};
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The same bits; where two NaNs meet in a sum or product, the compiler may
// take either as the first operand (IEEE leaves open which one propagates),
// so any NaN stands for a NaN.
bool sameResult(double a, double b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

// Runs one case at length n; with inPlace the output is the storage of the
// first input (or simply the output, for a kernel without one of length n).
void checkCase(const CElementwiseCase& kernel, int n, bool inPlace, CSampleSource& source)
{
    SCOPED_TRACE(testing::Message() << kernel.name << " n=" << n << (inPlace ? " in place" : ""));
    const int samples = n > 0 ? n : 0;
    std::unique_ptr<double[]> inputs[4];
    for (int k = 0; k < kernel.inputCount; ++k)
        inputs[k] = source.block(kernel.inputSizes[k] == N ? samples : kernel.inputSizes[k]);
    const bool aliased = inPlace && kernel.inputCount > 0 && kernel.inputSizes[0] == N;

    // Below one sample, a one-value output that must stay as it was.
    std::unique_ptr<double[]> ownOutput = source.block(n > 0 ? n : 1);
    double* out = aliased ? inputs[0].get() : ownOutput.get();
    const std::vector<double> before(out, out + (n > 0 ? n : aliased ? 0 : 1));

    CDCDAWSchedule schedule{};
    schedule.length = n;
    schedule.scalar = source.next();
    schedule.data[0] = out;
    for (int k = 0; k < kernel.inputCount; ++k)
        schedule.data[k + 1] = inputs[k].get();
    kernel.function(schedule);

    if (n < 1) {
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(sameBits(out[i], before[i]));
        return;
    }
    COperands operands{before.data(), {}, schedule.scalar};
    for (int k = 0; k < kernel.inputCount; ++k)
        operands.in[k] = aliased && k == 0 ? before.data() : inputs[k].get();
    for (int i = 0; i < n; ++i) {
        const double expected = kernel.formula(operands, i);
        ASSERT_TRUE(sameResult(out[i], expected)) << "sample " << i << ": " << out[i] << " expected " << expected;
    }
}

TEST(ElementwiseKernels, EveryKernelMatchesItsScalarFormulaAtEveryLength)
{
    static_assert(std::size(Cases) == 32);
    CSampleSource source;
    for (const CElementwiseCase& kernel : Cases)
        for (int n = -1; n <= 70; ++n)
            for (bool inPlace : {false, true})
                checkCase(kernel, n, inPlace, source);
}

TEST(ElementwiseKernels, MaxAndMinTakeTheSecondOperandOnTiesAndUnorderedValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double a[] = {-0.0, 0.0, nan, 1.0};
    double b[] = {0.0, -0.0, 1.0, nan};
    double out[4];
    CDCDAWSchedule schedule{};
    schedule.length = 4;
    schedule.data[0] = out;
    schedule.data[1] = a;
    schedule.data[2] = b;

    DCDAW_max2(schedule);
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_TRUE(std::signbit(out[1]));
    EXPECT_EQ(out[2], 1.0);
    EXPECT_TRUE(std::isnan(out[3]));
    DCDAW_min2(schedule);
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_TRUE(std::signbit(out[1]));
    EXPECT_EQ(out[2], 1.0);
    EXPECT_TRUE(std::isnan(out[3]));

    // The in-place maximum replaces out only when in1 > out: never by NaN.
    double accumulated[] = {1.0, 1.0, 1.0, 1.0};
    schedule.data[0] = accumulated;
    schedule.data[1] = b;
    DCDAW_max2i(schedule);
    EXPECT_EQ(accumulated[3], 1.0);
}

TEST(ElementwiseKernels, ScheduledThroughTheContextOnBlocks)
{
    auto context = std::make_unique<CDCDAWContext>();
    const CDCDAWHandle a = context->acquireBlock(5 * 8);
    const CDCDAWHandle weights = context->acquireBlock(2 * 8);
    const double samples[] = {1.0, 2.0, 4.0, 0.0, 0.0};
    const double mixWeights[] = {0.5, 0.25};
    std::memcpy(context->getBlockData(a), samples, sizeof samples);
    std::memcpy(context->getBlockData(weights), mixWeights, sizeof mixWeights);

    // mix2 into samples 3 and 4 from samples 0, 1 and 1, 2 of one block:
    // 1 * 0.5 + 2 * 0.25 = 1 and 2 * 0.5 + 4 * 0.25 = 2.
    CDCDAWSchedule* schedule = context->allocSchedule(context->kernelMix2, 2);
    context->setScheduleArg(schedule, 0, a + (3u << 15));
    context->setScheduleArg(schedule, 1, a);
    context->setScheduleArg(schedule, 2, a + (1u << 15));
    context->setScheduleArg(schedule, 3, weights);
    context->executeSchedule(schedule);
    const double* result = reinterpret_cast<const double*>(context->getBlockData(a));
    EXPECT_EQ(result[3], 1.0);
    EXPECT_EQ(result[4], 2.0);
    EXPECT_EQ(context->getRefusalCount(), 0);
}

} // namespace
} // namespace tul::test
