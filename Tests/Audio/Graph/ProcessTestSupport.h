#pragma once

// Small test processes for the graph's base: a producer that queues given
// samples on its output targets, and a consumer that steps over its inputs
// and records every step's length and channel samples.

#include "../Kernels/KernelTestSupport.h"

#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace tul::test {

inline const double* samplesOf(const CDCDAWContext& context, CDCDAWHandle handle)
{
    return reinterpret_cast<const double*>(context.getBlockData(handle));
}

// One instance's context and the environment its processes bind to.
struct CGraph {
    std::unique_ptr<CDCDAWContext> context = std::make_unique<CDCDAWContext>();
    CAudioProcessEnv env{nullptr, context.get(), nullptr, nullptr, {}};

    template <typename Process>
    std::unique_ptr<Process> make(double time = 0.0)
    {
        return make<Process>({.time = time});
    }
    // A process set up as given, in this environment.
    template <typename Process>
    std::unique_ptr<Process> make(CAudioProcessBase::CSetup setup)
    {
        auto process = std::make_unique<Process>();
        setup.env = &env;
        process->setUp(setup);
        return process;
    }
};

// Announces channels with a latency and queues blocks of samples on them.
struct CProducer : CAudioProcessBase {
    // Channel codes first, first + 1, ...; group 0.
    void announce(int channelCount, int latency, int firstCode = 0, double rate = 44100.0)
    {
        std::vector<CAudioChannelDesc> channels(static_cast<size_t>(channelCount));
        for (int i = 0; i < channelCount; ++i) {
            channels[size_t(i)].channel = firstCode + i;
            channels[size_t(i)].latency = latency;
        }
        setOutputChannels(channels.data(), channelCount, rate);
    }

    // One block per channel holding samples [from, from + count) of each
    // signal.
    void produce(const std::vector<std::vector<double>>& signals, size_t from, int count)
    {
        for (size_t channel = 0; channel < signals.size(); ++channel) {
            CDCDAWContext& context = *getContext();
            const CDCDAWHandle block = context.acquireBlock(count * 8);
            auto* samples = reinterpret_cast<double*>(context.getBlockData(block));
            for (int i = 0; i < count; ++i)
                samples[i] = signals[channel][from + size_t(i)];
            writeOutputBlock(int(channel), block, count);
            context.releaseBlock(block);
        }
    }
};

// Steps while its inputs reach and records what each step saw on the
// channels of port record 0.
struct CConsumer : CAudioProcessBase {
    explicit CConsumer(bool hasOutputPorts = true) : CAudioProcessBase(hasOutputPorts) {}

    void process() override
    {
        while (acquireInputData()) {
            steps.push_back(getStepLength());
            if (onStep)
                onStep();
            const CInputPortData& record = getInputPort(0);
            channels.resize(size_t(record.channelCount));
            for (int j = 0; j < record.channelCount; ++j) {
                const double* samples = samplesOf(*getContext(), record.channelSlots[j]->block);
                channels[size_t(j)].insert(channels[size_t(j)].end(), samples, samples + getStepLength());
            }
            advanceTime();
            if (closeInputData())
                break;
        }
    }
    void update() override
    {
        if (onUpdate)
            onUpdate();
    }

    std::vector<int> steps;
    std::vector<std::vector<double>> channels;
    std::function<void()> onStep;
    std::function<void()> onUpdate;
};

} // namespace tul::test
