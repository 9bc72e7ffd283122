#pragma once

#include "Core/CObject.h"

#include <cstdint>

namespace tul {

// "ui:view-state": a named state of its parent view. Its behaviour belongs
// to the state machinery; here it is a tree object with its members.
class CViewState : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CViewState>(handlers); }

private:
    CString stateName;
    int32_t value = 0;
};

} // namespace tul
