#pragma once

// The product's editor end to end, for the preset and script tests: an instance opened
// through the component's entry point, its editor opened by the host
// harness in fresh preferences folders, and the pointer injected into the
// host's windows (the editor's and its pop-ups) on the harness's clock.

#include "../../Audio/AU/EffectHost.h"
#include "ProductViewSupport.h"

#include "Platform/Windows/CWindowSystem.h"
#include "UI/Windows/CWindow.h"
#include "EditorHost.h"
#include "HostClock.h"

namespace tul::test {

class CProductEditorInputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(productView(), nullptr);
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.initialize(), noErr);
        ASSERT_EQ(editor.open(effect.unit, true), noErr);
        clock.run(0.25);
    }
    void TearDown() override { static_cast<void>(editor.closeView()); }
    CObject* editorRoot() const { return editorRootOf(editor.getView()); }
    static CWindow* windowOf(const CView* view)
    {
        return dynamic_cast<CWindow*>(view->findObjectInternal(view->getWindowPath()));
    }
    // The screen point at (x, y) of a view's area, in whichever window
    // shows it; the middle when x or y is negative.
    static CPoint onScreen(const CView* view, double x = -1, double y = -1)
    {
        const CWindow* window = windowOf(view);
        EXPECT_NE(window, nullptr);
        CWindowRect control;
        EXPECT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), control), 0);
        const CRectangle& total = view->getArea()->getTotalArea();
        return {control.left + total.x + (x < 0 ? total.width / 2 : x),
                control.top + total.y + (y < 0 ? total.height / 2 : y)};
    }
    void moveTo(const CPoint& point)
    {
        CWindowSystem::get().injectMouseMove(point.x, point.y);
        clock.run(0.05);
    }
    void press(const CPoint& point, uint16_t button = 1)
    {
        moveTo(point);
        CWindowSystem::get().injectMouseDown(point.x, point.y, button, 1);
        clock.run(0.05);
    }
    void release(const CPoint& point, uint16_t button = 1)
    {
        CWindowSystem::get().injectMouseUp(point.x, point.y, button);
        clock.run(0.25);
    }
    void click(const CView* view, uint16_t button = 1)
    {
        const CPoint middle = onScreen(view);
        press(middle, button);
        release(middle, button);
    }

    CFreshProductStores stores;
    host::HostClock clock;
    CEffectHost effect;
    host::EditorHost editor;
};

} // namespace tul::test
