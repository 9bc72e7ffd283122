#pragma once

#include "Core/CObject.h"

namespace tul {

class CAudioParamDef;
class CAudioParamScopeDef;

// "audio:param-alloc": reserves the parameter slot "index" of a process for
// the parameter "param-name". The process definition sets the definition
// and scope of that name when it gathers its children.
class CAudioParamAllocDef : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long init() override;

    // The text of the object's own "param-name" attribute.
    const CString& getParamName() const { return *paramName; }
    int getIndex() const { return index; }
    CAudioParamDef* getParamDef() const { return paramDef; }
    void setParamDef(CAudioParamDef* def) { paramDef = def; }
    CAudioParamScopeDef* getScope() const { return scope; }
    void setScope(CAudioParamScopeDef* newScope) { scope = newScope; }

private:
    const CString* paramName = &CString::EmptyString;
    int index = -1;
    CAudioParamDef* paramDef = nullptr;
    CAudioParamScopeDef* scope = nullptr;
};

} // namespace tul
