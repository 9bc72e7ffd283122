// The product's editor through its view component, in a process started
// with the component's own resource table: what a host sees of it is in
// Tests/Component/EditorViewLibraryTest.cpp; here the editor's own windows
// are in reach. Its checks run once Data/UserInterface.xml has a main
// window and skip until then, saying so.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../UI/FullRedrawTestSupport.h"
#include "ProductViewSupport.h"

#include "Audio/AU/CAudioWrapperAUView.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewColors.h"
#include "UI/ParamUI/CParamBridge.h"
#include "EditorHost.h"
#include "HostClock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tul::test {
namespace {

CWindow* findMainWindow(CObject* root)
{
    std::vector<CWindow*> windows;
    collectObjects(root, windows);
    for (CWindow* window : windows)
        if (window->isMainWindow())
            return window;
    return nullptr;
}

// After the link's first ticks every bridge of the editor is active and its
// main window shows what a full redraw of it shows, in a compositing and a
// non-compositing host window.
TEST(ProductEditor, AfterTheLinksFirstTicksEveryBridgeIsActiveAndTheWindowShowsItsFullRedraw)
{
    ASSERT_NE(productView(), nullptr);
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "compositing" : "not compositing");
        host::HostClock clock;
        CEffectHost effect;
        host::EditorHost editor;
        ASSERT_EQ(editor.open(effect.unit, compositing), noErr);
        clock.run(0.25);
        const auto* view = static_cast<CAudioWrapperAUView*>(GetComponentInstanceStorage(editor.getView()));
        ASSERT_NE(view->getEditorRoot(), nullptr);
        std::vector<CParamBridge*> bridges;
        collectObjects(view->getEditorRoot(), bridges);
        EXPECT_FALSE(bridges.empty());
        for (const CParamBridge* bridge : bridges)
            EXPECT_TRUE(bridge->isActive()) << toStdString(bridge->getFullName());
        CWindow* window = findMainWindow(view->getEditorRoot());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(equalsAFullRedraw(window, compositing ? "product-compositing" : "product-plain"));
    }
}

// A stored colour scheme that names no palette ("Nope", an empty text)
// opens the editor in the palette "Default", logged once, and stays stored
// as it was; a scheme that names a palette opens in it.
TEST(ProductEditor, OpensInTheStoredColourSchemeOrElseInDefault)
{
    ASSERT_NE(productView(), nullptr);
    struct CRow {
        const char* stored;
        const char* palette;
        long logged;
    };
    for (const CRow& row : {CRow{"Nope", "Default", 1}, CRow{"", "Default", 1}, CRow{"Red", "Red", 0}}) {
        SCOPED_TRACE(std::string("stored '") + row.stored + "'");
        CFreshProductStores stores;
        ASSERT_EQ(errorMessage(LocalData->setString(CString("ui-color-scheme"), CString(row.stored), nullptr)), "");
        CLogCapture log;
        host::HostClock clock;
        CEffectHost effect;
        host::EditorHost editor;
        ASSERT_EQ(editor.open(effect.unit, true), noErr);
        clock.run(0.25);
        CWindow* window = findMainWindow(editorRootOf(editor.getView()));
        ASSERT_NE(window, nullptr);
        auto* root = dynamic_cast<CView*>(window->getParent());
        ASSERT_NE(root, nullptr);
        auto* palette = dynamic_cast<CPaletteObject*>(CObject::SharedObject->findObjectInternal(
            CString((std::string("shared::pal.") + row.palette).c_str())));
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(root->getColors()->getPalette(), palette->getPalette());
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& line) { return line.rfind("No palette object '", 0) == 0; }),
                  row.logged);
        EXPECT_EQ(toStdString(LocalData->getString(CString("ui-color-scheme"), CString("none"))), row.stored);
    }
}

} // namespace
} // namespace tul::test
