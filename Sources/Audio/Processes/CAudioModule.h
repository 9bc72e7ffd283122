#pragma once

#include "Core/CCheckedObject.h"

namespace tul {

// The base of the DSP modules that terminal processes run.
class CAudioModule : public CCheckedObject {
public:
    virtual ~CAudioModule() = default;
    virtual void regParam0() {}
    virtual void getDCDAWFunc0() {}
};

} // namespace tul
