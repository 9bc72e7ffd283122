// The partitioned convolver against two references on one 48000-tap
// response at block length 128, 48 kHz: libzita-convolver, a non-uniform
// partitioned convolver, in its synchronous mode when it is installed (single
// precision, the only one it has; it works on threads of its own), and a
// uniform-partition overlap-save convolver written here on FFTW in double
// precision like the engine, twice: with partitions of the block's size
// ("uniform-block", the engine's latency) and with the partition size that
// costs least for this block and response ("uniform-fastest", tried from 128
// to 8192 at start-up; its latency is that size, which the run prints).
// Every case is one call of 128 samples, timed by the process's CPU time so
// that work on other threads counts. At the end a table per reference gives
// the engine's time divided by the reference's (goal: at most 1.3 against the
// best reference; uniform-fastest buys its speed with latency).
//
// Before the timed cases every convolver, just built, runs ten seconds of
// audio call by call, and its worst call is printed for the first second
// and for the steady state after it, by process CPU time and by the wall
// clock (goal for the engine's first second: at most a quarter of the
// 2.67 ms that 128 samples last, 667 us CPU). A reference whose library is
// missing or cannot start is skipped, and the run says so.

#include "Audio/Kernels/CConvolverEngine.h"
#include "Audio/Kernels/CDCDAWBlockList.h"
#include "Audio/Kernels/KernelCalls.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef QUELLAN_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef QUELLAN_HAVE_ZITA_CONVOLVER
#include <pthread.h>
#include <zita-convolver.h>
#endif

namespace {

constexpr int BlockLength = 128;
constexpr int ResponseLength = 48000;
constexpr int SampleRate = 48000;
constexpr int InputLength = 1 << 15; // a ring of input, cycled through
constexpr int WorstCaseCalls = 10 * SampleRate / BlockLength;

const std::vector<double>& response()
{
    static const std::vector<double> samples = randomSamples(ResponseLength, 1);
    return samples;
}

const std::vector<double>& input()
{
    static const std::vector<double> samples = randomSamples(InputLength, 2);
    return samples;
}

// One convolver under test: call(k) convolves the k-th block of 128 samples
// of the input ring.
class CSubject {
public:
    virtual ~CSubject() = default;
    virtual void call(int k) = 0;
};

class CEngineSubject : public CSubject {
public:
    CEngineSubject()
    {
        const tul::CDCDAWHandle responseBlock = context->acquireBlock(ResponseLength * sizeof(double));
        std::memcpy(context->getBlockData(responseBlock), response().data(), ResponseLength * sizeof(double));
        tul::CDCDAWBlockList list;
        list.append(context.get(), responseBlock, ResponseLength);
        context->releaseBlock(responseBlock);
        engine = std::make_unique<tul::CConvolverEngine>(context.get(), BlockLength, true, list);
        inputBlock = context->acquireBlock(InputLength * sizeof(double));
        std::memcpy(context->getBlockData(inputBlock), input().data(), InputLength * sizeof(double));
        outputBlock = context->acquireBlock(BlockLength * sizeof(double));
    }
    ~CEngineSubject() override
    {
        engine.reset();
        context->releaseBlock(inputBlock);
        context->releaseBlock(outputBlock);
    }
    void call(int k) override
    {
        const int offset = (k * BlockLength) % InputLength;
        engine->process(tul::offsetHandle(inputBlock, offset), outputBlock, BlockLength);
        benchmark::DoNotOptimize(context->getBlockData(outputBlock));
    }

private:
    std::unique_ptr<tul::CDCDAWContext> context = std::make_unique<tul::CDCDAWContext>();
    std::unique_ptr<tul::CConvolverEngine> engine;
    tul::CDCDAWHandle inputBlock;
    tul::CDCDAWHandle outputBlock;
};

double processSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

#ifdef QUELLAN_HAVE_FFTW

// Uniform partitions of P samples (a multiple of the block), overlap-save,
// in double precision like the engine: the input is gathered block by block
// into the new half of the segment [previous P | new P]; when P samples are
// in, the segment's spectrum (FFTW, planned with FFTW_MEASURE) enters a ring
// of one spectrum per partition, the products of the ring with the
// partition spectra are summed (real and imaginary parts apart, so the sums
// vectorise), and the inverse transform's last P samples are the output of
// the next P samples. Latency: P samples.
class CUniformSubject : public CSubject {
public:
    explicit CUniformSubject(int partitionSize)
        : size(partitionSize), bins(partitionSize + 1), partitions((ResponseLength + size - 1) / size),
          segment(fftw_alloc_real(2 * size)), spectrum(fftw_alloc_complex(bins)),
          responseRe(partitions * bins), responseIm(partitions * bins), inputRe(partitions * bins),
          inputIm(partitions * bins), sumRe(bins), sumIm(bins), pending(size), output(size)
    {
        forward = fftw_plan_dft_r2c_1d(2 * size, segment, spectrum, FFTW_MEASURE);
        inverse = fftw_plan_dft_c2r_1d(2 * size, spectrum, segment, FFTW_MEASURE);
        const double scale = 1.0 / (2 * size);
        for (int p = 0; p < partitions; ++p) {
            std::fill(segment, segment + 2 * size, 0.0);
            const int count = std::min(size, ResponseLength - p * size);
            std::copy_n(response().data() + p * size, count, segment);
            fftw_execute(forward);
            for (int k = 0; k < bins; ++k) {
                responseRe[p * bins + k] = spectrum[k][0] * scale;
                responseIm[p * bins + k] = spectrum[k][1] * scale;
            }
        }
        std::fill(segment, segment + 2 * size, 0.0);
    }
    ~CUniformSubject() override
    {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
        fftw_free(segment);
        fftw_free(spectrum);
    }
    void call(int k) override
    {
        const double* in = input().data() + (k * BlockLength) % InputLength;
        std::copy_n(in, BlockLength, pending.data() + filled);
        std::copy_n(output.data() + filled, BlockLength, delivered);
        benchmark::DoNotOptimize(delivered);
        filled += BlockLength;
        if (filled == size) {
            convolveSegment();
            filled = 0;
        }
    }

