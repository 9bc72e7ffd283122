// The filter kernels: biquad, first-order, all-pass, level-dependent and
// half-band families, and the factor-two resampling kernels.
//
// Every recursive family keeps its coefficients and memories in locals for
// the whole call and writes the memories back once at its end (the
// half-band rings excepted, which are written as they are computed), and
// does its arithmetic in one fixed order: a block filtered in one call or in any
// split into consecutive calls gives the same bits. This file is compiled
// without contraction of multiply-adds, so an instruction set with fused
// multiply-add does not change a result either.
//
// A length of 0 or less writes nothing and leaves the state as it was.

#include "Audio/Kernels/CDCDAWContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tul {

namespace {

const double* coefficients(const CDCDAWSchedule& schedule, int argument) { return schedule.samples(argument); }

// The arguments of a process or gain-process kernel: n samples from in to
// out, the state block, and the gain (used by gain-process kernels only).
struct FilterCall {
    explicit FilterCall(const CDCDAWSchedule& schedule)
        : n(schedule.length), out(schedule.samples(0)), state(schedule.samples(1)), in(schedule.samples(2)),
          gain(schedule.scalar)
    {
    }
    int n;
    double* out;
    double* state;
    const double* in;
    double gain;
};

// Biquad state: c0, c1 (numerator), c2, c3 (feedback, added), z1, z2.
constexpr int BiquadCoeffs = 4;
constexpr int BiquadZ1 = 4;
constexpr int BiquadZ2 = 5;

enum class BiquadForm { Common, LowPass, HighPass, BandPass, Notch };

// The output before gain, from the section's new internal value w and its
// memories, for the numerator of each form.
template <BiquadForm Form>
double biquadOutput(double w, double z1, double z2, double c0, double c1)
{
    if constexpr (Form == BiquadForm::Common)
        return (c0 * z1 + c1 * z2) + w;
    else if constexpr (Form == BiquadForm::LowPass)
        return ((z1 + z1) + z2) + w;
    else if constexpr (Form == BiquadForm::HighPass)
        return ((z2 - z1) - z1) + w;
    else if constexpr (Form == BiquadForm::BandPass)
        return w - z2;
    else
        return (c0 * z1 + z2) + w;
}

// Direct form II: H(z) = numerator / (1 - c2 z^-1 - c3 z^-2).
template <BiquadForm Form, bool WithGain>
void processBiquad(const CDCDAWSchedule& schedule)
{
    const auto [n, out, state, in, gain] = FilterCall(schedule);
    if (n <= 0)
        return;
    const double c0 = state[0], c1 = state[1], c2 = state[2], c3 = state[3];
    double z1 = state[BiquadZ1], z2 = state[BiquadZ2];
    for (int i = 0; i < n; ++i) {
        const double w = (c2 * z1 + c3 * z2) + in[i];
        const double y = biquadOutput<Form>(w, z1, z2, c0, c1);
        out[i] = WithGain ? y * gain : y;
        z2 = z1;
        z1 = w;
    }
    state[BiquadZ1] = z1;
    state[BiquadZ2] = z2;
}

// First-order state: k, then the memories of stages 1 to 4.
constexpr int FirstOrderMaxStages = 4;

enum class StageKind { LowPass, HighPass };

// Stages identical one-pole stages sharing k: m = m + (u - m) * k; a
// low-pass stage passes m on, a high-pass stage u - m. Memories beyond the
// stage count are left untouched.
template <int Stages, StageKind Kind, bool WithGain>
void processFirstOrder(const CDCDAWSchedule& schedule)
{
    static_assert(Stages >= 1 && Stages <= FirstOrderMaxStages);
    const auto [n, out, state, in, gain] = FilterCall(schedule);
    if (n <= 0)
        return;
    const double k = state[0];
    double m[Stages];
    for (int j = 0; j < Stages; ++j)
        m[j] = state[1 + j];
    for (int i = 0; i < n; ++i) {
        double u = in[i];
        for (int j = 0; j < Stages; ++j) {
            m[j] = m[j] + (u - m[j]) * k;
            u = Kind == StageKind::LowPass ? m[j] : u - m[j];
        }
        out[i] = WithGain ? u * gain : u;
    }
    for (int j = 0; j < Stages; ++j)
        state[1 + j] = m[j];
}

// All-pass state: previous inputs of sections 1 to 6, their previous
// outputs, their coefficients.
constexpr int AllPassSections = 6;
constexpr int AllPassInputs = 0;
constexpr int AllPassOutputs = 6;
constexpr int AllPassCoeffs = 12;

// Six sections (a + z^-1) / (1 + a z^-1) in a chain.
template <bool WithGain>
void processAllPass(const CDCDAWSchedule& schedule)
{
    const auto [n, out, state, in, gain] = FilterCall(schedule);
    if (n <= 0)
        return;
    double previousIn[AllPassSections], previousOut[AllPassSections], a[AllPassSections];
    for (int j = 0; j < AllPassSections; ++j) {
        previousIn[j] = state[AllPassInputs + j];
        previousOut[j] = state[AllPassOutputs + j];
        a[j] = state[AllPassCoeffs + j];
    }
    for (int i = 0; i < n; ++i) {
        double u = in[i];
        for (int j = 0; j < AllPassSections; ++j) {
            const double section = (u - previousOut[j]) * a[j] + previousIn[j];
            previousIn[j] = u;
            previousOut[j] = section;
            u = section;
        }
        out[i] = WithGain ? u * gain : u;
    }
    for (int j = 0; j < AllPassSections; ++j) {
        state[AllPassInputs + j] = previousIn[j];
        state[AllPassOutputs + j] = previousOut[j];
    }
}

// Level-dependent biquad state words.
enum HeqWord {
    HeqC0, HeqC1, HeqC2, HeqC3, HeqZ1, HeqZ2,
    HeqOffsetA, HeqOffsetB, HeqScaleA, HeqScaleB, HeqSmoothA, HeqSmoothB,
    HeqGainA, HeqStageA, HeqGainB, HeqStageB,
    HeqCarried, HeqWords = HeqCarried + 4
};
// The coefficient block: c0 to c3, then the detector parameters.
constexpr int HeqBlockDetector = 4;
constexpr int HeqDetectorWords = 6;

// One detector: the level (clamped to stay positive, then scaled) gives r,
// which falls from 1 for small levels towards 1 / level; the gain follows r
// through two one-pole smoothing stages of the same factor.
inline void followLevel(double level, double scale, double smooth, double& stage, double& gain)
{
    const double a = std::max(level, 1e-10) * scale;
    const double t = a + a;
    const double p = (((3 + t) * t + 6) * t + 12) * t + 24;
    const double r = (-24 / p + 1) / a;
    stage = stage + (r - stage) * smooth;
    gain = gain + (stage - gain) * smooth;
}

// Half-band state: N coefficients (branch A's, then branch B's), the carry,
// M + 1 rings of four values per branch (ring 0 the branch input, ring j the
// output of section j), then the shared ring position as a 32-bit integer.
constexpr int RingSlots = 4;

template <int N>
struct HalfBandLayout {
    static constexpr int Sections = N / 2;
    static constexpr int Carry = N;
    static constexpr int RingsA = N + 1;
    static constexpr int RingsB = RingsA + (Sections + 1) * RingSlots;
    static constexpr int PositionByte = (RingsB + (Sections + 1) * RingSlots) * int(sizeof(double));
    static constexpr int StateBytes = PositionByte + int(sizeof(int32_t));
    static_assert(StateBytes == 40 * N + 76);
};

// Kept to 0 to 3 on reading, so that a state block that did not come from
// these kernels cannot send the rings' indices out of their slots.
int32_t readPosition(const unsigned char* state, int byte)
{
    int32_t position;
    std::memcpy(&position, state + byte, sizeof position);
    return position & (RingSlots - 1);
}

void writePosition(unsigned char* state, int byte, int32_t position)
{
    std::memcpy(state + byte, &position, sizeof position);
}

// One branch of all-pass sections (c + z^-2) / (1 + c z^-2) on x: each
// section t = (u - t'') * c + u'', '' meaning two samples earlier, read
// from ring slot r; this sample's values go to slot w.
template <int Sections>
double runBranch(double x, const double* coeffs, double* rings, int r, int w)
{
    rings[w] = x;
    double u = x;
    for (int j = 1; j <= Sections; ++j) {
        const double* sectionInput = rings + (j - 1) * RingSlots;
        double* sectionOutput = rings + j * RingSlots;
        const double t = (u - sectionOutput[r]) * coeffs[j - 1] + sectionInput[r];
        sectionOutput[w] = t;
        u = t;
    }
    return u;
}

// y = A(z^2) x + z^-1 B(z^2) x: branch A's output plus branch B's output of
// the previous sample (the carry, stored unscaled).
template <int N, bool WithGain>
void processHalfBand(const CDCDAWSchedule& schedule)
{
    using L = HalfBandLayout<N>;
    const auto [n, out, state, in, gain] = FilterCall(schedule);
    if (n <= 0)
        return;
    auto* stateBytes = static_cast<unsigned char*>(schedule.data[1]);
    double coeffs[N];
    std::copy(state, state + N, coeffs);
    double carry = state[L::Carry];
    int32_t position = readPosition(stateBytes, L::PositionByte);
    double* ringsA = state + L::RingsA;
    double* ringsB = state + L::RingsB;
    for (int i = 0; i < n; ++i) {
        const int r = position;
        const int w = (position + 2) % RingSlots;
        // Read once, so that the output may be the input block as well.
        const double x = in[i];
        const double u = runBranch<L::Sections>(x, coeffs, ringsA, r, w);
        out[i] = WithGain ? (u + carry) * gain : u + carry;
        carry = runBranch<L::Sections>(x, coeffs + L::Sections, ringsB, r, w);
        position = (position + 3) % RingSlots;
    }
    state[L::Carry] = carry;
    writePosition(stateBytes, L::PositionByte, position);
}

template <int N>
void initHalfBand(const CDCDAWSchedule& schedule)
{
    using L = HalfBandLayout<N>;
    double* state = schedule.samples(0);
    std::copy(coefficients(schedule, 1), coefficients(schedule, 1) + N, state);
    std::fill(state + L::Carry, state + L::PositionByte / int(sizeof(double)), 0.0);
    // The first sample writes slot 1 and reads slot 3.
    writePosition(static_cast<unsigned char*>(schedule.data[0]), L::PositionByte, 3);
}

template <int N>
void updateHalfBand(const CDCDAWSchedule& schedule)
{
    using L = HalfBandLayout<N>;
    auto* newState = static_cast<unsigned char*>(schedule.data[0]);
    const auto* oldState = static_cast<const unsigned char*>(schedule.data[1]);
    const int memoryStart = L::Carry * int(sizeof(double));
    std::memmove(newState + memoryStart, oldState + memoryStart, size_t(L::StateBytes - memoryStart));
    std::copy(coefficients(schedule, 2), coefficients(schedule, 2) + N, schedule.samples(0));
}

} // namespace

