/*
 * Turns the attributes, child elements and parameters of one group into settings and points held
 * by a control surface. init() finds the surface and obtains groupIndex, and later calls reach the
 * group through that pair, so it must succeed before attribute handlers, parameter registration or
 * a rebuild run. Settings that shape the points, such as colour, kind and the fixed flags, change
 * a template kept here and lead to rebuildPoints(), which hands the surface a new list; other
 * settings go straight to the surface or its record. A change of the count parameter is written
 * back as an attribute and ends in the same rebuild.
 */
#include "UI/Surface/CControlSurfaceGroup.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Surface/CControlSurface.h"

namespace tul {

namespace {

constexpr char ColorAttr[] = "color";
constexpr char ColorSwatchAttr[] = "color-swatch";
constexpr char IsBalancedAttr[] = "is-balanced";
constexpr char IsDragSegmentsAttr[] = "is-drag-segments";
constexpr char IsEditableAttr[] = "is-editable";
constexpr char IsFixedXAttr[] = "is-fixed-x";
constexpr char IsFixedYAttr[] = "is-fixed-y";
constexpr char IsSortedAttr[] = "is-sorted";
constexpr char IsVerticalAttr[] = "is-vertical";
constexpr char IsHiddenAttr[] = "is-hidden";
constexpr char LinkedGroupAttr[] = "linked-group";
constexpr char KindAttr[] = "kind";
constexpr char MinDistanceAttr[] = "min-distance";
constexpr char MinMaxXAttr[] = "min-max-x";
constexpr char MinMaxYAttr[] = "min-max-y";
constexpr char MinMaxYAltAttr[] = "min-max-y-alt";
constexpr char NameAttr[] = "name";
constexpr char FilterModeValueListAttr[] = "filter-mode-value-list";
constexpr char PointCountAttr[] = "point-count";
// Of the "ui:cs-point" children.
constexpr char PointTag[] = "ui:cs-point";
constexpr char XAttr[] = "x";
constexpr char YAttr[] = "y";
constexpr char IsEraseableAttr[] = "is-eraseable";
// A child's colour that stands for the group's.
constexpr int GroupColor = -1;

constexpr char KindPoint[] = "point";
constexpr char KindAnchor[] = "anchor";
constexpr int KindPointValue = 0;
constexpr int KindAnchorValue = 3;

using CSlot = CUIParam* CControlSurfaceStructs::CCSGroupStruct::*;
struct CSlotName {
    const char* name;
    CSlot slot;
};
using Group = CControlSurfaceStructs::CCSGroupStruct;
// Maps a parameter's name to the record field that holds it. registerParam() walks this table, so
// a new binding needs a row here and a CUIParam* field in the group structure.
constexpr CSlotName Slots[] = {
    {"ui-param-xy", &Group::uiParamXY},
    {"ui-param-x", &Group::uiParamX},
    {"ui-param-y", &Group::uiParamY},
    {"ui-param-bw", &Group::uiParamBw},
    {"ui-param-dyn", &Group::uiParamDyn},
    {"ui-param-filter-mode", &Group::uiParamFilterMode},
    {"ui-param-prev-filter-mode", &Group::uiParamPrevFilterMode},
    {"ui-param-count", &Group::uiParamCount},
    {"ui-param-sel", &Group::uiParamSel},
    {"ui-param-reset", &Group::uiParamReset},
};

} // namespace

CObject* CControlSurfaceGroup::create(const CObjectHandlers* handlers)
{
    return createBound<CControlSurfaceGroup>(handlers);
}

// Handles the attributes that act when they are set. "point-count", "name" and
// "filter-mode-value-list" get no handler here: the first is read at each rebuild, the other two
// once in init().
void CControlSurfaceGroup::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(ColorAttr), &_attrColor);
    handlers.regAttr(CString(ColorSwatchAttr), &_attrColorSwatch);
    handlers.regAttr(CString(IsBalancedAttr), &_attrIsBalanced);
    handlers.regAttr(CString(IsDragSegmentsAttr), &_attrIsDragSegments);
    handlers.regAttr(CString(IsEditableAttr), &_attrIsEditable);
    handlers.regAttr(CString(IsFixedXAttr), &_attrIsFixedX);
    handlers.regAttr(CString(IsFixedYAttr), &_attrIsFixedY);
    handlers.regAttr(CString(IsSortedAttr), &_attrIsSorted);
    handlers.regAttr(CString(IsVerticalAttr), &_attrIsVertical);
    handlers.regAttr(CString(IsHiddenAttr), &_attrIsHidden);
    handlers.regAttr(CString(LinkedGroupAttr), &_attrLinkedGroup);
    handlers.regAttr(CString(KindAttr), &_attrKind);
    handlers.regAttr(CString(MinDistanceAttr), &_attrMinDistance);
    handlers.regAttr(CString(MinMaxXAttr), &_attrMinMaxX);
    handlers.regAttr(CString(MinMaxYAttr), &_attrMinMaxY);
    handlers.regAttr(CString(MinMaxYAltAttr), &_attrMinMaxYAlt);
}

