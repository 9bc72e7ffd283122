// libFuzzer target of the editor link's readers: the first byte picks the
// reader, the rest is the input.
//   0  a client message: its type and fields (and a change record for 7),
//      as the base side reads them;
//   1  a base message, handed to a client connector and drained into an
//      interface client that listens to a parameter, a registry and the
//      group names and has a visualization processor;
//   2  a run of record frames, then the same bytes as a visualization data
//      list and as an export slot names list.
// Errors are expected; crashes, leaks, reads outside the input and
// allocations sized from wire counts are what the sanitizers report. Seeds:
// the byte rows of Tests/Audio/CAudioInterfaceTest.cpp behind a reader byte.

#include "Audio/AudioClasses.h"
#include "Audio/CAudioInterface.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioInterfaceClientConnector.h"
#include "Audio/CAudioParamChangeData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CoreClasses.h"
#include "FuzzProcess.h"

#include <cstddef>
#include <cstdint>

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

void registerFuzzClasses(CObjectClassList& classes)
{
    classes.add("fuzz:client-connector", &CObject::createBound<CFuzzConnector>,
                &CAudioInterfaceClientConnector::registerHandlers);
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
    int getVizFPS() const override { return 30; }
};

// One editor tree, kept for the process.
struct CEditor {
    CEditor()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEditor* editor = [] {
        static fuzz::CFuzzProcess process({&registerCoreClasses, &registerAudioClasses, &registerFuzzClasses});
        fuzz::addConverters();
        return new CEditor;
    }();
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t reader = data[0] % 3;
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
