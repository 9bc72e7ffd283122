#pragma once

#include "Core/CObject.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"

#include <cstdint>

namespace tul {

// The first view layer: the view's layout area, its links to its parent view
// and to the root view of its tree, the placement attributes that drive the
// area's setters, the opacities, visibility, disabled state, redraw requests
// and the z-order that the sector map reads. The area calls the view back
// through the second base; the sector map reads it through the third.
//
// Main thread only; nothing locks.
class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler, public CSectorMap::CMappedView {
public:
    ~CViewBasePlacement() override;

    static void registerHandlers(CObjectHandlers& handlers);

    // Creates the area (and, on a root view, the sector map), links the
    // parent and root views, reads the flags that never change and computes
    // the z-index and the cumulative opacities.
    [[nodiscard]] unsigned long init() override;

    [[nodiscard]] virtual unsigned long attrAlignmentH();
    [[nodiscard]] virtual unsigned long attrAlignmentV();
    [[nodiscard]] virtual unsigned long attrCompactWidth();
    [[nodiscard]] virtual unsigned long attrCompactHeight();
    [[nodiscard]] virtual unsigned long attrDrawOpacity();
    [[nodiscard]] virtual unsigned long attrHint();
    [[nodiscard]] virtual unsigned long attrInlineAlignmentH();
    [[nodiscard]] virtual unsigned long attrInlineAlignmentV();
    [[nodiscard]] virtual unsigned long attrInnerBorder();
    [[nodiscard]] virtual unsigned long attrIsDisabled();
    [[nodiscard]] virtual unsigned long attrIsHidden();
    [[nodiscard]] virtual unsigned long attrIsInlineVertical();
    [[nodiscard]] virtual unsigned long attrIsNewInlineRow();
    [[nodiscard]] virtual unsigned long attrIsVisible();
    [[nodiscard]] virtual unsigned long attrMinRatioX();
    [[nodiscard]] virtual unsigned long attrMinRatioY();
    [[nodiscard]] virtual unsigned long attrMinWidth();
    [[nodiscard]] virtual unsigned long attrMinHeight();
    [[nodiscard]] virtual unsigned long attrOffsetX();
    [[nodiscard]] virtual unsigned long attrOffsetY();
    [[nodiscard]] virtual unsigned long attrOpacity();
    [[nodiscard]] virtual unsigned long attrOuterBorder();
    [[nodiscard]] virtual unsigned long attrPlacement();
    [[nodiscard]] virtual unsigned long attrRatioX();
    [[nodiscard]] virtual unsigned long attrRatioY();
    [[nodiscard]] virtual unsigned long attrScrollerWidth();
    [[nodiscard]] virtual unsigned long attrScrollerHeight();
    [[nodiscard]] virtual unsigned long attrSpread();
    [[nodiscard]] virtual unsigned long attrWidth();
    [[nodiscard]] virtual unsigned long attrHeight();
    // After "is-hidden" changed the area's visibility.
    [[nodiscard]] virtual unsigned long handleVisibilityUpdate() = 0;

    TUL_ATTR_THUNK(CViewBasePlacement, AlignmentH)
    TUL_ATTR_THUNK(CViewBasePlacement, AlignmentV)
    TUL_ATTR_THUNK(CViewBasePlacement, CompactWidth)
    TUL_ATTR_THUNK(CViewBasePlacement, CompactHeight)
    TUL_ATTR_THUNK(CViewBasePlacement, DrawOpacity)
    TUL_ATTR_THUNK(CViewBasePlacement, Hint)
    TUL_ATTR_THUNK(CViewBasePlacement, InlineAlignmentH)
    TUL_ATTR_THUNK(CViewBasePlacement, InlineAlignmentV)
    TUL_ATTR_THUNK(CViewBasePlacement, InnerBorder)
    TUL_ATTR_THUNK(CViewBasePlacement, IsDisabled)
    TUL_ATTR_THUNK(CViewBasePlacement, IsHidden)
    TUL_ATTR_THUNK(CViewBasePlacement, IsInlineVertical)
    TUL_ATTR_THUNK(CViewBasePlacement, IsNewInlineRow)
    TUL_ATTR_THUNK(CViewBasePlacement, IsVisible)
    TUL_ATTR_THUNK(CViewBasePlacement, MinRatioX)
    TUL_ATTR_THUNK(CViewBasePlacement, MinRatioY)
    TUL_ATTR_THUNK(CViewBasePlacement, MinWidth)
    TUL_ATTR_THUNK(CViewBasePlacement, MinHeight)
    TUL_ATTR_THUNK(CViewBasePlacement, OffsetX)
    TUL_ATTR_THUNK(CViewBasePlacement, OffsetY)
    TUL_ATTR_THUNK(CViewBasePlacement, Opacity)
    TUL_ATTR_THUNK(CViewBasePlacement, OuterBorder)
    TUL_ATTR_THUNK(CViewBasePlacement, Placement)
    TUL_ATTR_THUNK(CViewBasePlacement, RatioX)
    TUL_ATTR_THUNK(CViewBasePlacement, RatioY)
    TUL_ATTR_THUNK(CViewBasePlacement, ScrollerWidth)
    TUL_ATTR_THUNK(CViewBasePlacement, ScrollerHeight)
    TUL_ATTR_THUNK(CViewBasePlacement, Spread)
    TUL_ATTR_THUNK(CViewBasePlacement, Width)
    TUL_ATTR_THUNK(CViewBasePlacement, Height)

