#pragma once

#include "Audio/Params/CAudioEventList.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CBridgeBase.h"
#include "Core/CString.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioExtParamHostBridge;
class CInputStream;
class CPosInputStream;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamRegistry;
class CAudioParamUndoData;
struct CAudioParamSubscriber;

// How a change is distributed: recorded for undo, queued in eventList (or,
// without one, through the collector, directly when isDirect), at time.
struct CAudioParamDist {
    CAudioParamUndoData* undoData = nullptr;
    CAudioEventList* eventList = nullptr;
    bool isDirect = false;
    double time = 0;
};

// The scoped lock of a parameter operation. The outermost sync of a nesting
// holds the object's region; nested ones (built from an outer sync) take no
// lock. Host notifications deferred by any of them are delivered by the
// outermost after it has left its region, on its thread, while the locks of
// its callers are still held.
class CAudioParamSync {
public:
    CAudioParamSync(CAudioParamSync* outerSync, CSyncObject& syncObject);
    ~CAudioParamSync();
    CAudioParamSync(const CAudioParamSync&) = delete;
    CAudioParamSync& operator=(const CAudioParamSync&) = delete;

    void defer(CAudioExtParamHostBridge* target, int index, double value);
    // defer, or only the value replaced when the outermost already holds a
    // notification for that target and index: the host hears once, with the
    // last value.
    void deferLatest(CAudioExtParamHostBridge* target, int index, double value);
    bool isOutermost() const { return outer == nullptr; }

private:
    struct CDeferred {
        CAudioExtParamHostBridge* target;
        int32_t index;
        double value;
    };

    CAudioParamSync* outer;
    CSyncObject* syncObject;
    CBuffer<CDeferred, 2 * sizeof(CDeferred)> deferred;
    int deferredCount = 0;
};

// The bridge event of a parameter change, sent through the collector with
// the parameter as filter key; sender is the change's source.
struct CAudioParamEventData : CBridgeEventData {
    CAudioParam* param;
    const CAudioParamChangeData* change;
    // Through which listeners defer host notifications.
    CAudioParamSync* sync;
};

// The live state of one parameter of an instance, owned by the collector:
// its information, its values, the values a reset returns to, and what must
// hear of a change. Every change goes through setElements inside the
// parameter's region (taken by the operation or by the outermost sync a
// caller passes in).
class CAudioParam {
public:
    CAudioParam() = default;
    ~CAudioParam();
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // Lock (or join sync), record undo of the old values, apply, record undo
    // of the new values, queue, announce, run the filters. Dropped silently
    // while frozen and when the change starts beyond its group's end.
    void setElements(const CAudioParamChangeData& change, CAudioParamSync* sync, const CAudioParamDist& dist);
    // setElements of one element: value into element `element` of group,
    // shaped by the live storage, marked with source, the group ending
    // after it when isReplacing. The record carries one double, so a
    // parameter of several components per element is left alone.
    void setElement(int group, int element, double value, bool isReplacing, const void* source,
                    CAudioParamSync* sync, const CAudioParamDist& dist);
    // Whether setElements would apply the change to the values (a
    // re-initialisation never counts); the caller holds the region.
    bool acceptsChange(const CAudioParamChangeData& change) const
    {
        return !isFrozen && startsWithinGroup(change) && storage.acceptsChange(change);
    }
    void resetElement(int group, int element, CAudioParamSync* sync, const CAudioParamDist& dist,
                      bool fromFirstElement);
    // Sets the elements from the group's end up to element - 1 (never
    // beyond what a group holds) to their default elements, so that element
    // can be written. They go out as one change of that run, not one change
    // per element: each change is recorded for undo with its whole group, so
    // one change per element would make a single reset far beyond the end
    // (an editor resetting element 65535) cost time quadratic in the element
    // index.
    void fillMissingElements(int group, int element, CAudioParamSync& sync, const CAudioParamDist& dist);
    void resetToDefaults(int group, int element, CAudioParamSync* sync, const CAudioParamDist& dist);
    void setStringElement(int group, int element, const CString& text, const void* source,
                          CAudioParamUndoData* undoData, CAudioEventList* eventList);
    void setRawDataElement(int group, int element, const CAudioRawBytes& bytes, const void* source,
                           CAudioParamUndoData* undoData, CAudioEventList* eventList);
    // Readers without a lock: the caller holds the region.
    CString getStringElement(int group, int element) const;
    void getRawDataElement(int group, int element, CAudioRawBytes& buffer) const;
    // Appends the filter and feeds it every live group; the caller holds the
    // region.
    void attachParamFilter(CAudioParamFilter* filter, double time);
    // Removes the filter's first occurrence; the caller holds the region.
    void detachParamFilter(CAudioParamFilter* filter);
    void assignParamInfo(const CAudioParamInfo& newInfo, CAudioParamSync* sync, const CAudioParamDist& dist);

    // Marks the linked preset names of group as edited: each that does not
    // read "User" already is set to "User" (source: this parameter).
    // Lock order: the preset-name region, then each linked parameter's.
    void touchPresetNameParams(int group, CAudioParamUndoData* undoData);
    // Links or unlinks a registry's preset-name parameter (once each), under
    // the preset-name region alone.
    void linkPresetNameParam(CAudioParam* presetNameParam);
    void unlinkPresetNameParam(CAudioParam* presetNameParam);

