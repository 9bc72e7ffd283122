#pragma once

#include "Core/CObject.h"

namespace tul {

class CViewBaseState;

// "ui:view-state": a named state of its parent view; its attributes other
// than "state-name" override the view's while the state is active
// (CViewBaseState combines them).
class CViewState : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CViewState>(handlers); }

    // Registers with the parent view under "state-name".
    [[nodiscard]] unsigned long initChilds() override;
    // Leaves the parent's table, unless a newer object took the name.
    void performRelease() override;

    const CString& getStateName() const { return stateName; }

private:
    CString stateName;
    CViewBaseState* view = nullptr;
};

} // namespace tul
