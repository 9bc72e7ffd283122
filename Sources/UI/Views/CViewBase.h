#pragma once

#include "UI/Views/CViewBaseCtlEvents.h"

namespace tul {

// Closes the chain of base layers; adds nothing.
class CViewBase : public CViewBaseCtlEvents {
protected:
    CViewBase() = default;
};

} // namespace tul
