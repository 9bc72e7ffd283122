#pragma once

#include "Core/CObject.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"
#include "UI/Surface/CControlSurfaceStructs.h"

namespace tul {

class CControlSurface;

// "ui:control-surface-group": the description's face of one group of a
// control surface, a direct child of it. At init it adds its group to the
// surface; its attributes then go into the group's record, its points come
// from "point-count" (spread evenly when "is-balanced") or from its
// "ui:cs-point" children, and its "ui:ui-param" children bind the group to
// parameters by their names ("ui-param-x", "ui-param-count", ...). Value
// changes go to the surface's intake, except those of the count parameter,
// which rebuild the points here.
//
// The group's record belongs to the surface and stays when this object
// goes. Main thread of the editor only.
class CControlSurfaceGroup : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr char Tag[] = "ui:control-surface-group";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initChilds() override;

    [[nodiscard]] unsigned long rebuildPoints();
    // "point" 0, "anchor" 3; any other text the template's kind.
    int getImageFromKind(const CString& kind) const;

    [[nodiscard]] virtual unsigned long attrColor();
    [[nodiscard]] virtual unsigned long attrColorSwatch();
    [[nodiscard]] virtual unsigned long attrIsBalanced();
    [[nodiscard]] virtual unsigned long attrIsDragSegments();
    [[nodiscard]] virtual unsigned long attrIsEditable();
    [[nodiscard]] virtual unsigned long attrIsFixedX();
    [[nodiscard]] virtual unsigned long attrIsFixedY();
    [[nodiscard]] virtual unsigned long attrIsSorted();
    [[nodiscard]] virtual unsigned long attrIsVertical();
    [[nodiscard]] virtual unsigned long attrIsHidden();
    [[nodiscard]] virtual unsigned long attrLinkedGroup();
    [[nodiscard]] virtual unsigned long attrKind();
    [[nodiscard]] virtual unsigned long attrMinDistance();
    [[nodiscard]] virtual unsigned long attrMinMaxX();
    [[nodiscard]] virtual unsigned long attrMinMaxY();
    [[nodiscard]] virtual unsigned long attrMinMaxYAlt();
    TUL_ATTR_THUNK(CControlSurfaceGroup, Color)
    TUL_ATTR_THUNK(CControlSurfaceGroup, ColorSwatch)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsBalanced)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsDragSegments)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsEditable)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsFixedX)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsFixedY)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsSorted)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsVertical)
    TUL_ATTR_THUNK(CControlSurfaceGroup, IsHidden)
    TUL_ATTR_THUNK(CControlSurfaceGroup, LinkedGroup)
    TUL_ATTR_THUNK(CControlSurfaceGroup, Kind)
    TUL_ATTR_THUNK(CControlSurfaceGroup, MinDistance)
    TUL_ATTR_THUNK(CControlSurfaceGroup, MinMaxX)
    TUL_ATTR_THUNK(CControlSurfaceGroup, MinMaxY)
    TUL_ATTR_THUNK(CControlSurfaceGroup, MinMaxYAlt)

    int getGroupIndex() const { return groupIndex; }
    CControlSurface* getSurface() const { return surface; }
    const CControlSurfaceStructs::CCSPointStruct& getTemplatePoint() const { return templatePoint; }

protected:
    void registerParam(CUIParam* param) override;
    void activateParam(CUIParam* param) override;
    void deactivateParam(CUIParam* param) override;
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int first, int count) override;

private:
    // Stores a changed template field and rebuilds the points.
    template <class T>
    [[nodiscard]] unsigned long setTemplateField(T& field, T value);
    CControlSurfaceStructs::CCSGroupStruct& record() const;

    CControlSurfaceStructs::CCSPointStruct templatePoint;
    CControlSurface* surface = nullptr;
    bool isBalanced = false;
    bool isVertical = false;
    int groupIndex = -1;
    CUIParam* countParam = nullptr;
};

} // namespace tul
