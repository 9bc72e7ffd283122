#pragma once

// Control surfaces over the product's instance on the loopback
// (ControlSurfaces.xml): surfaces and groups made in the window's "panel"
// with every attribute their classes read, bridges whose answers the tests
// set (scripted ones, one whose display values grow geometrically, one of
// x-y pairs), and a surface that records the pop-ups it asks for.

#include "../ParamUI/ParamUITestSupport.h"
#include "../ParamViewTestSupport.h"

#include "UI/ParamUI/CMinMax.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceGroup.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CTimer.h"
#include "Platform/Windows/CWindowSystem.h"
#include "Platform/Windows/WindowCodes.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace tul::test {

// A scripted bridge whose display texts run geometrically from low at
// automation 0 to high at 1 (a frequency).
class CGeometricBridge : public CScriptedBridge {
public:
    double low = 20.0;
    double high = 20000.0;
    CString convertAutomationToStringValue(double automation, int, int) const override
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", low * std::pow(high / low, automation));
        return CString(text);
    }
};

// A scripted bridge of x-y pairs (element size 2): element e is (xs[e],
// ys[e]) as automation values; pair writes are logged as "pairs <group>
// <first> <count> x,y ..." (unless pairWrites is cleared), and the undo
// record handed over as "undo record" (taken back: "undo -1").
class CPairBridge : public CScriptedBridge {
public:
    std::vector<double> xs = std::vector<double>(16, 0.0);
    std::vector<double> ys = std::vector<double>(16, 0.0);
    bool pairWrites = true;
    int getElementSize() const override { return pairWrites ? 2 : 1; }
    void getAutomationValue(int g, int e, CSubDouble& out) const override
    {
        if (!pairWrites)
            return CScriptedBridge::getAutomationValue(g, e, out);
        out[0] = xs[size_t(e)];
        out[1] = ys[size_t(e)];
    }
    void setUndoDataId(int undoId) override
    {
        calls.push_back(undoId >= 0 ? "undo record" : "undo -1");
        CScriptedBridge::setUndoDataId(undoId);
    }
    void setAutomationValues(int g, int first, int count, const CSubDouble* entries, bool replacing) override
    {
        if (!pairWrites)
            return CScriptedBridge::setAutomationValues(g, first, count, entries, replacing);
        std::string line = "pairs " + std::to_string(g) + " " + std::to_string(first) + " " + std::to_string(count);
        for (int i = 0; i < count; ++i)
            line.append(" ").append(num(entries[i][0])).append(",").append(num(entries[i][1]));
        calls.push_back(line);
    }
};

// A scripted bridge whose writes count as changes for the grouped undo:
// it names its parameter (visualName), is single-group, and reports a
// change from its first write until an undo record is handed over anew.
class CUndoNamedBridge : public CScriptedBridge {
public:
    CUndoNamedBridge() { info.visualName = CString("p"); }
    void setVisualName(const char* name) { info.visualName = CString(name); }
    bool isSingleGroup() const override { return true; }
    bool getHasChanged() const override { return changed; }
    const CAudioParamInfo* getParamInfo() const override { return &info; }
    void setUndoDataId(int undoId) override
    {
        changed = false;
        CScriptedBridge::setUndoDataId(undoId);
    }
    void setAutomationValue(int g, int e, CSubDouble value) override
    {
        changed = true;
        CScriptedBridge::setAutomationValue(g, e, value);
    }
    void setAutomationValues(int g, int first, int count, const CSubDouble* entries, bool replacing) override
    {
        changed = true;
        CScriptedBridge::setAutomationValues(g, first, count, entries, replacing);
    }
    void setRealValue(int g, int e, CSubDouble value) override
    {
        changed = true;
        CScriptedBridge::setRealValue(g, e, value);
    }

private:
    CAudioParamInfo info;
    bool changed = false;
};

