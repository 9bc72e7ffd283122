#pragma once

// The editor link over custom properties, end to end without the effect: a
// test component whose instances route the link's properties to a base
// connector, as the effect's property handlers do; base connectors in trees
// of their own, with or without an interface base; editor trees with a
// client connector, an interface client and a recorder of the visualization
// messages they drain. The editors' timers run on a virtual clock.

#include "../LoopbackTransport.h"
#include "../ParamTestSupport.h"

#include "Audio/AU/CAudioInterfaceAU.h"
#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/ByteOrder.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CNotifyServer.h"
#include "Platform/Events/CEventClock.h"
#include "Platform/Events/CEventQueue.h"

#include <mutex>
#include <string>
#include <vector>

namespace tul::test {

// What one instance of the test component routes to, and how it misbehaves
// on request.
struct CLinkHost {
    CAudioInterfaceBaseConnectorAU* connector = nullptr;
    std::vector<AudioUnitPropertyID> writes; // every property written, in order
    UInt32 attachSize = 4;                   // the size 64000 reports
    OSStatus sizeReadStatus = noErr;         // replaces the answer of 75000 + id
    OSStatus dataReadStatus = noErr;         // replaces the answer of 70000 + id
};

inline CLinkHost*& openingHost()
{
    static CLinkHost* host = nullptr;
    return host;
}

inline OSStatus linkEntry(ComponentParameters* params, void* storage)
{
    auto* host = static_cast<CLinkHost*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        ComponentInstance instance = static_cast<ComponentOpenCloseParams*>(params->params)->instance;
        SetComponentInstanceStorage(instance, openingHost());
        openingHost()->connector->setHostInstance(instance);
        return noErr;
    }
    case kComponentCloseSelect:
        return noErr;
    case kAudioUnitGetPropertyInfoSelect: {
        auto* args = static_cast<AudioUnitGetPropertyInfoParams*>(params->params);
        if (args->scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidProperty;
        UInt32 size = 0;
        Boolean writable = false;
        const OSStatus status = host->connector->getLinkPropertyInfo(args->id, args->element, size, writable);
        if (args->id == AudioInterfaceAU::AttachClientProperty)
            size = host->attachSize;
        if (args->outDataSize)
            *args->outDataSize = size;
        if (args->outWritable)
            *args->outWritable = writable;
        return status;
    }
    case kAudioUnitGetPropertySelect: {
        auto* args = static_cast<AudioUnitGetPropertyParams*>(params->params);
        if (args->id >= AudioInterfaceAU::BaseDataSizeProperty && host->sizeReadStatus != noErr)
            return host->sizeReadStatus;
        if (args->id >= AudioInterfaceAU::BaseDataProperty && args->id < AudioInterfaceAU::BaseDataSizeProperty &&
            host->dataReadStatus != noErr)
            return host->dataReadStatus;
        return host->connector->getLinkProperty(args->id, args->element, args->outData);
    }
    case kAudioUnitSetPropertySelect: {
        auto* args = static_cast<AudioUnitSetPropertyParams*>(params->params);
        host->writes.push_back(args->id);
        return host->connector->setLinkProperty(args->id, args->element, args->inData, args->inDataSize);
    }
    }
    return badComponentSelector;
}

inline Component linkComponent()
{
    static const ComponentDescription description{kAudioUnitType_Effect, fourCharCode("Link"), fourCharCode("Test"),
                                                  0, 0};
    static Component component = RegisterComponent(&description, &linkEntry, "Test: Link", "");
    return component;
}

// A base connector in a tree of its own; with an interface base when asked
// (which needs the collectors beside it), without one every client message
// is refused. open() makes the component instance that gives the connector
// its host instance.
struct CLinkBase {
    explicit CLinkBase(bool withInterfaceBase = false)
    {
        if (withInterfaceBase) {
            tree.add("audio:audio-env", {}, "audio-env");
            tree.add("audio:param-collector", {{"env", "^audio-env"}}, "param-collector");
            tree.add("audio:viz-collector",
                     {{"env", "^audio-env"}, {"param-collector", "^param-collector"}, {"export-slot-param", ""}},
                     "viz-collector");
        }
        connector = dynamic_cast<CAudioInterfaceBaseConnectorAU*>(
            tree.add("audio:interface-base-connector-au", {}, "interface-base-connector"));
        if (withInterfaceBase)
            tree.add("audio:interface-base",
                     {{"base-connector", "^interface-base-connector"},
                      {"param-collector", "^param-collector"},
                      {"viz-collector", "^viz-collector"},
                      {"undo-count-max", "32"}},
                     "interface-base");
        for (int i = 0; i < tree.root->getChildCount(); ++i) {
            CObject* child = tree.root->getChild(i);
            EXPECT_EQ(errorMessage(child->init()), "") << toStdString(child->getFullName());
            EXPECT_EQ(errorMessage(child->initAttrs()), "") << toStdString(child->getFullName());
        }
        // The wrapper would attach the interface base.
        if (withInterfaceBase)
            connector->setBaseObject(
                dynamic_cast<CAudioInterfaceBase*>(tree.root->getNamedChild(CString("interface-base"))));
        host.connector = connector;
    }
    ~CLinkBase()
    {
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
        connector->setBaseObject(nullptr);
    }
    CLinkBase(const CLinkBase&) = delete;
    CLinkBase& operator=(const CLinkBase&) = delete;

    AudioUnit open()
    {
        openingHost() = &host;
        EXPECT_EQ(OpenAComponent(linkComponent(), &unit), noErr);
        openingHost() = nullptr;
        return unit;
    }

