#pragma once

// The product's editor tree (an instance opened through the entry point)
// with its main window shown, in the product's look at a chosen scale:
// views added to the main window from the description's templates or
// classes, pointer input injected at points of views in whatever window
// shows them, and the windows rendered as pictures.

#include "ParamUI/ProductEditorTestSupport.h"
#include "PictureTestSupport.h"
#include "ProductResourcesTestSupport.h"
#include "RenderTestSupport.h"

#include "UI/Windows/CWindow.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace tul::test {

using CAttrs = std::initializer_list<std::pair<const char*, const char*>>;

class CProductEditorWindowTest : public ::testing::Test {
protected:
    // The product's resources at the scale, then its editor tree. The main
    // window's two knob panels are hidden unless asked for, so that views
    // added to the window show on its plain background.
    void open(double scale, std::initializer_list<const char*> imageSets, bool withKnobPanels = false)
    {
        CWindowSystem::get().warpCursor(0, 0);
        resources.emplace(scale, imageSets);
        editor.emplace(host.unit);
        ASSERT_EQ(editor->loadError, "");
        if (!withKnobPanels) {
            for (const char* panel : {"main.time-panel", "main.samples-panel"}) {
                ASSERT_EQ(errorMessage(editor->find(panel)->setAttribute(CString("is-hidden"), CString("true"), true)),
                          "");
            }
        }
        ticks.tick();
        ASSERT_NE(window(), nullptr);
        ASSERT_EQ(errorMessage(window()->updateWindowOrigin()), "");
    }
    void TearDown() override
    {
        // The tree goes before the resources it used are put back.
        editor.reset();
        resources.reset();
    }
    CWindow* window() const { return editor->find<CWindow>("main.window"); }
    // The window that shows a view.
    static CWindow* windowOf(const CView* view)
    {
        return dynamic_cast<CWindow*>(view->findObjectInternal(view->getWindowPath()));
    }
    // A child of the main window's root view (or of parent) made from tag (a
    // template of the description or a class) with the attributes given; the
    // layout runs at the next tick.
    template <class T = CView>
    T* add(const char* tag, const char* name, CAttrs attrs, CObject* parent = nullptr)
    {
        CObject::CAttributeMap map;
        for (const auto& [attr, value] : attrs)
            map.insertNode(CString(attr))->value.setString(CString(value));
        CObject* made = nullptr;
        EXPECT_EQ(errorMessage((parent ? parent : editor->find("main"))
                                   ->createChild(made, CString(tag), CString(name), false, &map, nullptr)),
                  "");
        auto* typed = dynamic_cast<T*>(made);
        EXPECT_NE(typed, nullptr) << tag;
        return typed;
    }
    // A window (the main one by default) rendered, as it shows.
    CPictureView rendered(CWindow* shown = nullptr) const
    {
        shown = shown ? shown : window();
        EXPECT_EQ(errorMessage(shown->render()), "");
        CEventQueue::getMainQueue().pump();
        return shownPicture(*shown);
    }
    // The screen point of a point of a view (view pixels), in the window
    // that shows it.
    static CPoint onScreen(const CView* view, double x, double y)
    {
        CWindow* shown = windowOf(view);
        EXPECT_NE(shown, nullptr);
        EXPECT_EQ(errorMessage(shown->updateWindowOrigin()), "");
        const CRectangle& total = view->getArea()->getTotalArea();
        return {shown->getContentOriginX() + total.x + x, shown->getContentOriginY() + total.y + y};
    }
    static CPoint middleOf(const CView* view)
    {
        const CRectangle& total = view->getArea()->getTotalArea();
        return onScreen(view, total.width / 2, total.height / 2);
    }
    static void moveTo(const CPoint& point)
    {
        CWindowSystem::get().injectMouseMove(point.x, point.y);
        CEventQueue::getMainQueue().pump();
    }
    static void press(const CPoint& point)
    {
        moveTo(point);
        CWindowSystem::get().injectMouseDown(point.x, point.y, 1, 1);
        CEventQueue::getMainQueue().pump();
    }
    static void release(const CPoint& point)
    {
        CWindowSystem::get().injectMouseUp(point.x, point.y, 1);
        CEventQueue::getMainQueue().pump();
    }
    static void click(const CView* view)
    {
        const CPoint point = middleOf(view);
        press(point);
        release(point);
    }

    CVirtualTicks ticks;
    CEffectHost host;
    std::optional<CProductResources> resources;
    std::optional<CProductEditor> editor;
};

} // namespace tul::test
