#include "UI/Resources/CPaletteObject.h"

#include "UI/Resources/DataSetFile.h"

namespace tul {

CObject* CPaletteObject::create(const CObjectHandlers* handlers) { return createBound<CPaletteObject>(handlers); }

void CPaletteObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(DataSetFileAttr), &_attrFile);
}

unsigned long CPaletteObject::attrFile()
{
    if (const unsigned long error = loadDataSetFile(*this, palette))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