    // Parses a border list ("3 B4 *LT1 *RB-1"): tokens at blanks, each with
    // leading side letters (L, R, T, B in either case; none means all four)
    // and "*" for adding in place of assigning. A bad number logs the syntax
    // line and stops; the sides parsed so far stay.
    void convertStringToBorders(const CString& text, double& left, double& top, double& right, double& bottom,
                                bool round, bool scale) const;

    // Opacities: stored unclamped; a change recomputes the cumulative values
    // below and requests a redraw.
    void setOpacity(double value);
    void setDrawOpacity(double value);
    void updateCumulativeOpacity();
    void updateCumulativeDrawOpacity();
    double getOpacity() const { return opacity; }
    double getCumulativeOpacity() const { return cumulativeOpacity; }
    double getDrawOpacity() const { return drawOpacity; }
    double getCumulativeDrawOpacity() const { return cumulativeDrawOpacity; }

    // True when this view or an ancestor view is disabled.
    bool getIsDisabled() const;
    [[nodiscard]] unsigned long setIsDisabled(bool disabled);

    // Redraw requests, consumed by the window's render pass.
    void redrawAll();
    void redrawAllChilds();
    // r is relative to the top-left corner of the view's total area.
    void redrawArea(const CRectangle& r);
    bool getIsRedrawAll() const { return redrawPending; }
    int getDirtyRectCount() const { return dirtyRects.getCount(); }
    const CRectangle& getDirtyRect(int index) const { return *dirtyRects[index]; }
    // What the render pass does after it took the requests.
    void clearRedrawRequests();

    CViewArea* getArea() const { return area; }
    CSectorMap* getSectorMap() const { return sectorMap; }
    CViewBasePlacement* getParentPlacement() const { return parentView; }
    CViewBasePlacement* getRootPlacement() const { return rootView; }
    const CString& getHint() const { return hint; }
    int32_t getZIndex() const { return zIndex; }
    bool getIsScrollable() const { return isScrollable; }

    // Reads of the optional attributes that init takes once: an absent one
    // gives the default without a log line, since most views set none.
    bool readOptionalBool(const char* name, bool def) const;
    int readOptionalInt(const char* name, int def) const;
    CString readOptionalString(const char* name) const;

    // What the sector map reads.
    int32_t getZOrder() const override { return zIndex; }
    bool getIsDynamic() const override { return isDynamic; }
    bool getIsDecorative() const override { return isDecorative; }
    bool getHasHint() const override { return !hint.isEmpty(); }
    CMappedView* getParentView() const override { return parentView; }
    CMappedView* getRedirectView() const override { return nullptr; }
    bool getIsRootView() const override { return rootView == this; }
    bool getIsCumulativelyVisible() const override { return area && area->getIsCumulativelyVisible(); }
    int getChildViewCount() const override { return getChildCount(); }
    CMappedView* getChildView(int index) const override;

protected:
    CViewBasePlacement() = default;

    // The user-interface scale applied to pixel lengths.
    static double uiScale();


    bool isDebug = false;
    CString nameCopy;
    // The frame for which prepareDraw was last asked; redraw requests reset it.
    int prepareFrame = 0;
    CSectorMap* sectorMap = nullptr;
    CArray<CRectangle*, 4 * sizeof(CRectangle*)> dirtyRects;
    double drawOpacity = 1.0;
    double cumulativeDrawOpacity = 1.0;
    CString hint;
    bool isDecorative = false;
    bool isDisabled = false;
    bool isDynamic = false;
    bool redrawPending = false;
    bool isScrollable = false;
    double opacity = 1.0;
    double cumulativeOpacity = 1.0;
    CViewBasePlacement* parentView = nullptr;
    CViewBasePlacement* rootView = nullptr;
    CViewArea* area = nullptr;
    int32_t zIndex = 0;

private:
    [[nodiscard]] unsigned long initRootArea();
    [[nodiscard]] unsigned long initChildArea();
    void computeZIndex();
    // The three forms shared by "width", "height", "min-width", "min-height".
    struct CSizeSetters;
    [[nodiscard]] unsigned long applySize(const char* attr, const CSizeSetters& setters, bool percentByGetDouble);
    [[nodiscard]] unsigned long applyAlignment(const char* attr, const char* lowKeyword, const char* highKeyword,
                                               const char* message, void (CViewArea::*setter)(int));
    void setFactor(double CViewBasePlacement::*own, double CViewBasePlacement::*cumulative, double value);
    void updateCumulative(double CViewBasePlacement::*own, double CViewBasePlacement::*cumulative);
};

} // namespace tul
