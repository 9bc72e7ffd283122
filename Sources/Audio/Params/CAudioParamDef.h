#pragma once

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CObject.h"

namespace tul {

// "audio:param": declares one parameter in the shared description and builds
// its description from its attributes once, in init. The description stays
// invalid here; live parameters take copies. Later changes of the attributes
// have no effect.
class CAudioParamDef : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    // Reads "element-size", "data-type", the flags, the names and
    // "converter", then parses "min-values", "max-values" and "def-values".
    [[nodiscard]] unsigned long init() override;

    const CAudioParamInfo& getParamInfo() const { return paramInfo; }

private:
    void readFlags();

    CAudioParamInfo paramInfo;
};

} // namespace tul