// Looks the group up by index at each call instead of keeping a reference. Before init() the
// surface is null and the index -1, so it must not be called then.
CControlSurfaceStructs::CCSGroupStruct& CControlSurfaceGroup::record() const { return surface->getGroup(groupIndex); }

unsigned long CControlSurfaceGroup::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CControlSurface*> parent;
    if (const unsigned long error = findObjectChecked(parent, CString("^")))
        return TUL_PASS_ERROR(error, getFullName());
    surface = parent.get();
    groupIndex = surface->addGroup(getStringAttribute(CString(NameAttr), CString::EmptyString));
    const CString list = getStringAttribute(CString(FilterModeValueListAttr), CString::EmptyString);
    // Without the attribute the record's own filterModeListName is left as it is.
    if (!list.isEmpty())
        record().filterModeListName = buildObjectName(list);
    return 0;
}

unsigned long CControlSurfaceGroup::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // Attribute handlers rebuild only when a value differs from the stored one, so this call makes
    // sure the points are built even if no attribute changed the template.
    if (const unsigned long error = rebuildPoints())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Also serves attrKind(), where the fallback means that empty or unknown text leaves the group's
// kind unchanged and causes no rebuild.
int CControlSurfaceGroup::getImageFromKind(const CString& kind) const
{
    if (kind == CString(KindAnchor))
        return KindAnchorValue;
    if (kind == CString(KindPoint))
        return KindPointValue;
    return templatePoint.kind;
}

