#pragma once

#include "UI/ParamUI/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CDragInfo.h"

namespace tul {

class CObject;

// "ui:scroller-bar": the scroll bar of one scrolled view on one axis (the
// view that the parent's "scrolled-view" names, found at the first area
// update). It shows the view's scroll offset (the fraction of the content
// before the visible part) and ratio (the visible fraction) as a thumb of
// five images (body, end cap, start cap, end handle, start handle of the
// current range), at least 40 pixels long; a thumb lengthened to that
// minimum is centred on the visible range and moves half as fast.
//
// Everything it changes it writes as the view's "offset-x"/"offset-y" and
// "ratio-x"/"ratio-y" (and to the optional UI parameters
// "ui-param-offset" and "ui-param-ratio"); the view's "update-scroller"
// brings the view's own values back. The user drags the thumb, pages by
// pressing beside it, turns the wheel and holds arrow buttons
// ("scroll-start" with "delta" ±1 on the press, "scroll-stop" on the
// release), repeated by the child timer "scroll-timer"; a resizeable bar
// also zooms with its handles, the right button and the wheel. Two
// snapshots of the view's offset and ratio are switched by a double click.
// A bar that is not resizeable sets the state "shown" on its parent while
// the content does not fit.
//
// Positions along the bar are pixels of its own area; the start is its top
// (vertical) or left edge. Main thread only; nothing locks.
class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    // The parts of the thumb that can be hovered and dragged.
    enum CPart : int { NoPart = -1, Thumb = 0, EndHandle = 1, StartHandle = 2 };
    // A thumb is never drawn shorter.
    static constexpr double MinThumbLength = 40.0;

    ~CScrollerBar() override;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_PARAMS_THUNK(CScrollerBar, ChangeRatioBy)
    TUL_EVENT_PARAMS_THUNK(CScrollerBar, Scroll)
    TUL_EVENT_PARAMS_THUNK(CScrollerBar, ScrollBy)
    TUL_EVENT_PARAMS_THUNK(CScrollerBar, ScrollStart)
    TUL_EVENT_THUNK(CScrollerBar, ScrollStop)
    TUL_EVENT_THUNK(CScrollerBar, ScrollTimer)
    TUL_EVENT_THUNK(CScrollerBar, SwitchSnapshot)
    TUL_EVENT_THUNK(CScrollerBar, UpdateScroller)

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long onMouseExit() override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePressR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseReleaseR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseWheel(CAttributeMap& params) override;
    // Finds the scrolled view the first time, hands the bound UI
    // parameters' values to it once, and recomputes the geometry.
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;

    [[nodiscard]] virtual unsigned long onChangeRatioBy(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onScroll(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onScrollBy(CAttributeMap& params);
    // Steps by 0.1 × "delta" at once, again at the fifth tick of the scroll
    // timer and then at every tick, until "scroll-stop".
    [[nodiscard]] virtual unsigned long onScrollStart(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onScrollStop();
    [[nodiscard]] virtual unsigned long onScrollTimer();
    [[nodiscard]] virtual unsigned long onSwitchSnapshot();
    // Ignored while a part is dragged.
    [[nodiscard]] virtual unsigned long onUpdateScroller();
    // Only whole-parameter changes: the ratio, then the offset, to the view.
    [[nodiscard]] unsigned long handleUIParam(const CUIParamChangeData& change) override;

    // Clamps the offset to 0 … 1 − ratio (NaN: 0); a change within the
    // double epsilon does nothing. notify writes it to the view and the
    // offset parameter; moveThumb moves the drawn thumb with it.
    [[nodiscard]] unsigned long setScrollOffset(double offset, bool notify, bool moveThumb);
    // Clamps the ratio to the view's minimum … 1. mode 0 keeps the visible
    // range centred, 1 moves its start edge, −1 its end edge.
    [[nodiscard]] unsigned long setScrollRatio(double ratio, int mode, bool notify);
    // Takes the view's current offset and ratio; writes nothing back.
    [[nodiscard]] unsigned long updateScroller();
    // The thumb's regions, hit rectangles and image positions.
    void updateAreas();
    // The drag of the part under (x, y) (any point drags the thumb with
    // isPan), else with allowPage and the left button page scrolling
    // towards the point.
    [[nodiscard]] unsigned long startDrag(double x, double y, bool isRight, bool isPan, bool allowPage);
    // Stores the view's state in the snapshot in use and restores the
    // other one.
    [[nodiscard]] unsigned long switchSnapshot();

    double getScrollOffset() const { return scrollOffset; }
    double getScrollRatio() const { return scrollRatio; }
    double getThumbOffset() const { return thumbOffset; }
    double getThumbRatio() const { return thumbRatio; }
    int getHoveredPart() const { return hoveredPart; }
    int getDraggedPart() const { return draggedPart; }
    int getSnapshotIndex() const { return snapshotIndex; }
    const CRectangle& getThumbRect() const { return hitRects[Thumb]; }
    CView* getScrolledView() const { return scrolledView; }
    bool getIsVertical() const { return isVertical; }
    bool getIsTimerScrolling() const { return timerListening; }

private:
    // Clip regions and image positions, in the order of the images.
    enum CImagePart : int { Body = 0, EndCap = 1, StartCap = 2, EndHandleImage = 3, StartHandleImage = 4 };
    static constexpr int ImageCount = 5;
    struct CSnapshot {
        double offset = 0.0;
        double ratio = 1.0;
    };

    // The bar's length and thickness (height and width when vertical).
    double length() const;
    double thickness() const;
    // The view's offset and ratio on the bar's axis (0 and 1 when it does
    // not scroll).
    void readViewScroll(double& offset, double& ratio) const;
    [[nodiscard]] unsigned long writeViewAttr(const char* attrX, const char* attrY, double value);
    // Writes value to the UI parameter of slot while every slot is bound
    // and active.
    void writeSlot(int slot, double value);
    // A rectangle of the bar from start for extent along and from
    // acrossStart for acrossExtent across.
    CRectangle barRect(double start, double extent, double acrossStart, double acrossExtent) const;
    [[nodiscard]] unsigned long startDragRecord();
    // The press's drag (startDrag with paging allowed).
    [[nodiscard]] unsigned long pressDrag(const CAttributeMap& params, bool isRight);
    [[nodiscard]] unsigned long followDrag(int part, bool fine, double x, double y, int button);
    bool hitPart(int part, double x, double y) const;
    void setHoveredPart(int part);
    [[nodiscard]] unsigned long applyShownState();
    void drawImagePart(int image);

    int regions[ImageCount] = {};
    CPointInt imagePositions[ImageCount];
    int snapshotIndex = 0;
    int hoveredPart = NoPart;
    CDragInfo dragInfo;
    bool hideCursor = false;
    bool popupDragMode = false;
    bool isResizeable = false;
    bool showRealRange = false;
    bool snapshotsEnabled = false;
    bool isVertical = false;
    int draggedPart = NoPart;
    CRectangle hitRects[3];
    int realRangeRegion = -1;
    // Not owned; null until the first area update.
    CView* scrolledView = nullptr;
    double scrollOffset = 0.0;
    double scrollRatio = 1.0;
    // A child, owned by the tree.
    CObject* scrollTimer = nullptr;
    bool timerListening = false;
    int repeatCountdown = 0;
    double timerStep = 0.0;
    CSnapshot snapshots[2];
    double startTime = 0.0;
    double thumbOffset = 0.0;
    double thumbRatio = 1.0;
};

} // namespace tul