    // The link's reads and writes as the editor makes them.
    OSStatus read(AudioUnitPropertyID id, AudioUnitElement element, std::vector<uint8_t>& data)
    {
        UInt32 size = UInt32(data.size());
        const OSStatus status = AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, element, data.data(), &size);
        data.resize(status == noErr ? size : 0);
        return status;
    }
    int32_t readInt(AudioUnitPropertyID id, OSStatus* status = nullptr)
    {
        std::vector<uint8_t> bytes(4);
        const OSStatus answer = read(id, 0, bytes);
        if (status)
            *status = answer;
        return answer == noErr ? int32_t(loadUInt32LE(bytes.data())) : -1;
    }
    OSStatus write(AudioUnitPropertyID id, AudioUnitElement element, const std::vector<uint8_t>& data)
    {
        return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, element, data.data(), UInt32(data.size()));
    }
    // The client's queued messages, read as the editor reads them.
    std::vector<std::string> drain(int client)
    {
        std::vector<std::string> messages;
        for (int32_t size; (size = readInt(AudioInterfaceAU::BaseDataSizeProperty + client)) > 0;) {
            std::vector<uint8_t> bytes(size_t(size), 0);
            EXPECT_EQ(read(AudioInterfaceAU::BaseDataProperty + client, UInt32(size), bytes), noErr);
            messages.emplace_back(bytes.begin(), bytes.end());
        }
        return messages;
    }
    void send(int client, const std::string& text)
    {
        CBuffer<unsigned char> data;
        data.assign(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        connector->sendDataToClient(client, data);
    }

    CTestTree tree;
    CAudioInterfaceBaseConnectorAU* connector = nullptr;
    CLinkHost host;
    AudioUnit unit = nullptr;
};

// A visualization message carrying two numbers, and the processor that
// records them as "a.b" in arrival order.
inline CBuffer<unsigned char> vizMessage(int a, int b)
{
    CMemoryWriteBuffer writer(64);
    EXPECT_EQ(writer.writeInt32(AudioInterface::VizData), 0u);
    EXPECT_EQ(writer.writeInt32(a), 0u);
    EXPECT_EQ(writer.writeInt32(b), 0u);
    CBuffer<unsigned char> bytes;
    writer.assignToBuffer(bytes, false);
    return bytes;
}

struct CVizRecorder : CAudioInterfaceVizProcessor {
    unsigned long onVizData(CInputStream& stream) override
    {
        int a = 0;
        int b = 0;
        if (const unsigned long error = stream.readInt32(a))
            return error;
        if (const unsigned long error = stream.readInt32(b))
            return error;
        received.push_back(std::to_string(a) + "." + std::to_string(b));
        return 0;
    }
    unsigned long onExportSlotNames(CInputStream&) override { return 0; }
    double getVizFPS() const override { return 30.0; }

    std::vector<std::string> received;
};

inline constexpr char ClientConnectorTag[] = "audio:interface-client-connector-au";

// One editor's tree on the calling thread (its main thread): a root with a
// dispatcher and "AudioUnitVarPtr" pointing at unitVariable (unless
// withVariable is false) > a bridge holder > the client connector and the
// interface client.
struct CLinkEditor {
    explicit CLinkEditor(AudioUnit unit, bool withVariable = true) : unitVariable(unit)
    {
        registerLoopbackClasses(); // the bridge holder's tag
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        if (withVariable) {
            EXPECT_EQ(errorMessage(root->setAttribute(CString("AudioUnitVarPtr"), static_cast<void*>(&unitVariable),
                                                      false)),
                      "");
        }
        CObject* holder = add(root, HolderTag, "editor");
        connector = dynamic_cast<CAudioInterfaceClientConnectorAU*>(add(holder, ClientConnectorTag,
                                                                         "interface-client-connector"));
        client = dynamic_cast<CAudioInterfaceClient*>(add(holder, "audio:interface-client", "interface-client"));
        EXPECT_EQ(errorMessage(client->setAttribute(CString("client-connector"), CString("^interface-client-connector"),
                                                    false)),
                  "");
        EXPECT_EQ(errorMessage(client->setAttribute(CString("group-names-param"), CString(""), false)), "");
        client->vizProcessor = &recorder;
    }
    ~CLinkEditor()
    {
        if (root)
            release();
    }
    CLinkEditor(const CLinkEditor&) = delete;
    CLinkEditor& operator=(const CLinkEditor&) = delete;

    // The connector's init, then the client's (which sends its first
    // requests through the connector).
    unsigned long init()
    {
        if (const unsigned long error = connector->init())
            return error;
        if (const unsigned long error = connector->initAttrs())
            return error;
        return client->init();
    }
    void release()
    {
        root->release();
        root = nullptr;
    }

    static CObject* add(CObject* parent, const char* tag, const char* name)
    {
        CObject* child = nullptr;
        EXPECT_EQ(errorMessage(parent->addChild(child, CString(tag), CString(name), false)), "");
        return child;
    }

    AudioUnit unitVariable;
    CObject* root = nullptr;
    CAudioInterfaceClientConnectorAU* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CVizRecorder recorder;
};

// The main queue's timers on a virtual clock for the fixture's lifetime.
struct CVirtualTicks {
    CVirtualTicks() { CEventQueue::getMainQueue().getTimers().setClock(&clock); }
    ~CVirtualTicks()
    {
        CEventQueue::getMainQueue().pump();
        CEventQueue::getMainQueue().getTimers().setClock(nullptr);
    }
    // One tick of the editors' 30-per-second timers, then what it posted.
    void tick()
    {
        clock.advance(1.0 / 30.0 + 1e-9);
        CEventQueue::getMainQueue().pump();
        CEventQueue::getMainQueue().pump();
    }

    CVirtualEventClock clock;
};

} // namespace tul::test
