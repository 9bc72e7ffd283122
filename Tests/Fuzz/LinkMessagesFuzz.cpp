// libFuzzer target of the editor link's readers: the first byte picks the
// reader, the rest is the input.
//   0  a client message: its type and fields (and a change record for 7),
//      as the base side reads them;
//   1  a base message, handed to a client connector and drained into an
//      interface client that listens to a parameter, a registry and the
//      group names and has a visualization processor;
//   2  a run of record frames, then the same bytes as a visualization data
//      list and as an export slot names list;
//   3  a whole client message performed by a live instance (the product's
//      description, its test template with this target's transport, the
//      wrapper bound, the registries enabled) as written by client
//      (second byte % 3); the replies for client 2 or for all are drained
//      into the editor of reader 1;
//   4  a batch of base messages (each a 16-bit little-endian length and
//      its bytes) queued for an editor without an event dispatcher and then
//      drained at once.
// Errors are expected; crashes, leaks, reads outside the input, allocations
// sized from wire counts and loops sized by them are what the sanitizers and
// libFuzzer's limits report. Seeds: the byte rows of
// Tests/Audio/Link/CAudioInterfaceTest.cpp behind a reader byte (and a
// writer byte for 3).

#include "Audio/AudioClasses.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceBaseConnector.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Link/CAudioVizSlotManager.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CoreClasses.h"
#include "FuzzInstance.h"
#include "FuzzProcess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tul {
// Generated from Tests/Fuzz/CMakeLists.txt: the product's description, the
// factory bank and the audio tests' instance template.
extern const CResourceReader::CResourceEntry LinkFuzzResources[];
} // namespace tul

namespace {

using namespace tul;
using namespace tul::AudioInterface;

// The transport's editor end: client 2, and nothing goes out.
class CFuzzConnector : public CAudioInterfaceClientConnector {
public:
    [[nodiscard]] unsigned long init() override
    {
        clientId = 2;
        return CAudioInterfaceClientConnector::init();
    }
    bool sendDataToBase(CBuffer<unsigned char>&) override { return false; }
};

// Where the instance's replies go: the editor of reader 1, client 2.
CFuzzConnector* ReplyTarget = nullptr;

// The transport's base end of the live instance, under the tag of the tests'
// loopback connector that the instance template names.
class CFuzzBaseConnector : public CAudioInterfaceBaseConnector {
public:
    void sendDataToClient(int clientId, CBuffer<unsigned char>& data) override
    {
        if (ReplyTarget && (clientId == -1 || clientId == 2))
            ReplyTarget->processBaseData(data);
    }
};

// The wrapper of the live instance: the host hears nothing.
class CFuzzWrapper : public CAudioWrapper {
public:
    void setAutomationValue(int, double) override {}
    void updateProgramDisplay() override {}
    void performBeginParamEdit(int) override {}
    void performEndParamEdit(int) override {}
};

void registerFuzzClasses(CObjectClassList& classes)
{
    classes.add("fuzz:client-connector", &CObject::createBound<CFuzzConnector>,
                &CAudioInterfaceClientConnector::registerHandlers);
    classes.add("test:interface-base-connector-loopback", &CObject::createBound<CFuzzBaseConnector>,
                &CObject::registerHandlers);
}

struct CParamListener : CAudioInterfaceParamListener {
    void onParamInfoChange(CInputStream& stream) override { isError(info.load(stream)); }
    void onParamChange(const CAudioParamChangeData&) override {}
    CAudioParamInfo info;
};

struct CRegistryListener : CAudioInterfaceRegistryListener {
    void onRegistryAttach() override {}
};

struct CVizProcessor : CAudioInterfaceVizProcessor {
    [[nodiscard]] unsigned long onVizData(CInputStream& stream) override
    {
        double time = 0;
        return readVizDataList(stream, time, [](const CString&, CPtrKeeper<CAudioVizData*>&) {});
    }
    [[nodiscard]] unsigned long onExportSlotNames(CInputStream& stream) override
    {
        CMap<int, CString> names;
        return CAudioVizSlotManager::readExportSlotNames(stream, names);
    }
    double getVizFPS() const override { return 30.0; }
};

// One editor tree, kept for the process; without a dispatcher its
// connector only queues what it is given until it is drained explicitly.
struct CEditor {
    explicit CEditor(bool withDispatcher = true)
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(withDispatcher ? new CNotifyServer : nullptr);
        CObject* child = nullptr;
        if (isError(root->addChild(child, CString("fuzz:client-connector"), CString("connector"), false)) ||
            isError(child->init()))
            __builtin_trap();
        connector = static_cast<CFuzzConnector*>(child);
        if (isError(root->addChild(child, CString("audio:interface-client"), CString("client"), false)) ||
            isError(child->setAttribute(CString("client-connector"), CString("^connector"), false)) ||
            isError(child->setAttribute(CString("group-names-param"), CString("group-names"), false)) ||
            isError(child->init()))
            __builtin_trap();
        client = static_cast<CAudioInterfaceClient*>(child);
        // The group names hold parameter listener 0x00020001, "p" has
        // 0x00020002 and the registry listener 0x00020001.
        client->listenParam(CString("p"), &paramListener);
        int registryId = 0;
        client->listenRegistry(CString("r"), &registryListener, registryId);
        client->vizProcessor = &vizProcessor;
    }