// Biquad families.

void DCDAW_fltbiqi(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    std::copy(coefficients(schedule, 1), coefficients(schedule, 1) + BiquadCoeffs, state);
    state[BiquadZ1] = 0.0;
    state[BiquadZ2] = 0.0;
}

void DCDAW_fltbiqu(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    const double* oldState = schedule.samples(1);
    state[BiquadZ1] = oldState[BiquadZ1];
    state[BiquadZ2] = oldState[BiquadZ2];
    std::copy(coefficients(schedule, 2), coefficients(schedule, 2) + BiquadCoeffs, state);
}

void DCDAW_fltbiqcommon(const CDCDAWSchedule& s) { processBiquad<BiquadForm::Common, false>(s); }
void DCDAW_fltbiqcommong(const CDCDAWSchedule& s) { processBiquad<BiquadForm::Common, true>(s); }
void DCDAW_fltbiqlp(const CDCDAWSchedule& s) { processBiquad<BiquadForm::LowPass, false>(s); }
void DCDAW_fltbiqlpg(const CDCDAWSchedule& s) { processBiquad<BiquadForm::LowPass, true>(s); }
void DCDAW_fltbiqhp(const CDCDAWSchedule& s) { processBiquad<BiquadForm::HighPass, false>(s); }
void DCDAW_fltbiqhpg(const CDCDAWSchedule& s) { processBiquad<BiquadForm::HighPass, true>(s); }
void DCDAW_fltbiqbp(const CDCDAWSchedule& s) { processBiquad<BiquadForm::BandPass, false>(s); }
void DCDAW_fltbiqbpg(const CDCDAWSchedule& s) { processBiquad<BiquadForm::BandPass, true>(s); }
void DCDAW_fltbiqnotch(const CDCDAWSchedule& s) { processBiquad<BiquadForm::Notch, false>(s); }
void DCDAW_fltbiqnotchg(const CDCDAWSchedule& s) { processBiquad<BiquadForm::Notch, true>(s); }