    int getPartitionSize() const { return size; }

private:
    void convolveSegment()
    {
        std::copy_n(pending.data(), size, segment + size);
        fftw_execute(forward);
        newest = (newest + partitions - 1) % partitions;
        double* newRe = &inputRe[newest * bins];
        double* newIm = &inputIm[newest * bins];
        for (int bin = 0; bin < bins; ++bin) {
            newRe[bin] = spectrum[bin][0];
            newIm[bin] = spectrum[bin][1];
        }
        std::fill(sumRe.begin(), sumRe.end(), 0.0);
        std::fill(sumIm.begin(), sumIm.end(), 0.0);
        for (int p = 0; p < partitions; ++p) {
            const int slot = (newest + p) % partitions;
            multiplyAdd(&inputRe[slot * bins], &inputIm[slot * bins], &responseRe[p * bins], &responseIm[p * bins]);
        }
        for (int bin = 0; bin < bins; ++bin) {
            spectrum[bin][0] = sumRe[bin];
            spectrum[bin][1] = sumIm[bin];
        }
        fftw_execute(inverse);
        std::copy_n(segment + size, size, output.data());
        // The transform back overwrote the segment: the new half becomes the
        // previous one.
        std::copy_n(pending.data(), size, segment);
    }
    void multiplyAdd(const double* __restrict xr, const double* __restrict xi, const double* __restrict hr,
                     const double* __restrict hi)
    {
        double* __restrict re = sumRe.data();
        double* __restrict im = sumIm.data();
        for (int bin = 0; bin < bins; ++bin) {
            re[bin] += xr[bin] * hr[bin] - xi[bin] * hi[bin];
            im[bin] += xr[bin] * hi[bin] + xi[bin] * hr[bin];
        }
    }

