#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace tul {

// "audio:modDecimator": makes CModDecimator processes; every attribute is the
// base definition's.
class CModDecimatorDef : public CAudioProcessDefBase {
public:
    static CObject* create(const CObjectHandlers* handlers);

    CAudioProcessBase* createProcessObject() const override;
};

} // namespace tul
