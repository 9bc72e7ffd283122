#pragma once

#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/COwnedBridge.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"

#include <climits>
#include <cstdint>

namespace tul {

class CAudioInterfaceBaseConnector;
class CAudioParam;
struct CAudioParamChangeData;
class CAudioParamInfo;
class CAudioParamRegistry;
class CAudioInterfaceWrapper;
class CAudioVizCollector;
class CMemoryWriteBuffer;
struct CAudioViz;

// "audio:interface-base": the audio-side end of the editor link, between
// the base connector, which decodes every editor's requests, and the
// instance's parameters, preset registries, visualization collector and
// wrapper. Editors register listeners under ids they chose and receive the
// current state at once and every change as it happens (replies 31 to 38
// and 41); they change parameters inside undo records that the base keeps
// open for them, and the first change of a host-visible element in a record
// begins a host gesture that the record's submit or removal ends. The base
// is the instance's undo history: every editor hears of a change of it
// (reply 30).
//
// A reply about a listener goes to client (listener id >> 16). Write
// failures are logged and the message still goes out whole; nothing that
// fails here is reported to an editor.
//
// Each client (the high half of its ids) gets bounded room, so that a
// faulty or hostile editor cannot grow the instance's memory for ever: at
// most getListenerLimit() listeners of each kind and getUndoCountMax() open
// undo records. A registration or a record beyond that is refused with an
// error that the connector returns as the message's failure, changing
// nothing; the client's first refusal is logged.
//
// Threads and locks (re-entrant regions): the base's lock is the undo
// history's undoLock; it guards the three listener maps and the open
// records. Order: base connector, base, parameter, then inside setElements
// the audio spin lock, the collector's bridge base, the transport's queues
// and, for the digit filters, the regions of other parameters. Listener
// events run under their bridge base's lock on the thread that changed the
// parameter or the registry and take no lock of the base: each listener
// carries what its reply needs. Host gestures begin under the base's and the
// parameter's locks and end under the base's lock; deferred automation
// values reach the wrapper after the parameter's region is left, inside the
// base's lock.
class CAudioInterfaceBase : public CAudioParamUndo {
public:
    // A parameter listener: the collector's bridge events of one parameter.
    class CParamListener : public COwnedBridge<CAudioInterfaceBase> {
    public:
        ~CParamListener() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* data) override;

        CAudioParam* param = nullptr;
        int listenerId = 0;
    };

    // A preset-registry listener; registry null when the collector had none
    // of that hierarchy.
    class CRegistryListener : public COwnedBridge<CAudioInterfaceBase> {
    public:
        ~CRegistryListener() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* data) override;

