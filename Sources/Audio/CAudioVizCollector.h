/*
 * Declares a process-wide slot manager pointer and a critical region, both reachable without an
 * instance.
 */
#pragma once

#include "Core/CStaticInstance.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

class CAudioVizSlotManager;

class CAudioVizCollector {
public:
    static CStaticInstance<CCriticalRegion> GlobalVizSlotManagerSync;
    static CAudioVizSlotManager* GlobalVizSlotManager;
};

} // namespace tul
