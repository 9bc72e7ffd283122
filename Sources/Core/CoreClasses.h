#pragma once

#include "Core/CObjectHandlers.h"

namespace tul {

// Appends the object classes of this folder to the start-up's registration
// list. Every source folder has such a function; the start-up calls them in a
// fixed order.
void registerCoreClasses(CObjectClassList& classes);

} // namespace tul
