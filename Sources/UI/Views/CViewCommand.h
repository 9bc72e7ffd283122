#pragma once

#include "Core/CObject.h"

namespace tul {

class CViewBaseState;

// "ui:view-command": a reaction of its parent view to one event name
// ("on-event"): run an event on a target, switch states, invert a boolean
// attribute or reset a shared setting, optionally only while a state is or
// is not active. The view runs it (CViewBaseState::runCommand), reading its
// attributes afresh at every run.
class CViewCommand : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CViewCommand>(handlers); }

    // Registers with the parent view under "on-event" as it is now.
    [[nodiscard]] unsigned long init() override;
    // Leaves the parent's table under the name it registered with, whatever
    // "on-event" says by now.
    void performRelease() override;

    const CString& getRegisteredEvent() const { return registeredEvent; }

private:
    CViewBaseState* view = nullptr;
    CString registeredEvent;
};

} // namespace tul
