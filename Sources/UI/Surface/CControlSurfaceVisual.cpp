/*
 * Turns the surface's groups of points, whose coordinates are shares of the graph area, into pixel
 * positions, images and colours, and paints the result. A view area change first fits actualArea,
 * then lays the groups out, then matches the hairline views to the slider bars, since each step
 * reads what the one before stored. The layout fills drawPoints, segments and sliderBars, and the
 * paint methods work from these lists. When a layout is marked dirty, prepareDraw repeats it just
 * before painting. Positions in actualArea and drawPoints are relative to the view, while pixel
 * and line coordinates also include the view's own offset.
 */
#include "UI/Surface/CControlSurfaceVisual.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CRuler.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Resources/CViewColors.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

constexpr char UnlocatedSwatchText[] =
    "@tulstr_CControlSurfaceVisual_updateControlSurface_NoColorSwatch Unable to locate color swatch";

// Image numbers of the view's image set.
constexpr int VerticalSliderBase = 100;
constexpr int HorizontalSliderBase = 200;
// These four are added to a slider base: for a vertical slider the selected knob is 101, the near
// cap 102, the body 103 and the far cap 104.
constexpr int SelectedKnob = 1;
// Near is the end with the smaller coordinate, the top of a vertical bar or the left of a
// horizontal one.
constexpr int NearEndCap = 2;
constexpr int BarBody = 3;
constexpr int FarEndCap = 4;
constexpr int KindImageStep = 10;
// Added once for a selected mark. The active mark of a kind 0 point adds it twice, so variant 3
// gives 13 when selected and 23 when active.
constexpr int MarkedImageStep = 10;
constexpr int AreaEdgeH = 50;
constexpr int AreaEdgeV = 60;
// The sub-pixel variants: +1 half a pixel right, +2 half a pixel lower.
constexpr double HalfPixelShift = 0.25;
// The two add up, so a point shifted both ways uses its base image + 3.
constexpr int RightVariant = 1;
constexpr int LowerVariant = 2;
// A slider knob's hit rectangle is this share of its image across the bar.
constexpr double KnobHitShare = 0.65;
// Margins of the graph area beside the point images, and without groups.
constexpr double MarginX = 2.0;
// The graph area's smallest extent, so that divisions by it stay finite.
constexpr double MinAreaExtent = 0.001;
// Opacities: a point of an inactive group; a selected but inactive mark.
constexpr double InactiveShare = 0.25;
constexpr double SelectedOpacity = 0.5;
// The point-number labels sit this far (pixels at scale 1) up and left of
// their point.
constexpr double LabelOffset = 10.0;
constexpr int LineAlpha = 255;

// Differences up to Epsilon count as equal, so rounding noise in the area does not set off a ruler
// update.
bool changed(double a, double b) { return std::fabs(a - b) > CControlSurfaceStructs::Epsilon; }

// The left and top edges belong to the rectangle, the right and bottom ones do not: x 10 with
// width 5 takes 10 up to just below 15. A rectangle without extent contains no point.
bool insideRect(const CRectangle& r, const CPoint& p)
{
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

} // namespace

// The order matters: the layout places points inside actualArea, and the hairlines read the slider
// bars the layout has filled. The first error ends the chain and the later steps do not run.
unsigned long CControlSurfaceVisual::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateActualArea())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateControlSurface())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateHairlines())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// layOutGroup works out the same base number itself, so a change to the image numbering has to be
// made in both places, or the margins will be measured on other images than those drawn.
int CControlSurfaceVisual::pointImage(const CCSGroupStruct& group, const CCSPointStruct& point) const
{
    if (isSliderMode)
        return group.isVertical ? VerticalSliderBase : HorizontalSliderBase;
    return point.kind * KindImageStep;
}

