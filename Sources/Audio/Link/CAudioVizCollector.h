#pragma once

#include "Audio/Link/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CBridgeBase.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizCollector;
class CAudioVizSlot;
class CAudioVizSlotManager;
class CMemoryWriteBuffer;
class COutputStream;

// One named visualization of a collector with its readers. Entries are never
// removed while the collector lives, so the address stays valid.
struct CAudioViz {
    static constexpr int GroupCount = 8;

    CAudioVizCollector* collector = nullptr;
    // The entry's key in the collector's table.
    const CString* name = nullptr;
    // Editor attachments plus export readers; never below 0.
    int32_t refCount = 0;
    // The sum of groupRefCounts.
    int32_t exportRefCount = 0;
    // Export readers per channel group.
    int32_t groupRefCounts[GroupCount] = {};
};

// "audio:viz-collector": where the producers of visualization records (the
// render thread) meet the editors that show them. It keeps the named
// visualizations with their reader counts and switches each one's
// "<name>-enable" parameter on while it has readers; keeps up to
// MaxPendingRecords records per visualization until an editor asks; writes
// the visualization data list that answers an editor's request; and, when
// "export-slot-param" names a parameter, exports copies of its records
// through the process-wide export slots and delivers to its editors the
// records other instances export to slots they listen to.
//
// Visualization data list (the body of reply 40, little-endian): float64
// running time; groups of int32 n > 0, string record name and n record
// frames (CAudioVizData); int32 0. The collector's own records come first,
// one group per visualization, oldest first; then, with a slot manager, one
// group of one record per record delivered from a slot.
//
// Threads and locks (all re-entrant regions): vizAttachSync guards
// pendingVizAttachments (editor path queues, render path takes);
// vizMapSync guards vizMap; pendingDataSync guards pendingData (render
// thread submits, editor requests take, clear drops); exportAttachSync
// guards pendingExportAttachments; exportSlotsSync guards the two dirty
// flags that the parameter listeners set for the render path.
// Each pending structure is swapped out under its lock and worked on after
// it is left. The only nestings: clear holds pendingDataSync while it takes
// each own slot's dataSync, and requestVizData sends the names event while it
// holds the manager's sync. The reader counts of CAudioViz and the group
// slot members have no lock: only updateAttachments and updateExportSlots
// change them and submitVizData reads them, all on the render thread (or in
// init, before processing starts).
class CAudioVizCollector : public CObject {
public:
    static constexpr int GroupCount = CAudioViz::GroupCount;
    static constexpr int MaxPendingRecords = 64;
    // Visualization names come from editors and each one makes a table entry
    // and an enable parameter that live as long as the instance: past this
    // many a new name is refused. Far above any editor's meters and spectra.
    static constexpr int MaxVizCount = 256;

    using CRecords = CInitArray<CPtrKeeper<CAudioVizData*>, 32>;
    using CSlotCounts = CArray<CPair<int, int>, 32>;

    // The export slot manager and the region that guards its creation and
    // the owner ids; prepared and released by the audio statics.
    static CStaticInstance<CCriticalRegion> GlobalVizSlotManagerSync;
    static CAudioVizSlotManager* GlobalVizSlotManager;

    static CObject* create(const CObjectHandlers* handlers);

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    // Binds "audio.param-enable-viz", "env" and "param-collector"; with a
    // non-empty "export-slot-param", joins the slot manager and takes the
    // slots its parameter chooses.
    [[nodiscard]] unsigned long init() override;
    // Detaches the listeners and gives back every acquired slot.
    void releaseBridges() override;

    // The visualization of that name, created on first use; null (logged)
    // for a new name once MaxVizCount exist.
    CAudioViz* getViz(const CString& name);
    // One reader more or fewer, applied by the next updateAttachments.
    void attachViz(CAudioViz* viz);
    void detachViz(CAudioViz* viz);
    // Render path and processing starts: export slot changes, then queued
    // reader changes.
    void updateAttachments();
    // Applies a reader change (group -1, or the channel group of export
    // readers) and switches the enable parameter on the first reader and
    // off when the count returns to 0.
    void changeVizRefCount(CAudioViz* viz, int delta, int group);
    // Render thread: takes the record over (its group must lie in 0 to 7).
    void submitVizData(CAudioViz* viz, CAudioVizData* record);
    // Writes the visualization data list and hands every pending record to
    // this one request.
    [[nodiscard]] unsigned long requestVizData(COutputStream& out);
    [[nodiscard]] unsigned long storeVizDataItems(COutputStream& out, const CString& name, const CRecords& records);
    [[nodiscard]] unsigned long storeVizData(COutputStream& out, const CString& name,
                                             const CPtrKeeper<CAudioVizData*>& record);
    // Drops the pending records and the data in the collector's own slots;
    // visualizations and counts stay.
    void clear();
    // The export slot names list (the count 0 alone without a manager).
    [[nodiscard]] unsigned long requestExportSlotNames(COutputStream& out);
    void updateExportSlots();
    // Labels the slots that the export-slot parameter selects ("3: <instance
    // name> (<group name>)") and, when a label changed, signals the bridge
    // base. A change of the three parameters has it done by the next
    // updateAttachments, without the signal.
    void updateExportSlotNames();
    // The reader side of an editor's listen (unlisten) on export slot `slot`.
    // A slot outside the manager's slots is refused, as is a new name past
    // MaxVizCount.
    void attachExportViz(int slot, const CString& name);
    void detachExportViz(int slot, const CString& name);