    CObject* root = nullptr;
    CFuzzConnector* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CParamListener paramListener;
    CRegistryListener registryListener;
    CVizProcessor vizProcessor;
};

// One instance, rebuilt every so many inputs so that what the messages
// register stays bounded.
struct CLiveInstance : fuzz::CFuzzInstance<CFuzzWrapper> {
    CLiveInstance()
    {
        connector = dynamic_cast<CFuzzBaseConnector*>(plugin->getNamedChild(CString("interface-base-connector")));
        if (!connector)
            __builtin_trap();
    }

    CFuzzBaseConnector* connector = nullptr;
};

template <class M>
void readFields(CInputStream& in)
{
    M message;
    isError(readMessage(in, message));
}

void readClientMessage(CMemoryReader& in)
{
    int type = -1;
    if (isError(in.readInt32(type)))
        return;
    switch (type) {
    case CreateUndoData: return readFields<CCreateUndoData>(in);
    case SubmitUndoData: return readFields<CSubmitUndoData>(in);
    case RegisterParamListener:
    case RegisterRegistryListener: return readFields<CRegisterParamListener>(in);
    case ChangeParam: {
        CChangeParam head;
        CAudioParamChangeData change;
        CAudioParamChangeData::CLoader loader;
        if (!isError(readMessage(in, head)))
            isError(loader.load(in, change));
        return;
    }
    case ResetParam: return readFields<CResetParam>(in);
    case SetCurrentProgram:
    case ActivateFactoryPreset:
    case ActivatePreset: return readFields<CSetCurrentProgram>(in);
    case RenamePreset: return readFields<CRenamePreset>(in);
    case RequestPreset: return readFields<CRequestPreset>(in);
    case RequestBank: return readFields<CRequestBank>(in);
    case RegisterVizListener: return readFields<CRegisterVizListener>(in);
    case ImportChannelLabels: return;
    default: return readFields<CRemoveUndoData>(in); // the one-int32 messages
    }
}

void readRecordRun(const uint8_t* data, int size)
{
    CMemoryReader frames(data, size);
    CPtrKeeper<CAudioVizData*> record;
    while (!isError(CAudioVizData::createAndLoad(frames, record)))
        if (record)
            CPtrKeeper<CAudioVizData*> copy(CAudioVizData::copy(record.get()));
    CMemoryReader list(data, size);
    double time = 0;
    isError(readVizDataList(list, time, [](const CString&, CPtrKeeper<CAudioVizData*>&) {}));
    CMemoryReader names(data, size);
    CMap<int, CString> slotNames;
    isError(CAudioVizSlotManager::readExportSlotNames(names, slotNames));
}

// Splits the rest into messages (16-bit length, bytes; a length beyond the
// input takes what is left), queues them and drains them as one batch.
void drainBatch(CEditor& editor, const uint8_t* data, int size)
{
    for (int at = 0; at < size;) {
        int length = data[at];
        if (at + 1 < size)
            length |= data[at + 1] << 8;
        at += 2;
        length = std::min(length, std::max(size - at, 0));
        CBuffer<unsigned char> message;
        message.assign(data + at, length);
        editor.connector->processBaseData(message);
        at += length;
    }
    isError(editor.connector->onProcessBaseData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEditor* editor = [] {
        static fuzz::CFuzzProcess process({&registerCoreClasses, &registerAudioClasses, &registerFuzzClasses});
        CResourceReader::registerResources(LinkFuzzResources);
        if (isError(CObject::SharedObject->loadXMLData(CString("SharedData.xml"), true)))
            __builtin_trap();
        return new CEditor;
    }();
    static CEditor* batchEditor = new CEditor(false);
    static CLiveInstance* instance = nullptr;
    static int instanceUses = 0;
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t reader = data[0] % 5;
    if (reader == 3) {
        if (size < 2)
            return 0;
        if (!instance || ++instanceUses > 512) {
            delete instance;
            instance = new CLiveInstance;
            instanceUses = 0;
        }
        ReplyTarget = editor->connector;
        CMemoryReader in(data + 2, int(size - 2));
        isError(instance->connector->processClientData(in, data[1] % 3));
        return 0;
    }
    if (reader == 4) {
        drainBatch(*batchEditor, data + 1, int(size - 1));
        return 0;
    }
    const int rest = int(size - 1);
    if (reader == 0) {
        CMemoryReader in(data + 1, rest);
        readClientMessage(in);
    } else if (reader == 1) {
        CBuffer<unsigned char> message;
        message.assign(data + 1, rest);
        editor->connector->processBaseData(message);
        for (int group = 0; group < 9; ++group)
            static_cast<void>(editor->client->getGroupName(group));
    } else {
        readRecordRun(data + 1, rest);
    }
    return 0;
}
