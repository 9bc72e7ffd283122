/*
 * Connects the file attribute of a tree object to a lazily loaded brush set: a change of the
 * attribute goes to the holder, and asking for the set passes along a callback that adds this
 * object's full name to a load error.
 */
#include "UI/Resources/CBrushSetObject.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

CObject* CBrushSetObject::create(const CObjectHandlers* handlers) { return createBound<CBrushSetObject>(handlers); }

void CBrushSetObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(DataSetFileAttr), &_attrFile);
}

unsigned long CBrushSetObject::attrFile()
{
    if (const unsigned long error = brushSet.setFile(*this))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

CBrushSet* CBrushSetObject::getBrushSet() const
{
    return brushSet.get([this](unsigned long error) { return TUL_PASS_ERROR(error, getFullName()); });
}

} // namespace tul
