// A random test signal for the DSP benchmarks: count values spread evenly
// over [-1, 1), the same for the same seed.

#pragma once

#include <random>
#include <vector>

inline std::vector<double> randomSamples(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    std::vector<double> values(count);
    for (double& value : values)
        value = spread(rng);
    return values;
}
