// Designs the coefficients of a polyphase recursive half-band low-pass: two
// branches of all-pass sections (c + z^-2) / (1 + c z^-2), the output being
// (A(z^2) + z^-1 B(z^2)) / 2, as the half-band filter kernels run it.
//
//   quellan-halfband-design PER-LIST TRANSITION ATTENUATION-DB
//
// The transition band is centred on a quarter of the sample rate and is
// TRANSITION wide (a fraction of the sample rate). The tool prints the two
// lists as the shared description's "audio:fltgen-hbf" writes them ("a"
// feeds branch A, "b" branch B) with the stop-band attenuation measured on
// the response, and fails when that stays below ATTENUATION-DB.
//
// The design is the classic one for elliptic half-band filters made of two
// all-pass branches: the selectivity k = tan^2((1 - 2t) pi / 4) for the
// transition width t (a fraction of the sample rate), the nome q of k as a
// fast series, and the section poles from the theta-function series of the
// Jacobi elliptic sine.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

using std::numbers::pi;

struct CDesign {
    std::vector<double> a;
    std::vector<double> b;
};

double nomeOfTransition(double transition, double& k)
{
    const double t = std::tan((1.0 - 2.0 * transition) * pi / 4.0);
    k = t * t;
    const double rootKp = std::sqrt(std::sqrt(1.0 - k * k));
    const double e = 0.5 * (1.0 - rootKp) / (1.0 + rootKp);
    const double e4 = e * e * e * e;
    return e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}

// The section coefficient of pole i (1-based) of an elliptic filter of odd
// order n.
double sectionCoefficient(int i, int order, double k, double q)
{
    double num = 0.0;
    for (int m = 0; m < 64; ++m) {
        const double term = std::pow(q, double(m) * (m + 1)) * std::sin((2 * m + 1) * i * pi / order);
        num += (m % 2 ? -term : term);
        if (std::abs(term) < 1e-30)
            break;
    }
    double den = 0.0;
    for (int m = 1; m < 64; ++m) {
        const double term = std::pow(q, double(m) * m) * std::cos(2.0 * m * i * pi / order);
        den += (m % 2 ? -term : term);
        if (std::abs(term) < 1e-30)
            break;
    }
    const double w = 2.0 * std::pow(q, 0.25) * num / (1.0 + 2.0 * den);
    const double w2 = w * w;
    const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
    return (1.0 - x) / (1.0 + x);
}

// The design for a transition width: the ascending coefficients go to the
// branches alternately, the smallest to branch A.
CDesign design(int perList, double transition)
{
    double k = 0.0;
    const double q = nomeOfTransition(transition, k);
    const int count = 2 * perList;
    std::vector<double> c;
    for (int i = 1; i <= count; ++i)
        c.push_back(sectionCoefficient(i, 2 * count + 1, k, q));
    std::sort(c.begin(), c.end());
    CDesign d;
    for (int i = 0; i < count; ++i)
        (i % 2 ? d.b : d.a).push_back(c[i]);
    return d;
}

std::complex<double> branch(const std::vector<double>& c, double omega)
{
    const std::complex<double> z2 = std::polar(1.0, -2.0 * omega);
    std::complex<double> h = 1.0;
    for (double ci : c)
        h *= (ci + z2) / (1.0 + ci * z2);
    return h;
}

// |H| at a frequency given as a fraction of the sample rate.
double magnitude(const CDesign& d, double frequency)
{
    const double omega = 2.0 * pi * frequency;
    return std::abs(0.5 * (branch(d.a, omega) + std::polar(1.0, -omega) * branch(d.b, omega)));
}

// The smallest attenuation from the stop-band edge to half the sample rate,
// in dB.
double stopBandAttenuation(const CDesign& d, double transition)
{
    const double edge = 0.25 + transition / 2.0;
    double worst = 0.0;
    const int steps = 20000;
    for (int i = 0; i <= steps; ++i)
        worst = std::max(worst, magnitude(d, edge + (0.5 - edge) * i / steps));
    return -20.0 * std::log10(worst);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quellan-halfband-design PER-LIST TRANSITION ATTENUATION-DB\n");
        return 2;
    }
    const int perList = std::atoi(argv[1]);
    const double transition = std::atof(argv[2]);
    const double attenuation = std::atof(argv[3]);
    if (perList < 1 || perList > 8 || !(transition > 0.0 && transition < 0.4) || !(attenuation > 0.0)) {
        std::fprintf(stderr, "quellan-halfband-design: 1 to 8 coefficients per list, a transition width "
                             "between 0 and 0.4 and a positive attenuation\n");
        return 2;
    }
    const CDesign d = design(perList, transition);
    const double reached = stopBandAttenuation(d, transition);
    auto list = [](const std::vector<double>& c) {
        std::string text;
        char number[32];
        for (double v : c) {
            std::snprintf(number, sizeof number, "%.17g", v);
            text.append(text.empty() ? "" : ",").append(number);
        }
        return text;
    };
    std::printf("a=\"%s\"\nb=\"%s\"\n", list(d.a).c_str(), list(d.b).c_str());
    std::printf("stop band from %.4f: %.2f dB; pass band to %.4f: %.3g dB\n", 0.25 + transition / 2, reached,
                0.25 - transition / 2, 20.0 * std::log10(magnitude(d, 0.25 - transition / 2)));
    if (reached < attenuation) {
        std::fprintf(stderr, "quellan-halfband-design: %d per list reach only %.2f dB\n", perList, reached);
        return 1;
    }
    return 0;
}
