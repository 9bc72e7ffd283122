#pragma once

// Editor trees of views for the view layers' tests: a root object with an
// event dispatcher, an event bridge "ui" on this thread with the fixture
// description "Views.xml" loaded below it (its window shared data first), and
// the palettes "Default" and "Blue" under the shared object "pal".

#include "../Core/ErrorTestSupport.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Resources/BrushTestSupport.h"
#include "Resources/ImageTestSupport.h"
#include "Resources/PaletteTestSupport.h"
#include "UITestEnvironment.h"
#include "UI/CView.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include <string>
#include <vector>

namespace tul::test {

// "pal.Default" and "pal.Blue" in the shared tree, made once per process;
// Blue's "Default" colour is tagged 20.
inline void ensureTestPalettes()
{
    if (CObject::SharedObject->findObjectInternal(CString("shared::pal")))
        return;
    CObject* pal = nullptr;
    ASSERT_EQ(errorMessage(CObject::SharedObject->createChild(pal, CString("core:object"), CString("pal"), false,
                                                               nullptr, nullptr)),
              "");
    CPaletteStream blue = alarmPalette();
    blue.colours[0].second = taggedColour(20);
    static_cast<void>(embedResource("ViewTestDefault.pal", alarmPalette().bytes()));
    static_cast<void>(embedResource("ViewTestBlue.pal", blue.bytes()));
    for (const auto& [name, file] : {std::pair{"Default", "ViewTestDefault.pal"}, {"Blue", "ViewTestBlue.pal"}}) {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("file"))->value.setString(CString(file));
        CPaletteObject* palette = nullptr;
        ASSERT_EQ(errorMessage(pal->createChild(palette, CString("palette"), CString(name), false, &attrs, nullptr)),
                  "");
        ASSERT_NE(palette->getPalette(), nullptr) << name;
    }
}

// "bs.brushes" (the product's widths 0, 1.48 and 2.96) and "bs.even" (0.5
// and 1.5, equally near to a width of 1) in the shared tree, made once per
// process.
inline void ensureTestBrushSets()
{
    if (CObject::SharedObject->findObjectInternal(CString("shared::bs")))
        return;
    CObject* bs = nullptr;
    ASSERT_EQ(errorMessage(CObject::SharedObject->createChild(bs, CString("core:object"), CString("bs"), false,
                                                               nullptr, nullptr)),
              "");
    CImageScaler scaler;
    CBrushSet even;
    for (const double width : {0.5, 1.5}) {
        auto* brush = new CBrush;
        brush->compile(&scaler, width, BrushOversampling, ProductSubPixelBits);
        even.addBrush(brush);
    }
    static const Bytes evenBytes = storeBrushSet(even);
    static_cast<void>(embedResource("ViewTestBrushes.bs", productBrushSetBytes()));
    static_cast<void>(embedResource("ViewTestEven.bs", evenBytes));
    for (const auto& [name, file] : {std::pair{"brushes", "ViewTestBrushes.bs"}, {"even", "ViewTestEven.bs"}}) {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("file"))->value.setString(CString(file));
        CBrushSetObject* set = nullptr;
        ASSERT_EQ(errorMessage(bs->createChild(set, CString("brushset"), CString(name), false, &attrs, nullptr)), "");
        ASSERT_NE(set->getBrushSet(), nullptr) << name;
    }
}

class CViewTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureTestPalettes();
        ensureTestBrushSets();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ASSERT_EQ(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false), 0u);
        logStart = startupLog().lines.size();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString(descriptionName()), true)), "");
    }
    // The fixture description loaded below "ui".
    virtual const char* descriptionName() const { return "Views.xml"; }
    void TearDown() override
    {
        if (root)
            root->release();
    }

    CView* view(const char* path) const
    {
        auto* found = dynamic_cast<CView*>(ui->findObjectInternal(CString(".") + CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // The log lines written since the fixture began to load.
    std::vector<std::string> logSinceLoad() const
    {
        const auto& lines = startupLog().lines;
        return {lines.begin() + std::ptrdiff_t(logStart), lines.end()};
    }

    CObject* root = nullptr;
    CObject* ui = nullptr;
    size_t logStart = 0;
};

} // namespace tul::test
