/*
 * Keeps one drag's position from press to release. start zeroes the sums and enters the record in
 * the pointer state's handler list; update forms the deltas and passes them to accumulate, which
 * applies limits and locks; stop leaves the list again. Limits and locks have to be set after
 * start, because start clears them.
 */
#include "UI/Windows/CDragInfo.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "UI/Views/CView.h"

#include <cmath>

namespace tul {

namespace {
constexpr char GlobalSettingsPath[] = "ui.global-settings";
} // namespace

// An active record still uses its view here, so the view must outlive the drag.
CDragInfo::~CDragInfo() { stop(); }

bool CDragInfo::isTabletMode() const { return settings && settings->tabletMode; }

unsigned long CDragInfo::start(CView* dragView, CDragInfo* linkedRecord, bool vertical, bool hide, bool restore)
{
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    isDeltaLimited = isLockedX = isLockedY = false;
    view = dragView;
    isVertical = vertical;
    hideCursor = hide;
    restoreCursor = restore;
    linked = linkedRecord;
    // Looked up once per record; later drags reuse the pointer.
    if (!settings) {
        cptr<CGlobalSettings*> found;
        if (const unsigned long error = view->findObjectChecked(found, CString(GlobalSettingsPath)))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        settings = found.get();
    }
    dx = dy = valueX = valueY = rawX = rawY = 0.0;
    CHIDInfo& pointer = view->getHIDInfo();
    if (linked) {
        startX = linked->startX;
        startY = linked->startY;
    } else {
        startX = pointer.eventX;
        startY = pointer.eventY;
    }
    // A second start without a stop in between does not register the record twice.
    pointer.updateHandlers.addUnique(this);
    lastX = startX;
    lastY = startY;
    isActive = true;
    return 0;
}

void CDragInfo::update(bool fine)
{
    if (!isActive)
        return;
    // A linked record must be updated before this one in the same move, or this one takes the
    // deltas of the move before. The copied deltas have already passed the other record's limits
    // and locks.
    if (linked) {
        dx = linked->dx;
        dy = linked->dy;
        lastX = linked->lastX;
        lastY = linked->lastY;
    } else {
        const double factor = fine ? settings->shiftFactor : 1.0;
        const CHIDInfo& pointer = view->getHIDInfo();
        // The last position is kept unscaled, so switching fine mode during a drag causes no jump.
        // With a factor of 0.1, ten pixels give a delta of 1.
        dx = (pointer.eventX - lastX) * factor;
        dy = (pointer.eventY - lastY) * factor;
        lastX = pointer.eventX;
        lastY = pointer.eventY;
    }
    accumulate();
    if (hideCursor)
        view->showCursor(false);
}

void CDragInfo::applyDeltaLimits() { accumulate(); }

void CDragInfo::accumulate()
{
    // The raw sums take the whole delta, before limits and locks touch it.
    rawX += dx;
    rawY += dy;
    // An axis whose position a delta limit has set keeps it.
    bool limitedX = false, limitedY = false;
    if (isDeltaLimited) {
        // Example with maxX 10 and both valueX and rawX at 8: a delta of 5 makes rawX 13, so dx
        // becomes 2 and valueX 10. A following delta of -2 leaves rawX at 11, still outside, so dx
        // is 0 and valueX stays 10.
        if (hasMaxX && rawX > maxX) {
            dx = std::fmax(maxX - valueX, 0.0);
            valueX = maxX;
            limitedX = true;
        }
        if (hasMaxY && rawY > maxY) {
            dy = std::fmax(maxY - valueY, 0.0);
            valueY = maxY;
            limitedY = true;
        }
        if (hasMinX && rawX < minX) {
            dx = std::fmin(minX - valueX, 0.0);
            valueX = minX;
            limitedX = true;
        }
        if (hasMinY && rawY < minY) {
            dy = std::fmin(minY - valueY, 0.0);
            valueY = minY;
            limitedY = true;
        }
    }
    // Locks act after the raw sums have grown, so movement made under a lock still counts towards
    // the delta limits.
    if (isLockedX)
        dx = 0.0;
    if (isLockedY)
        dy = 0.0;
    if (!limitedX)
        valueX += dx;
    if (!limitedY)
        valueY += dy;
    // Below, the position alone is clamped, so a move back takes effect at once: at a maximum of
    // 10, +5 stays at 10 and a following -2 gives 8.
    if (isDeltaLimited)
        return;
    if (hasMinX && valueX < minX)
        valueX = minX;
    if (hasMinY && valueY < minY)
        valueY = minY;
    if (hasMaxX && valueX > maxX)
        valueX = maxX;
    if (hasMaxY && valueY > maxY)
        valueY = maxY;
}

void CDragInfo::stop()
{
    if (!isActive)
        return;
    // Removed before the cursor moves back, so this record is no longer among the handlers told of
    // that move.
    static_cast<void>(view->getHIDInfo().updateHandlers.removeFirst(this));
    linked = nullptr;
    dx = dy = valueX = valueY = 0.0;
    if (restoreCursor && !isTabletMode())
        view->moveCursor(CPoint{startX, startY}, true);
    if (hideCursor)
        view->showCursor(true);
    isActive = false;
}

void CDragInfo::setMinMax(double min, double max)
{
    // The bounds are compared with raw sums that start at 0, so they are offsets from the press,
    // not screen positions.
    isDeltaLimited = true;
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    if (isVertical) {
        hasMinY = hasMaxY = true;
        minY = min;
        maxY = max;
    } else {
        hasMinX = hasMaxX = true;
        minX = min;
        maxX = max;
    }
}

void CDragInfo::setMinMaxFromRect(const CRectangle& container, const CRectangle& item)
{
    isDeltaLimited = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
    // Container x 0, width 100 and item x 20, width 10 give minX -30 and maxX 80, which puts the
    // item at -10 or at 100, just touching either edge.
    minX = container.x - item.x - item.width;
    minY = container.y - item.y - item.height;
    maxX = container.x + container.width - item.x;
    maxY = container.y + container.height - item.y;
}

void CDragInfo::setMinMaxAuto()
{
    const double position = isVertical ? valueY : valueX;
    isDeltaLimited = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    bool& hasMax = isVertical ? hasMaxY : hasMaxX;
    bool& hasMin = isVertical ? hasMinY : hasMinX;
    // At 5 the value can fall freely but not pass 5; at exactly 0 the minimum applies, so it can
    // only grow.
    if (position > 0.0) {
        hasMax = true;
        (isVertical ? maxY : maxX) = position;
    } else {
        hasMin = true;
        (isVertical ? minY : minX) = position;
    }
}

double CDragInfo::getCursorDistance() const
{
    if (!view)
        return 0.0;
    const CHIDInfo& pointer = view->getHIDInfo();
    return std::sqrt((startX - pointer.eventX) * (startX - pointer.eventX) +
                     (startY - pointer.eventY) * (startY - pointer.eventY));
}

void CDragInfo::holdCursor()
{
    if (isActive && !isTabletMode())
        view->moveCursor(CPoint{startX, startY}, true);
}

void CDragInfo::center(const CRectangle& area)
{
    if (!view || isTabletMode())
        return;
    view->moveCursorInView(CPoint{area.x + 0.5 * area.width, area.y + 0.5 * area.height}, true);
    // The start point is read back from the pointer state because the area is in view coordinates
    // and startX, startY are global.
    const CHIDInfo& pointer = view->getHIDInfo();
    startX = pointer.eventX;
    startY = pointer.eventY;
}

void CDragInfo::handleMouseMove()
{
    // Without this the jump back would count as movement: after a drag from 100 to 105, the return
    // to 100 would give a delta of -5.
    lastX = startX;
    lastY = startY;
}

} // namespace tul
