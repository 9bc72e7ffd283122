#pragma once

#include "Core/CObjectHandlers.h"

namespace tul {

// Appends the object classes of the editor libraries (Sources/UI and its
// subfolders) to the start-up's registration list, after the core's.
// registerUIStatics hands it to CStaticInitialiser::addClasses.
void registerUIClasses(CObjectClassList& classes);

} // namespace tul
