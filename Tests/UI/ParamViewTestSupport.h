#pragma once

// Views of parameters for the editor tests: a bar of a UI parameter's value
// and a knob-like control that drives a gesture controller as the standard
// controls do, with their registration; and window trees that show them over
// the product's instance on the loopback.

#include "ParamUI/ParamUITestSupport.h"
#include "RenderTestSupport.h"

#include "UI/Controls/CUIParamController.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul::test {

// Fills its area with its colour and, from its left edge, a bar over the
// share of its width that its UI parameter's automation value gives: of
// element "element" (0 when not given); direct mode.
class CParamBarView : public CFillView, public CUIParamUpdateHandler {
public:
    unsigned long init() override
    {
        if (const unsigned long error = CFillView::init())
            return error;
        element = readOptionalInt("element", 0);
        return 0;
    }

protected:
    void activateParam(CUIParam* param) override { showValue(param); }
    void deactivateParam(CUIParam* param) override { showValue(param); }
    unsigned long updateParamState(CUIParam* param, int, int) override
    {
        showValue(param);
        return 0;
    }

    int element = 0;

private:
    void showValue(CUIParam* param)
    {
        const double width = getDoubleAttribute(CString("width"), 0) * param->getAutomationValue(element)[0];
        setSpot({0, 0, width, getDoubleAttribute(CString("height"), 0)});
    }
};

// A knob on element "element" of its UI parameter "ui-param", with its
// gesture controller "ui-param-controller", calling it as the knobs do: a
// press starts an offset gesture on the element, a double click resets it,
// a drag moves (fine with Shift, limited at the ends), the release finishes
// and a wheel step shifts the element (fine with Shift). It must intercept
// the pointer ("is-intercepting") to hear the drag.
class CParamKnobView : public CParamBarView {
public:
    CUIParamController* controller() const
    {
        return dynamic_cast<CUIParamController*>(getNamedChild(CString("ui-param-controller")));
    }

    unsigned long onMousePress(CAttributeMap& params) override
    {
        if (flag(params, "is-double-click")) {
            controller()->reset(element, 1);
            return 0;
        }
        dragging = true;
        controller()->start(CUIParamController::ChangeOffset, element, 1, nullptr);
        return 0;
    }
    unsigned long onMouseMove(CAttributeMap& params) override
    {
        if (dragging)
            controller()->move(flag(params, "is-shift"), false, true);
        return 0;
    }
    unsigned long onMouseRelease(CAttributeMap&) override { return release(); }
    unsigned long onMouseCancel() override { return release(); }
    unsigned long onMouseWheel(CAttributeMap& params) override
    {
        const auto* delta = params.findNode(CString("delta"));
        controller()->shift(delta ? delta->value.getDouble(0.0) : 0.0, element, 1, flag(params, "is-shift"));
        return 0;
    }

private:
    static bool flag(const CAttributeMap& params, const char* name)
    {
        const auto* node = params.findNode(CString(name));
        return node && node->value.getBool(false);
    }
    unsigned long release()
    {
        dragging = false;
        controller()->finish(true);
        return 0;
    }

    bool dragging = false;
};

// A bar view as it shows: its track in its colour from (left, top) and the
// bar's first barWidth pixels over it.
inline void drawBarView(CViewsPicture& picture, int left, int top, int width, int height, uint32_t track,
                        int barWidth)
{
    picture.fill(left, top, left + width, top + height, track);
    picture.fill(left, top, left + barWidth, top + height, CFillView::SpotColour);
}

inline constexpr char ParamBarViewTag[] = "test:param-bar-view";
inline constexpr char ParamKnobViewTag[] = "test:param-knob";

inline void registerParamViewClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(ParamBarViewTag)))
        return;
    ASSERT_EQ(CObject::registerCreator(
                  {ParamBarViewTag, &CObject::createBound<CParamBarView>, &CView::registerHandlers}, *tables),
              0u);
    ASSERT_EQ(CObject::registerCreator(
                  {ParamKnobViewTag, &CObject::createBound<CParamKnobView>, &CView::registerHandlers}, *tables),
              0u);
}

// A window tree over the product's instance on the loopback: the editor
// link's connector and client below "ui", then a description that holds the
// bridges and views.
class CParamWindowTest : public CWindowTreeTest {
protected:
    // Embedded in a host window when asked, else a window of its own.
    void loadOverLink(const char* description, bool embedded)
    {
        registerRenderTestClasses();
        registerParamUITestClasses();
        registerParamViewClasses();
        link = std::make_unique<CLoopbackLink>(ui, &instance.transport);
        ASSERT_EQ(errorMessage(link->client->init()), "");
        if (embedded)
            useHostWindow(true);
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString(description), false)), "");
        pump();
    }
    // One tick of the editor's link timer.
    void tick()
    {
        link->connector->tick();
        pump();
    }

    // Outlives the tree, whose connector refers to its transport.
    CBridgeInstance instance;
    std::unique_ptr<CLoopbackLink> link;
};

} // namespace tul::test
