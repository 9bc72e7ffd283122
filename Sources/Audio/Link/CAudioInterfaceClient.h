#pragma once

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CObject.h"

namespace tul {

class CAudioInterfaceClientConnector;
class CAudioPreset;
class CAudioPresetBank;
class CInputStream;
struct CAudioParamChangeData;

// What an editor component implements to follow a parameter: its
// description (read from the stream with CAudioParamInfo::load) and its
// changes.
class CAudioInterfaceParamListener : public CCheckedObject {
public:
    virtual ~CAudioInterfaceParamListener() = default;
    virtual void onParamInfoChange(CInputStream& stream) = 0;
    virtual void onParamChange(const CAudioParamChangeData& change) = 0;
};

// What an editor component implements to follow a preset registry. The
// client never calls onRegistryAttach; implementers call it themselves
// after listenRegistry.
class CAudioInterfaceRegistryListener : public CCheckedObject {
public:
    virtual ~CAudioInterfaceRegistryListener() = default;
    virtual void onRegistryAttach() = 0;
    virtual void onRegistryChange(bool factoryList, const CString& registryId, const CStructArray<CString>& names,
                                  int currentIndex);
    virtual void onRegistryPresetData(int tag, const CAudioPreset& preset);
    virtual void onRegistryBankData(int tag, const CAudioPresetBank& bank);
};

// The editor's reader of messages 40 and 41.
class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    virtual ~CAudioInterfaceVizProcessor() = default;
    [[nodiscard]] virtual unsigned long onVizData(CInputStream& stream) = 0;
    [[nodiscard]] virtual unsigned long onExportSlotNames(CInputStream& stream) = 0;
    virtual double getVizFPS() const = 0;
};

// "audio:interface-client": the editor-side end of the editor link. Turns
// the editor components' calls into client messages, routes the base
// messages that its connector decodes to the listeners that asked for them,
// mirrors the audio side's counts, sample rate and undo history, and keeps
// a copy of the group-names parameter to name channel groups.
//
// Everything runs on the editor's main thread; the client has no lock. It
// takes its connector's client lock in init and releaseBridges, and the
// connector's drain holds that lock while it calls the receivers.
//
// Ids: (client id << 16) + a counter per kind (parameter, registry and
// visualization listeners, undo records), from 1, never reused. A client
// without an id (-1) or with a spent counter registers nothing and gets -1:
// such an id would address every client or another one.
class CAudioInterfaceClient : public CObject {
public:
    struct CParamListener {
        CString name;
        CAudioInterfaceParamListener* listener = nullptr;
    };
    struct CRegistryListener {
        CString name;
        CAudioInterfaceRegistryListener* listener = nullptr;
    };
    struct CVizListener {
        int32_t slot = -1;
        CString name;
    };

    // Keeps the client's copy of the group-names parameter.
    class CGroupNamesParamListener : public CAudioInterfaceParamListener {
    public:
        explicit CGroupNamesParamListener(CAudioInterfaceClient& client) : client(client) {}
        void onParamInfoChange(CInputStream& stream) override;
        void onParamChange(const CAudioParamChangeData& change) override;

    private:
        CAudioInterfaceClient& client;
    };

    // Sent, without attributes, after the audio side reported new counts.
    static constexpr char UpdateInternalChannelCountEvent[] = "update-internal-channel-count";
    static constexpr char UpdateGroupCountEvent[] = "update-group-count";
    static constexpr char UpdateIOChannelCountsEvent[] = "update-io-channel-counts";
    // Sent, without attributes, after a new undo history arrived.
    static constexpr char UndoHistoryChangedEvent[] = "undo-history-changed";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_THUNK(CAudioInterfaceClient, ImportChannelLabels)

    CAudioInterfaceClient();

    // Finds the connector ("client-connector"), attaches to it, takes its
    // client id, sets the mirrored defaults, sends 25, 26, 27, 28 and 3, and
    // listens to "group-names-param" when it names a parameter.
    [[nodiscard]] unsigned long init() override;
    // Unregisters every listener at the base and detaches from the
    // connector; the maps keep their records.
    void releaseBridges() override;
    // Sends 29.
    [[nodiscard]] virtual unsigned long onImportChannelLabels();

