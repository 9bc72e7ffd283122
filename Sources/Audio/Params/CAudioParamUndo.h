#pragma once

#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioParamCollector;

// An undo history: the records, oldest first, and how many of them are
// applied. Entries before position can be undone, entries from it on
// redone.
class CAudioParamUndoState {
public:
    CAudioParamUndoState() = default;
    CAudioParamUndoState(const CAudioParamUndoState&) = delete;
    CAudioParamUndoState& operator=(const CAudioParamUndoState&) = delete;

    // Becomes a deep copy of other, every record and the position.
    void copy(const CAudioParamUndoState& other);

    CStructArray<CPtrKeeper<CAudioParamUndoData*>, 8 * sizeof(void*)> entries;
    int position = 0;
};

// The undo history of an instance. It has no tag: the editor link's
// audio-side base derives from it, reads "undo-count-max" through init,
// sets the collector from its "param-collector" attribute and reports
// changes to the editors through reportUndoChange.
//
// Threads and locks: undoLock (re-entrant) guards the history; every
// operation takes it. Writing a state back takes each parameter's region
// inside it (history, then parameter) and the audio environment's spin lock
// when the batch goes to the collector (history, then spin lock). Registries
// add records while holding their own lock (registry, then history); a
// derived class uses undoLock as its own lock.
class CAudioParamUndo : public CObject {
public:
    // Fewer entries are never kept, whatever "undo-count-max" says.
    static constexpr int MinUndoCount = 4;

    CAudioParamUndo() = default;
    ~CAudioParamUndo() override = default;

    // Reads "undo-count-max" (a missing attribute is logged and counts as
    // 0); a value below MinUndoCount becomes MinUndoCount.
    [[nodiscard]] unsigned long init() override;
    // Called after every change of the entries or the position that the
    // history reports; does nothing here.
    virtual void reportUndoChange() {}

    // Takes the record over and adds it: a record that touched nothing is
    // deleted; the entries that could be redone are deleted; the record is
    // merged into the entry before the position when both combine with the
    // same key; otherwise it is appended, the oldest entry making room at
    // the limit. Reports unless the record was merged into an unchanged
    // history or deleted. With a keeper the caller already holds undoLock.
    void addUndoData(CAudioParamUndoData* record, CSyncKeeper* keeper);
    // Undoes or redoes entries until position is reached, then reports when
    // report is set. A position outside 0 to the entry count, the current
    // position, no history or no collector change nothing.
    void setUndoHistoryPos(int position, bool report);
    // "Undo history start" followed by every entry's name, oldest first, and
    // the position (0 without a history). Line n is the state after n
    // entries.
    void getUndoHistory(CStructArray<CString>& names, int& position);
    // Replaces what keeper holds with a deep copy of the history, or with
    // nothing when there is none.
    void copyUndoData(CPtrKeeper<CAudioParamUndoState*>& keeper);

    // The collector through which states are written back; not owned.
    void setCollector(CAudioParamCollector* newCollector) { collector = newCollector; }
    CAudioParamCollector* getCollector() const { return collector; }
    int getUndoCountMax() const { return undoCountMax; }
    CSyncObject& getUndoLock() { return undoLock; }
    // The history itself, for owners that exchange histories (the registries
    // keep one per program); the caller holds undoLock and reports.
    CPtrKeeper<CAudioParamUndoState*>& getState() { return state; }

private:
    // Deletes the entries from the position on, the last one first; true
    // when there were any.
    bool deleteRedoEntries();
    bool combineWithPrevious(const CAudioParamUndoData& record);
    // Takes the record in as the newest entry, the oldest dropped where the
    // history is full; a record that finds no memory for its slot stays
    // with the keeper, and the history as it was.
    void appendEntry(CPtrKeeper<CAudioParamUndoData*>& record);

    CSyncObject undoLock;
    CAudioParamCollector* collector = nullptr;
    int undoCountMax = MinUndoCount;
    CPtrKeeper<CAudioParamUndoState*> state;
};

} // namespace tul
