#pragma once

#include "Core/CObjectHandlers.h"

namespace tul {

// Appends the object classes of the Audio Unit adapter (Sources/Audio/AU)
// to the start-up's registration list.
void registerAudioAUClasses(CObjectClassList& classes);

// Adds the adapter's classes to the ordered start-up sequence; the
// component calls it beside registerAudioStatics.
void registerAudioAUStatics();

// The component's load ran out of memory part way through the start-up
// (std::bad_alloc, which must not leave the loader): from then on an open of
// its effect or view answers memFullErr, and what the start-up made goes
// with the unload.
void markStartupShort();
bool isStartupShort();

} // namespace tul