    int size;
    int bins;
    int partitions;
    double* segment;
    fftw_complex* spectrum;
    fftw_plan forward;
    fftw_plan inverse;
    std::vector<double> responseRe, responseIm, inputRe, inputIm, sumRe, sumIm, pending, output;
    double delivered[BlockLength];
    int filled = 0;
    int newest = 0;
};

// Uniform partitions of the block's own size: the same latency as the
// engine's.
std::unique_ptr<CSubject> createBlockUniform(std::string&)
{
    return std::make_unique<CUniformSubject>(BlockLength);
}

// The uniform partition size from the block up to 8192 whose calls cost the
// least CPU time (the least of three tries of one second of audio each):
// the cheapest uniform convolver for this block and response, whatever its
// latency, which the run prints.
std::unique_ptr<CSubject> createFastestUniform(std::string&)
{
    constexpr int TrialCalls = SampleRate / BlockLength;
    int bestSize = 0;
    double bestSeconds = 0;
    for (int size = BlockLength; size <= 8192; size *= 2) {
        CUniformSubject candidate(size);
        double seconds = 0;
        for (int trial = 0; trial < 3; ++trial) {
            const double start = processSeconds();
            for (int k = 0; k < TrialCalls; ++k)
                candidate.call(k);
            const double spent = processSeconds() - start;
            seconds = trial == 0 ? spent : std::min(seconds, spent);
        }
        std::printf("uniform partitions of %5d samples: %7.2f us a call\n", size, seconds / TrialCalls * 1e6);
        if (bestSize == 0 || seconds < bestSeconds) {
            bestSize = size;
            bestSeconds = seconds;
        }
    }
    std::printf("uniform-fastest: partitions of %d samples, latency %d samples (the engine's: %d)\n", bestSize,
                bestSize, BlockLength);
    return std::make_unique<CUniformSubject>(bestSize);
}

#endif

#ifdef QUELLAN_HAVE_ZITA_CONVOLVER

class CZitaSubject : public CSubject {
public:
    // Empty when the library cannot be configured or started.
    static std::unique_ptr<CZitaSubject> create(std::string& problem)
    {
        auto subject = std::unique_ptr<CZitaSubject>(new CZitaSubject);
        std::vector<float> taps(response().begin(), response().end());
        int error = subject->convolver.configure(1, 1, ResponseLength, BlockLength, BlockLength, Convproc::MAXPART, 0.0f);
        if (!error)
            error = subject->convolver.impdata_create(0, 0, 1, taps.data(), 0, ResponseLength);
        if (!error)
            error = subject->convolver.start_process(0, SCHED_OTHER);
        if (error) {
            problem = "zita-convolver could not start (error " + std::to_string(error) + ")";
            return nullptr;
        }
        subject->started = true;
        subject->floats.assign(input().begin(), input().end());
        return subject;
    }
    ~CZitaSubject() override
    {
        if (started) {
            convolver.stop_process();
            while (!convolver.check_stop())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        convolver.cleanup();
    }
    void call(int k) override
    {
        std::copy_n(floats.data() + (k * BlockLength) % InputLength, BlockLength, convolver.inpdata(0));
        convolver.process(true);
        benchmark::DoNotOptimize(convolver.outdata(0));
    }

private:
    CZitaSubject() = default;
    Convproc convolver;
    std::vector<float> floats;
    bool started = false;
};

#endif

struct CEntry {
    const char* name;
    std::unique_ptr<CSubject> (*create)(std::string& problem);
};

const CEntry Subjects[] = {
    {"engine", [](std::string&) -> std::unique_ptr<CSubject> { return std::make_unique<CEngineSubject>(); }},
#ifdef QUELLAN_HAVE_FFTW
    {"uniform-block", createBlockUniform},
    {"uniform-fastest", createFastestUniform},
#endif
#ifdef QUELLAN_HAVE_ZITA_CONVOLVER
    {"zita", [](std::string& problem) -> std::unique_ptr<CSubject> { return CZitaSubject::create(problem); }},
#endif
};

// Ten seconds of audio call by call from the subject's first call on: the
// worst call in microseconds over the first second (the first period of
// every level of the engine falls in it) and over the steady state, the
// nine seconds after it.
void printWorstCall(const char* name, CSubject& subject)
{
    constexpr int StartCalls = SampleRate / BlockLength;
    double worstCpu[2] = {};
    double worstWall[2] = {};
    for (int k = 0; k < WorstCaseCalls; ++k) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        subject.call(k);
        const int part = k < StartCalls ? 0 : 1;
        worstCpu[part] = std::max(worstCpu[part], processSeconds() - cpuStart);
        worstWall[part] = std::max(worstWall[part], std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    }
    std::printf("%-14s worst call, first second: %8.1f us CPU %8.1f us wall; steady state: %8.1f us CPU %8.1f us wall\n",
                name, worstCpu[0] * 1e6, worstWall[0] * 1e6, worstCpu[1] * 1e6, worstWall[1] * 1e6);
}

void callOnce(benchmark::State& state, CSubject* subject)
{
    int k = 0;
    for (auto _ : state)
        subject->call(k++);
    state.SetItemsProcessed(state.iterations() * BlockLength);
}

} // namespace

int main(int argc, char** argv)
{
#ifndef QUELLAN_HAVE_FFTW
    std::printf("skipped: the uniform-partition reference (libfftw3 was not found at build time)\n");
#endif
#ifndef QUELLAN_HAVE_ZITA_CONVOLVER
    std::printf("skipped: the zita-convolver reference (libzita-convolver was not found at build time)\n");
#endif
    std::printf("worst calls by process CPU time and wall clock; goal for the engine's first second: at most %.1f us "
                "CPU, a quarter of the %.2f ms that %d samples last at %d Hz\n",
                1e6 * BlockLength / SampleRate / 4, 1e3 * BlockLength / SampleRate, BlockLength, SampleRate);
    std::vector<std::unique_ptr<CSubject>> subjects;
    std::vector<std::string> references;
    for (const CEntry& entry : Subjects) {
        std::string problem;
        std::unique_ptr<CSubject> subject = entry.create(problem);
        if (!subject) {
            std::printf("skipped: %s\n", problem.c_str());
            continue;
        }
        printWorstCall(entry.name, *subject);
        benchmark::RegisterBenchmark((std::string("Call/") + entry.name).c_str(), callOnce, subject.get())
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
        if (std::strcmp(entry.name, "engine") != 0)
            references.push_back(entry.name);
        subjects.push_back(std::move(subject));
    }
    return runWithRatios(argc, argv, "engine", references);
}
