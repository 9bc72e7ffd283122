#pragma once

#include "Core/CObject.h"

namespace tul {

// "audio:param-remap": within its process, the parameter name "orig" stands
// for the parameter "new" (both expanded against the process when one is
// created).
class CAudioParamRemapDef : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long init() override;

    // The texts of the object's own "orig" and "new" attributes.
    const CString& getOrigName() const { return *origName; }
    const CString& getNewName() const { return *newName; }

private:
    const CString* origName = &CString::EmptyString;
    const CString* newName = &CString::EmptyString;
};

} // namespace tul
