// The kernels with a state block of their own: the crossfade, the denormal
// noise and the smoothers.

#include "Audio/Kernels/CDCDAWContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tul::test {
namespace {

// The first data block a crossfade kernel works on after its output. The tests' numbers fit an
// oscillator: the weight of "from" is 0.5 + y, and each sample steps y to k * y - yPrev. The
// layout must stay three doubles without padding, because tests compare whole states with memcmp.
struct CCrossfadeState {
    double y;
    double yPrev;
    double k;
};

// Fills the data slots in list order, so callers put the output first. No bound is checked: the
// list must fit the schedule's data array.
CDCDAWSchedule scheduleOf(int length, std::initializer_list<void*> arguments, double scalar = 0.0)
{
    CDCDAWSchedule schedule{};
    schedule.length = length;
    schedule.scalar = scalar;
    int argument = 0;
    for (void* data : arguments)
        schedule.data[argument++] = data;
    return schedule;
}

// Here length is the duration of the whole fade, which ends up in yPrev and k. Later xfade calls
// pass only the number of samples to process.
CCrossfadeState crossfadeOf(int length)
{
    CCrossfadeState state{};
    DCDAW_xfadei(scheduleOf(length, {&state}));
    return state;
}

// Compares sizes first, so memcmp stays inside both buffers. Unlike ==, it tells -0.0 from 0.0.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CrossfadeKernels, OneSampleCrossfadeOutputsTheFromSample)
{
    // pi / 1 and pi / 2: y = 0.5 sin(pi/2), yPrev = 0.5 sin(-pi/2), k = 2 cos(pi).
    CCrossfadeState state = crossfadeOf(1);
    EXPECT_EQ(state.y, 0.5);
    EXPECT_EQ(state.yPrev, -0.5);
    EXPECT_EQ(state.k, -2.0);

    // The weight of "from" is 0.5 + 0.5 = 1, so 7 comes through whole. Unequal inputs would expose
    // swapped slots.
    double out = 0, to = 3, from = 7;
    DCDAW_xfade(scheduleOf(1, {&out, &state, &to, &from}));
    EXPECT_EQ(out, 7.0);
    // One step on: k * y - yPrev = -2 * 0.5 + 0.5 = -0.5, and the old y moves into yPrev.
    EXPECT_EQ(state.y, -0.5);
    EXPECT_EQ(state.yPrev, 0.5);
}

TEST(CrossfadeKernels, LengthBelowOneSetsUpAOneSampleCrossfade)
{
    for (int length : {0, -5}) {
        const CCrossfadeState state = crossfadeOf(length);
        EXPECT_EQ(state.y, 0.5) << length;
        EXPECT_EQ(state.yPrev, -0.5) << length;
        EXPECT_EQ(state.k, -2.0) << length;
    }
}

TEST(CrossfadeKernels, FourSampleCrossfadeFollowsAHalfCosine)
{
    // The "from" weight is 0.5 + 0.5 cos(j pi / 4): 1, 0.854, 0.5, 0.146.
    CCrossfadeState state = crossfadeOf(4);
    // With "to" all 0 and "from" all 1, each output sample is the weight itself.
    const double to[] = {0, 0, 0, 0}, from[] = {1, 1, 1, 1};
    double out[4];
    DCDAW_xfade(scheduleOf(4, {out, &state, const_cast<double*>(to), const_cast<double*>(from)}));
    const double expected[] = {1.0, 0.5 + 0.5 * std::sqrt(0.5), 0.5, 0.5 - 0.5 * std::sqrt(0.5)};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(out[j], expected[j], 1e-12) << j;
    // After four steps y is 0.5 cos(pi), so the weight of "from" reaches 0 just past the last
    // sample of the fade.
    EXPECT_NEAR(state.y, -0.5, 1e-12);
}

// A crossfade of 37 samples run in one call and cut into pieces: the same
// output bits and the same final state; xfade0 likewise.
TEST(CrossfadeKernels, AnySplitIntoCallsGivesTheSameBits)
{
    constexpr int Length = 37;
    std::vector<double> to(Length), from(Length);
    for (int i = 0; i < Length; ++i) {
        to[i] = std::sin(0.3 * i);
        from[i] = std::cos(0.7 * i) * 2;
    }
    const double constant = 0.25;
    // Advances every buffer by the samples already done but passes the same state on, so each
    // piece resumes the curve where the last one stopped. The pieces must add up to Length, or
    // some of out keeps its -1 filler.
    auto run = [&](CDCDAWFunction kernel, const std::vector<int>& pieces, CCrossfadeState& state) {
        std::vector<double> out(Length, -1.0);
        int start = 0;
        for (int piece : pieces) {
            // The scalar is there for xfade0, which weighs it in place of the "from" block.
            kernel(scheduleOf(piece, {out.data() + start, &state, to.data() + start, from.data() + start}, constant));
            start += piece;
        }
        return out;
    };
    // Each list sums to 37. The empty piece in the third must not disturb the state between its
    // neighbours.
    const std::vector<std::vector<int>> splits = {{1, 36}, {8, 8, 8, 8, 5}, {3, 0, 17, 17}, {36, 1}};
    for (CDCDAWFunction kernel : {DCDAW_xfade, DCDAW_xfade0}) {
        CCrossfadeState whole = crossfadeOf(Length);
        const std::vector<double> reference = run(kernel, {Length}, whole);
        for (const std::vector<int>& pieces : splits) {
            // Set up with the full Length, not the length of a piece; otherwise k would describe a
            // shorter fade.
            CCrossfadeState state = crossfadeOf(Length);
            EXPECT_TRUE(sameBits(run(kernel, pieces, state), reference));
            EXPECT_EQ(std::memcmp(&state, &whole, sizeof state), 0);
        }
    }
}

TEST(CrossfadeKernels, ZeroLengthChangesNeitherOutputNorState)
{
    for (CDCDAWFunction kernel : {DCDAW_xfade, DCDAW_xfade0}) {
        CCrossfadeState state = crossfadeOf(4);
        const CCrossfadeState before = state;
        // 9 differs from both inputs and from the scalar 3, so a stray write would show.
        double out = 9, to = 1, from = 2;
        kernel(scheduleOf(0, {&out, &state, &to, &from}, 3.0));
        EXPECT_EQ(out, 9.0);
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    }
}

TEST(CrossfadeKernels, CrossfadeToAConstantWeighsTheConstantAsFrom)
{
    CCrossfadeState state = crossfadeOf(2);
    // y runs 0.5, 0.5 cos(pi/2): the constant alone, then half and half.
    const double to[] = {4, 4};
    double out[2];
    DCDAW_xfade0(scheduleOf(2, {out, &state, const_cast<double*>(to)}, 8.0));
    EXPECT_EQ(out[0], 8.0);
    // 4 * 0.5 + 8 * 0.5 = 6. This needs a tolerance because cos(pi/2) is not exactly 0 in doubles.
    EXPECT_NEAR(out[1], 6.0, 1e-12);
}

TEST(DenormalKernels, NoiseFollowsItsGeneratorFromStateZero)
{
    // s = s * 30013 + 30011 (mod 2^32); bit 23 of each new state picks +.
    uint32_t state = 0;
    // The first state is 30011, below 2^23, hence minus. The second is 30011 * 30013 + 30011 =
    // 900750154, whose bit 23 is set, hence plus.
    double out[8];
    DCDAW_denormn(scheduleOf(8, {out, &state}));
    const double expected[] = {-1e-11, 1e-11, 1e-11, -1e-11, -1e-11, 1e-11, -1e-11, 1e-11};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(state, 2848589576u);

    // denorm adds the same signs: -1e-11, plus 2^23 times the written factor
    // when the bit is set.
    state = 0;
    const double in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    DCDAW_denorm(scheduleOf(8, {out, &state, const_cast<double*>(in)}));
    for (int i = 0; i < 8; ++i) {
        // The product is about 2e-11, which turns -1e-11 into about +1e-11.
        const double bitPart = expected[i] < 0 ? 0.0 : 8388608.0 * 2.38418579101563e-18;
        // The grouping matters: adding the two small terms to each other first could round
        // differently, and the comparison is exact.
        EXPECT_EQ(out[i], (1.0 + -1e-11) + bitPart) << i;
    }
    EXPECT_EQ(state, 2848589576u);
}

TEST(DenormalKernels, DenormOfSilenceNeverOutputsZero)
{
    uint32_t state = 12345;
    std::vector<double> silence(4096, 0.0), out(4096);
    DCDAW_denorm(scheduleOf(4096, {out.data(), &state, silence.data()}));
    for (double sample : out) {
        ASSERT_NE(sample, 0.0);
        ASSERT_LT(std::fabs(sample), 1.1e-11);
    }
}

// Smoothing at 1 kHz at a 48 kHz rate: each smoother reaches a constant
// input and stays there.
TEST(SmootherKernels, FollowAConstantInputToThatConstant)
{
    for (CDCDAWFunction smoother : {DCDAW_wssmoother, DCDAW_wssmoother2}) {
        // Word 0 holds the frequency, which must be in place before setup runs. The sample rate
        // arrives as the scalar.
        double state[9] = {1000.0};
        DCDAW_wssmootheri(scheduleOf(0, {state}, 48000.0));
        EXPECT_EQ(state[2], 1.0);
        EXPECT_EQ(state[8], 1.0);
        EXPECT_GT(state[1], 0.0);
        EXPECT_LT(state[1], 1.0);

        // The state is not set up again between levels, so the second run starts from where 0.3
        // left it.
        for (double level : {0.3, 2.0}) {
            std::vector<double> in(2048, level), out(2048);
            smoother(scheduleOf(2048, {out.data(), state, in.data()}));
            EXPECT_NEAR(out.back(), level, 1e-9 * level);
        }

        // Runs after the state has followed other levels, so the ones below must come from this
        // call.
        DCDAW_wssmootherc(scheduleOf(0, {state}));
        for (int word : {2, 4, 5, 7, 8})
            EXPECT_EQ(state[word], 1.0) << word;
    }
}

} // namespace
} // namespace tul::test