// Records the parameters of each "popup-toggle" instead of opening one.
class CPopupRecordingSurface : public CControlSurface {
public:
    std::vector<std::map<std::string, std::string>> popups;
    unsigned long onPopupToggle(CAttributeMap& params) override
    {
        std::map<std::string, std::string> entry;
        for (const auto* node = params.firstNode(); node; node = params.nextNode(node))
            {
            const CString* text = node->value.getString();
            entry[toStdString(node->key)] = text ? toStdString(*text) : "";
        }
        popups.push_back(entry);
        return 0;
    }
};

inline constexpr char GeometricBridgeTag[] = "test:geometric-bridge";
inline constexpr char PairBridgeTag[] = "test:pair-bridge";
inline constexpr char PopupSurfaceTag[] = "test:popup-surface";
inline constexpr char UndoNamedBridgeTag[] = "test:undo-named-bridge";

inline void registerSurfaceTestClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(GeometricBridgeTag)))
        return;
    for (const CObjectClassEntry& entry :
         {CObjectClassEntry{GeometricBridgeTag, &CObject::createBound<CGeometricBridge>, &CObject::registerHandlers},
          CObjectClassEntry{PairBridgeTag, &CObject::createBound<CPairBridge>, &CObject::registerHandlers},
          CObjectClassEntry{PopupSurfaceTag, &CObject::createBound<CPopupRecordingSurface>,
                            &CControlSurface::registerHandlers},
          CObjectClassEntry{UndoNamedBridgeTag, &CObject::createBound<CUndoNamedBridge>,
                            &CObject::registerHandlers}})
        ASSERT_EQ(CObject::registerCreator(entry, *tables), 0u) << entry.tag;
}

// Every attribute a surface reads, as the product writes them, with a graph
// surface's values; overrides replace or add entries, a value of nullptr
// leaves the attribute out.
inline CAttributePairs surfaceAttributes(const std::map<std::string, const char*>& overrides = {})
{
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"placement", "overlay"}, {"width", "200"}, {"height", "120"}, {"outer-border", "L10 T10"},
        {"image-set", "shared::is.csurface"}, {"interface-client", "ui.interface-client"}, {"ruler", ""},
        {"control-points-alpha", "0.75"}, {"is-dblclick-add-point", "false"}, {"is-export-x", "false"},
        {"is-export-y", "false"}, {"is-export-bw", "false"}, {"is-freehand-mode-allowed", "false"},
        {"is-gain-shown", "false"}, {"is-selection-area-enabled", "true"}, {"is-simple-xy-param-mode", "false"},
        {"max-point-number-shown", "0"}, {"max-point-number-shown-groups", "0"}, {"temp-point-filter-mode", "-1"},
        {"is-use-margins", "false"}, {"add-band-auto-types", ""}, {"scroller-base-view-x", ""},
        {"scroller-base-view-y", ""}, {"temp-point-audio-groups", ""}, {"editable-group", ""},
        {"is-slider-mode", "false"}, {"update-fps", "15"}, {"color-swatch", "ui.swatch"}, {"min-max", ""}};
    static std::vector<std::pair<std::string, std::string>> merged;
    merged = defaults;
    for (const auto& [name, value] : overrides) {
        bool found = false;
        for (auto it = merged.begin(); it != merged.end(); ++it)
            if (it->first == name) {
                found = true;
                if (value)
                    it->second = value;
                else
                    merged.erase(it);
                break;
            }
        if (!found && value)
            merged.emplace_back(name, value);
    }
    CAttributePairs pairs;
    for (const auto& [name, value] : merged)
        pairs.emplace_back(name.c_str(), value.c_str());
    return pairs;
}

