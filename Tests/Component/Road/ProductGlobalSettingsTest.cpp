// The product's control surfaces end to end, in the editor of an instance
// opened through the component: the global settings window opened by its
// button, its three sliders over the maker-wide precisions, hovered by
// injected pointer moves; and a graph-mode test surface in the main window.
// Both drawn as the reviewed pictures at the scales 1 and 1.25.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/ApplicationDataTestSupport.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../Startup/StartupTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "../ChildProcessSupport.h"
#include "ProductViewSupport.h"

#include "Audio/AU/CAudioWrapperAUView.h"
#include "Core/CApplicationData.h"
#include "Core/CSharedAttribute.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceGroup.h"
#include "UI/Windows/CWindow.h"
#include "EditorHost.h"
#include "HostClock.h"

#include <cmath>
#include <cstdlib>

namespace tul::test {
namespace {

// The sliders in the window's order, with their settings.
constexpr const char* Settings[] = {"drag-precision", "mouse-wheel-precision", "shift-key-precision"};

class ProductGlobalSettings : public ::testing::TestWithParam<double> {
protected:
    // The scale 1.0 in this process; 1.25 in a child process whose start-up
    // finds it stored, as the component reads it once and its graphics keep
    // the variant of the scale they were first read at.
    void SetUp() override
    {
        if (GetParam() != 1.0 && !std::getenv(CStartupEnvironment::StoredScaleVariable)) {
            runCurrentTestInAChild({{CStartupEnvironment::StoredScaleVariable, "1.25"}});
            ranInChild = true;
            return;
        }
        CApplicationData::releaseStores();
        CApplicationData::createStores();
        ASSERT_NE(productView(), nullptr);
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.initialize(), noErr);
        ASSERT_EQ(editor.open(effect.unit, true), noErr);
        clock.run(0.25);
    }
    void TearDown() override
    {
        if (ranInChild)
            return;
        static_cast<void>(editor.closeView());
        CApplicationData::releaseStores();
        preferences.reset();
        CApplicationData::createStores();
    }
    CObject* editorRoot() const
    {
        return static_cast<CAudioWrapperAUView*>(GetComponentInstanceStorage(editor.getView()))->getEditorRoot();
    }
    template <class T>
    static void findAll(CObject* object, std::vector<T*>& found)
    {
        if (auto* match = dynamic_cast<T*>(object))
            found.push_back(match);
        for (int i = 0; i < object->getChildCount(); ++i)
            findAll(object->getChild(i), found);
    }
    // The pointer to the middle of a view of the main window, pressed and
    // released there.
    void click(const CView* view)
    {
        const CPoint at = onScreen(view, view->getArea()->getTotalArea().width / 2,
                                   view->getArea()->getTotalArea().height / 2);
        CWindowSystem::get().injectMouseMove(at.x, at.y);
        CWindowSystem::get().injectMouseDown(at.x, at.y, 1, 1);
        clock.run(0.05);
        CWindowSystem::get().injectMouseUp(at.x, at.y, 1);
        clock.run(0.25);
    }
    // A point of a view (view pixels) on the screen.
    static CPoint onScreen(const CView* view, double x, double y)
    {
        const auto* window = dynamic_cast<const CWindow*>(
            view->findObjectInternal(CString(view->getWindowPath().isEmpty() ? "" : view->getWindowPath())));
        CWindowRect control;
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), control), 0);
        }
        const CRectangle& total = view->getArea()->getTotalArea();
        return {control.left + total.x + x, control.top + total.y + y};
    }
    void setSetting(const char* name, const char* value)
    {
        CObject* shared = editorRoot()->findObjectInternal(CString((std::string("ui.global-data.") + name).c_str()));
        auto* attribute = dynamic_cast<CSharedAttribute*>(shared);
        ASSERT_NE(attribute, nullptr) << name;
        ASSERT_EQ(errorMessage(attribute->setValue(CString(value))), "");
        clock.run(0.1);
    }
    // Opens the window; its surfaces in order.
    std::vector<CControlSurface*> openWindow()
    {
        std::vector<CButton*> buttons;
        findAll(editorRoot(), buttons);
        CButton* opener = nullptr;
        for (CButton* button : buttons)
            if (button->getFullName() == CString("ui.main.global-settings"))
                opener = button;
        EXPECT_NE(opener, nullptr);
        if (opener)
            click(opener);
        std::vector<CControlSurface*> surfaces;
        findAll(editorRoot(), surfaces);
        return surfaces;
    }

    // A child made and initialised as the loader makes one.
    template <class T = CObject>
    static T* make(CObject* parent, const char* tag, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> values)
    {
        CObject::CAttributeMap attrs;
        for (const auto& [key, value] : values)
            attrs.insertNode(CString(key))->value.setString(CString(value));
        T* child = nullptr;
        EXPECT_EQ(errorMessage(parent->createChild(child, CString(tag), CString(name), false, &attrs, nullptr)), "")
            << name;
        return child;
    }

    // A point of a surface group with every attribute the group reads, in
    // the group's colour.
    static void addPoint(CObject* group, const char* name, const char* x, const char* y, const char* kind)
    {
        make(group, "ui:cs-point", name,
             {{"x", x}, {"y", y}, {"color", "-1"}, {"kind", kind}, {"is-eraseable", "true"}, {"is-fixed-x", "false"},
              {"is-fixed-y", "false"}});
    }

    std::unique_ptr<CTemporaryPreferences> preferences = std::make_unique<CTemporaryPreferences>();
    bool ranInChild = false;
    host::HostClock clock;
    CEffectHost effect;
    host::EditorHost editor;
};

