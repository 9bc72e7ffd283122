#pragma once

#include "Audio/CAudioParamData.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

class CAudioParam;
class CAudioParamStorage;

// One undo record: for each touched parameter (by full name) and group, the
// values before the record's first change and after its last one.
class CAudioParamUndoData : public CCheckedObject {
public:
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
        // Host gestures started while the record was open: element * 256 +
        // group -> the parameter.
        CMap<int, CAudioParam*> editItems;
    };

    explicit CAudioParamUndoData(const CString& name = CString(), bool isCombining = false, int combineKey = -1)
        : name(name), isCombining(isCombining), combineKey(combineKey)
    {
    }

    // Records the group's state before its first change in this record
    // (later calls for the group change nothing); `empty` records the group
    // as having no elements.
    void storeOriginalData(const CString& paramName, int group, const CAudioParamStorage& storage, bool empty);
    // Records the group's state after a change; the last call wins. Not
    // recorded without an original of the group or when the storage's shape
    // or revision changed since.
    void storeNewData(const CString& paramName, int group, const CAudioParamStorage& storage, bool empty);

    const CUndoData* findParam(const CString& paramName) const;
    const CAudioParamUndoDataItem* findItem(const CString& paramName, int group) const;
    int getParamCount() const { return params.getCount(); }

    CString name;
    bool isCombining;
    int combineKey;

private:
    static CAudioParamUndoDataItem* findGroup(CUndoData& data, int group);
    static void recordValues(CAudioParamUndoDataItem& item, const CAudioParamStorage& storage, int group,
                             bool empty, int& count, CValues& values);

    CMap<CString, CUndoData> params;
};

} // namespace tul