// A group's attributes: an editable group of no points unless overridden.
inline CAttributePairs groupAttributes(const std::map<std::string, const char*>& overrides = {})
{
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"color", "0"}, {"kind", "point"}, {"point-count", "0"}, {"is-editable", "true"}, {"min-distance", "-1"},
        {"filter-mode-value-list", ""}};
    static std::vector<std::pair<std::string, std::string>> merged;
    merged = defaults;
    for (const auto& [name, value] : overrides) {
        bool found = false;
        for (auto& entry : merged)
            if (entry.first == name) {
                entry.second = value;
                found = true;
            }
        if (!found)
            merged.emplace_back(name, value);
    }
    CAttributePairs pairs;
    for (const auto& [name, value] : merged)
        pairs.emplace_back(name.c_str(), value.c_str());
    return pairs;
}

class CControlSurfaceTest : public CParamWindowTest {
protected:
    void SetUp() override
    {
        CParamWindowTest::SetUp();
        registerSurfaceTestClasses();
        loadOverLink("ControlSurfaces.xml", false);
        tick();
        panel = view("panel");
        ASSERT_NE(panel, nullptr);
    }
    CControlSurface* makeSurface(const char* name, const std::map<std::string, const char*>& overrides = {},
                                 const char* tag = CControlSurface::Tag)
    {
        return makeChild<CControlSurface>(panel, tag, name, surfaceAttributes(overrides));
    }
    static CControlSurfaceGroup* makeGroup(CControlSurface* surface, const char* name,
                                           const std::map<std::string, const char*>& overrides = {})
    {
        return makeChild<CControlSurfaceGroup>(surface, CControlSurfaceGroup::Tag, name, groupAttributes(overrides));
    }
    template <class Bridge = CScriptedBridge>
    Bridge* makeBridge(const char* name, const char* tag = ScriptedBridgeTag)
    {
        return makeChild<Bridge>(ui, tag, name);
    }
    // A UI parameter "slot" of the group on the bridge "ui.<bridge>".
    static CUIParam* bind(CObject* group, const char* slot, const char* bridge)
    {
        const std::string path = std::string("ui.") + bridge;
        return makeChild<CUIParam>(group, "ui:ui-param", slot, bridgeParam(path.c_str()));
    }
    // Lays the window out and draws it.
    void layOut()
    {
        EXPECT_EQ(errorMessage(mainWindow()->render()), "");
        pump();
    }
    static std::string attr(const CObject* object, const char* name)
    {
        return toStdString(object->getStringAttribute(CString(name), CString::EmptyString));
    }

    CView* panel = nullptr;
};

// Pointer input injected on the virtual clock at points of a surface (view
// pixels); the window's content lies at (100, 80) on the screen.
class CControlSurfaceInputTest : public CControlSurfaceTest {
protected:
    void TearDown() override
    {
        CWindowSystem::get().setKeyModifiers(0);
        CControlSurfaceTest::TearDown();
    }
    static CPoint onScreen(const CView* target, double x, double y)
    {
        const CRectangle& total = target->getArea()->getTotalArea();
        return {100 + total.x + x, 80 + total.y + y};
    }
    static void moveTo(const CView* target, double x, double y)
    {
        const CPoint at = onScreen(target, x, y);
        CWindowSystem::get().injectMouseMove(at.x, at.y);
        pump();
    }
    // Button 1 is the left one, 2 the right one.
    static void press(const CView* target, double x, double y, uint16_t button = 1, uint32_t clicks = 1)
    {
        const CPoint at = onScreen(target, x, y);
        CWindowSystem::get().injectMouseMove(at.x, at.y);
        CWindowSystem::get().injectMouseDown(at.x, at.y, button, clicks);
        pump();
    }
    static void release(const CView* target, double x, double y, uint16_t button = 1)
    {
        const CPoint at = onScreen(target, x, y);
        CWindowSystem::get().injectMouseUp(at.x, at.y, button);
        pump();
    }
    static void wheel(const CView* target, double x, double y, int delta)
    {
        const CPoint at = onScreen(target, x, y);
        CWindowSystem::get().injectWheel(at.x, at.y, delta, 1);
        pump();
    }
    static void modifiers(uint32_t keys) { CWindowSystem::get().setKeyModifiers(keys); }
    // The lines of a bridge's log that are writes of automation values.
    static Lines writes(const CScriptedBridge* bridge)
    {
        Lines found;
        for (const std::string& line : bridge->calls)
            if (line.rfind("automation", 0) == 0)
                found.push_back(line);
        return found;
    }
    // The names of the undo records the client submitted since the last
    // call.
    Lines submittedUndoNames()
    {
        Lines names;
        for (const std::string& line : instance.requests())
            if (line.rfind("2 ", 0) == 0) {
                const size_t open = line.find('\'');
                names.push_back(line.substr(open + 1, line.rfind('\'') - open - 1));
            }
        return names;
    }
};

