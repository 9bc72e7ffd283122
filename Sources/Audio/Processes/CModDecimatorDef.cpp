/*
 * Creates the decimator's definition through createBound and returns a new CModDecimator from each
 * createProcessObject call.
 */
#include "Audio/Processes/CModDecimatorDef.h"

#include "Audio/Processes/CModDecimator.h"

namespace tul {

CObject* CModDecimatorDef::create(const CObjectHandlers* handlers)
{
    return createBound<CModDecimatorDef>(handlers);
}

CAudioProcessBase* CModDecimatorDef::createProcessObject() const
{
    return new CModDecimator;
}

} // namespace tul
