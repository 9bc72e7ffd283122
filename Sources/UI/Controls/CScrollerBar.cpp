/*
 * Turns pointer, wheel, event and parameter input into the offset and ratio of a scrolled view,
 * and draws them as a thumb on a bar. Offset and ratio are fractions of the content, kept twice:
 * as the true scroll range and as the drawn thumb, which may be longer. Input ends in
 * setScrollOffset or setScrollRatio, which clamp, write to the view and the bound parameters when
 * told to notify, and rebuild the regions. In the other direction updateScroller pulls the view's
 * values in without writing them back. The view is looked up in an area update, and until then the
 * setters do nothing.
 */
#include "UI/Controls/CScrollerBar.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/EventParams.h"
#include "UI/Layout/CViewArea.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Resources/CViewColors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tul {

namespace {

constexpr char AttrIsVertical[] = "is-vertical";
constexpr char AttrIsResizeable[] = "is-resizeable";
constexpr char AttrIsShowRealRange[] = "is-show-real-range";
constexpr char AttrIsSnapshotsEnabled[] = "is-snapshots-enabled";
constexpr char AttrScrollFps[] = "scroll-fps";
// Read on the parent and not on the bar itself: the parent names the view to scroll.
constexpr char AttrScrolledView[] = "scrolled-view";
constexpr char AttrFps[] = "fps";
constexpr char AttrOffsetX[] = "offset-x";
constexpr char AttrOffsetY[] = "offset-y";
constexpr char AttrRatioX[] = "ratio-x";
constexpr char AttrRatioY[] = "ratio-y";
constexpr char AttrIsPopupWindow[] = "is-popup-window";

constexpr char ParamDelta[] = "delta";
constexpr char ParamOffset[] = "offset";
constexpr char ParamX[] = "x";
constexpr char ParamY[] = "y";
constexpr char ParamIsPan[] = "is-pan";
constexpr char ParamIsShift[] = "is-shift";
constexpr char ParamIsDoubleClick[] = "is-double-click";
constexpr char ParamButton[] = "button";

constexpr char EventChangeRatioBy[] = "change-ratio-by";
constexpr char EventScroll[] = "scroll";
constexpr char EventScrollBy[] = "scroll-by";
constexpr char EventScrollStart[] = "scroll-start";
constexpr char EventScrollStop[] = "scroll-stop";
constexpr char EventScrollTimer[] = "scroll-timer";
constexpr char EventSwitchSnapshot[] = "switch-snapshot";
constexpr char EventUpdateScroller[] = "update-scroller";
constexpr char EventTick[] = "tick";
constexpr char CommandMousePress[] = "mouse-press";
constexpr char CommandMousePressR[] = "mouse-press-r";
constexpr char CommandMouseMove[] = "mouse-move";
constexpr char CommandMouseRelease[] = "mouse-release";
constexpr char CommandMouseReleaseR[] = "mouse-release-r";

constexpr char TimerTag[] = "core:timer";
// Same text as EventScrollTimer, but this one names the timer child, while that one is the event
// run here on a tick.
constexpr char TimerName[] = "scroll-timer";
constexpr char OffsetParamPath[] = ".ui-param-offset";
constexpr char RatioParamPath[] = ".ui-param-ratio";
constexpr char ShownState[] = "shown";
// A hovered thumb uses this colour state, a hovered handle uses HoverState.
constexpr char HiliteState[] = "Hilite";
constexpr char HoverState[] = "Hover";
constexpr char EdgeSlot[] = "Edge";

// Indexes shared by registerUIParam, getSlotParam and writeSlot, so both values must match the
// order of registration in init.
enum CSlot : int { OffsetSlot = 0, RatioSlot = 1 };

// The pointer buttons as the events name them.
constexpr int ButtonLeft = 76;
constexpr int ButtonRight = 82;

// Changes of offset or ratio up to this size count as none: the setters then return before any
// write or redraw.
constexpr double Epsilon = DBL_EPSILON;
// A bar shorter than this has no geometry and ignores ratios and moves.
constexpr double MinLength = 0.1;
// A step of the wheel, of the arrows and of "scroll-start" per unit of
// delta, as a fraction of the content.
constexpr double StepFraction = 0.1;
// Ticks skipped after the first timer step before the repeat begins.
constexpr int RepeatDelayTicks = 4;
// Page scrolling runs "scroll-start" with ± ratio × this, a step of one
// ratio.
constexpr double PageDeltaFactor = 1.0 / StepFraction;
// The real range is drawn across the middle fifth of the thickness.
constexpr double RealRangeStart = 0.4;
constexpr double RealRangeThickness = 0.2;
// After init the state "shown" follows without its transition for this
// long (seconds), so that a new bar appears at once.
constexpr double ShownInstantPeriod = 1.0;
// Growing the ratio about the centre snaps the offset to the end when it
// lies this far beyond the new end.
constexpr double EndSnap = 0.01;

} // namespace