// Builds a whole new list on each call, so no position from the earlier points is carried over. A
// positive "point-count" wins over the child points, 0 uses the children, and a negative count
// matches neither branch and leaves the group with no points.
unsigned long CControlSurfaceGroup::rebuildPoints()
{
    const int pointCount = getIntAttribute(CString(PointCountAttr), 0);
    // n serves only the spacing; the branches below still test pointCount to choose the source of
    // the points.
    int n = pointCount;
    if (n == 0)
        for (int i = 0; i < getChildCount(); ++i)
            if (getChild(i)->getTag() == CString(PointTag))
                ++n;
    // Spreads n points over 0 to 1 with both ends included: 5 points give a step of 0.25 and
    // positions 0, 0.25, 0.5, 0.75 and 1. A single point sits at 0.5, and the test for n below 2
    // also avoids dividing by zero.
    const double step = n < 2 ? 0.0 : 1.0 / (n - 1);
    double position = n < 2 ? 0.5 : 0.0;
    // A balanced group spreads its points across its direction of travel.
    const auto defaultX = [this](double at) { return isBalanced && isVertical ? at : 0.0; };
    // At most one axis is spread and the other stays 0. Three balanced points get y values 0, 0.5
    // and 1 when the group is not vertical, and the same values in x when it is. Unbalanced points
    // start at 0 on both axes.
    const auto defaultY = [this](double at) { return isBalanced && !isVertical ? at : 0.0; };

    CControlSurfaceStructs::CPointList points;
    if (pointCount > 0) {
        for (int i = 0; i < pointCount; ++i, position += step) {
            CControlSurfaceStructs::CCSPointStruct& point = points.add();
            point.color = templatePoint.color;
            point.kind = templatePoint.kind;
            point.isFixedX = templatePoint.isFixedX;
            point.isFixedY = templatePoint.isFixedY;
            point.x = defaultX(position);
            point.y = defaultY(position);
        }
    } else if (pointCount == 0) {
        for (int i = 0; i < getChildCount(); ++i) {
            const CObject* child = getChild(i);
            // Other children, such as parameters, are skipped before position moves on, in step
            // with the count taken above.
            if (child->getTag() != CString(PointTag))
                continue;
            CControlSurfaceStructs::CCSPointStruct& point = points.add();
            // A missing colour reads as 0 and is used as such; only an explicit -1 takes the
            // group's colour. The fixed flags below differ, as they fall back to the template when
            // missing.
            const int color = child->getIntAttribute(CString(ColorAttr), 0);
            point.color = color == GroupColor ? templatePoint.color : color;
            point.isEraseable = child->getBoolAttribute(CString(IsEraseableAttr), true);
            point.isFixedX = child->getBoolAttribute(CString(IsFixedXAttr), templatePoint.isFixedX);
            point.isFixedY = child->getBoolAttribute(CString(IsFixedYAttr), templatePoint.isFixedY);
            point.kind = getImageFromKind(child->getStringAttribute(CString(KindAttr), CString::EmptyString));
            // A coordinate given by the child wins over the spread one, each axis on its own.
            point.x = child->getDoubleAttribute(CString(XAttr), defaultX(position));
            point.y = child->getDoubleAttribute(CString(YAttr), defaultY(position));
            // Advances even past a child with its own coordinates, so the last of three balanced
            // points still defaults to 1 whatever the first two state.
            position += step;
        }
    }
    record().pointTemplate = templatePoint;
    // The count is set before the points because this step can fail; the new points are then not
    // handed over, though the record already has the new template.
    if (const unsigned long error = surface->setGroupPointCount(groupIndex, points.getCount()))
        return TUL_PASS_ERROR(error, getFullName());
    surface->setGroupPoints(groupIndex, points);
    return 0;
}

// Parameters ----------------------------------------------------------------------

void CControlSurfaceGroup::registerParam(CUIParam* param)
{
    const CString& name = param->getStringAttribute(CString(NameAttr));
    // A name not in the table is ignored without an error, and a later parameter with the same
    // name replaces the earlier one in the record.
    for (const CSlotName& entry : Slots)
        if (name == CString(entry.name)) {
            record().*entry.slot = param;
            // Remembered here too, so that updateParamState() can tell the count parameter from
            // the others by pointer.
            if (entry.slot == &Group::uiParamCount)
                countParam = param;
            return;
        }
}

void CControlSurfaceGroup::activateParam(CUIParam* param) { surface->activateParam(groupIndex, param); }

void CControlSurfaceGroup::deactivateParam(CUIParam* param) { surface->deactivateParam(groupIndex, param); }

