#pragma once

#include "Core/CMap.h"

namespace tul {

class CAudioEnv;
class CAudioParamCollector;
class CAudioProcessDefBase;
class CAudioVizCollector;
class CDCDAWContext;

// What the processes of one instance share; the plug-in wrapper owns one per
// instance. A process keeps a pointer to it and copies the first two.
struct CAudioProcessEnv {
    CAudioEnv* audioEnv = nullptr;
    CDCDAWContext* dcdawContext = nullptr;
    CAudioParamCollector* collector = nullptr;
    // Not read by the graph.
    CAudioVizCollector* vizCollector = nullptr;
    // The definitions a process object has been made from in this
    // environment; the values are always 0.
    CMap<const CAudioProcessDefBase*, int> registeredDefs;
};

} // namespace tul
