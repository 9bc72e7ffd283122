#pragma once

// What the tests of the spectral kernels and the convolver share: random
// signals and a fixture with a DSP context whose blocks hold test values.

#include "Audio/Kernels/CDCDAWContext.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace tul::test {

// count values spread evenly over [-1, 1), the same for the same seed.
inline std::vector<double> randomSamples(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    std::vector<double> values(count);
    for (double& value : values)
        value = spread(rng);
    return values;
}

// The blocks in use: those that cannot be taken (the attempt that fails
// counts as a refusal of the context).
inline int countBlocksInUse(CDCDAWContext& context)
{
    std::vector<CDCDAWHandle> taken;
    for (CDCDAWHandle block = context.acquireBlock(8); block != NoBlock; block = context.acquireBlock(8))
        taken.push_back(block);
    for (CDCDAWHandle block : taken)
        context.releaseBlock(block);
    return CDCDAWContext::BlockCount - static_cast<int>(taken.size());
}

// The bytes of storage the context's blocks hold: a block's storage only
// ever grows, so a call that leaves the sum unchanged grew none.
inline long long blockStorageBytes(const CDCDAWContext& context)
{
    long long bytes = 0;
    for (int index = 0; index < CDCDAWContext::BlockCount; ++index)
        bytes += context.getBlock(static_cast<CDCDAWHandle>(index))->capacity;
    return bytes;
}

// The page faults the calling thread has taken so far: a call that adds
// none wrote no page for the first time.
inline long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

class CContextTest : public ::testing::Test {
protected:
    // A new block holding the values; the caller owns its reference.
    CDCDAWHandle blockOf(const std::vector<double>& values)
    {
        const CDCDAWHandle block = context->acquireBlock(static_cast<int>(values.size() * sizeof(double)));
        std::memcpy(samples(block), values.data(), values.size() * sizeof(double));
        return block;
    }
    double* samples(CDCDAWHandle block) { return reinterpret_cast<double*>(context->getBlockData(block)); }
    std::vector<double> contents(CDCDAWHandle block, int count)
    {
        return std::vector<double>(samples(block), samples(block) + count);
    }

    int blocksInUse() { return countBlocksInUse(*context); }

    std::unique_ptr<CDCDAWContext> context = std::make_unique<CDCDAWContext>();
};

} // namespace tul::test