    CBridgeBase& getBridgeBase() { return bridgeBase; }
    CAudioVizSlotManager* getSlotManager() const { return slotManager; }
    int getOwnerId() const { return ownerId; }
    int getGroupSlotIndex(int group) const { return groupSlotIndex[group]; }
    CAudioVizSlot* getGroupSlot(int group) const { return groupSlots[group]; }

private:
    class CNameParamListener : public CBridge {
    public:
        explicit CNameParamListener(CAudioVizCollector& collector) : collector(collector) {}
        void onEvent(const CBridgeEventData* data) override;

    private:
        CAudioVizCollector& collector;
    };
    class CExportSlotParamListener : public CBridge {
    public:
        explicit CExportSlotParamListener(CAudioVizCollector& collector) : collector(collector) {}
        void onEvent(const CBridgeEventData* data) override;

    private:
        CAudioVizCollector& collector;
    };

    using CVizAttachments = CArray<CPair<CAudioViz*, int>, 32>;
    using CPendingData = CMap<CAudioViz*, CRecords>;
    using CExportAttachments = CMap<CString, CSlotCounts>;

    [[nodiscard]] unsigned long joinSlotManager(const CString& exportSlotParamName);
    // The slot index of each group from the export-slot parameter (-1 for
    // none, and for anything outside the manager's slots).
    void readSlotIndices(int (&indices)[GroupCount]);
    void switchEnableParam(const CAudioViz* viz, double target);
    void applySlotAttachments(int group, CAudioVizSlot& slot);
    void changeSlotReaders(int group, CAudioVizSlot& slot, int sign);
    void mergeExportAttachments(CExportAttachments& taken);
    [[nodiscard]] unsigned long deliverSlotRecords(COutputStream& out, const CString& name, CAudioVizSlot& slot);
    [[nodiscard]] unsigned long requestExportData(COutputStream& out);
    void sendNamesChanged();
    void detachListeners();
    // The labelling of updateExportSlotNames; whether a label changed.
    bool publishExportSlotNames();
    void queueReaderChange(CAudioViz* viz, int delta);
    double readRunningTime() const;
    bool acceptsExportName(const CString& name) const;
    void changeExportAttachment(int slot, const CString& name, int delta);
    // Writes one record frame, the body built in the scratch buffer body.
    [[nodiscard]] static unsigned long storeFrame(COutputStream& out, CMemoryWriteBuffer& body,
                                                  const CAudioVizData& record);

    CAudioVizSlotManager* slotManager = nullptr;
    int32_t lastNamesVersion = -1;
    const CAudioParamDef* enableVizDef = nullptr;
    int32_t groupSlotIndex[GroupCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CAudioVizSlot* groupSlots[GroupCount] = {};
    int32_t acquiredSlotCount = 0;
    CSyncObject exportSlotsSync;
    bool exportSlotsDirty = false;
    bool exportSlotNamesDirty = false;
    int32_t ownerId = 0;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CSyncObject vizAttachSync;
    CPtrKeeper<CVizAttachments*> pendingVizAttachments;
    CSyncObject vizMapSync;
    CMap<CString, CAudioViz> vizMap;
    CSyncObject pendingDataSync;
    CPtrKeeper<CPendingData*> pendingData;
    CSyncObject exportAttachSync;
    CPtrKeeper<CExportAttachments*> pendingExportAttachments;
    CExportAttachments exportAttachments;
    CPtrKeeper<CExportSlotParamListener*> exportSlotParamListener;
    CAudioParam* exportSlotParam = nullptr;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParam* instanceNameParam = nullptr;
    CPtrKeeper<CNameParamListener*> groupNamesListener;
    CPtrKeeper<CNameParamListener*> instanceNameListener;
    CBridgeBase bridgeBase;
};

} // namespace tul