// Ends a drag still in progress, so that its record does not outlive the bar.
CScrollerBar::~CScrollerBar() { dragInfo.stop(); }

CObject* CScrollerBar::create(const CObjectHandlers* handlers) { return createBound<CScrollerBar>(handlers); }

// Adds the scroll events to those of CView. The bar also runs two of them itself: "scroll-start"
// for a press beside the thumb and "scroll-stop" on release of the left button.
void CScrollerBar::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regEvent(CString(EventChangeRatioBy), &_onChangeRatioBy);
    handlers.regEvent(CString(EventScroll), &_onScroll);
    handlers.regEvent(CString(EventScrollBy), &_onScrollBy);
    handlers.regEvent(CString(EventScrollStart), &_onScrollStart);
    handlers.regEvent(CString(EventScrollStop), &_onScrollStop);
    handlers.regEvent(CString(EventScrollTimer), &_onScrollTimer);
    handlers.regEvent(CString(EventSwitchSnapshot), &_onSwitchSnapshot);
    handlers.regEvent(CString(EventUpdateScroller), &_onUpdateScroller);
}

// Initialisation ------------------------------------------------------------

unsigned long CScrollerBar::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    setDisableWhenUnbound(false);
    // An offset and a ratio parameter can be bound. A user's change is written to them by
    // writeSlot, and their changes come back through handleUIParam.
    registerUIParam(OffsetSlot, CString(OffsetParamPath));
    registerUIParam(RatioSlot, CString(RatioParamPath));
    snapshotIndex = 0;
    isVertical = getBoolAttribute(CString(AttrIsVertical), false);
    isResizeable = getBoolAttribute(CString(AttrIsResizeable), false);
    showRealRange = getBoolAttribute(CString(AttrIsShowRealRange), false);
    snapshotsEnabled = getBoolAttribute(CString(AttrIsSnapshotsEnabled), false);
    // Start of the period in which applyShownState switches the parent without a transition.
    startTime = CViewBaseState::Time;
    // One clip region for each image, filled in by updateAreas. The region of the real range
    // exists only with showRealRange, so each use of it must test that flag first.
    for (int& region : regions)
        region = addClipRegion();
    if (showRealRange)
        realRangeRegion = addClipRegion();

    CAttributeMap timerAttrs;
    // The timer's rate is the bar's own "scroll-fps", handed on under the name the timer reads.
    timerAttrs.insertNode(CString(AttrFps))->value.setDouble(getDoubleAttribute(CString(AttrScrollFps), 0.0));
    if (const unsigned long error =
            createChild(scrollTimer, CString(TimerTag), CString(TimerName), false, &timerAttrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());

    // Only colours of the bar's own are set up here; a shared set is left as it is, since other
    // views use it too.
    if (!getIsColorsShared()) {
        getColors()->setSlotListEntry(0, CString::EmptyString);
        getColors()->setSlotListEntry(1, CString(EdgeSlot));
    }
    if (const unsigned long error = updateScroller())
        return TUL_PASS_ERROR(error, getFullName());
    // A resizeable bar shows its parent from the start, because setScrollRatio calls
    // applyShownState only for bars that are not resizeable.
    CView* parent = getParentCView();
    if (isResizeable && parent)
        if (const unsigned long error = parent->setState(CString(ShownState), true))
            return TUL_PASS_ERROR(error, getFullName());
    // The parent's attribute names the scrolled view, so the full name is built from the parent.
    // When that view sends "update-scroller", the bar runs its own event of the same name.
    if (CObject* owner = getParent())
        listenObject(owner->buildObjectName(owner->getStringAttribute(CString(AttrScrolledView))),
                     CString(EventUpdateScroller), CString(EventUpdateScroller));
    return 0;
}

unsigned long CScrollerBar::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    // Looked up here and not in init, once: later area updates find the pointer set and go
    // straight to updateAreas.
    if (!scrolledView && getParent()) {
        cptr<CView*> found;
        if (const unsigned long error = getParent()->findObjectByAttr(found, CString(AttrScrolledView), true))
            return TUL_PASS_ERROR(error, getFullName());
        scrolledView = found.get();
        // With both parameters bound, their values take precedence over the view's: handleUIParam
        // writes them to the view and then reads them back into the bar.
        if (hasNamedSlots() && areSlotsActive() && getSlotParam(OffsetSlot) && getSlotParam(RatioSlot)) {
            CUIParamChangeData whole;
            whole.param = getSlotParam(OffsetSlot);
            whole.slotId = OffsetSlot;
            if (const unsigned long error = handleUIParam(whole))
                return TUL_PASS_ERROR(error, getFullName());
        }
    }
    updateAreas();
    return 0;
}

