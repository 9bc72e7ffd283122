#pragma once

// The elementwise kernels' formulas as plain for loops, one sample at a time
// through the kernel signature, for bench_kernels to measure the kernels
// against. plain_kernel_loops.cpp is built twice with the kernels' own
// -fno-math-errno: at -O2, where g++ leaves these loops scalar
// (ScalarLoops), and at -O3, where it vectorises them (VectorisedLoops).
// Only the references get -O3; the kernels stay as the product builds them.

#include "Audio/Kernels/CDCDAWContext.h"

#include <cstring>

struct CPlainLoop {
    const char* name; // the kernel's name: "add2"
    tul::CDCDAWFunction function;
};

namespace ScalarLoops {
extern const CPlainLoop Loops[];
extern const int LoopCount;
} // namespace ScalarLoops

namespace VectorisedLoops {
extern const CPlainLoop Loops[];
extern const int LoopCount;
} // namespace VectorisedLoops

// The loop of that kernel name in a build's table; null when it has none.
inline tul::CDCDAWFunction findPlainLoop(const CPlainLoop* loops, int count, const char* name)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(loops[i].name, name) == 0)
            return loops[i].function;
    return nullptr;
}
