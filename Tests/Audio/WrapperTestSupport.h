#pragma once

// The plug-in wrapper as the tests drive it: a host binding that records the
// host operations and renders doubles as the host binding's render does
// (chunks of at most 512 frames fed to the main process, the output process
// drained into the host's channels, the latency notice at the end), and the
// small shared description of the project variants swapped in for the
// product's.
//
//     CTestHost host;                         // init, postInit on the product
//     host.render(inputs, outputs, 512);      // per-channel pointers
//     host.set("plugin.modMain.modQuellan.sdelay", 300, 0, 0);

#include "../Core/ApplicationDataTestSupport.h"
#include "../Core/ErrorTestSupport.h"
#include "../Core/TextTestSupport.h"
#include "LoopbackTransport.h"
#include "ParamInstanceSupport.h"
#include "Graph/ProcessTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Graph/CAudioProcessPort.h"
#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tul::test {

// The host binding of the tests. Host operations are recorded in order:
// "A3=0.5" an automation value of host parameter 3, "B3" and "E3" a
// gesture's begin and end, "P" a program display refresh, "L" a latency
// notice sent by the render.
class CTestHost : public CAudioWrapper {
public:
    // Only constructs; the tests call init and postInit.
    struct NoInit {};
    explicit CTestHost(NoInit) {}
    // Constructs, runs init and postInit; the error of init is kept.
    CTestHost()
    {
        initError = init();
        if (!initError)
            postInit();
    }

    ~CTestHost() override
    {
        // The transport goes before the wrapper's tree: the connector drops
        // whatever it still sends.
        static CLoopbackTransport nowhere;
        if (loopback)
            loopback->transport = &nowhere;
    }

    // The wrapper's init, then the loopback transport attached when the
    // instance's connector is the loopback's (the variants' description),
    // so that editors can be attached.
    [[nodiscard]] unsigned long init() override
    {
        const unsigned long error = CAudioWrapper::init();
        loopback = dynamic_cast<CLoopbackBaseConnector*>(getBaseConnector());
        if (loopback) {
            loopback->transport = &transport;
            transport.attachBase(loopback);
        }
        return error;
    }

