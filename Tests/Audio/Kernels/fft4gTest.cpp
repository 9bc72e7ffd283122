// The real transform against the packed layout's defining sums, computed
// naively in long double, and its own round trip. Tables are allocated at
// exactly the sizes every owner uses, so an overrun shows under the address
// sanitizer.

#include "Audio/Kernels/CRealDFT.h"
#include "Audio/Kernels/fft4g.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace tul::test {
namespace {

// One table pair at the sizes of the owners, unbuilt.
struct CTables {
    explicit CTables(int n) : ip(fft4g::getIpCount(n)), w(fft4g::getWCount(n)) { ip[0] = 0; }
    std::vector<int> ip;
    std::vector<double> w;
};

std::vector<double> transformed(std::vector<double> a, int isgn)
{
    const int n = static_cast<int>(a.size());
    CTables tables(n);
    fft4g::rdft(n, isgn, a.data(), tables.ip.data(), tables.w.data());
    return a;
}

// cos and sin of 2 pi m / n for m < n, in long double.
struct CUnitCircle {
    explicit CUnitCircle(int n) : cosines(n), sines(n)
    {
        for (int m = 0; m < n; ++m) {
            const long double angle = 2.0L * std::numbers::pi_v<long double> * m / n;
            cosines[m] = std::cos(angle);
            sines[m] = std::sin(angle);
        }
    }
    std::vector<long double> cosines, sines;
};

// The packed forward spectrum by its defining sums.
std::vector<long double> naiveForward(const std::vector<double>& a)
{
    const int n = static_cast<int>(a.size());
    const CUnitCircle circle(n);
    auto bin = [&](int k, const std::vector<long double>& table) {
        long double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += a[j] * table[static_cast<long long>(j) * k % n];
        return sum;
    };
    std::vector<long double> packed(n);
    packed[0] = bin(0, circle.cosines);
    packed[1] = bin(n / 2, circle.cosines);
    for (int k = 1; k < n / 2; ++k) {
        packed[2 * k] = bin(k, circle.cosines);
        packed[2 * k + 1] = bin(k, circle.sines);
    }
    return packed;
}

// The unscaled inverse by its defining sum.
std::vector<long double> naiveInverse(const std::vector<double>& packed)
{
    const int n = static_cast<int>(packed.size());
    const CUnitCircle circle(n);
    std::vector<long double> a(n);
    for (int k = 0; k < n; ++k) {
        long double sum = (packed[0] + packed[1] * (k % 2 ? -1.0L : 1.0L)) / 2;
        for (int j = 1; j < n / 2; ++j) {
            const long long m = static_cast<long long>(j) * k % n;
            sum += packed[2 * j] * circle.cosines[m] + packed[2 * j + 1] * circle.sines[m];
        }
        a[k] = sum;
    }
    return a;
}

// The largest deviation relative to the largest reference value.
template <typename Reference>
double relativeError(const std::vector<double>& actual, const std::vector<Reference>& reference)
{
    long double largest = 0;
    long double deviation = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        largest = std::max(largest, std::fabs(static_cast<long double>(reference[i])));
        deviation = std::max(deviation, std::fabs(actual[i] - static_cast<long double>(reference[i])));
    }
    return static_cast<double>(deviation / largest);
}

std::vector<int> lengthsUpTo(int largest)
{
    std::vector<int> lengths;
    for (int n = 2; n <= largest; n *= 2)
        lengths.push_back(n);
    return lengths;
}

struct CVectorCase {
    std::vector<double> input;
    std::vector<double> spectrum;
};

