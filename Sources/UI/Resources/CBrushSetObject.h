#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CBrushSet.h"

namespace tul {

// "brushset": the tree object that loads one brush set from the embedded
// resource (or file) named by its attribute "file" and owns it. A load that
// fails keeps the set held before, so the tree never sees a set that
// failed to load.
class CBrushSetObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Loads the brush set named by "file". Does nothing while the object's
    // attributes are locked (read-only), nor for an empty name; a missing
    // attribute is logged and read as empty.
    [[nodiscard]] virtual unsigned long attrFile();
    TUL_ATTR_THUNK(CBrushSetObject, File)

    // Null until a file has loaded.
    CBrushSet* getBrushSet() const { return brushSet.get(); }

private:
    CPtrKeeper<CBrushSet*> brushSet;
};

} // namespace tul
