#pragma once

#include "Audio/Link/CAudioVizSlot.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CInputStream;
class COutputStream;

// The process-wide export slots through which instances share their
// visualization records, and the slots' labels. Made by the first collector
// that exports (under CAudioVizCollector::GlobalVizSlotManagerSync) and
// deleted at the unload.
//
// Every entry that takes a slot number checks it with isValidSlot before it
// touches a table: numbers come from a parameter's value and from editors'
// messages, and anything outside 0 to SlotCount - 1 is no slot.
//
// sync guards slotNames, slotNameOwners and namesVersion; each slot has its
// own locks (CAudioVizSlot). ownerCounter is changed under the global lock.
//
// Export slot names list (the body of reply 41, int32 little-endian):
//   int32 count N of labelled slots, then N times int32 slot index and string
//   record label, in ascending index order.
class CAudioVizSlotManager : public CCheckedObject {
public:
    static constexpr int SlotCount = 48;

    static bool isValidSlot(int slot) { return slot >= 0 && slot < SlotCount; }

    CAudioVizSlotManager() = default;
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    // The slot of that number, or null for no slot.
    CAudioVizSlot* getSlot(int slot);
    // The slot when it was free (now taken by owner), else null.
    CAudioVizSlot* acquireExportSlot(int slot, int owner);
    // Records owner as the label's owner and tells whether the label changed.
    bool changeSlotName(int slot, const CString& name, int owner);
    // Makes names the labels held by owner: its other labels are cleared and
    // labels of other owners it names are taken over. True when anything
    // changed (namesVersion then moved on by one).
    bool updateSlotNames(const CMap<int, CString>& names, int owner);
    void attachViz(int slot, const CString& name);
    void detachViz(int slot, const CString& name);
    [[nodiscard]] unsigned long requestExportSlotNames(COutputStream& out);
    // Reads a names list into names (index to label). A negative count, a
    // count the bytes cannot back, or an index outside the slots fails.
    [[nodiscard]] static unsigned long readExportSlotNames(CInputStream& in, CMap<int, CString>& names);

    // The label of a slot (empty for no slot).
    CString getSlotName(int slot);

    CSyncObject sync;
    int32_t namesVersion = 0;
    CString slotNames[SlotCount];
    int32_t slotNameOwners[SlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    CAudioVizSlot slots[SlotCount];
    int32_t ownerCounter = 0;
};

} // namespace tul
