#pragma once

// The product's look at a chosen scale for a picture test: its "Default"
// palette, its base font family and the image sets the test names, loaded
// at that scale in the shared tree, and put back afterwards.

#include "../Core/ErrorTestSupport.h"
#include "UITestEnvironment.h"

#include "Core/CLocalSettings.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CPaletteObject.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace tul::test {

// For one test: the scale, the product's "Default" palette in place of the
// view tests' one, the product's base family ("shared::font.base") and the
// image sets decoded again at the scale: the sets named (paths below the
// shared object, "is.button"), which must exist, and every other set of the
// shared "is" group that has been decoded, so that no set that the tree
// decodes meanwhile stays at the test's scale after it (a set not yet
// decoded only notes its file). Everything is put back as it was when it
// ends, which must come after the tree that used it.
class CProductResources {
public:
    static constexpr char PaletteFile[] = "../../../Gfx/Palettes/Default.pal";
    static constexpr char FontPath[] = "shared::font.base";

    explicit CProductResources(double scale, std::initializer_list<const char*> imageSetPaths = {"is.button"})
        : previousScale(LocalSettings.uiScale)
    {
        LocalSettings.uiScale = scale;
        palette = find("pal.Default");
        previousPalette = palette->getStringAttribute(CString("file"), CString::EmptyString);
        reload(palette, CString(PaletteFile));
        for (const char* path : imageSetPaths)
            static_cast<void>(find(path));
        const CObject* group = find("is");
        for (int i = 0; group && i < group->getChildCount(); ++i)
            if (dynamic_cast<CImageSetObject*>(group->getChild(i)))
                imageSets.push_back(group->getChild(i));
        reloadAtScale();
    }
    ~CProductResources()
    {
        reload(palette, previousPalette);
        LocalSettings.uiScale = previousScale;
        reloadAtScale();
    }
    CProductResources(const CProductResources&) = delete;
    CProductResources& operator=(const CProductResources&) = delete;

    const CPalette* getPalette() const { return dynamic_cast<CPaletteObject*>(palette)->getPalette(); }

private:
    static CObject* find(const char* path)
    {
        CObject* found = CObject::SharedObject->findObjectInternal(CString(path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Sets a resource object's "file", which decodes it at the scale in force.
    static void reload(CObject* object, const CString& file)
    {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(errorMessage(object->setAttribute(CString("file"), file, true)), "");
    }
    // The image sets, and the font's faces once they have been decoded (a
    // family not yet used decodes at its first use).
    void reloadAtScale()
    {
        for (CObject* images : imageSets)
            if (images)
                reload(images, images->getStringAttribute(CString("file"), CString::EmptyString));
        auto* font = dynamic_cast<CFontObject*>(find("font.base"));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(errorMessage(font->initChilds()), "");
    }

    double previousScale;
    CObject* palette = nullptr;
    CString previousPalette;
    std::vector<CObject*> imageSets;
};

} // namespace tul::test
