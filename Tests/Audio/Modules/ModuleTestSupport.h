#pragma once

// Shared by the tests of the module terminal and the modules: one process
// under test between producers (its input ports 0 and 1) and a consumer that
// records its output, all wired by hand, and its parameters set through the
// instance's collector as the render call hands them on.

#include "../Graph/GraphTestSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// An "audio:param" of one float element with the default given; global ones
// reach the process's events.
inline CDefNode floatParamRow(const char* name, const char* def = "0", bool global = true)
{
    return {"audio:param",
            name,
            {{"element-size", "1"}, {"data-type", "float"}, {"is-persistent", "false"}, {"is-storable", "false"},
             {"is-global", global ? "true" : "false"}, {"is-discrete", "false"}, {"is-single-group", "false"},
             {"visual-name", ""}, {"param-registry", ""}, {"converter", "real"}, {"min-values", "-100000"},
             {"max-values", "100000"}, {"def-values", def}}};
}

inline CDefNode allocRow(const char* allocName, const char* paramName, const char* index)
{
    return {"audio:param-alloc", allocName, {{"param-name", paramName}, {"index", index}}};
}

// Sample `index` (counted from the first produced) of channel `channel`.
using CSignal = std::function<double(int channel, long index)>;

// A ramp that tells channels and positions apart.
inline double rampSignal(int channel, long index) { return 1000.0 * (channel + 1) + double(index); }

// The noise floor "denormn" makes from a seed: +-1e-11 by bit 23 of each
// new state of the generator state * 30013 + 30011.
inline std::vector<double> noiseFloor(uint32_t seed, size_t count)
{
    std::vector<double> samples(count);
    for (double& sample : samples) {
        seed = seed * 30013u + 30011u;
        sample = (seed & (1u << 23)) ? 1e-11 : -1e-11;
    }
    return samples;
}

// Produces blocks of a signal on the channels it announces.
struct CSignalProducer : CAudioProcessBase {
    // {channel identifier, group} in order.
    void announce(const std::vector<std::pair<int, int>>& channels, int latency, double rate = 44100.0)
    {
        std::vector<CAudioChannelDesc> layout(channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            layout[i].channel = channels[i].first;
            layout[i].group = channels[i].second;
            layout[i].latency = latency;
        }
        codes = channels;
        setOutputChannels(layout.data(), int(layout.size()), rate);
    }
    void produce(int count)
    {
        for (size_t i = 0; i < codes.size(); ++i) {
            CDCDAWContext& context = *getContext();
            const CDCDAWHandle block = context.acquireBlock(count * 8);
            auto* samples = reinterpret_cast<double*>(context.getBlockData(block));
            for (int k = 0; k < count; ++k)
                samples[k] = signal(codes[i].first, produced + k);
            writeOutputBlock(int(i), block, count);
            context.releaseBlock(block);
            made.resize(codes.size());
            made[i].push_back(block);
        }
        produced += count;
    }

    CSignal signal = rampSignal;
    // Per channel, the block of every produce call.
    std::vector<std::vector<CDCDAWHandle>> made;
    std::vector<std::pair<int, int>> codes;
    long produced = 0;
};

// Records, per output channel of port 0, every sample and every block
// handle it received; also the channel layout of its last configuration.
struct CRecorder : CAudioProcessBase {
    void process() override
    {
        while (acquireInputData()) {
            const CInputPortData& record = *getMainInputPort();
            channels.resize(size_t(record.channelCount));
            blocks.resize(size_t(record.channelCount));
            for (int j = 0; j < record.channelCount; ++j) {
                const CDCDAWHandle block = record.channelSlots[j]->block;
                const double* samples = samplesOf(*getContext(), block);
                channels[size_t(j)].insert(channels[size_t(j)].end(), samples, samples + getStepLength());
                blocks[size_t(j)].push_back(block);
            }
            advanceTime();
            if (closeInputData())
                break;
        }
    }
    void update() override
    {
        if (!isConfigChangedInStep())
            return;
        layout.clear();
        const CInputPortData& record = *getMainInputPort();
        for (int j = 0; j < record.channelCount; ++j)
            layout.emplace_back(record.channels[j].channel, record.channels[j].group);
        latency = getInputLatency();
    }

    std::vector<std::vector<double>> channels;
    std::vector<std::vector<CDCDAWHandle>> blocks;
    std::vector<std::pair<int, int>> layout;
    int latency = -1;
};

// A process made from a definition, fed on port 0 by `source` and read by
// `recorder`.
struct CModuleRig : CGraphInstance {
    ~CModuleRig()
    {
        for (CAudioProcessBase* producer : {static_cast<CAudioProcessBase*>(source.get()),
                                            static_cast<CAudioProcessBase*>(dry.get()), process})
            if (producer)
                producer->disconnect();
    }

    template <class Process = CAudioProcessBase>
    Process* build(const CAudioProcessDefBase* def, const char* name)
    {
        processName = name;
        keeper = create(def, name);
        process = keeper.get();
        source = make<CSignalProducer>();
        recorder = make<CRecorder>();
        source->attachProcessToOutput(process, 0, 0);
        process->attachProcessToOutput(recorder.get(), 0, 0);
        return dynamic_cast<Process*>(process);
    }

    // Feeds `count` samples in blocks of at most `block`, stepping the
    // process and the recorder after each block.
    void run(long count, int block = 512)
    {
        while (count > 0) {
            const int n = count < block ? int(count) : block;
            source->produce(n);
            if (dry)
                dry->produce(n);
            process->process();
            recorder->process();
            count -= n;
        }
    }

    // Sets group `group` of the process's parameter `name` (relative to the
    // process) as a render call hands it on: due at the next step.
    void set(const char* name, double value, int group = 0)
    {
        CAudioParam* param = collector->getParamRemapped(CString(processName.c_str()) + CString(".") + CString(name));
        CChange change(param, group, 0, {value}, true);
        param->setElements(change.record, nullptr, {});
        collector->distributeEvents(process->getProcessTime());
    }

    // A producer on input port 1 with the same channels.
    CSignalProducer* addDry(const std::vector<std::pair<int, int>>& channels, int latency = 0)
    {
        dry = make<CSignalProducer>();
        dry->attachProcessToOutput(process, 1, 0);
        dry->signal = [](int channel, long index) { return -rampSignal(channel, index); };
        dry->announce(channels, latency);
        return dry.get();
    }

    CPtrKeeper<CAudioProcessBase*> keeper;
    CAudioProcessBase* process = nullptr;
    std::string processName;
    std::unique_ptr<CSignalProducer> source;
    std::unique_ptr<CSignalProducer> dry;
    std::unique_ptr<CRecorder> recorder;
};

} // namespace tul::test