// The setting's text as the window writes it.
std::string settingText(CObject* root, const char* name)
{
    CObject* shared = root->findObjectInternal(CString((std::string("ui.global-data.") + name).c_str()));
    return shared ? toStdString(shared->getStringAttribute(CString(name), CString::EmptyString)) : "missing";
}

// The sliders edited by hand: a drag of the Mouse Wheel Precision knob a
// quarter of the graph to the left (0.5 to 0.25), one wheel step over the
// Drag Precision slider, plain and with Shift, by the factors the new
// precisions give (0.2 × 0.025^m and 1 / (1.5 × (20/3)^s), with m = 0.25 and
// the shift-key precision's default s = 0.5), and a double click that
// restores the default 0.8. The frames after each step are the reviewed
// pictures.
TEST_P(ProductGlobalSettings, TheSlidersAreEditedByDragWheelAndDoubleClick)
{
    if (ranInChild)
        return;
    const std::vector<CControlSurface*> surfaces = openWindow();
    ASSERT_EQ(surfaces.size(), 3u);
    auto* window = dynamic_cast<CWindow*>(surfaces[0]->findObjectInternal(surfaces[0]->getWindowPath()));
    ASSERT_NE(window, nullptr);
    CWindowSystem& system = CWindowSystem::get();
    const auto frame = [&](const char* name) {
        clock.run(0.1);
        if (GetParam() == 1.0) {
            EXPECT_TRUE(matchesFixturePicture(name, shownPicture(*window)));
        }
    };
    ASSERT_EQ(settingText(editorRoot(), "mouse-wheel-precision"), "0.5");

    CControlSurface* wheelSlider = surfaces[1];
    const CPoint knob = wheelSlider->getDrawPoint(0).pos;
    const double quarter = wheelSlider->getActualArea().width / 4;
    const CPoint from = onScreen(wheelSlider, knob.x, knob.y);
    system.injectMouseMove(from.x, from.y);
    system.injectMouseDown(from.x, from.y, 1, 1);
    clock.run(0.05);
    for (int step = 1; step <= 10; ++step) {
        system.injectMouseMove(from.x - quarter * step / 10, from.y);
        clock.run(0.03);
    }
    system.injectMouseUp(from.x - quarter, from.y, 1);
    clock.run(0.3);
    EXPECT_EQ(settingText(editorRoot(), "mouse-wheel-precision"), "0.2500");
    frame("GlobalSettingsDragged100");

    const double wheelFactor = 0.2 * std::pow(0.025, 0.25);
    const double shiftFactor = 1 / (1.5 * std::pow(20.0 / 3.0, 0.5));
    CControlSurface* dragSlider = surfaces[0];
    const CPoint dragKnob = dragSlider->getDrawPoint(0).pos;
    const CPoint over = onScreen(dragSlider, dragKnob.x, dragKnob.y);
    system.injectMouseMove(over.x, over.y);
    clock.run(0.1);
    system.injectWheel(over.x, over.y, 1, 1);
    clock.run(0.1);
    const double plain = std::stod(settingText(editorRoot(), "drag-precision"));
    EXPECT_NEAR(plain, 0.8 + wheelFactor, 0.5e-4);
    system.setKeyModifiers(WindowCodes::ShiftKey);
    system.injectWheel(over.x, over.y, 1, 1);
    clock.run(0.1);
    system.setKeyModifiers(0);
    EXPECT_NEAR(std::stod(settingText(editorRoot(), "drag-precision")), plain + wheelFactor * shiftFactor, 0.5e-4);
    frame("GlobalSettingsWheeled100");

    const CPoint moved = onScreen(dragSlider, dragSlider->getDrawPoint(0).pos.x, dragKnob.y);
    system.injectMouseMove(moved.x, moved.y);
    system.injectMouseDown(moved.x, moved.y, 1, 1);
    system.injectMouseUp(moved.x, moved.y, 1);
    clock.run(0.05);
    system.injectMouseDown(moved.x, moved.y, 1, 2);
    system.injectMouseUp(moved.x, moved.y, 1);
    clock.run(0.3);
    EXPECT_EQ(settingText(editorRoot(), "drag-precision"), "0.8");
    frame("GlobalSettingsReset100");
}

