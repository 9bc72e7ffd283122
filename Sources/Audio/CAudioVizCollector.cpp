/*
 * Both statics are constant-initialised, so they exist before any dynamic initialiser runs; the
 * pointer starts null.
 */
#include "Audio/CAudioVizCollector.h"

#include "Audio/CAudioVizSlotManager.h"

namespace tul {

constinit CStaticInstance<CCriticalRegion> CAudioVizCollector::GlobalVizSlotManagerSync;
constinit CAudioVizSlotManager* CAudioVizCollector::GlobalVizSlotManager = nullptr;

} // namespace tul
