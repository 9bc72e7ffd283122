#pragma once

#include "Core/CObject.h"

namespace tul {

// Narrows the channel-group and element scope of one allocated parameter:
// "is-group0" and "is-element0", when present (not empty), replace the
// process definition's own for that parameter. It has no tag, so no
// description creates one; process definitions accept it among their
// children all the same.
class CAudioParamScopeDef : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long init() override;

    const CString& getParamName() const { return *paramName; }
    bool hasGroup0() const { return group0Present; }
    bool isGroup0() const { return group0; }
    bool hasElement0() const { return element0Present; }
    bool isElement0() const { return element0; }

private:
    const CString* paramName = &CString::EmptyString;
    bool group0Present = false;
    bool group0 = false;
    bool element0Present = false;
    bool element0 = false;
};

} // namespace tul