        CAudioParamRegistry* registry = nullptr;
        int listenerId = 0;
    };

    // Hears the visualization collector announce new export slot names.
    class CExportSlotNameListener : public COwnedBridge<CAudioInterfaceBase> {
    public:
        ~CExportSlotNameListener() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* data) override;
    };

    // A visualization reader: export slot -1 reads the instance's own
    // visualization viz; another slot reads `name` from that export slot.
    struct CVizListener {
        CAudioInterfaceBase* owner = nullptr;
        int exportSlot = -1;
        CString name;
        CAudioViz* viz = nullptr;
        int listenerId = 0;
    };

    static CObject* create(const CObjectHandlers* handlers);
    CAudioInterfaceBase();
    ~CAudioInterfaceBase() override;

    // The history's init, then "base-connector", "param-collector" and
    // "viz-collector" (all required), then the export-slot name listener.
    [[nodiscard]] unsigned long init() override;
    // Detaches every listener under the base's lock (the entries stay until
    // the destructor) and, once a wrapper was set, detaches the base from the
    // connector, which then refuses client messages.
    void releaseBridges() override;
    // Reply 30 to every client.
    void reportUndoChange() override;

    // From the wrapper.
    // Stores the wrapper and hands the base to the connector, which from
    // then on performs client messages.
    void setWrapper(CAudioInterfaceWrapper* newWrapper);
    CAudioInterfaceWrapper* getWrapper() const { return wrapper; }
    CAudioInterfaceBaseConnector* getConnector() const { return connector; }
    CAudioVizCollector* getVizCollector() const { return vizCollector; }
    // Reply 34 to every client.
    void clearClient();

    // Listeners (requests 5, 6, 9, 10, 21, 22). An id already registered for
    // its kind, or one not registered, does nothing. A new listener beyond
    // its client's room is refused.
    [[nodiscard]] unsigned long listenParam(const CString& name, int listenerId);
    void unlistenParam(int listenerId);
    [[nodiscard]] unsigned long listenRegistry(const CString& hierarchy, int listenerId);
    void unlistenRegistry(int listenerId);
    // The registry of that registry listener; null without one.
    CAudioParamRegistry* getRegistry(int listenerId);
    [[nodiscard]] unsigned long listenViz(int exportSlot, const CString& name, int listenerId);
    void unlistenViz(int listenerId);
    // The listeners of each kind that one client may hold: the instance's
    // parameters times its channel groups, so that an editor can follow
    // every group of every parameter. Fixed at the first registration after
    // the wrapper is set (the instance is complete by then, and no editor
    // can have added names of its own); no limit before the wrapper is set,
    // when no editor reaches the base.
    int getListenerLimit();

    // Replies 35 to 38 and 41 to one client, or to every client for -1.
    void updateExportSlotNames(int clientId);
    void updateInternalChannelCount(int clientId);
    void updateGroupCount(int clientId);
    void updateIOChannelCounts(int clientId);
    void updateSampleRate(int clientId);

    // The writers of replies 31 to 33. sendRegistryChange writes the list of
    // that registry (factory presets with factoryList) for its listener; a
    // factory list of a registry that is not master is not sent.
    void sendParamInfoChange(int listenerId, const CAudioParamInfo& info);
    void sendParamChange(int listenerId, const CAudioParamChangeData& change);
    void sendRegistryChange(int listenerId, CAudioParamRegistry* registry, bool factoryList);

    // Edits and undo records (requests 0 to 3, 7 and 8). None reports a
    // failure: a change of a listener the base does not have, of a parameter
    // without a description, of another shape, or one that the parameter's
    // storage would refuse, is dropped before any gesture begins. An
    // undo-data id with no open record changes without a record.
    void changeParam(int listenerId, const CAudioParamChangeData& change, int undoId);
    void resetParam(int listenerId, int group, int element, int undoId, bool useFirstElement);
    // A record still open under the id ends its gestures and is replaced;
    // a new one beyond its client's room is refused.
    [[nodiscard]] unsigned long createUndoData(int undoId, const CString& name, bool combinable, int combineKey);
    void removeUndoData(int undoId);
    void submitUndoData(int undoId, const CString& name);
    // Reply 30 to one client, or to every client for -1.
    void updateUndoHistory(int clientId);
    // Ends the host gesture of every edit item of the record, entry by entry
    // in key order; the items stay.
    void finishParamEdits(CAudioParamUndoData* record);

    // Edit key of an element: the group in the low 8 bits.
    static int editKey(int group, int element) { return (element << 8) | group; }
    // Groups an edit key can hold.
    static constexpr int MaxEditGroups = 256;

private:
    using CRecordKeeper = CPtrKeeper<CAudioParamUndoData*>;

    // What one client holds, by client id.
    struct CClientRoom {
        int32_t paramListeners = 0;
        int32_t registryListeners = 0;
        int32_t vizListeners = 0;
        int32_t openRecords = 0;
        bool isRefusalLogged = false;
    };
    // Under the base's lock: one more listener of a kind (`held`, named by
    // `kind` in the refusal) for the client of listenerId, or the refusal
    // when it holds as many as it may.
    [[nodiscard]] unsigned long reserveListener(int listenerId, int32_t CClientRoom::*held, const char* kind);
    // The same for an open record.
    [[nodiscard]] unsigned long reserveRecord(int undoId);
    // One fewer of what `held` counts.
    void release(int id, int32_t CClientRoom::*held);
    // The room of the client of id, created empty.
    CClientRoom& roomOf(int id);
    // Logs the client's first refusal; returns error.
    static unsigned long refuse(CClientRoom& room, unsigned long error);

    // Hands a finished message to the connector for that client.
    void send(int clientId, CMemoryWriteBuffer& message);
    // The parameter listener's parameter under the base's lock; null
    // without one.
    CAudioParam* findListenedParam(int listenerId);
    CAudioParamUndoData* findOpenRecord(int undoId);
    // The record's entry for the parameter, created empty when missing, and
    // a host gesture begun for every element of the change that the record
    // has not begun yet, in ascending order.
    void beginParamEdits(CAudioParamUndoData& record, CAudioParam* param, const CAudioParamChangeData& change);
    void detachAll();

    CAudioInterfaceBaseConnector* connector = nullptr;
    CAudioInterfaceWrapper* wrapper = nullptr;
    CMap<int, CRecordKeeper> openRecords;
    CAudioVizCollector* vizCollector = nullptr;
    CMap<int, CParamListener> paramListeners;
    CMap<int, CRegistryListener> registryListeners;
    CMap<int, CVizListener> vizListeners;
    CPtrKeeper<CExportSlotNameListener*> exportSlotNameListener;
    CMap<int, CClientRoom> clientRooms;
    int listenerLimit = 0; // 0 until fixed
};

} // namespace tul
