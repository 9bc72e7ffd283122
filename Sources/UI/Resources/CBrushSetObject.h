#pragma once

#include "Core/CObject.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CLazyDataSet.h"

namespace tul {

// "brushset": the tree object that owns one brush set, decoded from the
// embedded resource (or file) named by its attribute "file" when it is first
// asked for (CLazyDataSet). A load that fails keeps the set held before, so
// the tree never sees a set that failed to load.
class CBrushSetObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Notes the brush set named by "file", or loads it once the set has been
    // asked for (CLazyDataSet::setFile).
    [[nodiscard]] virtual unsigned long attrFile();
    TUL_ATTR_THUNK(CBrushSetObject, File)

    // Decodes the noted file on the first call (its error goes to the log);
    // null without a file or when it failed to load.
    CBrushSet* getBrushSet() const;

private:
    mutable CLazyDataSet<CBrushSet> brushSet;
};

} // namespace tul