// A drag that leaves the 24-pixel strip: the sliders intercept the pointer,
// so each move that goes 30 pixels up and a sixteenth of the graph to the
// left still drags the Mouse Wheel Precision knob (the pointer is put back
// on the press point after each, as a device's would be), and the release
// 30 pixels above the strip ends the gesture: 0.5 to 0.25. Afterwards the
// pointer only hovers over the slider: the update timer ticks (15 per
// second) for two seconds and nothing is written.
TEST_P(ProductGlobalSettings, ASliderDragOutOfItsStripFollowsThePointerAndEndsAtTheRelease)
{
    if (ranInChild)
        return;
    const std::vector<CControlSurface*> surfaces = openWindow();
    ASSERT_EQ(surfaces.size(), 3u);
    CControlSurface* wheelSlider = surfaces[1];
    CWindowSystem& system = CWindowSystem::get();
    const auto byFromPointer = [&system](double dx, double dy) {
        CPoint at;
        system.getGlobalMouse(at.x, at.y);
        return CPoint{at.x + dx, at.y + dy};
    };
    const CPoint knob = onScreen(wheelSlider, wheelSlider->getDrawPoint(0).pos.x, wheelSlider->getDrawPoint(0).pos.y);
    const double quarter = wheelSlider->getActualArea().width / 4;
    CSubscriber writes(*GlobalData, "mouse-wheel-precision");
    system.injectMouseMove(knob.x, knob.y);
    system.injectMouseDown(knob.x, knob.y, 1, 1);
    clock.run(0.05);
    for (int step = 0; step < 4; ++step) {
        const CPoint to = byFromPointer(-quarter / 4, -30);
        system.injectMouseMove(to.x, to.y);
        clock.run(0.03);
    }
    const CPoint up = byFromPointer(0, -30);
    system.injectMouseUp(up.x, up.y, 1);
    clock.run(0.3);
    EXPECT_EQ(settingText(editorRoot(), "mouse-wheel-precision"), "0.2500");
    EXPECT_FALSE(wheelSlider->getIsPressed());

    const size_t written = writes.received.size();
    EXPECT_GT(written, 0u);
    for (const double dx : {30.0, 50.0}) {
        system.injectMouseMove(knob.x + dx, knob.y);
        clock.run(1.0);
    }
    EXPECT_EQ(writes.received.size(), written);
    EXPECT_EQ(settingText(editorRoot(), "mouse-wheel-precision"), "0.2500");
}

