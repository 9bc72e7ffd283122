#pragma once

#include "Platform/AudioUnit/SDK/AUIOElement.h"

// An output bus: renders into the host's buffers, or into its own where the
// host gives none.
class AUOutputElement : public AUIOElement {
public:
    explicit AUOutputElement(AUBase* audioUnit) : AUIOElement(audioUnit) {}
};
