/*
 * Keeps an undo panel in step with the history held by the client, and turns clicks into requests
 * for another position. init must find the client before initChilds binds the children, starts
 * listening and fills the panel. Data flows from the client through onHistoryChange into the list
 * and the select button, from which updateUndoRedo reads it back. Clicks run the other way and end
 * in setUndoHistoryPos without touching the views.
 */
#include "UI/Controls/CHistory.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "UI/ParamUI/CValueList.h"

namespace tul {

namespace {

constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char SelectedItemAttr[] = "selected-item";
constexpr char IsDisabledAttr[] = "is-disabled";
constexpr char IndexParam[] = "index";
constexpr char HistoryChangeEvent[] = "history-change";

constexpr char RedoButtonPath[] = ".button-redo";
constexpr char SelectButtonPath[] = ".button-select";
constexpr char UndoButtonPath[] = ".button-undo";
constexpr char HistoryListPath[] = ".history-list";

constexpr char NoRedoButton[] = "@tulstr_CHistory_initChilds_NoRedoButton Unable to locate 'redo' button.";
constexpr char NoSelectButton[] = "@tulstr_CHistory_initChilds_NoSelectButton Unable to locate 'select' button.";
constexpr char NoUndoButton[] = "@tulstr_CHistory_initChilds_NoUndoButton Unable to locate 'undo' button.";
constexpr char NoHistoryList[] =
    "@tulstr_CHistory_initChilds_NoHistoryList Unable to locate 'history list' container.";

} // namespace

void CHistory::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    // This event is raised through the subscription made in initChilds.
    handlers.regEvent(CString(HistoryChangeEvent), &_onHistoryChange);
    handlers.regEvent(CString("redo-clicked"), &_onRedoClicked);
    handlers.regEvent(CString("undo-clicked"), &_onUndoClicked);
}

unsigned long CHistory::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioInterfaceClient*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(InterfaceClientAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    client = found.get();
    return 0;
}

unsigned long CHistory::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    const std::pair<const char*, CView**> buttons[] = {
        {RedoButtonPath, &redoButton}, {SelectButtonPath, &selectButton}, {UndoButtonPath, &undoButton}};
    // Messages are matched to buttons by position, so both arrays must keep the same order.
    const char* const missingMessages[] = {NoRedoButton, NoSelectButton, NoUndoButton};
    for (int i = 0; i < 3; ++i) {
        *buttons[i].second = dynamic_cast<CView*>(findObjectInternal(CString(buttons[i].first)));
        if (!*buttons[i].second)
            return TUL_NEW_ERROR(getFullName(), missingMessages[i]);
    }
    historyList = dynamic_cast<CValueList*>(findObjectInternal(CString(HistoryListPath)));
    if (!historyList)
        return TUL_NEW_ERROR(getFullName(), NoHistoryList);
    // Maps the client's event to this object's own event name, which registerHandlers ties to
    // onHistoryChange. Both the list and the buttons must be found by now, since the handler uses
    // them without a check.
    listenObject(client->getFullName(), CString(CAudioInterfaceClient::UndoHistoryChangedEvent),
                 CString(HistoryChangeEvent));
    // Fills the panel with what the client already holds, because the subscription reports only
    // later changes.
    if (const unsigned long error = onHistoryChange())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CHistory::onHistoryChange()
{
    // A failure of the list's views to follow is theirs: logged, not passed.
    unsigned long listError = historyList->setValues(client->undoHistory);
    CSystem::echoErrorCodeInfo(listError);
    if (const unsigned long error =
            selectButton->setAttribute(CString(SelectedItemAttr), client->undoHistoryPosition, true))
        return TUL_PASS_ERROR(error, getFullName());
    // Has to follow both writes above: it takes the count from the list and the position from the
    // select button.
    if (const unsigned long error = updateUndoRedo())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CHistory::onUndoClicked()
{
    moveInHistory(-1);
    return 0;
}

unsigned long CHistory::onRedoClicked()
{
    moveInHistory(1);
    return 0;
}

unsigned long CHistory::onPopupResult(CAttributeMap& params)
{
    // An event without an index asks for position 0, the start of the history.
    client->setUndoHistoryPos(EventParams::readInt(params, IndexParam, 0));
    return 0;
}

void CHistory::moveInHistory(int delta) const
{
    // Counts from the position shown on the select button: with 2 selected, undo asks for 1 and
    // redo for 3. The result is not clamped here.
    client->setUndoHistoryPos(selectButton->getIntAttribute(CString(SelectedItemAttr), 0) + delta);
}

unsigned long CHistory::updateUndoRedo()
{
    const int count = historyList->getValues().getCount();
    const int selected = selectButton->getIntAttribute(CString(SelectedItemAttr), 0);
    // With four entries the positions are 0 to 3: at 3 redo is disabled, at 0 undo is. A single
    // entry disables both, as do an empty list and position -1.
    const bool noPosition = count == 0 || selected == -1;
    const int redoDisabled = noPosition || selected == count - 1 ? 1 : 0;
    const int undoDisabled = noPosition || selected == 0 ? 1 : 0;
    if (const unsigned long error = redoButton->setAttribute(CString(IsDisabledAttr), redoDisabled, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = undoButton->setAttribute(CString(IsDisabledAttr), undoDisabled, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
