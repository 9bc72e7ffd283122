#pragma once

#include "Audio/Kernels/CConvolverLevel.h"
#include "Core/CArray.h"

namespace tul {

// A partitioned convolution of a stream with one impulse response at a
// fixed latency. The response is split into partitions whose sizes grow
// along it (32 x 2^l samples for level index l), equal sizes grouped into
// levels (CConvolverLevel); the sizes and counts are the plan of least
// modelled cost (findBestSequence). Synchronous engines start with the
// smallest power of two not below the block length and lag by exactly that
// many samples; balanced engines start with half of it and spread their
// spectral work (see CConvolverLevel).
//
// All response transforms happen in the constructor, on the calling thread,
// which also makes and writes every table, record and block that driving
// uses; driving only transforms input segments, multiplies spectra and
// transforms output segments, and its first step allocates nothing. Building, driving and deleting an engine use the
// context's blocks and schedules, so all of it happens on the thread that
// drives the context.
class CConvolverEngine : public CCheckedObject {
public:
    // The largest level count of a plan (partition sizes 32 to 16384).
    static constexpr int LevelIndexCount = 10;

    // Plans the partitions of response and builds the levels. A response of
    // 0 samples, or a block length outside 17 to 16384 (synchronous) or 33
    // to 32768 (balanced), gives an engine without levels.
    CConvolverEngine(CDCDAWContext* context, int blockLength, bool isSynchronous, const CDCDAWBlockList& response);
    ~CConvolverEngine();
    CConvolverEngine(const CConvolverEngine&) = delete;
    CConvolverEngine& operator=(const CConvolverEngine&) = delete;

    // One processing step of n > 0 samples: input holds n samples, output
    // receives n samples (written, so it need not be cleared). Primes the
    // levels on the first step. An engine without levels writes zeros.
    void process(CDCDAWHandle input, CDCDAWHandle output, int n);
    // Every level starts afresh at the next step.
    void restart();

    int getLevelCount() const { return levels.getCount(); }
    const CConvolverLevel& getLevel(int index) const { return levels[index]; }
    // The plan as pairs (level index, partition count).
    const CArray<int>& getPlan() const { return bestPlan; }

private:
    void findBestSequence(double cost, int remaining, int level, bool isSynchronous);
    // Records the plan under construction when its cost is the lowest yet.
    void offerPlan(double cost);

    CStructArray<CConvolverLevel> levels;
    int32_t maxLevels = 0;
    double bestCost = 0.0;
    CArray<int> bestPlan;
    CArray<int> plan;
    CDCDAWContext* context;
};

} // namespace tul