// The margins are half the largest point image, so that a point on the edge of the graph area
// keeps its image inside the view. Invisible groups count too. In a view of 200 by 100 with images
// of 16 by 16, marginX is 8 + 2 = 10 and marginY is 8, which gives an area at (10, 8) of 180 by
// 84.
unsigned long CControlSurfaceVisual::updateActualArea()
{
    double marginX = 0.0;
    double marginY = 0.0;
    // Without groups there is no image to measure: the sides get the fixed margin and marginY
    // stays 0.
    if (isUseMargins && groups.isEmpty()) {
        marginX = MarginX;
    } else if (isUseMargins) {
        double halfWidth = 0.0;
        double halfHeight = 0.0;
        for (int g = 0; g < groups.getCount(); ++g)
            for (int p = 0; p < groups[g].pointCount; ++p) {
                double width = 0.0;
                double height = 0.0;
                getFirstLayerSize(pointImage(groups[g], groups[g].getPoint(p)), true, width, height);
                halfWidth = std::max(halfWidth, width / 2);
                halfHeight = std::max(halfHeight, height / 2);
            }
        marginX = halfWidth + MarginX;
        marginY = halfHeight;
    }
    const CRectangle& total = area->getTotalArea();
    const CRectangle old = actualArea;
    // A view narrower than its margins would give a negative extent: width 10 with margins of 10
    // yields -10, which is raised to 0.001.
    actualArea = {marginX, marginY, std::max(total.width - 2 * marginX, MinAreaExtent),
                  std::max(total.height - 2 * marginY, MinAreaExtent)};
    // Rulers are told only of a real change here. Rulers created later get their positions from
    // updateHairlines, which calls updateRulers itself.
    if (changed(old.x, actualArea.x) || changed(old.y, actualArea.y) || changed(old.width, actualArea.width) ||
        changed(old.height, actualArea.height))
        updateRulers();
    return 0;
}

void CControlSurfaceVisual::updateRulers()
{
    for (int i = 0; i < rulers.getCount(); ++i) {
        CRuler* ruler = rulers[i];
        // Values grow to the right and upwards.
        if (ruler->vertical) {
            // Pixel y grows downwards, so the largest value sits at the top: an area at y 8 with
            // height 84 puts the maximum at 8 and the minimum at 92.
            ruler->maxPosition = actualArea.y;
            ruler->minPosition = actualArea.y + actualArea.height;
        } else {
            ruler->minPosition = actualArea.x;
            ruler->maxPosition = actualArea.x + actualArea.width;
        }
        ruler->externalRange = true;
        ruler->getArea()->addToUpdateList();
    }
}

// Reads sliderBars[bar], so the layout must have run first. A failed creation returns before the
// view is added, so hairlineViews holds only created views and the next updateHairlines resumes at
// the missing bar.
unsigned long CControlSurfaceVisual::addHairlineView(int bar)
{
    CAttributeMap attrs;
    attrs.insertNode(CString(cs::MinMaxAttr))->value.setString(getStringAttribute(CString(cs::MinMaxAttr)));
    // The hit rectangle is in scaled pixels and the attribute gets the width at scale 1: 30 pixels
    // at scale 1.5 become 20.
    attrs.insertNode(CString(cs::WidthAttr))->value.setDouble(sliderBars[bar].hitRect.width / uiScale());
    CView* view = nullptr;
    if (const unsigned long error =
            createChild(view, CString(cs::HairlinesTemplate), CString(cs::HairlinesName), true, &attrs, nullptr))
        return TUL_PASS_ERROR_AT(cs::VisualSource, error, getFullName());
    hairlineViews.add(view);
    for (const char* path : {cs::Ruler1Path, cs::Ruler2Path})
        if (auto* ruler = dynamic_cast<CRuler*>(view->findObjectInternal(CString(path))))
            rulers.add(ruler);
    return 0;
}

// Has to run before the view is released, because the rulers are looked up through it, and
// updateRulers would otherwise go on writing to rulers of a released view.
void CControlSurfaceVisual::removeHairlineRulers(CView* view)
{
    for (const char* path : {cs::Ruler1Path, cs::Ruler2Path})
        if (auto* ruler = dynamic_cast<CRuler*>(view->findObjectInternal(CString(path))))
            rulers.removeFirst(ruler);
}

