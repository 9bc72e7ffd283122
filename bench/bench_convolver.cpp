// The partitioned convolver against two references on one 48000-tap
// response at block length 128: a uniform-partition overlap-save convolver
// (partitions of 128, transforms by FFTW, written here) and, when it is
// installed, libzita-convolver in its synchronous mode (single precision;
// it works on threads of its own). Every case is one call of 128 samples,
// timed by the process's CPU time so that work on other threads counts. At
// the end a table per reference gives the engine's time divided by the
// reference's (goal: at most 1.3 against the best reference).
//
// Before the timed cases every convolver runs ten seconds of audio (48 kHz)
// call by call and its worst call is printed, by process CPU time and by the
// wall clock (goal for the engine: below a quarter of the 2.67 ms that 128
// samples last). A reference whose library is missing or cannot start is
// skipped, and the run says so.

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

#ifdef QUELLAN_HAVE_FFTW

// Overlap-save with uniform partitions of 128: each call transforms the
// segment [previous 128 | new 128] (length 256), keeps its spectrum in a
// ring of one spectrum per partition, sums the products of the ring with
// the partition spectra (split real and imaginary parts) and transforms the
// sum back; the last 128 samples are the output.
class COverlapSaveSubject : public CSubject {
public:
    static constexpr int Size = 2 * BlockLength;
    static constexpr int Bins = BlockLength + 1;

    COverlapSaveSubject()
        : partitions((ResponseLength + BlockLength - 1) / BlockLength), segment(fftw_alloc_real(Size)),
          spectrum(fftw_alloc_complex(Bins)), responseRe(partitions * Bins), responseIm(partitions * Bins),
          inputRe(partitions * Bins), inputIm(partitions * Bins), sumRe(Bins), sumIm(Bins), output(Size)
    {
        forward = fftw_plan_dft_r2c_1d(Size, segment, spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d(Size, spectrum, segment, FFTW_ESTIMATE);
        for (int p = 0; p < partitions; ++p) {
            std::fill(segment, segment + Size, 0.0);
            const int count = std::min(BlockLength, ResponseLength - p * BlockLength);
            std::copy_n(response().data() + p * BlockLength, count, segment);
            fftw_execute(forward);
            for (int k = 0; k < Bins; ++k) {
                responseRe[p * Bins + k] = spectrum[k][0] / Size;
                responseIm[p * Bins + k] = spectrum[k][1] / Size;
            }
        }
        std::fill(segment, segment + Size, 0.0);
    }
    ~COverlapSaveSubject() override
    {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
        fftw_free(segment);
        fftw_free(spectrum);
    }
    void call(int k) override
    {
        const double* in = input().data() + (k * BlockLength) % InputLength;
        std::copy_n(segment + BlockLength, BlockLength, previous);
        std::copy_n(previous, BlockLength, segment);
        std::copy_n(in, BlockLength, segment + BlockLength);
        std::copy_n(in, BlockLength, previous);
        fftw_execute(forward);
        newest = (newest + partitions - 1) % partitions;
        for (int bin = 0; bin < Bins; ++bin) {
            inputRe[newest * Bins + bin] = spectrum[bin][0];
            inputIm[newest * Bins + bin] = spectrum[bin][1];
        }
        std::fill(sumRe.begin(), sumRe.end(), 0.0);
        std::fill(sumIm.begin(), sumIm.end(), 0.0);
        for (int p = 0; p < partitions; ++p) {
            const int slot = (newest + p) % partitions;
            const double* xr = &inputRe[slot * Bins];
            const double* xi = &inputIm[slot * Bins];
            const double* hr = &responseRe[p * Bins];
            const double* hi = &responseIm[p * Bins];
            for (int bin = 0; bin < Bins; ++bin) {
                sumRe[bin] += xr[bin] * hr[bin] - xi[bin] * hi[bin];
                sumIm[bin] += xr[bin] * hi[bin] + xi[bin] * hr[bin];
            }
        }
        for (int bin = 0; bin < Bins; ++bin) {
            spectrum[bin][0] = sumRe[bin];
            spectrum[bin][1] = sumIm[bin];
        }
        fftw_execute(inverse);
        std::copy_n(segment + BlockLength, BlockLength, output.data());
        // The transform back overwrote the segment; the next call rebuilds
        // it from the kept input.
        std::copy_n(previous, BlockLength, segment + BlockLength);
        benchmark::DoNotOptimize(output.data());
    }

private:
    int partitions;
    double* segment;
    fftw_complex* spectrum;
    fftw_plan forward;
    fftw_plan inverse;
    std::vector<double> responseRe, responseIm, inputRe, inputIm, sumRe, sumIm, output;
    double previous[BlockLength] = {};
    int newest = 0;
};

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
    {"overlap-save", [](std::string&) -> std::unique_ptr<CSubject> { return std::make_unique<COverlapSaveSubject>(); }},
#endif
#ifdef QUELLAN_HAVE_ZITA_CONVOLVER
    {"zita", [](std::string& problem) -> std::unique_ptr<CSubject> { return CZitaSubject::create(problem); }},
#endif
};

double processSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// Ten seconds of audio call by call: the worst call in microseconds, over
// the first second (which includes the first period of every level: first
// transforms build their tables, new records fault their pages in) and over
// the nine seconds after it.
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
    std::printf("%-14s worst call, first second: %8.1f us CPU %8.1f us wall; next nine seconds: %8.1f us CPU %8.1f us wall\n",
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
    std::printf("skipped: the overlap-save reference (libfftw3 was not found at build time)\n");
#endif
#ifndef QUELLAN_HAVE_ZITA_CONVOLVER
    std::printf("skipped: the zita-convolver reference (libzita-convolver was not found at build time)\n");
#endif
    std::printf("worst calls by process CPU time and wall clock; goal for the engine: below %.1f us, a quarter of "
                "the %.2f ms that %d samples last at %d Hz\n",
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
