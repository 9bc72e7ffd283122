/*
 * Gives the slot manager its own type, adding nothing to CCheckedObject.
 */
#pragma once

#include "Core/CCheckedObject.h"

namespace tul {

class CAudioVizSlotManager : public CCheckedObject {
};

} // namespace tul