// The settings 0, 0.37 and 1 put the knobs at x = 0, 0.37 and 1. The
// surface is 150 pixels wide with margins of 8 (half the 12-pixel knob plus
// 2): the graph spans 134 pixels, a knob's centre lies at 8 + 133 x, so at
// 8, 57.21 and 141 (window pixels rounded: 8, 57, 141 from the surface's
// left), on the row y = 10 + 0.5 × 4 = 12 (the 24-pixel surface less the
// knob's half height of 10 above and below).
TEST_P(ProductGlobalSettings, TheWindowShowsEachSettingAsASlider)
{
    if (ranInChild)
        return;
    CLogCapture log;
    setSetting("drag-precision", "0");
    setSetting("mouse-wheel-precision", "0.37");
    setSetting("shift-key-precision", "1");
    const std::vector<CControlSurface*> surfaces = openWindow();
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    const double expected[] = {0, 0.37, 1};
    const double knobs[] = {8, 57.21, 141};
    for (size_t i = 0; i < 3; ++i) {
        CControlSurface* surface = surfaces[i];
        EXPECT_NE(toStdString(surface->getFullName()).find(Settings[i]), std::string::npos);
        ASSERT_EQ(surface->getGroupCount(), 1);
        EXPECT_NEAR(surface->getGroup(0).getPoint(0).x, expected[i], 1e-9) << i;
        EXPECT_EQ(surface->getGroup(0).getPoint(0).y, 0.5);
        ASSERT_EQ(surface->getSliderBarCount(), 1);
        ASSERT_EQ(surface->getDrawPointCount(), 1);
        const CRectangle& graph = surface->getActualArea();
        EXPECT_NEAR(surface->getDrawPoint(0).pos.x, graph.x + (graph.width - 1) * expected[i], 1e-9) << i;
        if (GetParam() == 1.0) {
            EXPECT_NEAR(surface->getDrawPoint(0).pos.x, knobs[i], 1e-9) << i;
            EXPECT_NEAR(surface->getDrawPoint(0).pos.y, 12, 1e-9) << i;
        }
    }

    // The frame as reviewed: the three sliders at 0, 0.37 and 1.
    auto* window = dynamic_cast<CWindow*>(surfaces[0]->findObjectInternal(surfaces[0]->getWindowPath()));
    ASSERT_NE(window, nullptr);
    clock.run(0.1);
    EXPECT_TRUE(matchesFixturePicture(GetParam() == 1.0 ? "GlobalSettings100" : "GlobalSettings125",
                                      shownPicture(*window)));

    // Hovered by an injected move, then left: the hover goes, the hovered
    // bar stays.
    CControlSurface* wheel = surfaces[1];
    const CPoint knob = wheel->getDrawPoint(0).pos;
    const CPoint at = onScreen(wheel, knob.x, knob.y);
    CWindowSystem::get().injectMouseMove(at.x, at.y);
    clock.run(0.1);
    EXPECT_EQ(wheel->getHoverPoint(), (CControlSurface::CCSPointIndex{0, 0}));
    EXPECT_EQ(wheel->getHoverSliderBar(), (CControlSurface::CCSPointIndex{0, 0}));
    EXPECT_FALSE(wheel->getIsMouseOutside());
    CWindowSystem::get().injectMouseMove(at.x, at.y + 200);
    clock.run(0.1);
    EXPECT_EQ(wheel->getHoverPoint(), CControlSurface::CCSPointIndex{});
    EXPECT_EQ(wheel->getHoverSliderBar(), (CControlSurface::CCSPointIndex{0, 0}));
    EXPECT_TRUE(wheel->getIsMouseOutside());
}

