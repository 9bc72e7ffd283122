// The kernels that carry state from one call to the next in a block of their
// own: the crossfade (a half cosine from a two-term oscillator), the noise
// that keeps decaying signals out of the denormal range, and the smoothers.

#include "Audio/Kernels/CDCDAWContext.h"

#include <cmath>
#include <numbers>

namespace tul {

namespace {

constexpr double Pi = std::numbers::pi;

// Crossfade state: the oscillator value y (from +0.5 to -0.5), its value one
// sample earlier, and the coefficient 2 cos(pi / length). The "from" input
// weighs 0.5 + y, the "to" input 0.5 - y.
struct CCrossfadeState {
    double y;
    double yPrev;
    double k;
};

// Noise: a 32-bit linear congruential generator in the first four bytes of
// its block; bit 23 of each new state picks the sign.
constexpr uint32_t NoiseMultiplier = 30013;
constexpr uint32_t NoiseIncrement = 30011;
constexpr uint32_t NoiseSignBit = 1u << 23;
constexpr uint32_t NoiseLow24Bits = 0xFFFFFF;
// The noise amplitude and twice it, and the factor that scales the sign bit
// (0 or 2^23) to about twice it; written so, not as 2e-11 / 2^23.
constexpr double NoiseLevel = 1e-11;
constexpr double NoiseSpan = 2e-11;
constexpr double NoiseSignScale = 2.38418579101563e-18;

inline uint32_t stepNoise(uint32_t state) { return state * NoiseMultiplier + NoiseIncrement; }

// Smoother state, nine doubles: s0 the frequency (set by the user), s1, s3
// and s6 one-pole coefficients, the others running values.
enum SmootherWord { S0, S1, S2, S3, S4, S5, S6, S7, S8 };

// One minus the pole of the one-pole low-pass that is 3 dB down at the
// angular frequency x (radians per sample).
double onePoleCoefficient(double x)
{
    const double b = 2 - std::cos(x);
    return std::sqrt(b * b - 1) + 1 - b;
}

void resetSmoother(double* s)
{
    s[S2] = 1.0;
    s[S4] = 1.0;
    s[S5] = 1.0;
    s[S7] = 1.0;
    s[S8] = 1.0;
}

template <typename From>
void crossfade(const CDCDAWSchedule& s, const From& from)
{
    if (s.length < 1)
        return;
    double* out = s.samples(0);
    auto* state = static_cast<CCrossfadeState*>(s.data[1]);
    const double* to = s.samples(2);
    double y = state->y;
    double yPrev = state->yPrev;
    const double k = state->k;
    for (int i = 0; i < s.length; ++i) {
        const double fromPart = (y + 0.5) * from(i);
        const double toPart = (0.5 - y) * to[i];
        out[i] = fromPart + toPart;
        const double yNext = y * k - yPrev;
        yPrev = y;
        y = yNext;
    }
    state->y = y;
    state->yPrev = yPrev;
}

} // namespace

// A length below 1 sets up a one-sample crossfade rather than a coefficient
// that is not a number.
void DCDAW_xfadei(const CDCDAWSchedule& s)
{
    auto* state = static_cast<CCrossfadeState*>(s.data[0]);
    const double length = s.length < 1 ? 1.0 : static_cast<double>(s.length);
    const double x1 = Pi / length;
    const double x2 = (s.scalar + s.scalar + 0.5) * Pi;
    state->y = 0.5 * std::sin(x2);
    state->yPrev = 0.5 * std::sin(x2 - x1);
    state->k = std::cos(x1) + std::cos(x1);
}

void DCDAW_xfade(const CDCDAWSchedule& s)
{
    const double* from = s.samples(3);
    crossfade(s, [=](int i) { return from[i]; });
}

void DCDAW_xfade0(const CDCDAWSchedule& s)
{
    const double from = s.scalar;
    crossfade(s, [=](int) { return from; });
}

void DCDAW_denorm(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    double* out = s.samples(0);
    auto* state = static_cast<uint32_t*>(s.data[1]);
    const double* in = s.samples(2);
    uint32_t noise = *state;
    for (int i = 0; i < s.length; ++i) {
        noise = stepNoise(noise);
        out[i] = (in[i] + (-NoiseLevel)) + static_cast<double>(noise & NoiseSignBit) * NoiseSignScale;
    }
    *state = noise;
}

void DCDAW_denormn(const CDCDAWSchedule& s)
{
    if (s.length < 1)
        return;
    double* out = s.samples(0);
    auto* state = static_cast<uint32_t*>(s.data[1]);
    uint32_t noise = *state;
    for (int i = 0; i < s.length; ++i) {
        noise = stepNoise(noise);
        out[i] = static_cast<double>((noise & NoiseLow24Bits) >> 23) * NoiseSpan - NoiseLevel;
    }
    *state = noise;
}

// The scalar is the sample rate and s0 the frequency of the smoothing.
void DCDAW_wssmootheri(const CDCDAWSchedule& s)
{
    double* state = s.samples(0);
    const double w = (2 * Pi / s.scalar) * state[S0];
    state[S1] = onePoleCoefficient(w);
    state[S3] = onePoleCoefficient(0.75 * w);
    state[S6] = onePoleCoefficient(0.5 * w);
    resetSmoother(state);
}

void DCDAW_wssmootherc(const CDCDAWSchedule& s) { resetSmoother(s.samples(0)); }

void DCDAW_wssmoother(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    double* state = s.samples(1);
    const double* in = s.samples(2);
    double s2 = state[S2], s4 = state[S4], s5 = state[S5], s7 = state[S7], s8 = state[S8];
    const double s1 = state[S1], s3 = state[S3], s6 = state[S6];
    for (int i = 0; i < s.length; ++i) {
        const double x = in[i];
        s2 = (x - s2) * s1 / s5 + s2;
        const double r = x / s2;
        const double g = (r > s5 ? s3 : s1) / s8;
        s4 = (r - s4) * g + s4;
        s5 = (s4 - s5) * g + s5;
        double t = r / s5;
        if (t > s8) {
            s7 = (t - s7) * s6 + s7;
            t = (s7 - s8) * s6 + s8;
        } else {
            s7 = t;
        }
        s8 = t;
        out[i] = s5 * s2 * s8;
    }
    state[S2] = s2;
    state[S4] = s4;
    state[S5] = s5;
    state[S7] = s7;
    state[S8] = s8;
}

void DCDAW_wssmoother2(const CDCDAWSchedule& s)
{
    double* out = s.samples(0);
    double* state = s.samples(1);
    const double* in = s.samples(2);
    double s2 = state[S2], s4 = state[S4], s7 = state[S7];
    const double s1 = state[S1], s3 = state[S3], s6 = state[S6];
    for (int i = 0; i < s.length; ++i) {
        const double x = in[i];
        s2 = (x - s2) * s1 + s2;
        const double r = x / s2;
        s4 = s4 + (r - s4) * (r > s4 ? s3 : s1);
        const double t = r / s4;
        s7 = t > s7 ? (t - s7) * s6 + s7 : t;
        out[i] = s4 * s2 * s7;
    }
    state[S2] = s2;
    state[S4] = s4;
    state[S7] = s7;
}

} // namespace tul