unsigned long CControlSurfaceGroup::updateParamState(CUIParam* param, int first, int count)
{
    // The count decides how many points exist, so it is dealt with here and not passed to the
    // surface; first and count play no part. A value of 0 brings back the child points.
    if (param == countParam) {
        if (const unsigned long error =
                setAttribute(CString(PointCountAttr), param->getRealValue(0, -1)[0], true))
            return TUL_PASS_ERROR(error, getFullName());
        // Needed because writing "point-count" triggers no handler of this class.
        if (const unsigned long error = rebuildPoints())
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    if (const unsigned long error = surface->updateParamState(groupIndex, param, first, count))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Attributes ----------------------------------------------------------------------

template <class T>
unsigned long CControlSurfaceGroup::setTemplateField(T& field, T value)
{
    // Spares a rebuild, which would discard the current points, when the attribute is set to the
    // value it already has.
    if (field == value)
        return 0;
    // Must be stored before the rebuild, since rebuildPoints() reads the members and not this
    // argument.
    field = value;
    if (const unsigned long error = rebuildPoints())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CControlSurfaceGroup::attrColor()
{
    return setTemplateField(templatePoint.color, getIntAttribute(CString(ColorAttr), 0));
}

unsigned long CControlSurfaceGroup::attrColorSwatch()
{
    cptr<CColorSwatch*> swatch;
    // A failed lookup returns before the surface is called, so the earlier swatch stays set. The
    // range handlers below work the same way.
    if (const unsigned long error = findObjectByAttr(swatch, CString(ColorSwatchAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    surface->setGroupColorSwatch(groupIndex, swatch.get());
    return 0;
}

unsigned long CControlSurfaceGroup::attrIsBalanced()
{
    // Not part of the template point, but the default positions depend on it, so it takes the same
    // path to a rebuild.
    return setTemplateField(isBalanced, getBoolAttribute(CString(IsBalancedAttr), false));
}

unsigned long CControlSurfaceGroup::attrIsDragSegments()
{
    surface->setGroupIsDragSegments(groupIndex, getBoolAttribute(CString(IsDragSegmentsAttr), false));
    return 0;
}

unsigned long CControlSurfaceGroup::attrIsEditable()
{
    surface->setGroupIsEditable(groupIndex, getBoolAttribute(CString(IsEditableAttr), false));
    return 0;
}

unsigned long CControlSurfaceGroup::attrIsFixedX()
{
    // The rebuild also reaches child points that do not state their own flag.
    return setTemplateField(templatePoint.isFixedX, getBoolAttribute(CString(IsFixedXAttr), false));
}

unsigned long CControlSurfaceGroup::attrIsFixedY()
{
    return setTemplateField(templatePoint.isFixedY, getBoolAttribute(CString(IsFixedYAttr), false));
}

unsigned long CControlSurfaceGroup::attrIsSorted()
{
    surface->setGroupIsSorted(groupIndex, getBoolAttribute(CString(IsSortedAttr), false));
    return 0;
}

// Takes effect at the next rebuild.
unsigned long CControlSurfaceGroup::attrIsVertical()
{
    // Kept here as well as in the surface because rebuildPoints() chooses the axis to spread from
    // this member.
    isVertical = getBoolAttribute(CString(IsVerticalAttr), false);
    surface->setGroupIsVertical(groupIndex, isVertical);
    return 0;
}

unsigned long CControlSurfaceGroup::attrIsHidden()
{
    // The surface stores the opposite sense, so a group without the attribute is visible.
    surface->setGroupIsVisible(groupIndex, !getBoolAttribute(CString(IsHiddenAttr), false));
    return 0;
}

unsigned long CControlSurfaceGroup::attrLinkedGroup()
{
    // Passed on as a name, not looked up here; a missing attribute gives an empty one.
    surface->setGroupLinkedGroup(groupIndex, getStringAttribute(CString(LinkedGroupAttr), CString::EmptyString));
    return 0;
}

unsigned long CControlSurfaceGroup::attrKind()
{
    return setTemplateField(templatePoint.kind,
                            getImageFromKind(getStringAttribute(CString(KindAttr), CString::EmptyString)));
}

unsigned long CControlSurfaceGroup::attrMinDistance()
{
    // Goes straight into the record without a call to a surface setter, as does the alternative y
    // range in attrMinMaxYAlt().
    record().minDistance = getDoubleAttribute(CString(MinDistanceAttr), 0.0);
    return 0;
}

unsigned long CControlSurfaceGroup::attrMinMaxX()
{
    cptr<CMinMax*> range;
    if (const unsigned long error = findObjectByAttr(range, CString(MinMaxXAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    surface->setGroupMinMaxX(groupIndex, range.get());
    return 0;
}

unsigned long CControlSurfaceGroup::attrMinMaxY()
{
    cptr<CMinMax*> range;
    if (const unsigned long error = findObjectByAttr(range, CString(MinMaxYAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    surface->setGroupMinMaxY(groupIndex, range.get());
    return 0;
}

unsigned long CControlSurfaceGroup::attrMinMaxYAlt()
{
    cptr<CMinMax*> range;
    if (const unsigned long error = findObjectByAttr(range, CString(MinMaxYAltAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    record().minMaxYAlt = range.get();
    return 0;
}

} // namespace tul
