#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/CAudioProcessTerminal.h"
#include "Audio/Modules/CModBypassModule.h"

namespace tul {

// The bypass terminal: one CModBypassModule per channel of its main input
// (the processed signal); input port 1 carries the dry signal.
class CModBypass : public CAudioProcessTerminal<CModBypassModule> {
public:
    ~CModBypass() override = default;
    // Registers the noise kernel once per definition and environment.
    void regDCDAWFunc0() override;
    // The dry port is read only while some running module (a crossfade's
    // old one included) passes the dry signal; its delay lines then only
    // record while the switch is off.
    bool readsDelayedInput(int port) const override;
};

// "audio:modBypass".
class CModBypassDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CModBypassDef>(handlers); }
    CAudioProcessBase* createProcessObject() const override { return new CModBypass; }
};

} // namespace tul
