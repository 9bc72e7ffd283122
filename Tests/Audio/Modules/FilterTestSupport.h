#pragma once

// Filter generators that return a chosen stack, and kernel spies that log
// which filter and sum kernels a step runs.

#include "Audio/Kernels/Filters/CAudioFilterGen.h"
#include "Audio/Kernels/CDCDAWContext.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

struct CItemSpec {
    int type = 0;
    double gain = 1.0;
    int delay = 0;
    std::vector<double> a;
    std::vector<double> b;
};

struct CStackSpec {
    bool parallel = false;
    int latency = 0;
    std::vector<CItemSpec> items;
};

// Fills the stack with what `make` returns for the values it is handed.
class CTestFilterGen : public CAudioFilterGen {
public:
    using CMaker = std::function<CStackSpec(const std::vector<double>& values)>;

    explicit CTestFilterGen(CStackSpec spec) : make([spec](const std::vector<double>&) { return spec; }) {}
    explicit CTestFilterGen(CMaker maker) : make(std::move(maker)) {}

    void generate(CAudioFilterStack& stack, double sampleRate, const double* params, int paramCount) const override
    {
        ++calls;
        lastRate = sampleRate;
        const std::vector<double> values(params, params + paramCount);
        const CStackSpec spec = make(values);
        stack.clear();
        stack.parallel = spec.parallel;
        stack.latency = spec.latency;
        for (const CItemSpec& itemSpec : spec.items) {
            CAudioFilterStackItem& item = stack.addItem();
            item.type = itemSpec.type;
            item.gain = itemSpec.gain;
            item.delay = itemSpec.delay;
            item.a.realloc(int(itemSpec.a.size()));
            for (size_t i = 0; i < itemSpec.a.size(); ++i)
                item.a[int(i)] = itemSpec.a[i];
            item.b.realloc(int(itemSpec.b.size()));
            for (size_t i = 0; i < itemSpec.b.size(); ++i)
                item.b[int(i)] = itemSpec.b[i];
        }
    }

    CMaker make;
    mutable int calls = 0;
    mutable double lastRate = 0.0;
};

// The kernel calls that spies saw: name and scalar.
inline std::vector<std::pair<std::string, double>>& spyLog()
{
    static std::vector<std::pair<std::string, double>> log;
    return log;
}

template <const char* Name, CDCDAWFunction Real>
void spyKernel(const CDCDAWSchedule& schedule)
{
    spyLog().emplace_back(Name, schedule.scalar);
    Real(schedule);
}

inline constexpr char SpyInit[] = "init";
inline constexpr char SpyUpdate[] = "update";
inline constexpr char SpyProcess[] = "process";
inline constexpr char SpyGain[] = "gain";
inline constexpr char SpyAdd2[] = "add2";
inline constexpr char SpyAdd3[] = "add3";
inline constexpr char SpyAdd4[] = "add4";

// Replaces the kernels of filter family 0 (the common biquad) and the sum
// kernels of the context by spies that log and then run the real ones.
// Stages take their kernels when they are designed: install first.
inline void installSpies(CDCDAWContext& context)
{
    CDCDAWFilterFamily& family = context.filterFamilies[0];
    family.initKernel = context.registerKernel("spy.init", &spyKernel<SpyInit, DCDAW_fltbiqi>, 2, 1, 0, 0);
    family.updateKernel = context.registerKernel("spy.update", &spyKernel<SpyUpdate, DCDAW_fltbiqu>, 3, 1, 0, 0);
    family.processKernel =
        context.registerKernel("spy.process", &spyKernel<SpyProcess, DCDAW_fltbiqcommon>, 3, 3, 0, 0);
    family.gainProcessKernel =
        context.registerKernel("spy.gain", &spyKernel<SpyGain, DCDAW_fltbiqcommong>, 3, 3, 0, 0);
    context.kernelAdd2 = context.registerKernel("spy.add2", &spyKernel<SpyAdd2, DCDAW_add2>, 3, 1, 0, 0);
    context.kernelAdd3 = context.registerKernel("spy.add3", &spyKernel<SpyAdd3, DCDAW_add3>, 4, 1, 0, 0);
    context.kernelAdd4 = context.registerKernel("spy.add4", &spyKernel<SpyAdd4, DCDAW_add4>, 5, 1, 0, 0);
    spyLog().clear();
}

// A common biquad whose coefficients are all 0: it passes its input, and
// its gain kernel scales it.
inline CItemSpec passItem(double gain, int delay = 0) { return {0, gain, delay, {0, 0, 0, 0}, {}}; }

} // namespace tul::test
