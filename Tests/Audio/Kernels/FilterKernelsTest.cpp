// The filter and resampling kernels, run through schedules of a context as
// their users run them, against references written here from each family's
// transfer function as plain difference equations.

#include "Audio/Kernels/CDCDAWContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tul::test {
namespace {

using Samples = std::vector<double>;
using Bytes = std::vector<unsigned char>;

// Rows of the filter-family table.
constexpr int BiquadCommon = 0, BiquadLowPass = 1, BiquadHighPass = 2, BiquadBandPass = 3, BiquadNotch = 4;
constexpr int FirstOrderLowPass = 5;  // one to four stages: rows 5 to 8
constexpr int FirstOrderHighPass = 9; // rows 9 to 12
constexpr int HalfBand2 = 13;         // N = 2, 4, ... 16: rows 13 to 20
constexpr int LevelDependent = 22;
constexpr int AllPass = 23;

int halfBandRow(int coeffCount) { return HalfBand2 + coeffCount / 2 - 1; }

// A block holding a copy of values (at least one sample long).
CDCDAWHandle blockOf(CDCDAWContext& context, const Samples& values, size_t minSamples = 1)
{
    const size_t samples = std::max(values.size(), minSamples);
    const CDCDAWHandle handle = context.acquireBlock(int(samples * sizeof(double)));
    std::memset(context.getBlockData(handle), 0, samples * sizeof(double));
    if (!values.empty())
        std::memcpy(context.getBlockData(handle), values.data(), values.size() * sizeof(double));
    return handle;
}

Samples samplesOf(const CDCDAWContext& context, CDCDAWHandle handle, size_t count)
{
    Samples values(count);
    if (count)
        std::memcpy(values.data(), context.getBlockData(handle), count * sizeof(double));
    return values;
}

// One schedule of kernel over the handles, which it references for the call.
void run(CDCDAWContext& context, int kernel, int length, double scalar, std::initializer_list<CDCDAWHandle> args)
{
    CDCDAWSchedule* schedule = context.allocSchedule(kernel, length);
    ASSERT_NE(schedule, nullptr);
    schedule->scalar = scalar;
    int i = 0;
    for (const CDCDAWHandle handle : args)
        context.setScheduleArg(schedule, i++, handle);
    context.executeSchedule(schedule);
}

// A filter of one family, kept in a state block as the filter module keeps
// it: set up by the initialise kernel, replaced by the update kernel, run by
// the process or gain-process kernel.
class CFilter {
public:
    CFilter(CDCDAWContext& context, int family, const Samples& coeffs) : context(context), family(family)
    {
        const CDCDAWFilterFamily& row = context.filterFamilies[family];
        state = context.acquireBlock(row.stateBytes);
        const CDCDAWHandle coeffBlock = blockOf(context, coeffs);
        run(context, row.initKernel, 0, 0.0, {state, coeffBlock});
        context.releaseBlock(coeffBlock);
    }
    CFilter(const CFilter&) = delete;
    CFilter& operator=(const CFilter&) = delete;
    ~CFilter() { context.releaseBlock(state); }

    void update(const Samples& coeffs)
    {
        const CDCDAWFilterFamily& row = context.filterFamilies[family];
        const CDCDAWHandle newState = context.acquireBlock(row.stateBytes);
        const CDCDAWHandle coeffBlock = blockOf(context, coeffs);
        run(context, row.updateKernel, 0, 0.0, {newState, state, coeffBlock});
        context.releaseBlock(coeffBlock);
        context.releaseBlock(state);
        state = newState;
    }

    // The process kernel, or the gain-process kernel with gain as scalar.
    Samples process(const Samples& input, bool withGain = false, double gain = 0.0)
    {
        const CDCDAWFilterFamily& row = context.filterFamilies[family];
        const CDCDAWHandle in = blockOf(context, input);
        const CDCDAWHandle out = blockOf(context, {}, input.size());
        run(context, withGain ? row.gainProcessKernel : row.processKernel, int(input.size()), gain,
            {out, state, in});
        Samples output = samplesOf(context, out, input.size());
        context.releaseBlock(out);
        context.releaseBlock(in);
        return output;
    }