// A graph-mode surface of 400 x 240 at (20, 60) of the main window, no
// margins, its segments through the product's line brush: "bands", editable and sorted, points (0.15, 0.3), anchor (0.45,
// 0.75), point (0.8, 0.45) in swatch colour 1 with the two segments between
// them in the editable segment colour; "lines", not editable, two points
// (0.1, 0.1) and (0.9, 0.85) of colour 2 with their segment in the
// underlay colour, whose filter mode (the drag precision, set to 0) draws
// them in swatch colour 0. The first band point is selected (its mark at
// half opacity), the third active (the active mark of its kind).
TEST_P(ProductGlobalSettings, AGraphSurfaceDrawsGroupsSegmentsAndMarks)
{
    if (ranInChild)
        return;
    setSetting("drag-precision", "0");
    auto* main = dynamic_cast<CView*>(editorRoot()->findObjectInternal(CString("ui.main")));
    ASSERT_NE(main, nullptr);
    // The picture is of the surface alone: the knob panels behind it hide.
    for (const char* panel : {"ui.main.time-panel", "ui.main.samples-panel"})
        ASSERT_EQ(errorMessage(editorRoot()->findObjectInternal(CString(panel))->setAttribute(
                      CString("is-hidden"), CString("true"), true)),
                  "");
    auto* swatch = make<CColorSwatch>(main, "ui:color-swatch", "test-swatch", {});
    const char* colours[][2] = {{"0", "CSSliderBar"}, {"1", "CSSegment"}, {"2", "CSSelectLine"}};
    for (const auto& [index, colour] : colours)
        make(swatch, "core:object", (std::string("c") + index).c_str(),
             {{"is-color", "true"}, {"index", index}, {"color", colour}});
    ASSERT_EQ(errorMessage(swatch->initChilds()), "");
    auto* graph = make<CControlSurface>(
        main, "ui:control-surface", "test-graph",
        {{"placement", "overlay"}, {"width", "400"}, {"height", "240"}, {"outer-border", "L20 T60"},
         {"image-set", "shared::is.csurface"}, {"brush-set", "shared::bs.brushes"},
         {"interface-client", "ui.interface-client"}, {"ruler", ""}, {"control-points-alpha", "0.75"},
         {"is-dblclick-add-point", "false"}, {"is-export-x", "false"},
         {"is-export-y", "false"}, {"is-export-bw", "false"}, {"is-freehand-mode-allowed", "false"},
         {"is-gain-shown", "false"}, {"is-selection-area-enabled", "true"}, {"is-simple-xy-param-mode", "false"},
         {"max-point-number-shown", "0"}, {"max-point-number-shown-groups", "0"}, {"temp-point-filter-mode", "-1"},
         {"is-use-margins", "false"}, {"add-band-auto-types", ""}, {"scroller-base-view-x", ""},
         {"scroller-base-view-y", ""}, {"temp-point-audio-groups", ""}, {"editable-group", ""},
         {"is-slider-mode", "false"}, {"update-fps", "15"}, {"color-swatch", "^test-swatch"}, {"min-max", ""}});
    ASSERT_NE(graph, nullptr);
    const std::pair<const char*, const char*> groupAttrs[] = {{"kind", "point"}, {"point-count", "0"},
                                                              {"min-distance", "-1"}, {"filter-mode-value-list", ""}};
    auto* bands = make<CControlSurfaceGroup>(graph, "ui:control-surface-group", "bands",
                                             {{"color", "1"}, {"is-editable", "true"}, {"is-sorted", "true"},
                                              groupAttrs[0], groupAttrs[1], groupAttrs[2], groupAttrs[3]});
    addPoint(bands, "p0", "0.15", "0.3", "point");
    addPoint(bands, "p1", "0.45", "0.75", "anchor");
    addPoint(bands, "p2", "0.8", "0.45", "point");
    ASSERT_EQ(errorMessage(bands->rebuildPoints()), "");
    auto* lines = make<CControlSurfaceGroup>(graph, "ui:control-surface-group", "lines",
                                             {{"color", "2"}, {"is-editable", "false"}, {"is-drag-segments", "true"},
                                              groupAttrs[0], groupAttrs[1], groupAttrs[2], groupAttrs[3]});
    addPoint(lines, "p0", "0.1", "0.1", "point");
    addPoint(lines, "p1", "0.9", "0.85", "point");
    ASSERT_EQ(errorMessage(lines->rebuildPoints()), "");
    // After the points, which a rebuild would otherwise fill from the
    // parameter's first values.
    make(lines, "ui:ui-param", "ui-param-filter-mode",
         {{"shared-attribute", "ui.global-data.drag-precision"},
          {"shared-attribute-value", "{*/ui.global-data.drag-precision drag-precision}"}, {"bridge", ""},
          {"element", "0"}, {"group-selector", ""}, {"index", "0"}, {"value-list", ""}});
    // The editable group is looked up by name when the attribute changes;
    // the groups came after the surface.
    ASSERT_EQ(errorMessage(graph->setAttribute(CString("editable-group"), CString("bands"), true)), "");
    graph->selectPoint({0, 0});
    ASSERT_EQ(errorMessage(graph->updateActivePoint({0, 2})), "");
    clock.run(0.1);

    // Draw points: "lines" first, then "bands" in x order; three segments.
    ASSERT_EQ(graph->getDrawPointCount(), 5);
    ASSERT_EQ(graph->getSegmentCount(), 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(toStdString(graph->getDrawPoint(i).colorName), "CSSliderBar") << "filter mode 0";
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(toStdString(graph->getDrawPoint(i).colorName), "CSSegment") << i;
    EXPECT_EQ(graph->getDrawPoint(3).imageIndex / 10, 3) << "the anchor";
    EXPECT_EQ(graph->getActivePoint(), (CControlSurface::CCSPointIndex{0, 2}));
    EXPECT_EQ(graph->getSelectedPoints().getCount(), 2);

    auto* window = dynamic_cast<CWindow*>(graph->findObjectInternal(graph->getWindowPath()));
    ASSERT_NE(window, nullptr);
    // The surface's own rectangle of the main window's frame.
    const CPictureView frame = shownPicture(*window);
    const CRectangle& total = graph->getArea()->getTotalArea();
    const CPictureView surface{frame.pixels + int(total.y) * frame.stride + int(total.x) * 4, int(total.width),
                               int(total.height), frame.stride};
    EXPECT_TRUE(matchesFixturePicture(GetParam() == 1.0 ? "GraphSurface100" : "GraphSurface125", surface));
}

INSTANTIATE_TEST_SUITE_P(Scales, ProductGlobalSettings, ::testing::Values(1.0, 1.25));

} // namespace
} // namespace tul::test
