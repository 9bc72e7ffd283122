#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/CAudioProcessTerminal.h"
#include "Audio/Modules/CModDelayModule.h"

namespace tul {

// The delay terminal: one CModDelayModule per channel of its main input.
class CModDelay : public CAudioProcessTerminal<CModDelayModule> {
public:
    ~CModDelay() override = default;
};

// "audio:modDelay".
class CModDelayDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CModDelayDef>(handlers); }
    CAudioProcessBase* createProcessObject() const override { return new CModDelay; }
};

} // namespace tul