// Geometry ------------------------------------------------------------------

double CScrollerBar::length() const
{
    const CRectangle& total = getArea()->getTotalArea();
    return isVertical ? total.height : total.width;
}

// The size across the bar, where length() is the size along it. The two swap with isVertical, so
// the rest of the geometry can work in one dimension.
double CScrollerBar::thickness() const
{
    const CRectangle& total = getArea()->getTotalArea();
    return isVertical ? total.width : total.height;
}

// Turns along and across into x and y. A start of 50, extent 4, across 0 and 12 gives {0, 50, 12,
// 4} on a vertical bar and {50, 0, 4, 12} on a horizontal one.
CRectangle CScrollerBar::barRect(double start, double extent, double acrossStart, double acrossExtent) const
{
    if (isVertical)
        return {acrossStart, start, acrossExtent, extent};
    return {start, acrossStart, extent, acrossExtent};
}

// Derives clip regions, hit rectangles and image positions from the thumb and scroll fractions. It
// must run after each change of them or of the area, since draw and hitPart use only these
// results.
void CScrollerBar::updateAreas()
{
    const double bar = length();
    if (bar < MinLength)
        return;
    // Size of an image along the axis, in the bar's own units.
    const auto alongOf = [this](int image) {
        double width = 0.0;
        double height = 0.0;
        getFirstLayerSize(image, true, width, height);
        return isVertical ? height : width;
    };
    const double startCap = alongOf(StartCap);
    const double endCap = alongOf(EndCap);
    // Handles of a bar that is not resizeable get length 0, so their hit rectangles are empty and
    // the thumb takes the whole length.
    const double startHandle = isResizeable ? alongOf(StartHandleImage) : 0.0;
    const double endHandle = isResizeable ? alongOf(EndHandleImage) : 0.0;
    const double p = bar * thumbOffset;
    const double t = bar * thumbRatio;
    // The caps and the body start from the rounded position, the handles and hit rectangles from
    // the exact one. With a bar of 200, an offset of 0.2521 and a ratio of 0.25, p is 50.42 and r
    // is 50; with caps of 4 the body runs from 54 over 42 and the end cap starts at 96.
    const double r = std::round(p);
    const double across = thickness();

    // The real range uses the scroll values, not the thumb's, so it shows the true extent even
    // where the thumb is lengthened.
    if (showRealRange)
        changeClipRegion(realRangeRegion, barRect(bar * scrollOffset, bar * scrollRatio, RealRangeStart * across,
                                                  RealRangeThickness * across));
    changeClipRegion(regions[StartCap], barRect(r, startCap, 0.0, across));
    changeClipRegion(regions[Body], barRect(r + startCap, t - endCap - startCap, 0.0, across));
    changeClipRegion(regions[EndCap], barRect(r + t - endCap, endCap, 0.0, across));
    changeClipRegion(regions[StartHandleImage], barRect(p, startHandle, 0.0, across));
    changeClipRegion(regions[EndHandleImage], barRect(p + t - endHandle, endHandle, 0.0, across));

    // Handles and thumb lie end to end: the thumb's rectangle leaves out the handles, so a press
    // at an end resizes instead of scrolling.
    hitRects[StartHandle] = barRect(p, startHandle, 0.0, across);
    hitRects[Thumb] = barRect(p + startHandle, t - endHandle - startHandle, 0.0, across);
    hitRects[EndHandle] = barRect(p + t - endHandle, endHandle, 0.0, across);

    const int alignAcross = 0;
    const int alignAlong = -1;
    // The alignment values change places with the axis. The resulting positions are kept for
    // drawImagePart, which does no geometry of its own.
    for (int image = 0; image < ImageCount; ++image)
        getAlignedImageCoords(image, true, isVertical ? alignAcross : alignAlong, isVertical ? alignAlong : alignAcross,
                              regions[image], imagePositions[image]);
}

// Offset and ratio ------------------------------------------------------------

void CScrollerBar::readViewScroll(double& offset, double& ratio) const
{
    // A view without a scrollable area counts as wholly visible: offset 0 and ratio 1. The caller
    // must have checked that scrolledView is set.
    offset = 0.0;
    ratio = 1.0;
    const CViewArea* viewArea = scrolledView->getArea();
    if (!viewArea || !viewArea->getIsScrollable())
        return;
    offset = viewArea->getValue(isVertical ? CViewArea::VarOffsetY : CViewArea::VarOffsetX);
    ratio = viewArea->getValue(isVertical ? CViewArea::VarRatioY : CViewArea::VarRatioX);
}

