// The real transform against FFTW: tul::fft4g::rdft forward and inverse
// against FFTW's in-place real transforms (r2c and c2r), n = 256 to 32768,
// FFTW planned twice: with FFTW_ESTIMATE and with FFTW_MEASURE (which times
// candidate plans on this machine; its inverse plans are the stronger ones).
// Every plan is made before any timing starts. Every iteration copies the
// same input into the work array and transforms it in place (both sides
// copy the same amount). Before timing, both sides' spectra of one input are
// compared (FFTW's imaginary parts have the other sign), and the inverses of
// one spectrum, for both plannings. At the end a table per planning gives
// rdft's time divided by FFTW's for each case (goals: at most 1.5 against
// FFTW_ESTIMATE, at most 2.0 against FFTW_MEASURE). Without FFTW at build
// time only rdft is timed and the run says that the comparison was skipped.

#include "Audio/Kernels/fft4g.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifdef QUELLAN_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int SmallestLength = 256;
constexpr int LargestLength = 32768;

struct CRdft {
    explicit CRdft(int n) : n(n), ip(tul::fft4g::getIpCount(n)), w(tul::fft4g::getWCount(n)), work(n)
    {
        ip[0] = 0;
        // Builds the tables outside the timed loop.
        tul::fft4g::rdft(n, 1, work.data(), ip.data(), w.data());
    }
    // The packed spectrum (or its inverse) of the input, in work.
    void run(const std::vector<double>& input, int isgn)
    {
        std::copy(input.begin(), input.end(), work.begin());
        tul::fft4g::rdft(n, isgn, work.data(), ip.data(), w.data());
    }
    int n;
    std::vector<int> ip;
    std::vector<double> w;
    std::vector<double> work;
};

