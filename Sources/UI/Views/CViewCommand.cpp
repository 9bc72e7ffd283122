/*
 * Ties a command object to its parent view's command table: init reads the event name and
 * registers, and release removes the entry with that same stored name as the key.
 */
#include "UI/Views/CViewCommand.h"

#include "UI/Views/CViewBaseState.h"

namespace tul {

namespace {
constexpr char AttrOnEvent[] = "on-event";
constexpr char MsgInvalidParent[] = "@tulstr_CViewCommand_init_InvalidParent Parent object is not a view.";
} // namespace

unsigned long CViewCommand::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    auto* parentView = dynamic_cast<CViewBaseState*>(getParent());
    if (!parentView)
        return TUL_NEW_ERROR(getFullName(), MsgInvalidParent);
    view = parentView;
    registeredEvent = getStringAttribute(CString(AttrOnEvent));
    view->addViewCommand(registeredEvent, this);
    return 0;
}

void CViewCommand::performRelease()
{
    // Null when init failed before it accepted a parent, so there is no entry to remove.
    if (view)
        view->removeViewCommand(registeredEvent, this);
    view = nullptr;
    CObject::performRelease();
}

} // namespace tul