    // Requests.
    int createUndoData(const CString& name, bool combinable, int combineKey);
    void removeUndoData(int undoId) const;
    void submitUndoData(int undoId, const CString& name) const;
    void requestUndoHistory() const;
    void setUndoHistoryPos(int position) const;
    void changeParam(int listenerId, const CAudioParamChangeData& change, int undoId) const;
    void resetParam(int listenerId, int group, int element, int undoId, bool useFirstElement) const;
    void setCurrentProgram(int listenerId, int program) const;
    void renamePreset(int listenerId, int index, const CString& name) const;
    void activateFactoryPreset(int listenerId, int index) const;
    // Whether the transport took the request and the audio side accepted
    // the preset (a refusal such as "Incompatible preset." answers false).
    bool activatePreset(int listenerId, const CAudioPreset& preset, int group) const;
    void requestPreset(int listenerId, int tag, bool fromFactory, int index, int group) const;
    void requestBank(int listenerId, int tag, bool fromFactory) const;
    void setDefaultPreset(int listenerId, const CAudioPreset& preset) const;
    void activateDefaultPreset(int listenerId) const;
    void exchangeShadowPreset(int listenerId) const;
    void updateShadowPreset(int listenerId) const;
    void requestVizData() const;
    void requestExportSlotNames() const;
    void requestInternalChannelCount() const;
    void requestGroupCount() const;
    void requestIOChannelCounts() const;
    void requestSampleRate() const;
    void importChannelLabels() const;

    // Listener registration; -1 when nothing was registered.
    int listenParam(const CString& name, CAudioInterfaceParamListener* listener);
    void unlistenParam(int listenerId);
    void listenRegistry(const CString& name, CAudioInterfaceRegistryListener* listener, int& listenerId);
    void unlistenRegistry(int listenerId);
    int listenViz(int slot, const CString& name);
    void unlistenViz(int listenerId);
    void registerParamListener(const CParamListener& record, int listenerId) const;
    void registerRegistryListener(const CRegistryListener& record, int listenerId) const;
    void registerVizListener(const CVizListener& record, int listenerId) const;
    void unregisterParamListener(int listenerId) const;
    void unregisterRegistryListener(int listenerId) const;
    void unregisterVizListener(int listenerId) const;
    // 6 for every parameter id, then 10 for every registry id, then 22 for
    // every visualization id, each in ascending order; the maps stay.
    void unregisterAllListeners() const;

    // Receivers, called by the connector's drain.
    void updateUndoHistory(CInputStream& stream);
    void updateParamInfo(int listenerId, CInputStream& stream);
    void updateParam(int listenerId, CInputStream& stream);
    void updateRegistry(int listenerId, CInputStream& stream);
    void clearClient();
    void updateInternalChannelCount(int count);
    void updateGroupCount(int count);
    void updateIOChannelCounts(int inputs, int outputs, int sideChainInputs);
    void updateSampleRate(double rate);
    void processRegistryData(int listenerId, int tag, bool isPreset, CInputStream& stream);

    // The name of a channel group: the group-names parameter's text, or
    // group + 1 in decimal without a valid description.
    CString getGroupName(int group) const;

    int getClientId() const { return clientId; }
    const CMap<int, CParamListener>& getParamListeners() const { return paramListeners; }
    const CMap<int, CRegistryListener>& getRegistryListeners() const { return registryListeners; }
    const CMap<int, CVizListener>& getVizListeners() const { return vizListeners; }

    // Read and set directly by the editor's components.
    int internalChannelCount = 2;
    int groupCount = 2;
    int inputChannelCount = 2;
    int outputChannelCount = 2;
    int sideChainChannelCount = 0;
    double sampleRate = 44100.0;
    CStructArray<CString> undoHistory;
    int undoHistoryPosition = 0;
    CAudioInterfaceVizProcessor* vizProcessor = nullptr;

private:
    using CRecordWriter = unsigned long (*)(const void* record, COutputStream& out);

    // Builds one message (with the embedded record written by writeRecord,
    // when given) and hands it to the connector; whether it took it.
    template <class M>
    bool send(const M& message, const void* record = nullptr, CRecordWriter writeRecord = nullptr) const
    {
        CMemoryWriteBuffer buffer(AudioInterface::MessageBlockSize);
        AudioInterface::writeMessage(buffer, message);
        if (writeRecord)
            AudioInterface::logWriteError(writeRecord(record, buffer));
        return sendBuffer(buffer);
    }
    bool sendBuffer(CMemoryWriteBuffer& buffer) const;
    // The next id of a counter, or -1 (logged) when the client has no id or
    // the counter is spent.
    int nextId(int& counter);
    // Sends an event on itself; a failure is logged.
    void notify(const char* event);

    int clientId = -1;
    CAudioInterfaceClientConnector* connector = nullptr;
    CMap<int, CParamListener> paramListeners;
    CMap<int, CRegistryListener> registryListeners;
    CMap<int, CVizListener> vizListeners;
    int paramCounter = 0;
    int registryCounter = 0;
    int vizCounter = 0;
    int undoCounter = 0;
    CAudioParamInfo groupNamesInfo;
    CAudioParamStorage groupNamesValues;
    CGroupNamesParamListener groupNamesListener;
};

} // namespace tul
