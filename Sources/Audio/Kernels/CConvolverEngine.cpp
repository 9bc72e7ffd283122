#include "Audio/Kernels/CConvolverEngine.h"

#include "Audio/Kernels/KernelCalls.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

// The modelled cost of a level of index l (partition size 32 x 2^l), charged
// once per level, and in the last entry the cost charged per partition. One
// unit throughout: only sums are compared.
constexpr double BlockTime[CConvolverEngine::LevelIndexCount + 1] = {
    0.002119005,         0.00217909125,      0.00232524140625,   0.00255607734375,
    0.00267597421875,    0.002956078125,     0.00316796484375,   0.004176580078125,
    0.0059840771484375,  0.00685213439941406, 0.000994214904606,
};
constexpr int PartitionCost = CConvolverEngine::LevelIndexCount;
constexpr int SmallestExponent = 5; // level index 0: 32 samples

int partitionSize(int level) { return 32 << level; }
int partitionsFor(int samples, int size) { return (samples + size - 1) / size; }

} // namespace

CConvolverEngine::CConvolverEngine(CDCDAWContext* context, int blockLength, bool isSynchronous,
                                   const CDCDAWBlockList& response)
    : context(context)
{
    if (response.getLength() <= 0 || blockLength < 1)
        return;
    const int bits = getBitOccupancy(blockLength - 1);
    const int firstLevel = isSynchronous ? bits - 5 : bits - 6;
    bestCost = 1e10;
    maxLevels = blockLength > 8191 ? 10 : 9;
    // Outside the cost table.
    if (firstLevel < 0 || firstLevel >= maxLevels)
        return;

    findBestSequence(0.0, response.getLength(), firstLevel, isSynchronous);

    CDCDAWBlockList::CIterator iterator(response);
    int phaseBase = 0;
    for (int pair = 0; pair + 1 < bestPlan.getCount(); pair += 2) {
        const int level = bestPlan[pair];
        CConvolverLevel& added = levels.add();
        added.init(context, level + SmallestExponent, bestPlan[pair + 1], phaseBase, pair == 0, isSynchronous,
                   iterator);
        phaseBase += partitionSize(level) / 2;
    }
}

CConvolverEngine::~CConvolverEngine()
{
    bestPlan.clear();
    plan.clear();
    levels.clear();
}

// Depth first over the plans; ties keep the plan found first (smaller next
// sizes first, shallower plans before deeper ones). With k partitions of
// size S before the next level, that level of size N_m starts at response
// offset N_m - N_0 (synchronous) or 2 (N_m - N_0) (balanced), N_0 being the
// first partition size, which lines its output up with the first level's.
void CConvolverEngine::findBestSequence(double cost, int remaining, int level, bool isSynchronous)
{
    const double perPartition = BlockTime[PartitionCost];
    const int size = partitionSize(level);
    plan.add(level);
    if (level == maxLevels - 1) {
        const int count = partitionsFor(remaining, size);
        plan.add(count);
        offerPlan(cost + BlockTime[level] + count * perPartition);
        plan.setItemCount(plan.getCount() - 2);
        return;
    }
    for (int next = level + 1; next < maxLevels; ++next) {
        const int steps = next - level;
        const int before = isSynchronous ? (1 << steps) - 1 : (1 << (steps + 1)) - 2;
        const bool endsHere = remaining <= before * size;
        const int count = endsHere ? partitionsFor(remaining, size) : before;
        plan.add(count);
        const double total = count * perPartition + (cost + BlockTime[level]);
        if (endsHere)
            offerPlan(total);
        else
            findBestSequence(total, remaining - before * size, next, isSynchronous);
        plan.setItemCount(plan.getCount() - 1);
    }
    plan.setItemCount(plan.getCount() - 1);
}

void CConvolverEngine::offerPlan(double cost)
{
    if (cost < bestCost) {
        bestCost = cost;
        bestPlan = plan;
    }
}

void CConvolverEngine::process(CDCDAWHandle input, CDCDAWHandle output, int n)
{
    if (n <= 0)
        return;
    if (levels.isEmpty()) {
        runKernel(*context, context->kernelFill0, n, 0.0, {output});
        return;
    }
    for (CConvolverLevel& level : levels)
        level.prepareProcess(input);
    for (CConvolverLevel& level : levels)
        level.process(input, output, n);
}

void CConvolverEngine::restart()
{
    for (CConvolverLevel& level : levels)
        level.requestPrepare();
}

} // namespace tul
