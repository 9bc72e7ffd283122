#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

class CAudioInterfaceClient;
class CUIParam;

// One user gesture that changes several parameters, possibly in several
// channel groups, as one entry of the undo history with a name that says
// what changed. The owner keeps one for its whole life: it hands it the
// editor link's client once, registers every UI parameter it is about to
// write during a gesture, and ends the gesture with submit (under its own
// name, or an empty one that lets the object build it) or submitCancelled.
// Meanwhile the bridges of the registered UI parameters record their change
// requests in the record this object holds instead of in their own.
//
// After setInterfaceClient the object always holds an open record, opened
// with the combine key -1 and, unless startCombining or restart(true) opened
// it, without the combining flag. A gesture in which no registered bridge
// sent a change leaves no history entry. No operation reports an error.
//
// Main thread of the editor only.
class CUIParamGroupUndo {
public:
    CUIParamGroupUndo() = default;
    CUIParamGroupUndo(const CUIParamGroupUndo&) = delete;
    CUIParamGroupUndo& operator=(const CUIParamGroupUndo&) = delete;

    // Called once, before any other operation: keeps the client (not owned)
    // and opens the first record.
    void setInterfaceClient(CAudioInterfaceClient* client);
    // Adds the UI parameter to the gesture, once; one without a bridge is
    // ignored. Its bridge records its changes in the held record from now on.
    void registerParamChange(CUIParam* param);
    // Ends the gesture: the record goes to the history under the name built
    // from name and what changed, or is dropped when nothing changed; then a
    // new record is held.
    void submit(const CString& name);
    // Ends the gesture without a history entry; its changes stay applied.
    void submitCancelled();
    // Ends the pending gesture as submit with an empty name does and holds a
    // record whose successive submissions merge into one history entry.
    void startCombining();
    // Drops the held record and holds a new one with the combining flag
    // given; the registered UI parameters stay.
    void restart(bool combining);
    // Forgets the registered UI parameters; the held record stays.
    void clearParams();
    // The visual name of the i-th registered UI parameter's parameter.
    CString getVisualName(int i) const;

    int getUndoDataId() const { return undoId; }
    int getParamCount() const { return params.getCount(); }

private:
    // Visual names of the changed parameters, each once in registration
    // order, by the names of their groups (which sort by character code).
    using CGroupMap = CMap<CString, CStructArray<CString>>;

    // Enters the i-th UI parameter's change, if its bridge sent one, in the
    // group map.
    void processParam(int i);
    // The history entry's name: the one changed parameter's own (with its
    // group when not every parameter is single-group), else name (or the
    // first changed parameter's) with every group.
    CString getRealUndoName(const CString& name) const;
    // Submits the held record under the real name, or drops it when nothing
    // changed.
    void submitUndoData(const CString& name);
    // The steps every end of a gesture shares: the changes collected (unless
    // cancelled) and the record submitted or dropped; then the bridges
    // forget it and the UI parameters are forgotten.
    void endGesture(const CString& name, bool cancelled);
    void openRecord(bool combining);

    CArray<CUIParam*> params;
    CAudioInterfaceClient* client = nullptr;
    CGroupMap groups;
    bool allSingleGroup = true;
    int undoId = -1;
};

} // namespace tul
