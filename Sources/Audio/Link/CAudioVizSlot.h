#pragma once

#include "Audio/Link/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioVizCollector;

// One process-wide export slot: records that one instance (the owner)
// exports for the editors of other instances, and how many readers want each
// visualization name.
//
// Threads and locks: dataSync guards isFree, owner and dataLists (the owner's
// render thread submits and cleans up, readers' main threads read and take
// items); attachSync guards pendingAttachments (readers queue changes, the
// owner takes them). attachments has no lock: only the current owner touches
// it, and ownership passes under dataSync. Neither lock is held while the
// other is taken.
class CAudioVizSlot {
public:
    // Items older than this (seconds of the owner's running time) are
    // dropped by the owner's next cleanup.
    static constexpr double SlotDataTimeout = 0.75;

    struct CDataItem : CCheckedObject {
        double time = 0;
        CPtrKeeper<CAudioVizData*> data;
        // Owner ids of the collectors that have delivered the item.
        CArray<int> readers;
        int32_t expectedReaders = 0;
        CDataItem* next = nullptr; // newer
        CDataItem* prev = nullptr; // older
    };

    // The items of one name, oldest at head. Deleting the list deletes its
    // items with their records.
    struct CList {
        CList() = default;
        CList(const CList&) = delete;
        CList& operator=(const CList&) = delete;
        ~CList() { clear(); }
        void append(CDataItem* item);
        void unlink(CDataItem* item);
        void clear();

        CDataItem* head = nullptr;
        CDataItem* tail = nullptr;
    };

    using CCountMap = CMap<CString, int>;
    using CDataLists = CMap<CString, CList>;

    CAudioVizSlot() = default;
    CAudioVizSlot(const CAudioVizSlot&) = delete;
    CAudioVizSlot& operator=(const CAudioVizSlot&) = delete;

    // Owner side (render thread).
    // Takes data over and appends it at the tail of name's list.
    void submitVizData(const CString& name, CAudioVizData* data, double time, int expectedReaders);
    // Drops, oldest first, every item for which now - SlotDataTimeout > its
    // time.
    void cleanup(double now);
    // Frees the slot and its data; the attachment counts stay.
    void release();
    // The changes queued since the last take; the caller owns the map (null
    // when there were none).
    CCountMap* takePendingAttachments();

    // Reader side: one reader more (delta 1) or fewer (-1) of name. A change
    // that meets its opposite before the owner takes them cancels out.
    void changePendingAttachment(const CString& name, int delta);

    CSyncObject dataSync;
    bool isFree = true;
    int32_t owner = -1;
    CSyncObject attachSync;
    CPtrKeeper<CCountMap*> pendingAttachments;
    CPtrKeeper<CCountMap*> attachments;
    CPtrKeeper<CDataLists*> dataLists;
};

} // namespace tul
