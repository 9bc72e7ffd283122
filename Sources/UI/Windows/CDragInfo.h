#pragma once

#include "UI/Windows/CHIDInfo.h"
#include "UI/Resources/CRectangle.h"

namespace tul {

class CGlobalSettings;
class CView;

// The drag record a control keeps while the user drags with the pointer:
// start on a press, update on every move, stop on the release. It turns the
// pointer's movement since the last update (measured from the pointer
// state's event position) into deltas dx, dy and an accumulated position
// valueX, valueY, with an optional fine mode (the settings' fine-drag
// factor), limits, axis locks, a hidden cursor and endless dragging: the
// control moves the cursor back to the start point after each move
// (holdCursor), and the record, told of that move through handleMouseMove,
// measures the next delta from there.
//
// Limits come in two kinds. Delta limits (setMinMax) bound the raw
// accumulated position rawX, rawY and correct the deltas, so the position
// stops at a limit and moves back only once the raw position has come back
// inside. Clamping limits (setMinMaxFromRect, setMinMaxAuto) only clamp the
// position; the deltas stay the pointer's.
//
// Positions are global screen pixels. Main thread only; nothing locks.
class CDragInfo : public CHIDInfoUpdateHandler {
public:
    CDragInfo() = default;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;
    // A record destroyed during a drag is stopped first.
    ~CDragInfo() override;

    // Begins a drag at the pointer's event position (or at the start point
    // of linked, whose deltas this record then copies); clears the limits
    // and locks. Fails, not started, when the view finds no global settings.
    [[nodiscard]] unsigned long start(CView* view, CDragInfo* linked, bool isVertical, bool hideCursor,
                                      bool restoreCursor);
    // One pointer move; fine scales it down. The cursor hides at the first
    // update with hideCursor. Nothing on an idle record.
    void update(bool fine);
    // Ends the drag: the cursor back at the start point with restoreCursor
    // (never in tablet mode), shown again with hideCursor.
    void stop();
    // Delta limits on the main axis only.
    void setMinMax(double min, double max);
    // Clamping limits that keep an item moved by the position overlapping
    // or touching the container.
    void setMinMaxFromRect(const CRectangle& container, const CRectangle& item);
    // A one-sided clamping limit at the current position of the main axis:
    // the maximum for a positive position, else the minimum.
    void setMinMaxAuto();
    // The accumulation, limits and locks of update applied to the current
    // deltas, without reading the pointer.
    void applyDeltaLimits();
    // Between the start point and the pointer's event position; 0 without
    // a view.
    double getCursorDistance() const;
    // Moves the cursor back to the start point during a drag (not in tablet
    // mode), without a pointer event.
    void holdCursor();
    // Moves the cursor to the centre of a rectangle of the view (not in
    // tablet mode) and makes that the start point.
    void center(const CRectangle& area);
    // The program moved the cursor: the next delta starts at the start point.
    void handleMouseMove() override;

    bool hasMinX = false;
    bool hasMinY = false;
    bool hasMaxX = false;
    bool hasMaxY = false;
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    // Not owned; found at the first start.
    CGlobalSettings* settings = nullptr;
    bool isDeltaLimited = false;
    bool isLockedX = false;
    bool isLockedY = false;
    bool hideCursor = false;
    bool restoreCursor = false;
    bool isActive = false;
    bool isVertical = false;
    double lastX = 0.0;
    double lastY = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    // Not owned.
    CDragInfo* linked = nullptr;
    double startX = 0.0;
    double startY = 0.0;
    // Not owned.
    CView* view = nullptr;
    double valueX = 0.0;
    double valueY = 0.0;
    double rawX = 0.0;
    double rawY = 0.0;

private:
    bool isTabletMode() const;
    // Steps 3 to 7 of an update: accumulate, limit, lock, clamp.
    void accumulate();
};

} // namespace tul
