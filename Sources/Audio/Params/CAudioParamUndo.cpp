/*
 * Keeps a linear undo history and walks it in both directions. The position splits the entries: a
 * new record first cuts off everything from the position on, then merges into the entry before it
 * or is appended. Moving the position writes the stored states back through the collector, one
 * entry at a time. The history object is created by the first record that touched something, so
 * the methods here handle its absence.
 */
#include "Audio/Params/CAudioParamUndo.h"

#include "Core/CErrorCodeInfo.h"

#include <optional>
#include <utility>

namespace tul {

namespace {

constexpr char UndoCountMaxAttr[] = "undo-count-max";
constexpr char HistoryStart[] = "Undo history start";

} // namespace

// History state.

void CAudioParamUndoState::copy(const CAudioParamUndoState& other)
{
    // Clearing the entries first would destroy the source of a self-copy.
    if (this == &other)
        return;
    entries.clear();
    for (int i = 0; i < other.entries.getCount(); ++i) {
        auto* record = new CAudioParamUndoData;
        // The slot owns the record before the copy fills it, so a copy that throws leaks nothing.
        entries.add().set(record);
        record->copy(*other.entries[i]);
    }
    position = other.position;
}

// History.

unsigned long CAudioParamUndo::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // A missing attribute is logged by the getter and counts as 0.
    undoCountMax = std::max(getIntAttribute(CString(UndoCountMaxAttr), 0), MinUndoCount);
    return 0;
}

void CAudioParamUndo::addUndoData(CAudioParamUndoData* record, CSyncKeeper* keeper)
{
    // Declared before the lock keeper and so destroyed after it: when this method takes the lock
    // itself, an empty or merged record is deleted once that lock is released.
    CPtrKeeper<CAudioParamUndoData*> owned(record);
    std::optional<CSyncKeeper> ownKeeper;
    if (!keeper)
        ownKeeper.emplace(undoLock);
    if (!record || record->getParamCount() == 0)
        return;
    if (!state)
        state.set(new CAudioParamUndoState);
    // Redo entries go before any merge: a merged record must not leave
    // entries behind that were recorded against an older state.
    const bool redoDeleted = deleteRedoEntries();
    if (combineWithPrevious(*record)) {
        if (redoDeleted)
            reportUndoChange();
        return;
    }
    appendEntry(owned);
    reportUndoChange();
}

bool CAudioParamUndo::deleteRedoEntries()
{
    const int count = state->entries.getCount();
    if (state->position >= count)
        return false;
    state->entries.setItemCount(state->position);
    return true;
}

bool CAudioParamUndo::combineWithPrevious(const CAudioParamUndoData& record)
{
    // The redo entries are already gone, so the entry before the position is the newest one; at
    // position 0 there is none to merge into.
    if (state->position < 1 || !record.isCombining)
        return false;
    CAudioParamUndoData& previous = *state->entries[state->position - 1];
    return previous.isCombining && previous.combineKey == record.combineKey && previous.performCombining(&record);
}

void CAudioParamUndo::appendEntry(CPtrKeeper<CAudioParamUndoData*>& record)
{
    auto& entries = state->entries;
    // With a limit of 4 and entries A B C D at position 4, adding E leaves B C D E, still at
    // position 4.
    if (entries.getCount() >= undoCountMax) {
        // The oldest entry goes and the others move down into its slot, the
        // record into the last; the position stays.
        for (int i = 1; i < entries.getCount(); ++i)
            entries[i - 1] = std::move(entries[i]);
        entries.last().set(record.release());
        return;
    }
    entries.add().set(record.release());
    ++state->position;
}

void CAudioParamUndo::setUndoHistoryPos(int position, bool report)
{
    CSyncKeeper keeper(undoLock);
    if (!state || !collector || position < 0 || position > state->entries.getCount()
        || position == state->position)
        return;
    // Undoing steps the position back first, since the entry to revert is the one before it;
    // redoing applies the entry at the position and then steps on. Going from 3 to 1 restores the
    // original states of entries 2 and 1, in that order.
    while (state->position > position) {
        --state->position;
        state->entries[state->position]->loadOriginalState(collector);
    }
    while (state->position < position) {
        state->entries[state->position]->loadNewState(collector);
        ++state->position;
    }
    if (report)
        reportUndoChange();
}

void CAudioParamUndo::getUndoHistory(CStructArray<CString>& names, int& position)
{
    CSyncKeeper keeper(undoLock);
    names.clear();
    names.add(CString(HistoryStart));
    position = state ? state->position : 0;
    for (int i = 0; state && i < state->entries.getCount(); ++i)
        names.add(state->entries[i]->name);
}

void CAudioParamUndo::copyUndoData(CPtrKeeper<CAudioParamUndoState*>& keeper)
{
    CSyncKeeper lock(undoLock);
    if (!state) {
        keeper.clear();
        return;
    }
    auto* copied = new CAudioParamUndoState;
    keeper.set(copied);
    copied->copy(*state);
}

} // namespace tul
