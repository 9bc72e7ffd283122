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
#include "Core/CTimer.h"

#include <cmath>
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
            line += " " + num(entries[i][0]) + "," + num(entries[i][1]);
        calls.push_back(line);
    }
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

inline void registerSurfaceTestClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(GeometricBridgeTag)))
        return;
    for (const CObjectClassEntry& entry :
         {CObjectClassEntry{GeometricBridgeTag, &CObject::createBound<CGeometricBridge>, &CObject::registerHandlers},
          CObjectClassEntry{PairBridgeTag, &CObject::createBound<CPairBridge>, &CObject::registerHandlers},
          CObjectClassEntry{PopupSurfaceTag, &CObject::createBound<CPopupRecordingSurface>,
                            &CControlSurface::registerHandlers}})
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

} // namespace tul::test
