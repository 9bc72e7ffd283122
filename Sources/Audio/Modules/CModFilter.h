#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/CAudioProcessTerminal.h"
#include "Audio/Modules/CModFilterModule.h"

namespace tul {

// The filter terminal: one CModFilterModule per channel of its main input
// (or per group, or one for all, as the definition asks).
class CModFilter : public CAudioProcessTerminal<CModFilterModule> {
public:
    ~CModFilter() override = default;
};

// "audio:modFilter"; the modules read "use-gain-always" and "gen-array"
// from it.
class CModFilterDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CModFilterDef>(handlers); }
    CAudioProcessBase* createProcessObject() const override { return new CModFilter; }
};

} // namespace tul
