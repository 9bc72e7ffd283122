#pragma once

#include "Audio/Kernels/Filters/CAudioFilterStack.h"
#include "Core/CObject.h"

namespace tul {

// A filter generator: an object of the shared tree that turns its filter
// description into a filter stack for a sample rate and the filter's
// parameter values. Generators do not change after initialisation, so one
// generator may fill the stacks of several threads at once.
class CAudioFilterGen : public CObject {
public:
    // Refills stack; never fails.
    virtual void generate(CAudioFilterStack& stack, double sampleRate, const double* params,
                          int paramCount) const = 0;
};

} // namespace tul
