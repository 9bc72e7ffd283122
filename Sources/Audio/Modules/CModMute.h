#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/CAudioProcessTerminal.h"
#include "Audio/Modules/CModMuteModule.h"

namespace tul {

// The mute terminal: one CModMuteModule per channel of its main input.
class CModMute : public CAudioProcessTerminal<CModMuteModule> {
public:
    ~CModMute() override = default;
};

// "audio:modMute".
class CModMuteDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CModMuteDef>(handlers); }
    CAudioProcessBase* createProcessObject() const override { return new CModMute; }
};

} // namespace tul
