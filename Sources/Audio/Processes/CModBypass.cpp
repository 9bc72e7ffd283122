/*
 * Passes the module's context, which must be set by then, to CModNoise::findDenormn.
 */
#include "Audio/Processes/CModBypass.h"

namespace tul {

void CModBypass::regDCDAWFunc0() { CModNoise::findDenormn(*dcdawContext); }

} // namespace tul
