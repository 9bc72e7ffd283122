#pragma once

#include "Core/CObject.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLazyDataSet.h"

namespace tul {

// "imageset": the tree object that owns one image set, decoded from the
// embedded resource (or file) named by its attribute "file" when it is first
// asked for (CLazyDataSet). A load that fails keeps the set held before. The shared description declares the
// product's sets below "is"; views take a set from its object.
class CImageSetObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Notes the set named by "file", or loads it once the set has been asked
    // for (CLazyDataSet::setFile).
    [[nodiscard]] virtual unsigned long attrFile();
    TUL_ATTR_THUNK(CImageSetObject, File)

    // The first image of the range rangeName of the set of the image-set
    // object at objectPath in the shared tree ("is.button"), or null: no
    // such object, another class, no set, or no image there. A name the set
    // lacks is logged (unless empty) and starts at 0; when that image is
    // missing too, useFirstAsFallback answers slot 0 (an image or null).
    static CImage* findImage(const CString& objectPath, const CString& rangeName, bool useFirstAsFallback);

    // Decodes the noted file on the first call (its error goes to the log);
    // null without a file or when it failed to load.
    CImageSet* getImageSet() const;

private:
    mutable CLazyDataSet<CImageSet> imageSet;
};

} // namespace tul