    Bytes stateBytes() const
    {
        const int size = context.filterFamilies[family].stateBytes;
        const unsigned char* data = context.getBlockData(state);
        return Bytes(data, data + size);
    }
    CDCDAWHandle getState() const { return state; }

private:
    CDCDAWContext& context;
    int family;
    CDCDAWHandle state;
};

// References. A section is H(z) = (b0 + b1 z^-1 + ...) / (1 + a1 z^-1 + ...),
// run as y[n] = sum b[k] x[n-k] - sum a[k] y[n-k] in long double.
struct Section {
    std::vector<long double> b;
    std::vector<long double> a; // a[0] = 1
};
using Signal = std::vector<long double>;

Signal filterSection(const Section& section, const Signal& x)
{
    Signal y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        long double sum = 0;
        for (size_t k = 0; k < section.b.size() && k <= n; ++k)
            sum += section.b[k] * x[n - k];
        for (size_t k = 1; k < section.a.size() && k <= n; ++k)
            sum -= section.a[k] * y[n - k];
        y[n] = sum;
    }
    return y;
}

Signal cascade(const std::vector<Section>& sections, Signal x)
{
    for (const Section& section : sections)
        x = filterSection(section, x);
    return x;
}

Signal toSignal(const Samples& x) { return Signal(x.begin(), x.end()); }

// H(z) = (1 + b1 z^-1 + b2 z^-2) / (1 - c2 z^-1 - c3 z^-2) with the
// numerator of each biquad form.
Signal biquadReference(int family, const Samples& c, const Samples& x)
{
    const long double b[5][2] = {{c[0], c[1]}, {2, 1}, {-2, 1}, {0, -1}, {c[0], 1}};
    return filterSection({{1, b[family][0], b[family][1]}, {1, -(long double)c[2], -(long double)c[3]}}, toSignal(x));
}

// Each stage m[n] = m[n-1] + k (u[n] - m[n-1]): a low-pass stage is
// k / (1 - (1 - k) z^-1), a high-pass stage (u - m) is
// (1 - k)(1 - z^-1) / (1 - (1 - k) z^-1).
Signal firstOrderReference(int stages, bool highPass, double k, const Samples& x)
{
    const long double pole = 1.0L - k;
    const Section stage = highPass ? Section{{pole, -pole}, {1, -pole}} : Section{{(long double)k}, {1, -pole}};
    return cascade(std::vector<Section>(size_t(stages), stage), toSignal(x));
}

// Six sections (a + z^-1) / (1 + a z^-1).
Signal allPassReference(const Samples& a, const Samples& x)
{
    std::vector<Section> sections;
    for (const double coeff : a)
        sections.push_back({{coeff, 1}, {1, coeff}});
    return cascade(sections, toSignal(x));
}