template <int isgn>
void transformByRdft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> input = randomSamples(n, n);
    CRdft rdft(n);
    for (auto _ : state) {
        rdft.run(input, isgn);
        benchmark::DoNotOptimize(rdft.work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

#ifdef QUELLAN_HAVE_FFTW

// In place: n + 2 doubles, the spectrum as n/2 + 1 complex values. The
// plans are made with the given planner flags; planning may overwrite work.
struct CFftw {
    CFftw(int n, unsigned flags) : n(n), work(fftw_alloc_real(n + 2))
    {
        fftw_complex* spectrum = reinterpret_cast<fftw_complex*>(work);
        forwardPlan = fftw_plan_dft_r2c_1d(n, work, spectrum, flags);
        inversePlan = fftw_plan_dft_c2r_1d(n, spectrum, work, flags);
    }
    ~CFftw()
    {
        fftw_destroy_plan(forwardPlan);
        fftw_destroy_plan(inversePlan);
        fftw_free(work);
    }
    void run(const std::vector<double>& input, int isgn)
    {
        std::copy(input.begin(), input.end(), work);
        fftw_execute(isgn >= 0 ? forwardPlan : inversePlan);
    }
    int n;
    double* work;
    fftw_plan forwardPlan;
    fftw_plan inversePlan;
};

// The plannings compared, by variant name.
struct CPlanning {
    const char* variant;
    unsigned flags;
};

const CPlanning Plannings[] = {{"FFTW-estimate", FFTW_ESTIMATE}, {"FFTW-measure", FFTW_MEASURE}};

// Every length's transforms for each planning, planned before any timing.
std::vector<std::unique_ptr<CFftw>> Planned[std::size(Plannings)];

template <int isgn>
void transformByFftw(benchmark::State& state, const std::vector<std::unique_ptr<CFftw>>* transforms)
{
    const int n = static_cast<int>(state.range(0));
    // The inverse reads n/2 + 1 complex values.
    const std::vector<double> input = randomSamples(isgn >= 0 ? n : n + 2, n);
    CFftw& fftw = **std::find_if(transforms->begin(), transforms->end(), [n](const auto& t) { return t->n == n; });
    for (auto _ : state) {
        fftw.run(input, isgn);
        benchmark::DoNotOptimize(fftw.work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

double relativeDeviation(const std::vector<double>& actual, const std::vector<double>& expected)
{
    double largest = 0;
    double deviation = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        largest = std::max(largest, std::fabs(expected[i]));
        deviation = std::max(deviation, std::fabs(actual[i] - expected[i]));
    }
    return deviation / largest;
}

// FFTW's spectrum in the packed layout: R[n/2] beside R[0], I[k] negated.
std::vector<double> packedFromFftw(const double* spectrum, int n)
{
    std::vector<double> packed(n);
    packed[0] = spectrum[0];
    packed[1] = spectrum[n];
    for (int k = 1; k < n / 2; ++k) {
        packed[2 * k] = spectrum[2 * k];
        packed[2 * k + 1] = -spectrum[2 * k + 1];
    }
    return packed;
}

// Both sides give the same spectrum and, from one spectrum, the same inverse
// (FFTW's c2r gives n times the signal, rdft n/2 times).
bool sameResults(const std::vector<std::unique_ptr<CFftw>>& transforms)
{
    bool same = true;
    for (const std::unique_ptr<CFftw>& transform : transforms) {
        CFftw& fftw = *transform;
        const int n = fftw.n;
        const std::vector<double> input = randomSamples(n, 99);
        CRdft rdft(n);
        rdft.run(input, 1);
        fftw.run(input, 1);
        const std::vector<double> packed = packedFromFftw(fftw.work, n);
        const double forwardDeviation = relativeDeviation(rdft.work, packed);

        std::vector<double> halfcomplex(fftw.work, fftw.work + n + 2);
        rdft.run(packed, -1);
        fftw.run(halfcomplex, -1);
        std::vector<double> halved(fftw.work, fftw.work + n);
        for (double& x : halved)
            x /= 2;
        const double inverseDeviation = relativeDeviation(rdft.work, halved);
        if (forwardDeviation > 1e-12 || inverseDeviation > 1e-12) {
            std::printf("n = %d: rdft and FFTW differ (forward %.3g, inverse %.3g relative)\n", n, forwardDeviation,
                        inverseDeviation);
            same = false;
        }
    }
    return same;
}

#endif

void registerCases()
{
    std::vector<benchmark::internal::Benchmark*> cases = {
        benchmark::RegisterBenchmark("Forward/rdft", transformByRdft<1>),
        benchmark::RegisterBenchmark("Inverse/rdft", transformByRdft<-1>),
    };
#ifdef QUELLAN_HAVE_FFTW
    for (size_t index = 0; index < std::size(Plannings); ++index) {
        const CPlanning& planning = Plannings[index];
        std::vector<std::unique_ptr<CFftw>>* transforms = &Planned[index];
        for (int n = SmallestLength; n <= LargestLength; n *= 2)
            transforms->push_back(std::make_unique<CFftw>(n, planning.flags));
        if (!sameResults(*transforms))
            std::exit(1);
        cases.push_back(benchmark::RegisterBenchmark((std::string("Forward/") + planning.variant).c_str(),
                                                     transformByFftw<1>, transforms));
        cases.push_back(benchmark::RegisterBenchmark((std::string("Inverse/") + planning.variant).c_str(),
                                                     transformByFftw<-1>, transforms));
    }
    std::printf("rdft and FFTW agree on every length under both plannings (relative deviation below 1e-12)\n");
#else
    std::printf("skipped: the FFTW comparison (libfftw3 was not found at build time)\n");
#endif
    for (auto* bench : cases)
        bench->RangeMultiplier(2)->Range(SmallestLength, LargestLength)->Unit(benchmark::kNanosecond);
}

} // namespace

int main(int argc, char** argv)
{
    registerCases();
    return runWithRatios(argc, argv, "rdft", std::vector<std::string>{"FFTW-estimate", "FFTW-measure"});
}