// Takes both attribute names and picks the one of the bar's axis. Callers check scrolledView
// first.
unsigned long CScrollerBar::writeViewAttr(const char* attrX, const char* attrY, double value)
{
    if (const unsigned long error = scrolledView->setAttribute(CString(isVertical ? attrY : attrX), value, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Does nothing when the slots are unnamed or inactive or no parameter is bound, so callers need
// not check.
void CScrollerBar::writeSlot(int slot, double value)
{
    if (!hasNamedSlots() || !areSlotsActive())
        return;
    if (CUIParam* param = getSlotParam(slot))
        param->setAutomationValue(0, CSubDouble(value), -1);
}

// Every change of the offset goes through here. With notify it is written to the view and the
// parameter; without moveThumb the thumb is left to the caller, as setScrollRatio computes it
// anew.
unsigned long CScrollerBar::setScrollOffset(double offset, bool notify, bool moveThumb)
{
    if (!scrolledView)
        return 0;
    // NaN is tested by name because it fails every comparison and would pass through std::min. The
    // upper limit depends on scrollRatio, so a caller that changes both must set the ratio first.
    const double clamped = (offset < 0.0 || std::isnan(offset)) ? 0.0 : std::min(offset, 1.0 - scrollRatio);
    const double change = clamped - scrollOffset;
    if (std::fabs(change) <= Epsilon)
        return 0;
    scrollOffset = clamped;
    if (moveThumb) {
        // Moves by the change and not to the offset, since a lengthened thumb does not start where
        // the visible range does.
        thumbOffset += change;
        // A lengthened thumb moves half as far but keeps covering the
        // visible range.
        if (thumbRatio > scrollRatio) {
            // Example: ratio 0.02, thumb 0.1 at 0.46, offset from 0.5 to 0.6. Half the change puts
            // the thumb at 0.51, ending at 0.61, short of the range's end at 0.62, so the check
            // for forward moves shifts it to 0.52.
            thumbOffset -= change / 2.0;
            if (change < 0.0 && thumbOffset > clamped)
                thumbOffset = clamped;
            if (change > 0.0 && thumbOffset + thumbRatio < clamped + scrollRatio)
                thumbOffset = clamped + scrollRatio - thumbRatio;
        }
        // The inner maximum keeps the bounds in order, as std::clamp requires: on a bar shorter
        // than MinThumbLength the thumb's ratio exceeds 1.
        thumbOffset = std::clamp(thumbOffset, 0.0, std::max(0.0, 1.0 - thumbRatio));
    }
    if (notify) {
        if (const unsigned long error = writeViewAttr(AttrOffsetX, AttrOffsetY, clamped))
            return TUL_PASS_ERROR(error, getFullName());
        writeSlot(OffsetSlot, clamped);
    }
    updateAreas();
    redrawAll();
    scrolledView->redrawAll();
    return 0;
}

// The mode tells which point stays: 0 the centre, 1 the end (the start handle moves), -1 the start
// (the end handle moves). Each branch sets the scroll range and the thumb; the common part below
// writes the ratio out and redraws.
unsigned long CScrollerBar::setScrollRatio(double ratio, int mode, bool notify)
{
    const double bar = length();
    // The length check also protects the division by bar below.
    if (!scrolledView || bar < MinLength)
        return 0;
    const CViewArea* viewArea = scrolledView->getArea();
    const double minimum = isVertical ? viewArea->getMinRatioY() : viewArea->getMinRatioX();
    // The view's minimum wins over the request, and 1 is the most. With a minimum of 0.05, 0.01
    // becomes 0.05 and 1.2 becomes 1.
    const double target = minimum > ratio ? minimum : std::min(ratio, 1.0);
    const double change = target - scrollRatio;
    if (std::fabs(change) <= Epsilon)
        return 0;
    // The thumb's least length as a fraction of this bar. Where the ratio is smaller, the thumb is
    // drawn with q instead.
    const double q = MinThumbLength / bar;
    const double offset = scrollOffset;
    const double oldRatio = scrollRatio;
    const double thumbStart = thumbOffset;
    const double thumbEnd = thumbOffset + thumbRatio;
    if (mode == 0) {
        // Set before the offset, because setScrollOffset clamps with the current scrollRatio.
        scrollRatio = target;
        // Half the change is taken from the offset to hold the centre: offset 0.4 with the ratio
        // going from 0.2 to 0.4 gives 0.3, and the centre stays at 0.5. A result below 0 is
        // clamped by setScrollOffset.
        const double newOffset = offset > 1.0 - target + EndSnap ? 1.0 - target : offset - change / 2.0;
        if (const unsigned long error = setScrollOffset(newOffset, notify, false))
            return TUL_PASS_ERROR(error, getFullName());
        // A lengthened thumb is centred on the visible range: offset 0.5, ratio 0.02 and q 0.1 put
        // it at 0.46. It is then kept within the bar.
        if (q > target) {
            thumbRatio = q;
            thumbOffset = std::clamp(scrollOffset + (target - q) / 2.0, 0.0, std::max(0.0, 1.0 - q));
        } else {
            thumbRatio = target;
            thumbOffset = scrollOffset;
        }
    } else if (mode == 1) {
        // The start cannot pass 0, so growth is cut to the room before it. Offset 0.1 with a ratio
        // from 0.3 to 0.5 allows only 0.1: the ratio becomes 0.4, the offset 0, and the end stays
        // at 0.4.
        const double moved = offset - change < 0.0 ? offset : change;
        const double newRatio = oldRatio + moved;
        if (q >= newRatio) {
            thumbRatio = q;
            thumbOffset = (newRatio > oldRatio && offset < thumbStart && newRatio + offset < thumbEnd) ? offset
                                                                                                       : thumbEnd - q;
        } else {
            thumbRatio = newRatio;
            thumbOffset = std::clamp(offset - moved, 0.0, std::max(0.0, 1.0 - newRatio));
        }
        // Must come before the offset. Shrinking from 0.5 to 0.3 at offset 0.5 moves the start to
        // 0.7, which the old ratio would clamp back to 0.5.
        scrollRatio = newRatio;
        if (const unsigned long error = setScrollOffset(offset - moved, notify, false))
            return TUL_PASS_ERROR(error, getFullName());
    } else if (mode == -1) {
        // The offset stays, so the ratio is cut to the room after it: at offset 0.7 a target of
        // 0.4 becomes 0.3.
        scrollRatio = offset > 1.0 - target ? 1.0 - offset : target;
        const double newRatio = scrollRatio;
        if (q >= newRatio) {
            thumbRatio = q;
            // A lengthened thumb stays where it is until the growing range reaches past its end;
            // then it follows that end.
            if (newRatio > oldRatio && newRatio + offset - q > thumbStart)
                thumbOffset = newRatio + offset - q;
        } else {
            thumbRatio = newRatio;
            thumbOffset = offset;
        }
    }
    if (notify) {
        if (const unsigned long error = writeViewAttr(AttrRatioX, AttrRatioY, scrollRatio))
            return TUL_PASS_ERROR(error, getFullName());
        writeSlot(RatioSlot, scrollRatio);
    }
    // Only a bar that is not resizeable hides its parent when all of the content fits.
    if (!isResizeable)
        if (const unsigned long error = applyShownState())
            return TUL_PASS_ERROR(error, getFullName());
    // Needed even after setScrollOffset, which may have returned early or built the regions before
    // the thumb was final.
    updateAreas();
    redrawAll();
    scrolledView->redrawAll();
    return 0;
}

// The parent's column shows while the content does not fit.
unsigned long CScrollerBar::applyShownState()
{
    CView* parent = getParentCView();
    if (!parent)
        return 0;
    // Early in the bar's life the state changes at once, later with its transition.
    const bool immediate = CViewBaseState::Time - startTime < ShownInstantPeriod;
    const unsigned long error = std::fabs(scrollRatio - 1.0) > Epsilon
                                    ? parent->setState(CString(ShownState), immediate)
                                    : parent->unsetState(CString(ShownState), immediate);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Takes the view's offset and ratio over with notify off, as the view already holds them.
unsigned long CScrollerBar::updateScroller()
{
    if (!scrolledView)
        return 0;
    double offset = 0.0;
    double ratio = 1.0;
    readViewScroll(offset, ratio);
    // The first offset can be clamped by the old ratio: it is set again
    // after the ratio.
    if (const unsigned long error = setScrollOffset(offset, false, true))
        return TUL_PASS_ERROR(error, getFullName());
    // Mode 0 shifts the offset to hold the centre, which is the other reason to set it again. From
    // ratio 1 to a view at offset 0.6 and ratio 0.2, the first call stays at 0, this one gives
    // 0.4, and the last one reaches 0.6.
    if (const unsigned long error = setScrollRatio(ratio, 0, false))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setScrollOffset(offset, false, true))
        return TUL_PASS_ERROR(error, getFullName());
    updateAreas();
    return 0;
}

unsigned long CScrollerBar::switchSnapshot()
{
    if (!snapshotsEnabled || !scrolledView)
        return 0;
    // The current scroll is stored before the index flips, so each of the two places keeps the
    // range it was left with and a second switch returns to it.
    CSnapshot& current = snapshots[snapshotIndex];
    readViewScroll(current.offset, current.ratio);
    snapshotIndex = 1 - snapshotIndex;
    const CSnapshot& other = snapshots[snapshotIndex];
    if (const unsigned long error = writeViewAttr(AttrOffsetX, AttrOffsetY, other.offset))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = writeViewAttr(AttrRatioX, AttrRatioY, other.ratio))
        return TUL_PASS_ERROR(error, getFullName());
    // The values were written to the view only, not to the bar's own fields, so the view's
    // scrollers are told to refresh.
    if (const unsigned long error = scrolledView->redrawScrollers())
        return TUL_PASS_ERROR(error, getFullName());
    setHoveredPart(NoPart);
    redrawAll();
    return 0;
}

unsigned long CScrollerBar::handleUIParam(const CUIParamChangeData& change)
{
    // Only changes of element 0 are taken, and only once the view is known.
    if (change.elementCount != 0 || !scrolledView)
        return 0;
    // Both parameters are needed whichever one changed: the two values are written to the view
    // together, then read back by updateScroller.
    CUIParam* offsetParam = getSlotParam(OffsetSlot);
    CUIParam* ratioParam = getSlotParam(RatioSlot);
    if (!offsetParam || !ratioParam)
        return 0;
    if (const unsigned long error = writeViewAttr(AttrRatioX, AttrRatioY, ratioParam->getAutomationValue(0)[0]))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = writeViewAttr(AttrOffsetX, AttrOffsetY, offsetParam->getAutomationValue(0)[0]))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateScroller())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Events ----------------------------------------------------------------------

unsigned long CScrollerBar::onScroll(CAttributeMap& params)
{
    if (const unsigned long error = setScrollOffset(EventParams::readDouble(params, ParamOffset, 0.0), true, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onScrollBy(CAttributeMap& params)
{
    const double delta = EventParams::readDouble(params, ParamDelta, 0.0);
    if (const unsigned long error = setScrollOffset(scrollOffset + delta, true, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onChangeRatioBy(CAttributeMap& params)
{
    // Bars with a fixed ratio ignore this event.
    if (!isResizeable)
        return 0;
    const double delta = EventParams::readDouble(params, ParamDelta, 0.0);
    if (const unsigned long error = setScrollRatio(scrollRatio + delta, 0, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onScrollStart(CAttributeMap& params)
{
    // A delta of 1 is a step of 0.1 of the content; the sign gives the direction.
    timerStep = StepFraction * EventParams::readDouble(params, ParamDelta, 0.0);
    // Cleared first, so that the direct call below scrolls at once instead of counting down.
    repeatCountdown = 0;
    if (const unsigned long error = onScrollTimer())
        return TUL_PASS_ERROR(error, getFullName());
    // Set only after the first step. The next four ticks count down to 0 and the fifth scrolls
    // again, then each tick until "scroll-stop".
    repeatCountdown = RepeatDelayTicks;
    if (scrollTimer) {
        listenObject(scrollTimer->getFullName(), CString(EventTick), CString(EventScrollTimer));
        timerListening = true;
    }
    return 0;
}

unsigned long CScrollerBar::onScrollStop()
{
    // Harmless to the state when no repeat runs: each release of the left button comes through
    // here, also after a plain drag.
    if (scrollTimer)
        unlistenObject(scrollTimer->getFullName(), CString(EventTick));
    timerListening = false;
    repeatCountdown = 0;
    return 0;
}

unsigned long CScrollerBar::onScrollTimer()
{
    if (repeatCountdown >= 1) {
        --repeatCountdown;
        return 0;
    }
    if (const unsigned long error = setScrollOffset(scrollOffset + timerStep, true, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onSwitchSnapshot()
{
    if (const unsigned long error = switchSnapshot())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onUpdateScroller()
{
    // During a drag the bar leads the view. Reading the view back would replace the values the
    // drag adds its steps to.
    if (draggedPart != NoPart)
        return 0;
    if (const unsigned long error = updateScroller())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Pointer ---------------------------------------------------------------------

bool CScrollerBar::hitPart(int part, double x, double y) const
{
    // The start belongs to the rectangle, the end does not, so a point on the border of handle and
    // thumb hits one part only, and an empty rectangle is never hit.
    const CRectangle& r = hitRects[part];
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

void CScrollerBar::setHoveredPart(int part)
{
    if (hoveredPart == part)
        return;
    hoveredPart = part;
    redrawAll();
}

unsigned long CScrollerBar::startDragRecord()
{
    // In a pop-up the cursor stays visible, whatever startDrag chose.
    if (popupDragMode)
        hideCursor = false;
    if (const unsigned long error = dragInfo.start(this, nullptr, isVertical, hideCursor, false))
        return TUL_PASS_ERROR(error, getFullName());
    if (!isResizeable) {
        const double bar = length();
        // Limits of the drag as pixels from its start. With a bar of 200, offset 0.25 and ratio
        // 0.5 they are -50 and 50, the way left to either end. A resizeable bar sets none, as its
        // ratio can change during the drag.
        dragInfo.setMinMax(-scrollOffset * bar, (1.0 - scrollRatio) * bar - scrollOffset * bar);
    }
    return 0;
}

unsigned long CScrollerBar::startDrag(double x, double y, bool isRight, bool isPan, bool allowPage)
{
    // A pan takes the thumb wherever the pointer is. The test of draggedPart keeps repeated calls
    // from onMouseMove in a pop-up from restarting the same drag.
    if ((isPan || hitPart(Thumb, x, y)) && draggedPart != Thumb) {
        draggedPart = Thumb;
        // A lengthened thumb does not move as far as the pointer, so the cursor is hidden for it
        // too.
        hideCursor = isPan || isRight || thumbRatio > scrollRatio;
        if (const unsigned long error = startDragRecord())
            return TUL_PASS_ERROR(error, getFullName());
    }
    for (const int part : {EndHandle, StartHandle}) {
        if (!isPan && hitPart(part, x, y) && draggedPart != part) {
            draggedPart = part;
            hideCursor = true;
            if (const unsigned long error = startDragRecord())
                return TUL_PASS_ERROR(error, getFullName());
        }
    }
    if (allowPage && draggedPart == NoPart && !isRight) {
        const CRectangle& thumb = hitRects[Thumb];
        // The press has missed all parts, so comparing with the thumb's start is enough to tell
        // after from before.
        const bool after = isVertical ? y >= thumb.y : x >= thumb.x;
        CAttributeMap params;
        // A ratio of 0.2 gives a delta of 2, which onScrollStart turns into a step of 0.2: one
        // visible range per step.
        params.insertNode(CString(ParamDelta))->value.setDouble((after ? 1.0 : -1.0) * scrollRatio * PageDeltaFactor);
        if (const unsigned long error = runEvent(CString(EventScrollStart), params))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

unsigned long CScrollerBar::onMousePress(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(CommandMousePress), &params))
        return TUL_PASS_ERROR(error, getFullName());
    if (!scrolledView)
        return 0;
    // A double click switches snapshots and starts no drag. With snapshots off, or in a pan, it
    // acts as a plain press.
    if (EventParams::readBool(params, ParamIsDoubleClick, false) && !EventParams::readBool(params, ParamIsPan, false) &&
        snapshotsEnabled) {
        if (const unsigned long error = switchSnapshot())
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    if (const unsigned long error = pressDrag(params, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onMousePressR(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(CommandMousePressR), &params))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = pressDrag(params, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// A pan hovers the thumb it drags.
unsigned long CScrollerBar::pressDrag(const CAttributeMap& params, bool isRight)
{
    const bool isPan = EventParams::readBool(params, ParamIsPan, false);
    if (const unsigned long error = startDrag(EventParams::readDouble(params, ParamX, 0.0),
                                              EventParams::readDouble(params, ParamY, 0.0), isRight, isPan, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (isPan) {
        hoveredPart = Thumb;
        redrawAll();
    }
    return 0;
}

unsigned long CScrollerBar::followDrag(int part, bool fine, double x, double y, int button)
{
    // Must come first, as it brings dx and dy up to date for the step below.
    dragInfo.update(fine);
    const CRectangle& total = getArea()->getTotalArea();
    if (hideCursor && (x < 0.0 || y < 0.0 || x > total.width || y > total.height))
        dragInfo.holdCursor();
    // Pixels become a fraction of the content: 10 on a bar of 200 is 0.05. The caller must rule
    // out a length near 0, as onMouseMove does.
    const double step = (isVertical ? dragInfo.dy : dragInfo.dx) / length();
    unsigned long error = 0;
    if (part == EndHandle)
        error = setScrollRatio(scrollRatio + step, -1, true);
    else if (part == StartHandle)
        error = setScrollRatio(scrollRatio - step, 1, true);
    else if (isResizeable && button == ButtonRight)
        // Dragging up or to the right shows more of the content.
        error = setScrollRatio(scrollRatio + (isVertical ? -step : step), 0, true);
    else
        error = setScrollOffset(scrollOffset + step, true, true);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onMouseMove(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(CommandMouseMove), &params))
        return TUL_PASS_ERROR(error, getFullName());
    // Protects the division in followDrag.
    if (length() < MinLength)
        return 0;
    const double x = EventParams::readDouble(params, ParamX, 0.0);
    const double y = EventParams::readDouble(params, ParamY, 0.0);
    const bool isPan = EventParams::readBool(params, ParamIsPan, false);
    const int button = EventParams::readInt(params, ParamButton, 0);
    CView* root = getRootCView();
    if (button == ButtonLeft && root && root->getBoolAttribute(CString(AttrIsPopupWindow), false)) {
        // In a pop-up list opened by the press, the held button drags the
        // part it reaches.
        popupDragMode = true;
        if (const unsigned long error = startDrag(x, y, false, isPan, false))
            return TUL_PASS_ERROR(error, getFullName());
    }
    bool found = false;
    bool hoverChanged = false;
    // One pass does both jobs: without a drag it looks for the part under the pointer, with one it
    // moves the dragged part. The hover does not change during a drag.
    for (const int part : {Thumb, EndHandle, StartHandle}) {
        if (draggedPart == NoPart) {
            if (hitPart(part, x, y) && !isPan) {
                found = true;
                if (hoveredPart != part) {
                    hoveredPart = part;
                    hoverChanged = true;
                }
            }
        }
        if (part == draggedPart)
            if (const unsigned long error =
                    followDrag(part, EventParams::readBool(params, ParamIsShift, false), x, y, button))
                return TUL_PASS_ERROR(error, getFullName());
    }
    if (!found && draggedPart == NoPart) {
        hoveredPart = NoPart;
        redrawAll();
    } else if (hoverChanged) {
        redrawAll();
    }
    return 0;
}

unsigned long CScrollerBar::onMouseRelease(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(CommandMouseRelease), &params))
        return TUL_PASS_ERROR(error, getFullName());
    // A hidden cursor is put back on the part it dragged. This must come before draggedPart is
    // reset, since that is the index of the rectangle.
    if (!getHIDInfo().isCursorVisible && draggedPart != NoPart)
        dragInfo.center(hitRects[draggedPart]);
    draggedPart = NoPart;
    if (EventParams::readBool(params, ParamIsPan, false)) {
        hoveredPart = NoPart;
        redrawAll();
    }
    dragInfo.stop();
    // Ends the repeat that a press beside the thumb may have started.
    if (const unsigned long error = runEvent(CString(EventScrollStop)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CScrollerBar::onMouseReleaseR(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(CommandMouseReleaseR), &params))
        return TUL_PASS_ERROR(error, getFullName());
    // No "scroll-stop" here: a right press never starts page scrolling.
    if (draggedPart != NoPart) {
        if (EventParams::readBool(params, ParamIsPan, false)) {
            hoveredPart = NoPart;
            redrawAll();
        } else {
            dragInfo.center(hitRects[draggedPart]);
        }
        draggedPart = NoPart;
    }
    dragInfo.stop();
    return 0;
}

unsigned long CScrollerBar::onMouseExit()
{
    if (hoveredPart != NoPart) {
        hoveredPart = NoPart;
        redrawAll();
    }
    // In a pop-up, leaving the bar ends the drag. Elsewhere a drag goes on outside the bar until
    // the button is released.
    if (popupDragMode) {
        dragInfo.stop();
        draggedPart = NoPart;
        if (scrolledView)
            scrolledView->redrawAll();
    }
    return 0;
}

unsigned long CScrollerBar::onMouseWheel(CAttributeMap& params)
{
    // The wheel would change the values under a running drag.
    if (draggedPart != NoPart)
        return 0;
    setHoveredPart(NoPart);
    const double delta = EventParams::readDouble(params, ParamDelta, 0.0);
    // The wheel resizes on a resizeable bar and scrolls on the others. There a positive delta goes
    // towards the start: 1 takes the offset from 0.5 to 0.4.
    const unsigned long error = isResizeable ? setScrollRatio(scrollRatio + StepFraction * delta, 0, true)
                                             : setScrollOffset(scrollOffset - StepFraction * delta, true, true);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    // The thumb may have moved under a pointer at rest, so the hover is found again from the
    // position in the wheel's own parameters.
    if (const unsigned long moveError = onMouseMove(params))
        return TUL_PASS_ERROR(moveError, getFullName());
    return 0;
}

// Drawing ---------------------------------------------------------------------

void CScrollerBar::drawImagePart(int image)
{
    // Only the body repeats, and only along the bar, to fill the varying length between the caps.
    const bool tile = image == Body;
    drawImage(image, true, imagePositions[image], regions[image], 1.0, tile && !isVertical, tile && isVertical);
}

void CScrollerBar::draw()
{
    // With shared colours no state is selected, so hovering changes nothing in them.
    CViewColors* colors = getIsColorsShared() ? nullptr : getColors();
    const auto selectState = [colors](bool on, const char* state) {
        if (colors)
            colors->selectColorState(on ? CString(state) : CString::EmptyString);
    };
    // The selected state holds for the images drawn after it, so each selection must come right
    // before its own part; body and caps share the thumb's.
    selectState(hoveredPart == Thumb, HiliteState);
    drawImagePart(Body);
    drawImagePart(EndCap);
    drawImagePart(StartCap);
    if (isResizeable) {
        selectState(hoveredPart == EndHandle, HoverState);
        drawImagePart(EndHandleImage);
        selectState(hoveredPart == StartHandle, HoverState);
        drawImagePart(StartHandleImage);
    }
    // Drawn last, so that it lies over the thumb.
    if (showRealRange)
        drawInvertedRect(realRangeRegion);
}

} // namespace tul
