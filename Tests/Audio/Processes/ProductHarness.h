#pragma once

// The plug-in wrapper's part in processing, for one instance and until the
// wrapper exists: "plugin.modMain" and "plugin.modOutput" made from the
// shared description, the host's input fed into the main process's input
// port 0 (channel i in group 0 at latency 0), the main process's output
// attached to the output process, a priming run of one sample of 0.0 per
// channel, then renders of host-sized blocks whose output is drained from
// the output process in pull mode.
//
//     CProductHarness harness(2);
//     harness.start();                                   // latency() now known
//     harness.set("plugin.modMain.modQuellan.sample-delay", 300); // at the next render
//     harness.render(inputs, outputs, 512);              // per-channel pointers

#include "GraphTestSupport.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"

#include <algorithm>
#include <vector>

namespace tul::test {

class CProductHarness : public CGraphInstance {
public:
    explicit CProductHarness(int channels) : channelCount(channels)
    {
        mainProcess = createShared("audio.modMain", "plugin.modMain", mainKeeper);
        outputProcess = createShared("audio.modOutput", "plugin.modOutput", outputKeeper);
        if (!mainProcess || !outputProcess)
            return;
        mainProcess->attachProcessToOutput(outputProcess, 0, 0);
        mainInput = mainProcess->connectInputPort(0, 0, 0.0);
        std::vector<CAudioChannelDesc> descs(static_cast<size_t>(channelCount));
        for (int i = 0; i < channelCount; ++i)
            descs[size_t(i)].channel = i;
        mainInputConfig = mainInput->setUpConfig(env->sampleRate, descs.data(), channelCount);
    }

    ~CProductHarness()
    {
        if (mainProcess)
            mainProcess->disconnect();
        if (outputProcess)
            outputProcess->disconnect();
        mainKeeper.set(nullptr);
        outputKeeper.set(nullptr);
    }

    // The priming run: queued changes distributed, one sample of 0.0 per
    // channel through the graph, the output drained, the running time
    // advanced by one sample; then both processes cleared, so that the
    // delay lines start fresh and take their first amount at once.
    void start()
    {
        collector->distributeEvents(env->runningTime);
        for (int i = 0; i < channelCount; ++i) {
            const CDCDAWHandle block = context->acquireBlock(8);
            *reinterpret_cast<double*>(context->getBlockData(block)) = 0.0;
            mainInputConfig->rings[i]->push(*context, block, 1);
        }
        mainProcess->process();
        drain(nullptr, 0);
        env->runningTime += 1.0 / env->sampleRate;
        mainProcess->clear();
        outputProcess->clear();
    }

    // One render call of frames samples: input[c] (null: silence) into the
    // graph, the output process's channel c into output[c] (null or c not
    // below the channel count: dropped). Returns the samples drained.
    int render(const double* const* input, double* const* output, int frames)
    {
        collector->distributeEvents(env->runningTime);
        for (int i = 0; i < channelCount; ++i) {
            const CDCDAWHandle block = context->acquireBlock(frames * 8);
            auto* samples = reinterpret_cast<double*>(context->getBlockData(block));
            for (int k = 0; k < frames; ++k)
                samples[k] = input && input[i] ? input[i][k] : 0.0;
            mainInputConfig->rings[i]->push(*context, block, frames);
        }
        mainProcess->process();
        const int drained = drain(output, frames);
        env->runningTime += frames / env->sampleRate;
        return drained;
    }

    // Renders whole signals (one per channel, of equal length) in blocks of
    // blockLength and returns what came out.
    std::vector<std::vector<double>> renderSignals(const std::vector<std::vector<double>>& input, int blockLength)
    {
        const size_t length = input.empty() ? 0 : input[0].size();
        std::vector<std::vector<double>> output(static_cast<size_t>(channelCount), std::vector<double>(length));
        std::vector<const double*> in(static_cast<size_t>(channelCount));
        std::vector<double*> out(static_cast<size_t>(channelCount));
        for (size_t at = 0; at < length; at += size_t(blockLength)) {
            const int frames = int(std::min(length - at, size_t(blockLength)));
            for (size_t c = 0; c < size_t(channelCount); ++c) {
                in[c] = input[c].data() + at;
                out[c] = output[c].data() + at;
            }
            render(in.data(), out.data(), frames);
        }
        return output;
    }

    // Element `element` of group `group` of the live parameter of that full
    // name; the processes receive it at the next render. After start():
    // the processes and their parameters are made by the priming run.
    void set(const char* fullName, double value, int group = 0, int element = 0)
    {
        CAudioParam* param = collector->getParam(CString(fullName));
        param->setElements(CChange(param, group, element, {value}).record, nullptr, {});
    }

    int latency() const { return env->latencySamples; }

    int channelCount;
    CAudioProcessBase* mainProcess = nullptr;
    CAudioProcessBase* outputProcess = nullptr;
    CAudioProcessPort* mainInput = nullptr;
    CAudioConfig* mainInputConfig = nullptr;

private:
    CAudioProcessBase* createShared(const char* path, const char* processName, CPtrKeeper<CAudioProcessBase*>& keeper)
    {
        const auto* def =
            dynamic_cast<const CAudioProcessDefBase*>(CObject::SharedObject->findObjectInternal(CString(path)));
        EXPECT_NE(def, nullptr) << path;
        if (!def)
            return nullptr;
        names.push_back(std::make_unique<CString>(processName));
        EXPECT_EQ(errorMessage(def->createProcess(keeper, names.back().get(), &processEnv, env->runningTime, 0, 0,
                                                  false, false, false)),
                  "");
        return keeper.get();
    }

    // Steps the output process in pull mode while its inputs reach, copying
    // at most room samples of each step into output.
    int drain(double* const* output, int room)
    {
        int written = 0;
        CAudioProcessBase& out = *outputProcess;
        while (out.acquireInputData()) {
            const int count = std::min(out.stepLength, room - written);
            if (output && count > 0 && out.mainInputPort)
                for (int j = 0; j < out.mainInputPort->channelCount; ++j) {
                    const CAudioChannelDesc* slot = out.mainInputPort->channelSlots[j];
                    const int channel = out.mainInputPort->channels[j].channel;
                    if (channel < 0 || channel >= channelCount || !output[channel])
                        continue;
                    const double* samples = samplesOf(*context, slot->block);
                    std::copy(samples, samples + count, output[channel] + written);
                }
            written += std::max(count, 0);
            out.processTime += out.stepLength / out.sampleRate;
            if (out.closeInputData())
                break;
        }
        return written;
    }

    CPtrKeeper<CAudioProcessBase*> mainKeeper;
    CPtrKeeper<CAudioProcessBase*> outputKeeper;
};

} // namespace tul::test
