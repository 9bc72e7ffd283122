#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamStorage;

// One undo record: for each touched parameter (by full name) and group, the
// values before the record's first change and after its last one.
//
// No lock: a record is filled by one thread at a time, under the regions of
// the parameters being changed, and belongs to its maker until it is handed
// to the history (CAudioParamUndo), whose lock guards it from then on.
class CAudioParamUndoData : public CCheckedObject {
public:
    // element * 256 + group -> the parameter.
    using CEditItems = CMap<int, CAudioParam*>;

    using CValues = CBuffer<double, 16 * sizeof(double)>;

    // One touched group. For the item types every value is the id of an item
    // of the record's own `items`.
    struct CAudioParamUndoDataItem {
        int group = 0;
        int elementSize = 0;
        int dataType = 0;
        int revision = 0;
        int originalCount = 0;
        int newCount = 0;
        CValues originalValues;
        CValues newValues;
        CAudioParamData items;
    };

    struct CUndoData {
        // In the order the groups were first touched.
        CStructArray<CAudioParamUndoDataItem, 8 * sizeof(void*)> items;
        // Host gestures started while the record was open.
        CEditItems editItems;
    };

    explicit CAudioParamUndoData(const CString& name = CString(), bool isCombining = false, int combineKey = -1)
        : name(name), isCombining(isCombining), combineKey(combineKey)
    {
    }
    CAudioParamUndoData(const CAudioParamUndoData&) = delete;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;

    // Becomes a deep copy of other: name, flags, every parameter record with
    // its values, private items (under the same ids) and edit items.
    void copy(const CAudioParamUndoData& other);

    // Records the group's state before its first change in this record
    // (later calls for the group change nothing); `empty` records the group
    // as having no elements.
    void storeOriginalData(const CString& paramName, int group, const CAudioParamStorage& storage, bool empty);
    // Records the group's state after a change; the last call wins. Not
    // recorded without an original of the group or when the storage's shape
    // or revision changed since.
    void storeNewData(const CString& paramName, int group, const CAudioParamStorage& storage, bool empty);

    // Merges next, the newer record, into this one when both hold the same
    // parameters with the same groups, shapes, revisions and new element
    // counts: this record's new state becomes next's. false changes
    // nothing.
    bool performCombining(const CAudioParamUndoData* next);
    // Write the state before the record (or after it) back through the
    // collector's parameters, without recording undo, and hand the changes
    // to the collector as one batch.
    void loadOriginalState(CAudioParamCollector* collector) const;
    void loadNewState(CAudioParamCollector* collector) const;
    // Fills editItems with each parameter record's edit items, in key order.
    void getAllEditItems(CArray<CEditItems*>& editItems);

    const CUndoData* findParam(const CString& paramName) const;
    // The edit items of the parameter's record; null when the record has
    // none for that name.
    CEditItems* findEditItems(const CString& paramName);
    // The edit items of the parameter's record, which is created empty when
    // the record has none for that name.
    CEditItems& editItemsOf(const CString& paramName) { return params.insertNode(paramName)->value.editItems; }
    const CAudioParamUndoDataItem* findItem(const CString& paramName, int group) const;
    int getParamCount() const { return params.getCount(); }

    CString name;
    bool isCombining;
    int combineKey;

private:
    static const CAudioParamUndoDataItem* findGroup(const CUndoData& data, int group);
    static CAudioParamUndoDataItem* findGroup(CUndoData& data, int group);
    static bool matchesForCombining(const CUndoData& older, const CUndoData& newer);
    // Replaces values with count * the item's element size values of
    // source; for the item types each is an id of sourceItems, whose item is
    // cloned into the undo item's own items.
    static void copyValues(CAudioParamUndoDataItem& item, CValues& values, int count, const double* source,
                           const CAudioParamData& sourceItems);
    // Drops the private items that the values refer to.
    static void removeValueItems(CAudioParamUndoDataItem& item, const CValues& values, int count);
    void loadState(CAudioParamCollector* collector, bool original) const;
    static void recordValues(CAudioParamUndoDataItem& item, const CAudioParamStorage& storage, int group,
                             bool empty, int& count, CValues& values);

    CMap<CString, CUndoData> params;
};

} // namespace tul