    // Preset item block: a string record naming the definition (its first
    // nameSkip characters left out), then the storage stream of every group
    // (group -1) or of one group stored as group 0. A failed write is
    // logged; block gets what was written.
    void exportStorage(CBuffer<unsigned char>& block, CAudioParamSync* sync, int group, int nameSkip);
    // Applies a preset item block: to the reset storage (nothing is
    // distributed), to every group (group -1) or to one group from element on
    // (the whole group with -1). A parameter without information first takes
    // that of the definition the block names (plain dotted names only, tried
    // alone and after namePrefix). A frozen parameter, an unknown or
    // non-storable definition ignore the block; a block that does not load
    // fails and changes nothing.
    [[nodiscard]] unsigned long importStorage(const CBuffer<unsigned char>& block, CAudioParamSync* sync,
                                              bool toResetStorage, const CAudioParamDist& dist, int group,
                                              int element, const CString& namePrefix);
    // Whether importStorage of every group would take the block into param
    // without failing, and the block ends where its storage stream ends;
    // nothing changes. param null stands for the empty parameter that an
    // import creates for a name not yet known. A block that the import
    // ignores (frozen parameter, unknown or non-storable definition) passes
    // once its name record reads. Takes param's region.
    [[nodiscard]] static unsigned long checkStorageBlock(const CBuffer<unsigned char>& block, CAudioParam* param,
                                                         const CString& namePrefix);

    CSyncObject& getSyncObject() { return region; }
    const CAudioParamInfo& getInfo() const { return info; }
    // Whether a change's source marks the default values that an
    // assignment of information writes (listeners that follow the user's
    // changes, such as the preset-name bridge, pass them by).
    bool isInfoAssignment(const void* source) const { return source == &info; }
    const CAudioParamStorage& getStorage() const { return storage; }
    const CAudioParamStorage& getResetStorage() const { return resetStorage; }
    // The collector's key for the parameter (labels undo data).
    const CString& getName() const { return name; }
    CAudioParamCollector* getCollector() const { return collector; }
    CAudioParamRegistry* getEnumRegistry() const { return enumRegistry; }

    // Set and cleared by the wrapper's bypass; read inside the region.
    bool isFrozen = false;

private:
    friend class CAudioParamCollector;

    // Sets one element to the one item (id 1) of items, for a parameter of
    // that data type.
    void setItemElement(int group, int element, const CAudioParamData& items, int dataType, const void* source,
                        CAudioParamUndoData* undoData, CAudioEventList* eventList);
    // A change may start at its group's end, not beyond; one of a group
    // that does not exist yet starts at element 0.
    bool startsWithinGroup(const CAudioParamChangeData& change) const
    {
        const bool groupExists = change.group >= 0 && change.group < storage.getGroupCount();
        return groupExists ? change.element <= storage.getElementCount(change.group) : change.element == 0;
    }
    // The steps of a change: queue, the enumerating registry, announce,
    // filter; spread is the steps after the queue, which setElements queues
    // before the values change. An emptied group is not passed to the
    // enumerating registry.
    void distribute(const CAudioParamChangeData& change, CAudioParamSync& sync, const CAudioParamDist& dist,
                    bool reachEnumRegistry);
    void spread(const CAudioParamChangeData& change, CAudioParamSync& sync, const CAudioParamDist& dist,
                bool reachEnumRegistry);
    void queue(const CAudioParamChangeData& change, const CAudioParamDist& dist);
    void announce(const CAudioParamChangeData& change, CAudioParamSync& sync);
    // The default element of index element: the live one, or the first
    // beyond the defaults.
    const double* defaultElement(int element) const;
    [[nodiscard]] unsigned long importAllGroups(CPosInputStream& reader, long long dataStart, int previousCount,
                                                CAudioParamSync& sync, const CAudioParamDist& dist);
    [[nodiscard]] unsigned long importOneGroup(CInputStream& reader, CAudioParamSync& sync,
                                               const CAudioParamDist& dist, int group, int element);
    CAudioParamChangeData recordOf(int group, int element, int count, bool isReplacing, const double* values,
                                   const CAudioParamStorage& shape) const;

    CSyncObject region;
    CAudioParamCollector* collector = nullptr;
    CAudioParamInfo info;
    CString name;
    CAudioParamStorage storage;
    CAudioParamStorage resetStorage;
    CArray<CAudioParamFilter*, 8 * sizeof(void*)> filters;

    // The collector's bookkeeping; render-thread side.
    CAudioParamStorage renderStorage;
    CAudioEventList ownList{CAudioEventList::RenderSide};
    int32_t stamp = -1;
    CAudioParamSubscriber* activeSubscribers = nullptr;
    CAudioParamSubscriber* freeSubscribers = nullptr;
    CArray<void*, 16 * sizeof(void*)> subscriberChunks;

    // Set by assignParamInfo from the information's registry name.
    CAudioParamRegistry* enumRegistry = nullptr;
    // Guards presetNameParams only; taken without the parameter's region.
    CSyncObject presetNameRegion;
    CArray<CAudioParam*, 8 * sizeof(void*)> presetNameParams;
};

} // namespace tul
