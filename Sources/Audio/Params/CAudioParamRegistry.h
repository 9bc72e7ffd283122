#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CBridgeBase.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedBridge.h"
#include "Core/CPtrKeeper.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioParamCollector;
class CAudioParamRegistry;
class CInputStream;
class COutputStream;

// Follows the registry's preset-name parameter: a change of group 0 made by
// anyone but the registry renames the current program.
class CAudioParamRegistryNameBridge : public COwnedBridge<CAudioParamRegistry> {
public:
    ~CAudioParamRegistryNameBridge() override { setBridgeBase(nullptr, nullptr); }
    void onEvent(const CBridgeEventData* data) override;
};

// "audio:param-registry": the preset unit of an instance. It gathers the
// live parameters whose full names begin with its hierarchy and ".", and
// reads and writes their values as presets keyed by the rest of the name. A
// master registry also keeps the programs (one preset each, one current),
// the factory bank, the stored default preset and the A/B shadow slot; an
// enumerated registry applies stored presets chosen by a parameter's value.
// Listeners on the registry's own bridge base (no filter key) hear when the
// programs, the current program or a program name changed.
//
// Locks, outermost first: programsLock (programs, banks, shadow slot, the
// stored histories), mapLock (params), the undo history's undoLock,
// parameter regions, then the collector's region, bridge base and the audio
// spin lock. pendingLock is a leaf: addParam runs under the collector's
// region. The name bridge runs inside the preset-name parameter's region
// (and may run inside mapLock or undoLock too), so it never waits for
// programsLock: it queues the rename and carries it out at once only when
// programsLock is free or already held by its thread; otherwise the thread
// that holds programsLock carries it out when it leaves that lock.
class CAudioParamRegistry : public CObject, public CBridgeBase {
public:
    // The local application-data item of the stored default preset ("aprs").
    static constexpr char DefPresetItemName[] = "default-preset";
    // The chunk of a stored list of banks (the "store-name" item): an int32
    // bank count, then the bank records.
    static constexpr int StoreChunkId = makeChunkId("alst");

    static CObject* create(const CObjectHandlers* handlers);
    CAudioParamRegistry() = default;
    ~CAudioParamRegistry() override;

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initChilds() override;
    void releaseBridges() override;

    // Set-up.
    // True when fullName lies below the hierarchy; the pair waits until the
    // next walk of the parameters. fullName lives with the parameter.
    bool addParam(const CString* fullName, CAudioParam* param);
    // Moves the pending pairs into params; the caller holds mapLock.
    void processParamMap();
    // Master only: program 0 becomes the live and the reset values.
    void enable();

    // Programs and names.
    int getProgramCount() const;
    CString getProgramName(int n);
    CString getCurrentProgramName();
    int getCurrentProgram();
    void getPresetNames(bool fromFactory, CStructArray<CString>& names, int& current);
    void setCurrentProgram(int n, void* source);
    void setPresetName(int n, const CString& name, void* source);
    // The caller holds programsLock.
    void setCurrentProgramNameNoSync(const CString& name, bool withUndo, bool setProgramName, bool setParam,
                                     void* source, CAudioParamUndoData* undoData, int group);
    // Splits "747r:16" at the first ":"; without one the id is empty.
    static void separateIdAndName(const CString& full, CString& id, CString& name);
    // The enumerating parameter changed: applies the stored presets its
    // values name. Runs inside that parameter's region.
    void updateEnumPresets(const CAudioParamChangeData& change, const CAudioParamDist& dist);