// Keeps one hairline view per slider bar, matched by index, and then moves each view to its bar.
// Outside slider mode nothing is touched.
unsigned long CControlSurfaceVisual::updateHairlines()
{
    if (!isSliderMode)
        return 0;
    if (hairlineViews.getCount() < sliderBarCount) {
        for (int bar = hairlineViews.getCount(); bar < sliderBarCount; ++bar)
            if (const unsigned long error = addHairlineView(bar))
                return error;
        // The new rulers missed the update made when the area was fitted, so they are given their
        // positions now.
        updateRulers();
    } else if (hairlineViews.getCount() > sliderBarCount) {
        // Surplus views are taken from the end, so the remaining ones keep their bars: with 5
        // views and 3 bars, views 3 and 4 go. The list is shortened after the loop because the
        // loop still reads those entries.
        for (int i = sliderBarCount; i < hairlineViews.getCount(); ++i) {
            removeHairlineRulers(hairlineViews[i]);
            hairlineViews[i]->releaseBridged();
        }
        hairlineViews.setItemCount(sliderBarCount);
        updateRulers();
    }
    const CRectangle& total = area->getTotalArea();
    for (int bar = 0; bar < hairlineViews.getCount(); ++bar) {
        const CCSSliderBar& slider = sliderBars[bar];
        // The bar's pixel includes the view's offset and the border does not, so total.x is taken
        // off: pixel 120, width 20 and total.x 50 give 120 - 10 - 0.5 - 50 = 59.5.
        hairlineViews[bar]->getArea()->setOuterBorderLeft(slider.pixel.x - 0.5 * slider.hitRect.width - 0.5 -
                                                          total.x);
        hairlineViews[bar]->getArea()->addToUpdateList();
    }
    return 0;
}

