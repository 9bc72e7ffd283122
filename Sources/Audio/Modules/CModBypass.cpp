#include "Audio/Modules/CModBypass.h"

namespace tul {

void CModBypass::regDCDAWFunc0() { CModNoise::findDenormn(*getContext()); }

bool CModBypass::readsDelayedInput(int port) const
{
    if (port != CModBypassModule::DryPort)
        return true;
    // The sequence ends with a null entry when not empty.
    CModBypassModule* const* sequence = getProcessSeq();
    for (int i = 0; i < getProcessSeqCount(); ++i)
        if (sequence[i] && sequence[i]->isBypassOn() && !sequence[i]->isMuted())
            return true;
    return false;
}

} // namespace tul