// A graph-mode surface "bands" (200 × 120 at (20, 20) of the window, no
// margins) whose editable group "g" binds each slot to a bridge of its own
// ("<slot>-bridge") with real values 0 to 10 (automation = real / 10):
// the named slots to bridges that name their parameter after the slot (so
// that a record of several changed parameters keeps the name the surface
// gives it), the plain ones to scripted bridges.
class CControlSurfaceBandTest : public CControlSurfaceInputTest {
protected:
    // setValues fills the bridges' values before they are bound.
    void makeBands(const std::vector<const char*>& namedSlots, const std::vector<const char*>& plainSlots,
                   const std::map<std::string, const char*>& surfaceOverrides,
                   const std::map<std::string, const char*>& groupOverrides, const std::function<void()>& setValues)
    {
        std::map<std::string, const char*> attrs = {{"editable-group", "g"}};
        attrs.insert(surfaceOverrides.begin(), surfaceOverrides.end());
        surface = makeSurface("bands", attrs);
        std::map<std::string, const char*> groupAttrs = {{"name", "g"}};
        groupAttrs.insert(groupOverrides.begin(), groupOverrides.end());
        group = makeGroup(surface, "g", groupAttrs);
        for (const char* slot : namedSlots) {
            auto* bridge = makeBridge<CUndoNamedBridge>(bridgeName(slot).c_str(), UndoNamedBridgeTag);
            bridge->setVisualName(slot);
            bridges[slot] = bridge;
        }
        for (const char* slot : plainSlots)
            bridges[slot] = makeBridge(bridgeName(slot).c_str());
        setValues();
        // The count first: the points it makes take the other values.
        for (const bool first : {true, false})
            for (const auto& [slot, bridge] : bridges)
                if ((slot == "ui-param-count") == first)
                    bind(group, slot.c_str(), bridgeName(slot.c_str()).c_str());
        // The surface looked for its editable group before the group was made.
        EXPECT_EQ(errorMessage(surface->setAttribute(CString("editable-group"), CString("g"), true)), "");
        layOut();
        clearCalls();
        static_cast<void>(submittedUndoNames());
    }
    static std::string bridgeName(const char* slot) { return std::string(slot) + "-bridge"; }
    void clearCalls()
    {
        for (auto& [slot, bridge] : bridges)
            bridge->calls.clear();
    }
    // The view pixel of a normalised position.
    CPoint pixel(double x, double y) const
    {
        const CRectangle& graph = surface->getActualArea();
        return {graph.x + x * graph.width, graph.y + (1.0 - y) * graph.height};
    }
    // The draw position of point p of the group.
    CPoint at(int p) const
    {
        for (int i = 0; i < surface->getDrawPointCount(); ++i)
            if (surface->getDrawPoint(i).index == CControlSurfaceStructs::CCSPointIndex{0, p})
                return surface->getDrawPoint(i).pos;
        ADD_FAILURE() << "no point " << p;
        return {};
    }
    const CControlSurfaceStructs::CCSPointStruct& point(int p) const { return surface->getGroup(0).points[p]; }
    double width() const { return surface->getActualArea().width; }

    CControlSurface* surface = nullptr;
    CControlSurfaceGroup* group = nullptr;
    std::map<std::string, CScriptedBridge*> bridges;
};

} // namespace tul::test
