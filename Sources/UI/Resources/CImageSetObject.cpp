/*
 * Ties an image set to an object of the tree. The attribute handler passes the object to the lazy
 * holder, and getImageSet obtains the decoded set from it. findImage goes from an object path to
 * that set, then from a range name to a slot.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

CObject* CImageSetObject::create(const CObjectHandlers* handlers) { return createBound<CImageSetObject>(handlers); }

void CImageSetObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(DataSetFileAttr), &_attrFile);
}

unsigned long CImageSetObject::attrFile()
{
    if (const unsigned long error = imageSet.setFile(*this))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

CImageSet* CImageSetObject::getImageSet() const
{
    // The callback adds this object's full name to a decoding error, so the log shows which object
    // failed.
    return imageSet.get([this](unsigned long error) { return TUL_PASS_ERROR(error, getFullName()); });
}

CImage* CImageSetObject::findImage(const CString& objectPath, const CString& rangeName, bool useFirstAsFallback)
{
    if (!SharedObject)
        return nullptr;
    // The cast gives null for a missing object as well as for one of another class, so one test
    // covers both.
    const auto* object = dynamic_cast<const CImageSetObject*>(SharedObject->findObjectInternal(objectPath));
    const CImageSet* set = object ? object->getImageSet() : nullptr;
    if (!set)
        return nullptr;
    if (CImage* image = set->getImage(set->getRangeStartIndex(rangeName)))
        return image;
    return useFirstAsFallback ? set->getImage(0) : nullptr;
}

} // namespace tul