TEST(RealFFT, ForwardGivesThePackedSpectrumOfSmallVectors)
{
    const double sqrtHalf = std::sqrt(0.5);
    const CVectorCase cases[] = {
        // n = 2: (x0 + x1, x0 - x1).
        {{3, 5}, {8, -2}},
        // n = 4: R[0] = 1, R[2] = -1, R[1] = 0, I[1] = sin(pi/2) = +1.
        {{0, 1, 0, 0}, {1, -1, 0, 1}},
        // A unit impulse: every bin is 1.
        {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0, 1, 0}},
        // A constant c: R[0] = n c, everything else 0.
        {std::vector<double>(16, 0.25), {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A unit sample at j = 1 of n = 8: R[k] = cos(pi k / 4), I[k] = sin(pi k / 4), R[4] = -1.
        {{0, 1, 0, 0, 0, 0, 0, 0}, {1, -1, sqrtHalf, sqrtHalf, 0, 1, -sqrtHalf, sqrtHalf}},
    };
    for (const CVectorCase& entry : cases) {
        const std::vector<double> spectrum = transformed(entry.input, 1);
        for (size_t i = 0; i < spectrum.size(); ++i)
            EXPECT_NEAR(spectrum[i], entry.spectrum[i], 1e-15) << "n = " << spectrum.size() << ", index " << i;
    }
}

TEST(RealFFT, MatchesTheNaiveTransformInLongDoubleUpTo4096)
{
    for (int n : lengthsUpTo(4096)) {
        const std::vector<double> input = randomSamples(n, n);
        EXPECT_LT(relativeError(transformed(input, 1), naiveForward(input)), 1e-12) << "forward, n = " << n;
        EXPECT_LT(relativeError(transformed(input, -1), naiveInverse(input)), 1e-12) << "inverse, n = " << n;
    }
}

TEST(RealFFT, ForwardThenInverseGivesHalfTheLengthTimesTheInput)
{
    for (int n : lengthsUpTo(32768)) {
        const std::vector<double> input = randomSamples(n, 7 * n);
        CTables tables(n);
        std::vector<double> a = input;
        fft4g::rdft(n, 1, a.data(), tables.ip.data(), tables.w.data());
        fft4g::rdft(n, -1, a.data(), tables.ip.data(), tables.w.data());
        std::vector<double> expected(n);
        std::transform(input.begin(), input.end(), expected.begin(), [n](double x) { return x * (n / 2); });
        EXPECT_LT(relativeError(a, expected), 1e-13) << "n = " << n;
    }
}

TEST(RealFFT, FreshAndBuiltTablesGiveIdenticalBits)
{
    for (int n : lengthsUpTo(32768)) {
        const std::vector<double> input = randomSamples(n, 3 * n);
        for (int isgn : {1, -1}) {
            CTables tables(n);
            std::vector<double> fresh = input;
            fft4g::rdft(n, isgn, fresh.data(), tables.ip.data(), tables.w.data());
            std::vector<double> built = input;
            fft4g::rdft(n, isgn, built.data(), tables.ip.data(), tables.w.data());
            EXPECT_EQ(std::memcmp(fresh.data(), built.data(), n * sizeof(double)), 0) << "n = " << n << ", isgn " << isgn;
        }
    }
}

// The AVX path must give the bits of the SSE2 one on every length, for
// random values and for an impulse (whose zeros carry signs through the
// butterflies).
TEST(RealFFT, AVXAndSSE2GiveIdenticalBits)
{
    if (!fft4g::isAvailable(fft4g::EInstructionSet::AVX))
        GTEST_SKIP() << "this processor has no AVX";
    for (int n : lengthsUpTo(32768)) {
        std::vector<double> impulse(n, 0.0);
        impulse[1 % n] = -1;
        for (const std::vector<double>& input : {randomSamples(n, 13 * n), impulse})
            for (int isgn : {1, -1}) {
                std::vector<double> results[2];
                int index = 0;
                for (fft4g::EInstructionSet set : {fft4g::EInstructionSet::SSE2, fft4g::EInstructionSet::AVX}) {
                    CTables tables(n);
                    results[index] = input;
                    fft4g::rdft(set, n, isgn, results[index].data(), tables.ip.data(), tables.w.data());
                    ++index;
                }
                EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), n * sizeof(double)), 0)
                    << "n = " << n << ", isgn " << isgn;
            }
    }
}

// The tables grow when a longer length comes, and a longer table serves a
// shorter length.
TEST(RealFFT, TablesExtendForLongerLengthsAndServeShorterOnes)
{
    CTables tables(1024);
    for (int n : {64, 1024, 256}) {
        std::vector<double> a = randomSamples(n, 11 * n);
        const std::vector<long double> expected = naiveForward(a);
        fft4g::rdft(n, 1, a.data(), tables.ip.data(), tables.w.data());
        EXPECT_LT(relativeError(a, expected), 1e-12) << "n = " << n;
    }
    EXPECT_EQ(tables.ip[0], 1024 / 4);
    EXPECT_EQ(tables.ip[1], 1024 / 4);
}

TEST(RealFFT, BitReversalPermutesTheComplexValues)
{
    for (int n = 4; n <= (1 << 16); n *= 2) {
        const int count = n / 2;
        int bits = 0;
        while ((1 << bits) < count)
            ++bits;
        std::vector<double> a(n);
        for (int p = 0; p < count; ++p) {
            a[2 * p] = p;
            a[2 * p + 1] = -p;
        }
        std::vector<int> workspace(fft4g::getIpCount(n) - 2);
        fft4g::bitrv2(n, workspace.data(), a.data());
        for (int p = 0; p < count; ++p) {
            int reversed = 0;
            for (int bit = 0; bit < bits; ++bit)
                reversed |= ((p >> bit) & 1) << (bits - 1 - bit);
            ASSERT_EQ(a[2 * p], reversed) << "n = " << n << ", position " << p;
            ASSERT_EQ(a[2 * p + 1], -reversed) << "n = " << n << ", position " << p;
        }
    }
}

TEST(CRealDFT, ForwardIsTheTransformWithItsOwnTables)
{
    for (int exponent = 1; exponent <= 15; ++exponent) {
        CRealDFT<double> dft(exponent);
        const int n = 1 << exponent;
        ASSERT_EQ(dft.getSize(), n);
        EXPECT_EQ(dft.getInverseScale(), 2.0 / n);
        const std::vector<double> input = randomSamples(n, 5 * n);
        const std::vector<double> expected = transformed(input, 1);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> a = input;
            dft.forward(a.data());
            EXPECT_EQ(std::memcmp(a.data(), expected.data(), n * sizeof(double)), 0) << "n = " << n << ", pass " << pass;
        }
    }
}

} // namespace
} // namespace tul::test