// First-order families.

void DCDAW_fltlphp1i(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    state[0] = coefficients(schedule, 1)[0];
    std::fill(state + 1, state + 1 + FirstOrderMaxStages, 0.0);
}

void DCDAW_fltlphp1u(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    const double* oldState = schedule.samples(1);
    std::copy(oldState + 1, oldState + 1 + FirstOrderMaxStages, state + 1);
    state[0] = coefficients(schedule, 2)[0];
}

void DCDAW_fltlp1a(const CDCDAWSchedule& s) { processFirstOrder<1, StageKind::LowPass, false>(s); }
void DCDAW_fltlp1ag(const CDCDAWSchedule& s) { processFirstOrder<1, StageKind::LowPass, true>(s); }
void DCDAW_fltlp1b(const CDCDAWSchedule& s) { processFirstOrder<2, StageKind::LowPass, false>(s); }
void DCDAW_fltlp1bg(const CDCDAWSchedule& s) { processFirstOrder<2, StageKind::LowPass, true>(s); }
void DCDAW_fltlp1c(const CDCDAWSchedule& s) { processFirstOrder<3, StageKind::LowPass, false>(s); }
void DCDAW_fltlp1cg(const CDCDAWSchedule& s) { processFirstOrder<3, StageKind::LowPass, true>(s); }
void DCDAW_fltlp1d(const CDCDAWSchedule& s) { processFirstOrder<4, StageKind::LowPass, false>(s); }
void DCDAW_fltlp1dg(const CDCDAWSchedule& s) { processFirstOrder<4, StageKind::LowPass, true>(s); }
void DCDAW_flthp1a(const CDCDAWSchedule& s) { processFirstOrder<1, StageKind::HighPass, false>(s); }
void DCDAW_flthp1ag(const CDCDAWSchedule& s) { processFirstOrder<1, StageKind::HighPass, true>(s); }
void DCDAW_flthp1b(const CDCDAWSchedule& s) { processFirstOrder<2, StageKind::HighPass, false>(s); }
void DCDAW_flthp1bg(const CDCDAWSchedule& s) { processFirstOrder<2, StageKind::HighPass, true>(s); }
void DCDAW_flthp1c(const CDCDAWSchedule& s) { processFirstOrder<3, StageKind::HighPass, false>(s); }
void DCDAW_flthp1cg(const CDCDAWSchedule& s) { processFirstOrder<3, StageKind::HighPass, true>(s); }
void DCDAW_flthp1d(const CDCDAWSchedule& s) { processFirstOrder<4, StageKind::HighPass, false>(s); }
void DCDAW_flthp1dg(const CDCDAWSchedule& s) { processFirstOrder<4, StageKind::HighPass, true>(s); }

