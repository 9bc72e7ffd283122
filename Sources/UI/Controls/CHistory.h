#pragma once

#include "UI/Views/CView.h"

namespace tul {

class CAudioInterfaceClient;
class CValueList;

// "ui:history": the undo history panel. It mirrors the undo history that
// the editor-link client receives from the audio side: its value list
// ".history-list" holds the entries (0 the start of the history, i the
// record that leads to state i), the "selected-item" of its select button
// ".button-select" the current position, and its undo and redo buttons are
// disabled at the ends. Clicks only ask the audio side to move the
// position; list and buttons change when the next history message arrives.
// It draws nothing itself. Main thread only.
class CHistory : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CHistory>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);

    // Finds the client ("interface-client", required).
    [[nodiscard]] unsigned long init() override;
    // Finds the four children, listens to the client's history and shows
    // it once.
    [[nodiscard]] unsigned long initChilds() override;
    // An entry chosen in the pop-up list: moves the history to it.
    [[nodiscard]] unsigned long onPopupResult(CAttributeMap& params) override;

    [[nodiscard]] virtual unsigned long onHistoryChange();
    [[nodiscard]] virtual unsigned long onRedoClicked();
    [[nodiscard]] virtual unsigned long onUndoClicked();
    TUL_EVENT_THUNK(CHistory, HistoryChange)
    TUL_EVENT_THUNK(CHistory, RedoClicked)
    TUL_EVENT_THUNK(CHistory, UndoClicked)

    // Asks for the position delta entries from the shown one; the audio
    // side ignores a position outside its history.
    void moveInHistory(int delta) const;
    // Disables redo at the last entry and undo at the first, both without
    // entries or without a position.
    [[nodiscard]] unsigned long updateUndoRedo();

private:
    // Not owned: children of the panel, and the editor's client.
    CView* undoButton = nullptr;
    CView* selectButton = nullptr;
    CView* redoButton = nullptr;
    CValueList* historyList = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

} // namespace tul
