#pragma once

// Stand-ins for the processing modules under their tags ("audio:modNode",
// "audio:modDelay", "audio:modBypass", "audio:modOutput"), each registered
// at the audio suite's start-up only when the tag has no class yet, so that
// the suite runs on the real modules once they exist. They keep the
// modules' contract with the graph: init allocates every allocation of the
// definition, process steps while the inputs reach and hands the blocks of
// input port 0 on, update and clear raise eventSequence, the output process
// does not step. They journal what the graph does to them. For the
// product's graph they play the modules' signal path: the node passes blocks
// on by reference, the delay delays by 10000 - "samples" and adds 10000
// samples of latency, the bypass chooses its dry input while "enable" is
// set, the output publishes its input latency.
//
// Registered always, under tags that no description of the product uses:
// the same stand-ins for tests that read their insides ("test:module",
// "test:output-module"), and the link-state and bypass-state definitions,
// which have no tag of their own.

#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/CModUtilDelay.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Processes/CAudioProcessBase.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CObjectHandlers.h"
#include "Core/CStaticInitialiser.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tul::test {

inline constexpr char ModuleTestTag[] = "test:module";
inline constexpr char OutputModuleTestTag[] = "test:output-module";
inline constexpr char LinkStateTestTag[] = "test:process-link-state";
inline constexpr char BypassStateTestTag[] = "test:process-bypass-state";

// "<what> <process name>" for every init, first registration, process,
// disconnect and destruction of a double, in order.
inline std::vector<std::string>& moduleJournal()
{
    static std::vector<std::string> entries;
    return entries;
}

// Off: the doubles record nothing of their steps (journal, step lengths),
// for a benchmark of the graph.
inline bool& recordSteps()
{
    static bool on = true;
    return on;
}

inline std::string nameOf(const CAudioProcessBase& process)
{
    return process.name ? toStdString(*process.name) : std::string();
}

class CModDouble : public CAudioProcessBase {
public:
    ~CModDouble() override { moduleJournal().push_back("destroy " + nameOf(*this)); }

    // A definition with "test-fails-init" set makes init fail.
    [[nodiscard]] unsigned long init() override
    {
        moduleJournal().push_back("init " + nameOf(*this));
        if (def->getAttributes().findNode(CString("test-fails-init")))
            return TUL_NEW_ERROR(*name, "@tulstr_test_init refused");
        const auto& allocs = def->getParamAllocs();
        for (auto* node = allocs.firstNode(); node; node = allocs.nextNode(node)) {
            CAudioParamStorageP* slot = nullptr;
            allocateParam(node->value, slot, &changedMask);
            slots.push_back(slot);
        }
        return 0;
    }
    void regDCDAWFunc0() override { moduleJournal().push_back("first " + nameOf(*this)); }
    void process() override
    {
        if (recordSteps())
            moduleJournal().push_back("process " + nameOf(*this));
        while (acquireInputData()) {
            if (recordSteps())
                steps.push_back(stepLength);
            if (const CInputPortData* from = source())
                for (int j = 0; j < from->channelCount; ++j)
                    writeOutputBlock(j, from->channelSlots[j]->block, stepLength);
            processTime += stepLength / sampleRate;
            if (closeInputData())
                break;
        }
    }
    void update() override
    {
        ++eventSequence;
        if (recordSteps())
            masksSeen.push_back(changedMask);
        if (configChangedInStep && mainInputPort)
            setOutputChannels(mainInputPort->channels, mainInputPort->channelCount, sampleRate);
    }
    void clear() override
    {
        CAudioProcessBase::clear();
        ++eventSequence;
    }
    void disconnect() override
    {
        moduleJournal().push_back("disconnect " + nameOf(*this));
        CAudioProcessBase::disconnect();
    }

    // The port record whose blocks process hands on.
    virtual const CInputPortData* source() const { return mainInputPort; }
    // The input channels as outputs, at the input latency plus extra.
    void announceInputChannels(int extraLatency)
    {
        CAudioChannelDesc channels[MaxChannels];
        const int count = mainInputPort->channelCount;
        for (int j = 0; j < count; ++j) {
            channels[j].channel = mainInputPort->channels[j].channel;
            channels[j].group = mainInputPort->channels[j].group;
            channels[j].latency = inputLatency + extraLatency;
        }
        setOutputChannels(channels, count, sampleRate);
    }

    int changedMask = 0;
    std::vector<CAudioParamStorageP*> slots;
    std::vector<int> steps;
    std::vector<int> masksSeen; // the changed-groups mask of every update
};