// Rebuilds the draw points and segments from nothing. Labels and read-outs follow the groups
// because they depend on the finished layout.
unsigned long CControlSurfaceVisual::updateControlSurface()
{
    const CRectangle& total = area->getTotalArea();
    const CPoint origin{actualArea.x + total.x, actualArea.y + total.y};
    const int oldBarCount = sliderBarCount;
    // Only the count is reset. The entries of sliderBars stay, since each holds a clip region that
    // the next layout uses again.
    sliderBarCount = 0;
    drawPoints.clear();
    segments.clear();
    // Running from the last group down puts group 0 at the end of drawPoints, so its points are
    // painted over those of the other groups.
    for (int group = groups.getCount() - 1; group >= 0; --group)
        if (const unsigned long error = layOutGroup(group, origin))
            return error;
    if (const unsigned long error = updatePointNumbers())
        return error;
    // Sent after the layout, so that a receiver finds the new bars in place, and only when their
    // number differs from the previous layout.
    if (sliderBarCount != oldBarCount)
        if (const unsigned long error = sendEvent(CString(cs::SliderCountChangedEvent), false))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CControlSurfaceVisual::layOutGroup(int group, const CPoint& origin)
{
    CCSGroupStruct& entry = groups[group];
    // A group's own swatch takes precedence over the view's. The check comes before the visibility
    // test, so a hidden group with neither swatch reports the error as well.
    const CColorSwatch* swatch = entry.colorSwatch ? entry.colorSwatch : colorSwatch;
    if (!swatch)
        return TUL_NEW_ERROR(getFullName(), CString(UnlocatedSwatchText));
    if (!entry.isVisible)
        return 0;
    const CRectangle& total = area->getTotalArea();
    for (int k = 0; k < entry.drawOrder.getCount(); ++k) {
        const int p = entry.drawOrder[k];
        // Lines join neighbours in drawOrder, not in index order: the order 0, 2, 1 gives the
        // segments 0 to 2 and 2 to 1. The last point has no successor, marked by -1.
        const int next = k + 1 < entry.drawOrder.getCount() ? entry.drawOrder[k + 1] : -1;
        const CCSPointStruct point = entry.getPoint(p);
        const int imageBase = entry.isVertical ? VerticalSliderBase : HorizontalSliderBase;
        // Keeps the value of the last point laid out, which belongs to the lowest-numbered visible
        // group that has points in its draw order.
        isVerticalLayout = entry.isVertical;
        int image = isSliderMode ? imageBase : point.kind * KindImageStep;
        double width = 0.0;
        double height = 0.0;
        getFirstLayerSize(image, true, width, height);
        // Only the side across the bar shrinks: a vertical slider's knob image 40 wide gets a hit
        // rectangle 26 wide at its full height.
        if (isSliderMode) {
            if (entry.isVertical)
                width *= KnobHitShare;
            else
                height *= KnobHitShare;
        }
        CCSDrawPoint& drawPoint = drawPoints.add();
        // The width less 1 puts x = 1 on the last pixel column: an area at 10 with width 180 gives
        // 189. The y axis is turned over, so y = 0.25 in an area at 8 with height 84 gives 8 +
        // 0.75 * 84 = 71.
        drawPoint.pos = {actualArea.x + (actualArea.width - 1) * point.x, actualArea.y + (1 - point.y) * actualArea.height};
        drawPoint.index = {group, p};
        drawPoint.hitRect = {drawPoint.pos.x - width / 2, drawPoint.pos.y - height / 2, width, height};
        drawPoint.colorName = swatch->getColorName(point.color);
        // A filter parameter that is zero for this point, within Epsilon, replaces the point's own
        // colour with the swatch's colour 0.
        if (entry.uiParamFilterMode && std::fabs(entry.uiParamFilterMode->getRealValue(p, -1)[0]) <= Epsilon)
            drawPoint.colorName = swatch->getColorName(0);
        // The view's offset is added before rounding, so that a view at a fractional position
        // still gets the nearest whole pixel.
        drawPoint.pixelX = int(std::lround(drawPoint.pos.x + total.x));
        drawPoint.pixelY = int(std::lround(drawPoint.pos.y + total.y));
        // Picks the nearest half pixel, leaving an error of at most a quarter. With no view
        // offset, 20.2 stays at pixel 20 with the plain image. 20.4 takes pixel 20 and the right
        // variant, and 20.6 rounds to 21, steps back to 20 and takes that variant too, so both
        // appear at 20.5. Sliders must skip this, because + 1 on their base means the selected
        // knob.
        if (!isSliderMode) {
            const double dx = drawPoint.pixelX - total.x - drawPoint.pos.x;
            if (dx > HalfPixelShift) {
                --drawPoint.pixelX;
                image += RightVariant;
            } else if (dx < -HalfPixelShift) {
                image += RightVariant;
            }
            const double dy = drawPoint.pixelY - total.y - drawPoint.pos.y;
            if (dy > HalfPixelShift) {
                --drawPoint.pixelY;
                image += LowerVariant;
            } else if (dy < -HalfPixelShift) {
                image += LowerVariant;
            }
        }
        drawPoint.imageIndex = image;
        // Points of groups that are not editable get a knob but no bar, so bar numbers and draw
        // point numbers can differ. The bar's index leads back to its point.
        if (isSliderMode && entry.isEditable)
            layOutSliderBar(group, p, drawPoint, imageBase);
        if ((entry.isDragSegments || group == editableGroup) && next >= 0 && isValid({group, next})) {
            const CCSPointStruct& following = entry.getPoint(next);
            CCSSegmentStruct& segment = segments.add();
            segment.color = getColors()->getColor(entry.isEditable ? cs::SlotSegment : cs::SlotSegmentUnderlay);
            segment.start = {group, p};
            segment.end = {group, next};
            segment.linePoints.realloc(2);
            // Line points include the view's offset through origin, unlike drawPoint.pos.
            segment.linePoints[0] = {origin.x + actualArea.width * point.x, origin.y + (1 - point.y) * actualArea.height};
            segment.linePoints[1] = {origin.x + actualArea.width * following.x,
                                     origin.y + (1 - following.y) * actualArea.height};
        }
    }
    return 0;
}

void CControlSurfaceVisual::layOutSliderBar(int group, int point, const CCSDrawPoint& drawPoint, int imageBase)
{
    // A new entry is added only when the ones left from earlier layouts are used up.
    if (sliderBars.getCount() <= sliderBarCount)
        sliderBars.add();
    CCSSliderBar& bar = sliderBars[sliderBarCount++];
    const bool vertical = groups[group].isVertical;
    const CRectangle& total = area->getTotalArea();
    const CRectangle& a = actualArea;
    double farWidth = 0.0;
    double farHeight = 0.0;
    double nearWidth = 0.0;
    double nearHeight = 0.0;
    getFirstLayerSize(imageBase + FarEndCap, true, farWidth, farHeight);
    getFirstLayerSize(imageBase + NearEndCap, true, nearWidth, nearHeight);
    bar.index = {group, point};
    bar.pixel = {drawPoint.pixelX, drawPoint.pixelY};
    bar.image.imageBase = imageBase;
    // Both ends start at the knob's pixel. The branch below replaces the coordinate along the bar,
    // and the one across it stays, which keeps the bar in line with its knob.
    bar.image.farEndX = bar.image.nearEndX = drawPoint.pixelX;
    bar.image.farEndY = bar.image.nearEndY = drawPoint.pixelY;
    CRectangle clip;
    if (vertical) {
        bar.hitRect = {drawPoint.pos.x - nearWidth / 2, a.y, nearWidth, a.height};
        bar.image.farEndY = int(std::lround(a.y + total.y + a.height));
        bar.image.nearEndY = int(std::lround(a.y + total.y));
        // The body shows from half a near cap inside one end to half a far cap inside the other.
        // For an area at y 8 with height 84, a near cap 10 high and a far cap 6 high, the clip
        // starts at 13 and is 84 - 8 = 76 high, ending at 89, which is 3 short of the far end at
        // 92.
        clip = {0, a.y + nearHeight / 2, total.width, a.height - (farHeight + nearHeight) / 2};
    } else {
        bar.hitRect = {a.x, drawPoint.pos.y - nearHeight / 2, a.width, nearHeight};
        bar.image.farEndX = int(std::lround(a.x + total.x + a.width));
        bar.image.nearEndX = int(std::lround(a.x + total.x));
        clip = {a.x + nearWidth / 2, 0, a.width - (farWidth + nearWidth) / 2, total.height};
    }
    // Zero means the entry has no region yet. Later layouts only change the region, so a bar that
    // goes and comes back uses the same one.
    if (bar.image.clipRegion == 0)
        bar.image.clipRegion = addClipRegion();
    changeClipRegion(bar.image.clipRegion, clip);
}

// Label k belongs to draw point k. Labels are created when first needed and afterwards hidden
// rather than removed, so a later layout can show them again.
unsigned long CControlSurfaceVisual::updatePointNumbers()
{
    if (maxPointNumberShown <= 0)
        return 0;
    // With more points than allowed, the first ones in drawPoints get labels, and those come from
    // the highest-numbered visible groups.
    const int shown = std::min(maxPointNumberShown, drawPoints.getCount());
    while (pointNumViews.getCount() < shown) {
        CView* label = nullptr;
        if (const unsigned long error =
                createChild(label, CString(cs::PointNumTemplate), CString(cs::PointNumName), true, nullptr, nullptr))
            return TUL_PASS_ERROR(error, getFullName());
        pointNumViews.add(label);
    }
    const double offset = LabelOffset * uiScale();
    for (int k = 0; k < shown; ++k) {
        CView* label = pointNumViews[k];
        const int number = getPointNumber(drawPoints[k].index);
        // Number 0 means the point shows no label: it is hidden below and keeps its old title and
        // place.
        if (number != 0) {
            if (const unsigned long error = label->setAttribute(CString(cs::TitleAttr), number, true))
                return TUL_PASS_ERROR(error, getFullName());
            // The label is placed relative to the view, so no view offset is added. At scale 1.5 a
            // point at (120, 80) has its label at (105, 65).
            label->getArea()->setOuterBorderLeft(drawPoints[k].pos.x - offset);
            label->getArea()->setOuterBorderTop(drawPoints[k].pos.y - offset);
        }
        if (const unsigned long error = label->setAttribute(CString(cs::IsHiddenAttr), number != 0 ? 0 : 1, true))
            return TUL_PASS_ERROR(error, getFullName());
    }
    // Hides labels left from a layout with more points: with 5 labels and 3 points, labels 3 and
    // 4.
    for (int k = drawPoints.getCount(); k < pointNumViews.getCount(); ++k)
        if (const unsigned long error = pointNumViews[k]->setAttribute(CString(cs::IsHiddenAttr), 1, true))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Does the work that was put off until the next paint. Each flag is cleared before its step, so a
// failing step is not repeated at every paint, and a request raised during the step stays set for
// the next one. Errors are only echoed, as the result can merely say whether there is anything to
// paint.
bool CControlSurfaceVisual::prepareDraw()
{
    if (isLayoutDirty) {
        isLayoutDirty = false;
        unsigned long error = updateControlSurface();
        CSystem::echoErrorCodeInfo(error);
    }
    if (isCurPosDirty) {
        isCurPosDirty = false;
        unsigned long error = updateCurrentGraphPointAttr(false);
        CSystem::echoErrorCodeInfo(error);
    }
    return isSliderMode || isSelectionAreaPending || !segments.isEmpty() || isSimpleXYParamMode ||
           !drawPoints.isEmpty();
}

void CControlSurfaceVisual::draw()
{
    CViewColors* colors = getColors();
    // The base colour is state shared through the palette and the paint methods below change it,
    // so it is put back at the end.
    const CString remembered = colors->getBaseColorName();
    if (isSliderMode) {
        paintSliderBars();
    } else {
        for (int i = 0; i < segments.getCount(); ++i)
            drawPolyLine(segments[i].linePoints, 1.0, segments[i].color, LineAlpha, false);
        // With no segments to show, this mode gets a level line through the middle of the graph
        // area: y 8 with height 84 puts it at 50 below the view's top.
        if (isSimpleXYParamMode && segments.isEmpty()) {
            const CRectangle& total = area->getTotalArea();
            CLinePoints line;
            line.realloc(2);
            const double y = actualArea.y + total.y + actualArea.height / 2;
            line[0] = {actualArea.x + total.x, y};
            line[1] = {actualArea.x + total.x + actualArea.width, y};
            drawPolyLine(line, 1.0, colors->getColor(cs::SlotSegment), LineAlpha, false);
        }
    }
    paintPoints();
    // In slider mode paintPoints has already shown the selection by the knob's image, and the
    // marks' image numbers apply to graph points.
    if (!isSliderMode)
        paintSelection();
    colors->setBaseColorName(remembered);
}

void CControlSurfaceVisual::paintSliderBars()
{
    getColors()->setBaseColorName(CString(cs::SliderBarPitColor));
    const int region = getOwnClipRegion();
    // Runs to sliderBarCount and not to the length of the list, which may still hold entries of
    // bars that no longer exist.
    for (int i = 0; i < sliderBarCount; ++i) {
        const CCSSliderImage& image = sliderBars[i].image;
        const CPointInt nearEnd{image.nearEndX, image.nearEndY};
        drawImage(image.imageBase + NearEndCap, true, nearEnd, region, 1.0, false, false);
        drawImage(image.imageBase + BarBody, true, nearEnd, image.clipRegion, 1.0, false, false);
        drawImage(image.imageBase + FarEndCap, true, {image.farEndX, image.farEndY}, region, 1.0, false, false);
    }
}

void CControlSurfaceVisual::paintPoints()
{
    const int region = getOwnClipRegion();
    for (int i = 0; i < drawPoints.getCount(); ++i) {
        const CCSDrawPoint& point = drawPoints[i];
        if (point.index == tempPoint)
            continue;
        const CCSGroupStruct& group = groups[point.index.group];
        // While drawing freehand, the points of every editable, active group look hovered,
        // wherever the pointer is.
        const bool hovered =
            (isFreehandDrawing && group.isEditable && !group.isInactive) || contains(hoverPoints, point.index);
        // The suffix goes onto a copy. Added to the stored name, it would remain after the hover
        // ends and grow with each paint.
        CString name = point.colorName;
        if (hovered)
            name.append(CString(cs::HoverSuffix));
        getColors()->setBaseColorName(name);
        int image = point.imageIndex;
        double factor = controlPointsAlpha;
        if (isSliderMode) {
            factor = 1.0;
            if (contains(selectedPoints, point.index))
                image += SelectedKnob;
        }
        // The two factors multiply: controlPointsAlpha 0.8 gives 0.2 in an inactive group. Slider
        // knobs ignore controlPointsAlpha, so an inactive one is painted at 0.25.
        const double opacity = factor * (group.isInactive ? InactiveShare : 1.0);
        drawImage(image, true, {point.pixelX, point.pixelY}, region, opacity, false, false);
    }
}

// A pass of its own after paintPoints, so that a mark is not covered by the image of a
// neighbouring point.
void CControlSurfaceVisual::paintSelection()
{
    getColors()->setBaseColorName(CString(cs::SelectLineColor));
    const int region = getOwnClipRegion();
    for (int i = 0; i < drawPoints.getCount(); ++i) {
        const CCSDrawPoint& point = drawPoints[i];
        if (point.index == tempPoint)
            continue;
        const bool selected = contains(selectedPoints, point.index);
        const bool active = point.index == activePoint;
        // While the selection rectangle is being drawn, editable points inside it are already
        // marked as if selected, without changing selectedPoints.
        const bool inArea =
            isSelectionAreaPending && insideRect(selectArea, point.pos) && groups[point.index.group].isEditable;
        // A point of kind 0 has active marks of its own (20 to 23); the
        // larger kinds mark selection and activity alike.
        const int activeImage =
            point.imageIndex + MarkedImageStep + (point.imageIndex < KindImageStep ? MarkedImageStep : 0);
        const CPointInt position{point.pixelX, point.pixelY};
        if (inArea || selected) {
            // Activity outranks selection: an active point gets the active mark at full opacity
            // whether selected or not, and one that is merely selected gets the half-opaque mark.
            if (active)
                drawImage(activeImage, true, position, region, 1.0, false, false);
            else
                drawImage(point.imageIndex + MarkedImageStep, true, position, region, SelectedOpacity, false, false);
        } else if (active) {
            drawImage(activeImage, true, position, region, 1.0, false, false);
        }
    }
    // Painted last, so the rectangle lies over points and marks. selectAreaClip is both the area
    // filled and the limit for the four edge images.
    if (isSelectionAreaPending) {
        drawFilledRect(selectAreaClip, getColors()->getColor(cs::SlotSelectBG), LineAlpha);
        drawImage(AreaEdgeH, true, selectAreaImageCoords[1], selectAreaClip, 1.0, true, false);
        drawImage(AreaEdgeH, true, selectAreaImageCoords[3], selectAreaClip, 1.0, true, false);
        drawImage(AreaEdgeV, true, selectAreaImageCoords[0], selectAreaClip, 1.0, false, true);
        drawImage(AreaEdgeV, true, selectAreaImageCoords[2], selectAreaClip, 1.0, false, true);
    }
}

} // namespace tul