// All-pass family.

void DCDAW_fltapf1_6i(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    std::fill(state, state + AllPassCoeffs, 0.0);
    std::copy(coefficients(schedule, 1), coefficients(schedule, 1) + AllPassSections, state + AllPassCoeffs);
}

void DCDAW_fltapf1_6u(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    const double* oldState = schedule.samples(1);
    std::copy(oldState, oldState + AllPassCoeffs, state);
    std::copy(coefficients(schedule, 2), coefficients(schedule, 2) + AllPassSections, state + AllPassCoeffs);
}

void DCDAW_fltapf1_6(const CDCDAWSchedule& s) { processAllPass<false>(s); }
void DCDAW_fltapf1_6g(const CDCDAWSchedule& s) { processAllPass<true>(s); }

// Level-dependent biquad family.

namespace {

void copyHeqCoefficients(double* state, const double* block)
{
    std::copy(block, block + BiquadCoeffs, state + HeqC0);
    std::copy(block + HeqBlockDetector, block + HeqBlockDetector + HeqDetectorWords, state + HeqOffsetA);
}

} // namespace

void DCDAW_fltheqi(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    copyHeqCoefficients(state, coefficients(schedule, 1));
    state[HeqZ1] = 0.0;
    state[HeqZ2] = 0.0;
    state[HeqGainA] = state[HeqStageA] = state[HeqGainB] = state[HeqStageB] = 1.0;
    state[HeqCarried + 0] = 1e-20;
    state[HeqCarried + 1] = 1e-20;
    state[HeqCarried + 2] = 1.0;
    state[HeqCarried + 3] = 1.0;
}

