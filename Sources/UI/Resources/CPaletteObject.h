#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CPalette.h"

namespace tul {

// "palette": the tree object that loads one palette from the embedded
// resource (or file) named by its attribute "file" and owns it. A load that
// fails keeps the palette held before, so the tree never sees a palette that
// failed to load.
class CPaletteObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Loads the palette named by "file". Does nothing while the object's
    // attributes are locked (read-only), nor for an empty name; a missing
    // attribute is logged and read as empty.
    [[nodiscard]] virtual unsigned long attrFile();
    TUL_ATTR_THUNK(CPaletteObject, File)

    // Null until a file has loaded.
    CPalette* getPalette() const { return palette.get(); }

private:
    CPtrKeeper<CPalette*> palette;
};

} // namespace tul