    // Activation.
    [[nodiscard]] unsigned long activatePresetData(const CMap<CString, CAudioPresetItem>& items, bool toResetStorage,
                                                   const CAudioParamDist& dist, bool includePersistent, int group,
                                                   int element);
    // The caller holds programsLock.
    void activatePreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool includePersistent,
                        int group);
    [[nodiscard]] unsigned long activatePreset(CInputStream& in, bool includePersistent, int group);
    void activateFactoryPreset(int n);
    // "Master reset": every storable parameter back to its reset values.
    void activateDefaultPreset();
    static bool isRoutingPresetCompatible(const CMap<CString, CAudioPresetItem>& items, bool msPairsAllowed,
                                          bool sidechainAllowed);
    // kind 0 and 2: any element of group 0 not 0; kind 1: any element i not
    // i. A block that does not read as one float group gives false.
    static bool isPresetFeatureUsed(const CAudioPresetItem& block, int kind);

    // Acquisition, banks, default and shadow presets.
    void acquirePresetData(CAudioPreset& preset, bool withName, bool includePersistent, int group);
    // The caller holds programsLock.
    void acquirePresetDataForBank(CAudioPreset& preset, bool withName, bool includePersistent);
    [[nodiscard]] unsigned long acquirePreset(bool fromFactory, int index, int group, COutputStream& out,
                                              bool includePersistent);
    [[nodiscard]] unsigned long acquireBank(bool fromFactory, COutputStream& out, bool includePersistent);
    // Master only; a bank that does not read, a foreign preset among those
    // loaded, or a registry that is not master change nothing.
    [[nodiscard]] unsigned long activateBank(CInputStream& in, bool includePersistent);
    void setDefaultPreset(CInputStream& in);
    void updateShadowPreset();
    void exchangeShadowPreset();

    const CString& getHierarchy() const { return hierarchy; }
    const CString& getId() const { return id; }
    bool isEnumeratedRegistry() const { return isEnumerated; }
    bool isMasterRegistry() const { return isMaster; }
    CAudioParam* getPresetNameParam() const { return presetNameParam; }
    CAudioParamUndo* getUndo() const { return undo; }

private:
    friend class CAudioParamRegistryNameBridge;

    // Holds programsLock; leaving it carries out the renames queued
    // meanwhile by name bridges of other threads.
    class CProgramsKeeper {
    public:
        explicit CProgramsKeeper(CAudioParamRegistry& registry) : registry(registry) { registry.programsLock.lock(); }
        ~CProgramsKeeper()
        {
            registry.programsLock.unlock();
            registry.carryOutRenames();
        }
        CProgramsKeeper(const CProgramsKeeper&) = delete;
        CProgramsKeeper& operator=(const CProgramsKeeper&) = delete;

    private:
        CAudioParamRegistry& registry;
    };

    [[nodiscard]] unsigned long setUpMaster();
    [[nodiscard]] unsigned long setUpStore();
    void readDefaultPreset();
    // Whether an activation leaves a parameter of that description alone.
    static bool skipsItem(const CAudioParamInfo& info, bool includePersistent);
    // Whether activatePresetData would take every item it applies without
    // failing: each must load as its parameter's values and end there
    // (CAudioParam::checkStorageBlock). Checked before anything changes, so
    // that a damaged preset is refused whole. Nothing changes.
    [[nodiscard]] unsigned long checkPresetData(const CMap<CString, CAudioPresetItem>& items, bool includePersistent);
    // One item into one parameter, under a sync of its own.
    [[nodiscard]] unsigned long importItem(CAudioParam* param, const CAudioPresetItem& item, bool toResetStorage,
                                           const CAudioParamDist& dist, bool includePersistent, int group,
                                           int element);
    void sendRegistryEvent(void* source);
    // The undo record of an activation, or none without an undo object,
    // owned until it is submitted: an activation that runs out of memory
    // part way lets it go.
    CPtrKeeper<CAudioParamUndoData*> createUndoRecord(const CString& name) const;
    void submitUndoRecord(CPtrKeeper<CAudioParamUndoData*>& record);
    bool isProgramIndex(int n) const { return n >= 0 && n < programBank.presets.getCount(); }
    // The name bridge's rename: queued, then carried out when programsLock
    // can be had without waiting.
    void queueRename(const CString& fullName);
    void carryOutRenames();

    CString hierarchy;
    CString defNamePrefix;
    bool isEnumerated = false;
    bool isElementEnum = false;
    bool isMaster = false;
    CString id;
    CAudioParamCollector* collector = nullptr;
    CAudioParamUndo* undo = nullptr;
    CAudioPresetBank factoryBank;
    CSyncObject programsLock;
    CAudioPresetBank programBank;
    CPtrKeeper<CAudioPreset*> shadowPreset;
    CPtrKeeper<CAudioParamUndoState*> shadowUndoState;
    int currentProgram = 0;
    CAudioParam* presetNameParam = nullptr;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParamRegistryNameBridge nameBridge;
    CSyncObject mapLock;
    CMap<CString, CAudioParam*> params;
    CStructArray<CPtrKeeper<CAudioParamUndoState*>, 8 * sizeof(void*)> programUndoStates;

    struct CPendingParam {
        CAudioParam* param;
        const CString* fullName;
    };
    CSyncObject pendingLock;
    CArray<CPendingParam, 3 * sizeof(CPendingParam)> pending;
    CAudioPresetBank storeBank;

    // Renames of the name bridge not yet carried out; a leaf lock.
    CSyncObject renameLock;
    CStructArray<CString> pendingRenames;
};

} // namespace tul