// A(z^2) x + z^-1 B(z^2) x, each branch a chain of (c + z^-2) / (1 + c z^-2).
Signal halfBandReference(const Samples& c, const Samples& x)
{
    const size_t sections = c.size() / 2;
    std::vector<Section> branchA, branchB;
    for (size_t j = 0; j < sections; ++j) {
        branchA.push_back({{c[j], 0, 1}, {1, 0, c[j]}});
        branchB.push_back({{c[sections + j], 0, 1}, {1, 0, c[sections + j]}});
    }
    const Signal a = cascade(branchA, toSignal(x));
    const Signal b = cascade(branchB, toSignal(x));
    Signal y(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        y[n] = a[n] + (n > 0 ? b[n - 1] : 0);
    return y;
}

double uniform(std::mt19937& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

Samples uniformValues(std::mt19937& random, size_t count, double low, double high)
{
    Samples values(count);
    for (double& value : values)
        value = uniform(random, low, high);
    return values;
}

// A linear family with random stable coefficients (every pole inside
// radius 0.95) and its reference.
struct LinearFamily {
    std::string name;
    int row;
    std::function<Samples(std::mt19937&)> randomCoeffs;
    std::function<Signal(const Samples& coeffs, const Samples& x)> reference;
};

std::vector<LinearFamily> linearFamilies()
{
    std::vector<LinearFamily> families;
    const char* biquadNames[] = {"fltbiqcommon", "fltbiqlp", "fltbiqhp", "fltbiqbp", "fltbiqnotch"};
    for (int family = BiquadCommon; family <= BiquadNotch; ++family)
        families.push_back({biquadNames[family], family,
                            [](std::mt19937& random) {
                                // A complex pole pair of radius r at angle theta.
                                const double r = uniform(random, 0.0, 0.95);
                                const double theta = uniform(random, 0.0, std::numbers::pi);
                                return Samples{uniform(random, -2, 2), uniform(random, -2, 2),
                                               2 * r * std::cos(theta), -r * r};
                            },
                            [family](const Samples& c, const Samples& x) { return biquadReference(family, c, x); }});
    for (int stages = 1; stages <= 4; ++stages)
        for (const bool highPass : {false, true})
            families.push_back({std::string(highPass ? "flthp1" : "fltlp1") + char('a' + stages - 1),
                                (highPass ? FirstOrderHighPass : FirstOrderLowPass) + stages - 1,
                                // The pole is 1 - k.
                                [](std::mt19937& random) { return Samples{uniform(random, 0.05, 1.95)}; },
                                [stages, highPass](const Samples& c, const Samples& x) {
                                    return firstOrderReference(stages, highPass, c[0], x);
                                }});
    families.push_back({"fltapf1_6", AllPass,
                        // Each section's pole is -a.
                        [](std::mt19937& random) { return uniformValues(random, 6, -0.95, 0.95); },
                        [](const Samples& c, const Samples& x) { return allPassReference(c, x); }});
    for (int n = 2; n <= 16; n += 2)
        families.push_back({"flthbf" + std::to_string(n), halfBandRow(n),
                            // A section's poles lie at radius sqrt(|c|) < 0.95.
                            [n](std::mt19937& random) { return uniformValues(random, size_t(n), -0.9, 0.9); },
                            [](const Samples& c, const Samples& x) { return halfBandReference(c, x); }});
    return families;
}

class FilterKernels : public ::testing::Test {
protected:
    std::unique_ptr<CDCDAWContext> context = std::make_unique<CDCDAWContext>();
    std::mt19937 random{20261212};
};

TEST_F(FilterKernels, LinearFamiliesFollowTheirTransferFunctions)
{
    for (const LinearFamily& family : linearFamilies()) {
        SCOPED_TRACE(family.name);
        for (int trial = 0; trial < 3; ++trial) {
            const Samples coeffs = family.randomCoeffs(random);
            const Samples input = uniformValues(random, 1000, -1, 1);
            const double gain = uniform(random, -2, 2);
            const Signal expected = family.reference(coeffs, input);
            CFilter plain(*context, family.row, coeffs);
            CFilter scaled(*context, family.row, coeffs);
            const Samples output = plain.process(input);
            const Samples scaledOutput = scaled.process(input, true, gain);
            for (size_t i = 0; i < input.size(); ++i) {
                ASSERT_NEAR(output[i], double(expected[i]), 1e-10) << "sample " << i;
                ASSERT_NEAR(scaledOutput[i], double(expected[i] * gain), 1e-10) << "sample " << i;
            }
        }
    }
}

// Chunks of 1 to 300 samples, odd ones included, with an update of
// unchanged coefficients between two of them.
std::vector<size_t> randomChunks(std::mt19937& random, size_t total)
{
    std::vector<size_t> chunks;
    for (size_t done = 0; done < total;) {
        const size_t chunk = std::min(total - done, size_t(std::uniform_int_distribution<int>(1, 300)(random)));
        chunks.push_back(chunk);
        done += chunk;
    }
    return chunks;
}

void expectSplitInvariant(CDCDAWContext& context, std::mt19937& random, int row, const Samples& coeffs,
                          const Samples& input, double gain)
{
    CFilter whole(context, row, coeffs);
    const Samples expected = whole.process(input, true, gain);

    CFilter pieces(context, row, coeffs);
    const std::vector<size_t> chunks = randomChunks(random, input.size());
    Samples output;
    for (size_t c = 0, done = 0; c < chunks.size(); done += chunks[c++]) {
        if (c == chunks.size() / 2)
            pieces.update(coeffs);
        const Samples chunk(input.begin() + std::ptrdiff_t(done), input.begin() + std::ptrdiff_t(done + chunks[c]));
        const Samples processed = pieces.process(chunk, true, gain);
        output.insert(output.end(), processed.begin(), processed.end());
    }
    ASSERT_EQ(output.size(), expected.size());
    EXPECT_EQ(std::memcmp(output.data(), expected.data(), expected.size() * sizeof(double)), 0);
    EXPECT_EQ(pieces.stateBytes(), whole.stateBytes());
}

TEST_F(FilterKernels, AnySplitOfABlockGivesTheSameBits)
{
    for (const LinearFamily& family : linearFamilies()) {
        SCOPED_TRACE(family.name);
        expectSplitInvariant(*context, random, family.row, family.randomCoeffs(random),
                             uniformValues(random, 2000, -1, 1), uniform(random, -2, 2));
    }
    SCOPED_TRACE("fltheq");
    // A stable section; detector offsets, scales and smoothing factors in
    // ranges that keep the detectors' levels moving.
    const Samples heq = {0.3, -0.2, 1.2, -0.5, 0.05, 0.02, 1.5, 0.8, 0.01, 0.05};
    expectSplitInvariant(*context, random, LevelDependent, heq, uniformValues(random, 2000, -1, 1), 0.7);
}

// Kernels of a family, or a resampling kernel, on short inputs.
struct KernelVector {
    std::string name;
    std::function<Samples(CDCDAWContext&)> run;
    Samples expected;
};

Samples filtered(CDCDAWContext& context, int row, const Samples& coeffs, const Samples& input, bool withGain = false,
                 double gain = 0.0)
{
    CFilter filter(context, row, coeffs);
    return filter.process(input, withGain, gain);
}

// A resampling kernel, registered as its users register it, over n.
Samples resampled(CDCDAWContext& context, const char* name, CDCDAWFunction function, int n, const Samples& input,
                  size_t outputCount)
{
    const int kernel = context.registerKernel(name, function, 2, 1, 200, 5);
    const CDCDAWHandle in = blockOf(context, input);
    const CDCDAWHandle out = blockOf(context, {}, outputCount);
    run(context, kernel, n, 0.0, {out, in});
    Samples output = samplesOf(context, out, outputCount);
    context.releaseBlock(out);
    context.releaseBlock(in);
    return output;
}

TEST_F(FilterKernels, KnownInputsGiveKnownOutputs)
{
    const Samples ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::vector<KernelVector> vectors = {
        {"common biquad, c = (0.5, 0.25, 0, 0), impulse",
         [](CDCDAWContext& c) { return filtered(c, BiquadCommon, {0.5, 0.25, 0, 0}, {1, 0, 0, 0, 0}); },
         {1, 0.5, 0.25, 0, 0}},
        // 0.5 of the way each sample: 0.5, 0.75, 0.875.
        {"one-stage low-pass, k = 0.5",
         [](CDCDAWContext& c) { return filtered(c, FirstOrderLowPass, {0.5}, {1, 1, 1}); },
         {0.5, 0.75, 0.875}},
        {"one-stage high-pass, k = 0.5",
         [](CDCDAWContext& c) { return filtered(c, FirstOrderHighPass, {0.5}, {1, 1, 1}); },
         {0.5, 0.25, 0.125}},
        {"all-pass with zero coefficients: six samples of delay",
         [&](CDCDAWContext& c) {
             return filtered(c, AllPass, Samples(6, 0.0), Samples(ramp.begin(), ramp.begin() + 9));
         },
         {0, 0, 0, 0, 0, 0, 1, 2, 3}},
        // (0.5 + z^-1) / (1 + 0.5 z^-1) behind five sections of pure delay.
        {"all-pass with a1 = 0.5, impulse",
         [](CDCDAWContext& c) { return filtered(c, AllPass, {0.5, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0}); },
         {0, 0, 0, 0, 0, 0.5, 0.75, -0.375, 0.1875}},
        // Right after initialise both detector gains are 1, so G = 0.25 and
        // the first output is the scaled input.
        {"level-dependent biquad, first sample",
         [](CDCDAWContext& c) {
             return filtered(c, LevelDependent, {0.9, -0.3, 0.4, -0.2, 0.1, 0.2, 1.5, 2.5, 0.3, 0.6}, {0.8}, true, 0.5);
         },
         {0.4}},
        {"interp2 of 1, 2, 3",
         [](CDCDAWContext& c) { return resampled(c, "interp2", &DCDAW_interp2, 3, {1, 2, 3}, 6); },
         {2, 0, 4, 0, 6, 0}},
        {"decim2 of 0 to 5",
         [](CDCDAWContext& c) { return resampled(c, "decim2", &DCDAW_decim2, 3, {0, 1, 2, 3, 4, 5}, 3); },
         {0, 2, 4}},
        {"decim2s of 0 to 5",
         [](CDCDAWContext& c) { return resampled(c, "decim2s", &DCDAW_decim2s, 3, {0, 1, 2, 3, 4, 5}, 3); },
         {1, 3, 5}},
    };
    // With zero coefficients every half-band section delays by two samples:
    // y[i] = x[i - 2M] + x[i - 2M - 1].
    for (int n = 2; n <= 16; n += 2) {
        const int delay = n;
        Samples expected(ramp.size());
        for (int i = 0; i < int(ramp.size()); ++i)
            expected[size_t(i)] =
                (i >= delay ? ramp[size_t(i - delay)] : 0) + (i >= delay + 1 ? ramp[size_t(i - delay - 1)] : 0);
        vectors.push_back({"half-band of " + std::to_string(n) + " zero coefficients",
                           [n, &ramp](CDCDAWContext& c) {
                               return filtered(c, halfBandRow(n), Samples(size_t(n), 0.0), ramp);
                           },
                           expected});
    }
    for (const KernelVector& vector : vectors)
        EXPECT_EQ(vector.run(*context), vector.expected) << vector.name;
}

TEST_F(FilterKernels, HalfBandWithUnitGainPassesDCAndStopsNyquist)
{
    for (const int n : {2, 4, 8, 16}) {
        SCOPED_TRACE(n);
        const Samples coeffs = uniformValues(random, size_t(n), 0.05, 0.9);
        Samples alternating(3000);
        for (size_t i = 0; i < alternating.size(); ++i)
            alternating[i] = i % 2 ? -1.0 : 1.0;
        EXPECT_NEAR(filtered(*context, halfBandRow(n), coeffs, Samples(3000, 1.0), true, 0.5).back(), 1.0, 1e-12);
        EXPECT_NEAR(filtered(*context, halfBandRow(n), coeffs, alternating, true, 0.5).back(), 0.0, 1e-12);
    }
}

TEST_F(FilterKernels, ZeroLengthWritesNothing)
{
    const Samples sentinel(4, 12345.0);
    for (int row = 0; row < CDCDAWContext::FilterFamilyCount; ++row) {
        if (context->filterFamilies[row].processKernel < 0)
            continue;
        SCOPED_TRACE(row);
        // Coefficients enough for every family, and a state that has moved.
        const Samples coeffs = {0.3, -0.2, 0.4, -0.3, 0.05, 0.02, 1.5, 0.8, 0.01, 0.05, 0.2, 0.1, 0.3, 0.4, 0.5, 0.6};
        CFilter filter(*context, row, coeffs);
        filter.process(uniformValues(random, 7, -1, 1), true, 0.5);
        const Bytes before = filter.stateBytes();
        for (const int kernel : {context->filterFamilies[row].processKernel,
                                 context->filterFamilies[row].gainProcessKernel}) {
            const CDCDAWHandle in = blockOf(*context, sentinel);
            const CDCDAWHandle out = blockOf(*context, sentinel);
            run(*context, kernel, 0, 0.5, {out, filter.getState(), in});
            EXPECT_EQ(samplesOf(*context, out, sentinel.size()), sentinel);
            context->releaseBlock(out);
            context->releaseBlock(in);
        }
        EXPECT_EQ(filter.stateBytes(), before);
    }
    for (const auto& [name, function] : {std::pair{"interp2", &DCDAW_interp2}, std::pair{"decim2", &DCDAW_decim2},
                                         std::pair{"decim2s", &DCDAW_decim2s}})
        EXPECT_EQ(resampled(*context, name, function, 0, sentinel, 4), Samples(4, 0.0)) << name;
}

} // namespace
} // namespace tul::test
