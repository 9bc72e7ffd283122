#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace tul {

// "audio:modInterpolator": makes CModInterpolator processes; every attribute is the
// base definition's.
class CModInterpolatorDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers);

    CAudioProcessBase* createProcessObject() const override;
};

} // namespace tul
