/*
 * Supplies the factory whose address the class list stores for audio environments.
 */
#include "Audio/CAudioEnv.h"

namespace tul {

CObject* CAudioEnv::create(const CObjectHandlers* handlers) { return createBound<CAudioEnv>(handlers); }

} // namespace tul