    void setAutomationValue(int index, double value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "A%d=%g", index, value);
        ops.push_back(text);
    }
    void updateProgramDisplay() override { ops.push_back("P"); }
    void performBeginParamEdit(int hostIndex) override { ops.push_back(joined("B", hostIndex)); }
    void performEndParamEdit(int hostIndex) override { ops.push_back(joined("E", hostIndex)); }

    // One render call of frames samples in chunks of at most 512: input[c]
    // (null: silence) into main input channel c, the output process's
    // channel c into output[c] (null or c beyond the output channel count:
    // dropped, the rest of a chunk silent). Returns the samples that the
    // output process delivered.
    int render(const double* const* input, double* const* output, int frames)
    {
        applyChannelConfig();
        const int inputChannels = readInputFormat().channelCount;
        const int outputChannels = std::min(readOutputFormat().channelCount, MaxChannels);
        CDCDAWContext& context = *getDCDAWContext();
        beginRender(nullptr);
        int delivered = 0;
        for (int start = 0; start < frames; start += ChunkLength) {
            const int chunk = std::min(ChunkLength, frames - start);
            for (int c = 0; c < inputChannels; ++c) {
                const CDCDAWHandle block = context.acquireBlock(chunk * int(sizeof(double)));
                auto* samples = reinterpret_cast<double*>(context.getBlockData(block));
                for (int k = 0; k < chunk; ++k)
                    samples[k] = input && input[c] ? input[c][start + k] : 0.0;
                feedInput(c, block, chunk);
            }
            runMainProcess();
            int written[MaxChannels] = {};
            drainOutput([&](CAudioProcessBase& out) {
                delivered += out.getStepLength();
                const CAudioProcessBase::CInputPortData* port = out.getMainInputPort();
                if (!port)
                    return;
                for (int j = 0; j < port->channelCount; ++j) {
                    const int c = port->channels[j].channel;
                    if (c < 0 || c >= outputChannels)
                        continue;
                    const int n = std::min(out.getStepLength(), chunk - written[c]);
                    if (output && output[c] && n > 0) {
                        const double* samples = samplesOf(context, port->channelSlots[j]->block);
                        std::copy(samples, samples + n, output[c] + start + written[c]);
                    }
                    written[c] += std::max(n, 0);
                }
            });
            for (int c = 0; c < outputChannels; ++c)
                if (output && output[c])
                    std::fill(output[c] + start + written[c], output[c] + start + chunk, 0.0);
        }
        if (endRender(frames))
            ops.push_back("L");
        return delivered;
    }

    // Renders whole signals (one per channel, of equal length) in blocks of
    // blockLength and returns what came out on as many channels.
    std::vector<std::vector<double>> renderSignals(const std::vector<std::vector<double>>& input, int blockLength)
    {
        const size_t length = input.empty() ? 0 : input[0].size();
        std::vector<std::vector<double>> output(input.size(), std::vector<double>(length));
        std::vector<const double*> in(input.size());
        std::vector<double*> out(input.size());
        for (size_t at = 0; at < length; at += size_t(blockLength)) {
            const int frames = int(std::min(length - at, size_t(blockLength)));
            for (size_t c = 0; c < input.size(); ++c) {
                in[c] = input[c].data() + at;
                out[c] = output[c].data() + at;
            }
            render(in.data(), out.data(), frames);
        }
        return output;
    }

    // The host's channel layout as its Initialize sets it: counts, rate and
    // a restart of processing.
    void configure(int inputs, int outputs, double rate = 44100.0)
    {
        setChannelCounts(inputs, outputs, 0);
        updateSampleRate(rate);
        finishProcessing();
        startProcessing();
    }

    // Element `element` of group `group` of the live parameter of that full
    // name, as the editor would write it; the processes receive it at the
    // next render.
    void set(const char* fullName, double value, int group = 0, int element = 0)
    {
        CAudioParam* param = getParamCollector()->getParam(CString(fullName));
        param->setElements(CChange(param, group, element, {value}).record, nullptr, {});
    }

    int latency() const { return readLatencySamples(); }

    static constexpr int ChunkLength = 512;
    // The largest internal channel count.
    static constexpr int MaxChannels = 32;
    unsigned long initError = 0;
    CLoopbackTransport transport;
    CLoopbackBaseConnector* loopback = nullptr;
    std::vector<std::string> ops;
};

// The project variants' shared description (fixtures/WrapperVariants.xml)
// as the shared tree while the object lives; the product's comes back
// after. Rows change the project's attributes through `project`.
class CVariantSharedTree {
public:
    CVariantSharedTree()
    {
        registerLoopbackClasses();
        EXPECT_EQ(errorMessage(Application->initRootObject(tree, CString("WrapperVariants.xml"))), "");
        product = CObject::SharedObject;
        CObject::SharedObject = tree;
        project = tree ? tree->getNamedChild(CString("project")) : nullptr;
    }
    ~CVariantSharedTree()
    {
        CObject::SharedObject = product;
        if (tree)
            tree->release();
    }
    CVariantSharedTree(const CVariantSharedTree&) = delete;
    CVariantSharedTree& operator=(const CVariantSharedTree&) = delete;

    void setProject(const char* name, const char* value)
    {
        EXPECT_EQ(errorMessage(project->setAttribute(CString(name), CString(value), true)), "") << name;
    }

    CObject* tree = nullptr;
    CObject* product = nullptr;
    CObject* project = nullptr;
};

// A global setting's stored text for the life of the object; null stores
// nothing (the item empties, which reads as missing).
class CGlobalSetting {
public:
    CGlobalSetting(const char* itemName, const char* text) : name(itemName)
    {
        store(text ? stringRecord(text) : ItemBuffer());
    }
    ~CGlobalSetting() { store(ItemBuffer()); }
    CGlobalSetting(const CGlobalSetting&) = delete;
    CGlobalSetting& operator=(const CGlobalSetting&) = delete;

private:
    void store(const ItemBuffer& content)
    {
        EXPECT_EQ(errorMessage(GlobalData->setData(CString(name), content, nullptr, CApplicationData::StringChunkId)),
                  "");
    }
    const char* name;
};

} // namespace tul::test
