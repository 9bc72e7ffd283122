#pragma once

#include "Core/CObject.h"
#include "UI/Resources/CLazyDataSet.h"
#include "UI/Resources/CPalette.h"

namespace tul {

// "palette": the tree object that owns one palette, decoded from the
// embedded resource (or file) named by its attribute "file" when it is first
// asked for (CLazyDataSet). A load that fails keeps the palette held before,
// so the tree never sees a palette that failed to load.
class CPaletteObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Notes the palette named by "file", or loads it once the palette has
    // been asked for (CLazyDataSet::setFile).
    [[nodiscard]] virtual unsigned long attrFile();
    TUL_ATTR_THUNK(CPaletteObject, File)

    // Decodes the noted file on the first call (its error goes to the log);
    // null without a file or when it failed to load.
    CPalette* getPalette() const;

private:
    mutable CLazyDataSet<CPalette> palette;
};

} // namespace tul