// The output module: its step is the wrapper's.
class COutputDouble : public CModDouble {
public:
    void process() override
    {
        if (recordSteps())
            moduleJournal().push_back("process " + nameOf(*this));
    }
};

// The product's output module: publishes its input latency to the audio
// environment on a configuration change.
class CProductOutputDouble : public COutputDouble {
public:
    void update() override
    {
        COutputDouble::update();
        if (configChangedInStep && audioEnv)
            audioEnv->latencySamples = inputLatency;
    }
};

// The product's delay module: delays every channel by DelayBase - amount
// samples (amount from its "samples" slot, allocation 1) and announces
// DelayBase samples more latency on its outputs.
class CDelayDouble : public CModDouble {
public:
    static constexpr int DelayBase = 10000;

    void update() override
    {
        ++eventSequence;
        if (configChangedInStep && mainInputPort) {
            announceInputChannels(DelayBase);
            const int count = mainInputPort->channelCount;
            while (int(lines.size()) < count) {
                lines.push_back(std::make_unique<CModUtilDelay>());
                lines.back()->init(dcdawContext, 1024, 512, 0.0, false);
            }
        }
        const int amount = int(std::lround(slots.size() > 1 ? getParamValue(slots[1], 0.0) : 0.0));
        const int delay = amount > DelayBase ? 0 : amount < 0 ? DelayBase : DelayBase - amount;
        if (delay != appliedDelay || configChangedInStep) {
            appliedDelay = delay;
            for (auto& line : lines)
                line->setDelay(delay);
        }
    }
    void process() override
    {
        while (acquireInputData()) {
            for (int j = 0; mainInputPort && j < mainInputPort->channelCount && j < int(lines.size()); ++j) {
                const CDCDAWHandle in = mainInputPort->channelSlots[j]->block;
                const CDCDAWHandle out = dcdawContext->acquireBlock(stepLength * 8);
                for (int done = 0; done < stepLength; done += CModUtilDelay::MaxChunk) {
                    const int n = std::min(CModUtilDelay::MaxChunk, stepLength - done);
                    lines[size_t(j)]->process(offsetHandle(in, done), offsetHandle(out, done), n);
                }
                writeOutputBlock(j, out, stepLength);
                dcdawContext->releaseBlock(out);
            }
            processTime += stepLength / sampleRate;
            if (closeInputData())
                break;
        }
    }
    void clear() override
    {
        CModDouble::clear();
        for (auto& line : lines)
            line->clear();
    }

    std::vector<std::unique_ptr<CModUtilDelay>> lines;
    int appliedDelay = -1;
};

// The product's bypass module: passes input port 0 on, or port 1 (the dry
// input) while its "enable" slot (allocation 0) is set.
class CBypassDouble : public CModDouble {
public:
    const CInputPortData* source() const override
    {
        if (slots.empty() || getParamValue(slots[0], 0.0) < 0.5)
            return mainInputPort;
        for (int i = 0; i < inputPorts.getCount(); ++i)
            if (inputPorts[i]->portIndex == 1)
                return inputPorts[i];
        return mainInputPort;
    }
    void update() override
    {
        ++eventSequence;
        if (configChangedInStep && mainInputPort)
            announceInputChannels(0);
    }
};

template <class Process>
class CModDoubleDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() const override { return new Process; }
};

// Adds each double whose tag the list does not hold yet, and the state
// definitions under their test tags.
inline void registerModuleDoubles(CObjectClassList& classes)
{
    auto addMissing = [&](const char* tag, CObject* (*create)(const CObjectHandlers*)) {
        for (int i = 0; i < classes.getCount(); ++i)
            if (CString(classes[i].tag).isWord(tag))
                return;
        classes.add(tag, create, &CObject::registerHandlers);
    };
    addMissing("audio:modNode", &CObject::createBound<CModDoubleDef<CModDouble>>);
    addMissing("audio:modDelay", &CObject::createBound<CModDoubleDef<CDelayDouble>>);
    addMissing("audio:modBypass", &CObject::createBound<CModDoubleDef<CBypassDouble>>);
    addMissing("audio:modOutput", &CObject::createBound<CModDoubleDef<CProductOutputDouble>>);
    addMissing(ModuleTestTag, &CObject::createBound<CModDoubleDef<CModDouble>>);
    addMissing(OutputModuleTestTag, &CObject::createBound<CModDoubleDef<COutputDouble>>);
    addMissing(LinkStateTestTag, &CAudioProcessLinkStateDef::create);
    addMissing(BypassStateTestTag, &CAudioProcessBypassStateDef::create);
}

inline void contributeModuleDoubles() { CStaticInitialiser::addClasses(&registerModuleDoubles); }

} // namespace tul::test
