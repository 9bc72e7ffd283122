#pragma once

#include "Core/CObject.h"

#include <cstdint>

namespace tul {

// "ui:view-command": a command of its parent view. Its behaviour belongs to
// the state machinery; here it is a tree object with its member.
class CViewCommand : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CViewCommand>(handlers); }

private:
    int32_t value = 0;
};

} // namespace tul
