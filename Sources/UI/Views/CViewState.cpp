/*
 * Ties a state object to its parent view's state table: initChilds looks up the parent and the
 * name and registers, and release takes the entry out again.
 */
#include "UI/Views/CViewState.h"

#include "UI/Views/CViewBaseState.h"

namespace tul {

namespace {
constexpr char AttrStateName[] = "state-name";
constexpr char MsgInvalidParent[] = "@tulstr_CViewState_initChilds_InvalidParent Parent object is not a view.";
constexpr char MsgNoStateName[] = "@tulstr_CViewState_initChilds_NoStateName State name is empty.";
} // namespace

unsigned long CViewState::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    auto* parentView = dynamic_cast<CViewBaseState*>(getParent());
    if (!parentView)
        return TUL_NEW_ERROR(getFullName(), MsgInvalidParent);
    view = parentView;
    stateName = getStringAttribute(CString(AttrStateName));
    // The name is the key in the view's table, so a state without one is refused before it
    // registers.
    if (stateName.isEmpty())
        return TUL_NEW_ERROR(getFullName(), MsgNoStateName);
    view->addViewState(stateName, this);
    return 0;
}

void CViewState::performRelease()
{
    // Null if the parent was never accepted.
    if (view)
        view->removeViewState(stateName, this);
    view = nullptr;
    CObject::performRelease();
}

} // namespace tul
