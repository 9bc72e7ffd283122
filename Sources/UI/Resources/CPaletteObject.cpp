/*
 * Connects the "file" attribute to a lazily decoded palette: attrFile hands the file to the
 * holder, and getPalette gets the palette from it.
 */
#include "UI/Resources/CPaletteObject.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

CObject* CPaletteObject::create(const CObjectHandlers* handlers) { return createBound<CPaletteObject>(handlers); }

void CPaletteObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(DataSetFileAttr), &_attrFile);
}

unsigned long CPaletteObject::attrFile()
{
    if (const unsigned long error = palette.setFile(*this))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

CPalette* CPaletteObject::getPalette() const
{
    // The caller receives only a pointer, so the callback adds this object's full name to a load
    // error.
    return palette.get([this](unsigned long error) { return TUL_PASS_ERROR(error, getFullName()); });
}

} // namespace tul