void DCDAW_flthequ(const CDCDAWSchedule& schedule)
{
    double* state = schedule.samples(0);
    const double* oldState = schedule.samples(1);
    state[HeqZ1] = oldState[HeqZ1];
    state[HeqZ2] = oldState[HeqZ2];
    std::copy(oldState + HeqGainA, oldState + HeqWords, state + HeqGainA);
    copyHeqCoefficients(state, coefficients(schedule, 2));
}

// The input is scaled by the schedule's scalar on every call; the section's
// internal level is normalised by G, the product of the two detector gains
// (left by the previous sample) over four.
void DCDAW_fltheq(const CDCDAWSchedule& schedule)
{
    const auto [n, out, state, in, g] = FilterCall(schedule);
    if (n <= 0)
        return;
    const double c0 = state[HeqC0], c1 = state[HeqC1], c2 = state[HeqC2], c3 = state[HeqC3];
    const double oa = state[HeqOffsetA], ob = state[HeqOffsetB];
    const double ka = state[HeqScaleA], kb = state[HeqScaleB];
    const double sa = state[HeqSmoothA], sb = state[HeqSmoothB];
    double z1 = state[HeqZ1], z2 = state[HeqZ2];
    double ga = state[HeqGainA], ta = state[HeqStageA], gb = state[HeqGainB], tb = state[HeqStageB];
    for (int i = 0; i < n; ++i) {
        const double G = (ga * gb) * 0.25;
        const double w = (z1 * c2 + c3 * z2) + (g * in[i]) / G;
        const double y = ((z1 * c0 + z2 * c1) + w) * G;
        out[i] = y;
        const double v = y * G;
        followLevel(oa + v, ka, sa, ta, ga);
        followLevel(ob - v, kb, sb, tb, gb);
        z2 = z1;
        z1 = w;
    }
    state[HeqZ1] = z1;
    state[HeqZ2] = z2;
    state[HeqGainA] = ga;
    state[HeqStageA] = ta;
    state[HeqGainB] = gb;
    state[HeqStageB] = tb;
}

// Half-band families.

#define TUL_HALF_BAND_KERNELS(N)                                                                                       \
    void DCDAW_flthbf##N##i(const CDCDAWSchedule& s) { initHalfBand<N>(s); }                                          \
    void DCDAW_flthbf##N##u(const CDCDAWSchedule& s) { updateHalfBand<N>(s); }                                        \
    void DCDAW_flthbf##N(const CDCDAWSchedule& s) { processHalfBand<N, false>(s); }                                   \
    void DCDAW_flthbf##N##g(const CDCDAWSchedule& s) { processHalfBand<N, true>(s); }

TUL_HALF_BAND_KERNELS(2)
TUL_HALF_BAND_KERNELS(4)
TUL_HALF_BAND_KERNELS(6)
TUL_HALF_BAND_KERNELS(8)
TUL_HALF_BAND_KERNELS(10)
TUL_HALF_BAND_KERNELS(12)
TUL_HALF_BAND_KERNELS(14)
TUL_HALF_BAND_KERNELS(16)

#undef TUL_HALF_BAND_KERNELS

// Resampling by two, without filtering.

// n input samples to 2n: each doubled, then a zero.
void DCDAW_interp2(const CDCDAWSchedule& schedule)
{
    double* out = schedule.samples(0);
    const double* in = schedule.samples(1);
    for (int i = 0; i < schedule.length; ++i) {
        out[2 * i] = in[i] + in[i];
        out[2 * i + 1] = 0.0;
    }
}

// n output samples: the even input samples.
void DCDAW_decim2(const CDCDAWSchedule& schedule)
{
    double* out = schedule.samples(0);
    const double* in = schedule.samples(1);
    for (int i = 0; i < schedule.length; ++i)
        out[i] = in[2 * i];
}

// n output samples: the odd input samples.
void DCDAW_decim2s(const CDCDAWSchedule& schedule)
{
    double* out = schedule.samples(0);
    const double* in = schedule.samples(1);
    for (int i = 0; i < schedule.length; ++i)
        out[i] = in[2 * i + 1];
}

} // namespace tul
