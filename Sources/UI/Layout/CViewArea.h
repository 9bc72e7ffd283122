#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "UI/Layout/CExpressionSystem.h"
#include "UI/Resources/CRectangle.h"

#include <cstdint>

namespace tul {

// What a layout area tells its view: the rectangles of each deferred update
// and the requests to recompute a compact size. The area reaches its view
// through this interface only.
class CViewAreaUpdateHandler {
public:
    virtual ~CViewAreaUpdateHandler() = default;

    // The new total and clip rectangles. This default writes the trace line
    // when tracing is on and succeeds; views call it first.
    [[nodiscard]] virtual unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip);
    // After the area updates of a deferred update, for areas in the compact
    // queue. Nothing by default.
    [[nodiscard]] virtual unsigned long updateCompactSize() { return 0; }

    // The trace flag and the name that the trace line shows (the placement
    // layer gives "is-debug" and the view's full name).
    void setTrace(bool on, const CString& name);
    const CString& getTraceName() const { return traceName; }

private:
    bool isTrace = false;
    CString traceName;
};

// The layout node of one view. All sizes and positions of the areas under
// one root are variables of the root's CExpressionSystem: the setters and
// the arrangement of the children build expressions once, later changes of
// any input propagate through them, and the deferred update
// (updateDelayedOperations) turns the variables of the areas that changed
// into a total and a clip rectangle for each area's handler.
//
// Coordinates are pixels of the window's bitmap, y downward. An area does
// not own its children (each view deletes its own area, children first); a
// child area uses its parent's system, the root creates and deletes it.
//
// Main thread only; nothing locks.
class CViewArea : public CCheckedObject {
public:
    // The placement of an area in its parent.
    enum CPlacement : int32_t {
        PlacementNone = 0,
        Inline = 1,        // flows in rows with the other inline children
        Full = 2,          // the whole remaining box, consuming nothing
        Top = 3,           // docked at an edge of the remaining box
        Bottom = 4,
        Left = 5,
        Right = 6,
        Overlay = 7,       // over the parent's content box
        WindowOverlay = 8, // over the root, clipped only by the root
        Match = 9,         // the match target's rectangle
        ScrollerH = 10,    // the scrollers of a scrollable parent
        ScrollerV = 11,
        ScrollerP = 12,
    };

    // Which setter defined a size variable last.
    enum SizeMode : int32_t { SizeNone = 0, SizeBalanced = 1, SizeCompact = 2, SizeManual = 3, SizePercent = 4 };

    // The layout variables of an area, in registration order. A
    // non-scrollable area registers the first PlainVariableCount.
    enum Variable : int {
        VarX = 0,
        VarY,
        VarWidth,  // with the inner border, without the outer one
        VarHeight,
        VarInnerBottom,
        VarInnerLeft,
        VarInnerRight,
        VarInnerTop,
        VarOuterBottom,
        VarOuterLeft,
        VarOuterRight,
        VarOuterTop,
        VarChildCount, // visible children placed inline to right
        VarCompactX,   // the extent of the content
        VarCompactY,
        VarMinX,
        VarMinY,
        VarRegionX, // the region the parent gives the area
        VarRegionY,
        VarRegionW,
        VarRegionH,
        VarAvailW, // the base of percent and balanced sizes
        VarAvailH,
        VarOffsetX, // scroll position, 0 to 1 - ratio
        VarOffsetY,
        VarRatioX, // visible size / content size
        VarRatioY,
        VarScrollerX, // width kept for the vertical scroller
        VarScrollerY,
        VariableCount
    };
    static constexpr int PlainVariableCount = VarOffsetX;
    static constexpr double DefaultMinRatio = 0.0001;

    // One row (a column when the inline children are vertical) of inline
    // children: the indices of its first and last child in the children
    // array and two variables of the area, the row's length and thickness.
    struct CInlineRow {
        int32_t first = 0;
        int32_t last = 0;
        int32_t lengthVariable = CExpressionSystem::InvalidIndex;
        int32_t thicknessVariable = CExpressionSystem::InvalidIndex;
        const float* length = nullptr;
        const float* thickness = nullptr;
    };

    CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable);
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;
    virtual ~CViewArea();

    // Permanent values ------------------------------------------------------
    void setOuterBorderLeft(double v) { assign(VarOuterLeft, v); }
    void setOuterBorderRight(double v) { assign(VarOuterRight, v); }
    void setOuterBorderTop(double v) { assign(VarOuterTop, v); }
    void setOuterBorderBottom(double v) { assign(VarOuterBottom, v); }
    void setInnerBorderLeft(double v) { assign(VarInnerLeft, v); }
    void setInnerBorderRight(double v) { assign(VarInnerRight, v); }
    void setInnerBorderTop(double v) { assign(VarInnerTop, v); }
    void setInnerBorderBottom(double v) { assign(VarInnerBottom, v); }
    void setMinSizeXManual(double v);
    void setMinSizeYManual(double v);
    // Also makes the compact size of the axis fixed for good.
    void setCompactSizeX(double v);
    void setCompactSizeY(double v);
    // The scroll setters do nothing on a non-scrollable area.
    void setVirtualOffsetX(double v);
    void setVirtualOffsetY(double v);
    void setVirtualRatioX(double v);
    void setVirtualRatioY(double v);
    void setScrollerSizeX(double v);
    void setScrollerSizeY(double v);
    // The minimum ratio: 1 above 1, 0.0001 below 0.0001; applies at the
    // next setVirtualRatio.
    void setVirtualMinRatioX(double v) { minRatioX = clampMinRatio(v); }
    void setVirtualMinRatioY(double v) { minRatioY = clampMinRatio(v); }
    double getMinRatioX() const { return minRatioX; }
    double getMinRatioY() const { return minRatioY; }

    // Size expressions --------------------------------------------------------
    void setSizeXManual(double v);
    void setSizeYManual(double v);
    void setSizeXPercent(double p);
    void setSizeYPercent(double p);
    void setSizeXBalanced();
    void setSizeYBalanced();
    void setSizeXCompact();
    void setSizeYCompact();
    void setMinSizeXPercent(double p);
    void setMinSizeYPercent(double p);
    void setMinSizeXBalanced();
    void setMinSizeYBalanced();
    void setMinSizeXCompact();
    void setMinSizeYCompact();

    // Other setters -----------------------------------------------------------
    void setSpreadLeft(double v);
    void setSpreadRight(double v);
    void setSpreadTop(double v);
    void setSpreadBottom(double v);
    void setUnclipLevel(int level);
    void setAlignmentX(int alignment);
    void setAlignmentY(int alignment);
    void setInlineAlignmentX(int alignment);
    void setInlineAlignmentY(int alignment);
    void setNewInlineRow(bool on);
    void setInlineChildsVertical(bool on);
    // Ignored on the root. A scroller placement under a parent that does not
    // scroll is logged and becomes inline.
    void setPlacement(CPlacement placement);
    // The area whose rectangle a match placement copies; set before
    // setPlacement(Match).
    void setMatchTarget(CViewArea* target);
    void setVisibility(bool visible);
    void updateCumulativeVisibility();
    void assignChildCount();

    // Arrangement ----------------------------------------------------------
    void rearrangeChilds();
    void fillInlineRowVars();
    void fillInlineSingleRowVars(int first, int last);
    void clearInlineRowVars();
    void assignCompactSizeX();
    void assignCompactSizeY();
    bool calculateInlineRowsSize(CExpressionSystem::CExpression& expression);
    bool calculateInlineRowMaxLength(CExpressionSystem::CExpression& expression);
    void calculateTotalAvailableArea(bool withInnerBorder);
    void rearrangeClear();
    void rearrangeNonInlines();
    void rearrangeInlines();
    void rearrangeInlineRowOffset();
    void rearrangeOverlays();

    // Deferred update -------------------------------------------------------
    // Works on the whole tree's queues from any area of it.
    [[nodiscard]] unsigned long updateDelayedOperations();
    [[nodiscard]] unsigned long doUpdateDelayedOperations();
    [[nodiscard]] unsigned long updateSingleArea(CViewArea* area);
    [[nodiscard]] unsigned long clipAreaByParent(CRectangle& rect, int level);
    // The next update reports the rectangles even when they did not change.
    void addToUpdateList();
    // For a view that recomputes its compact size after the area updates.
    void addToCompactList() { system->compactObject(this); }
    // The redraw list, which the window's rendering empties.
    void addToRedrawList() { system->redrawObject(this); }

    // Reading --------------------------------------------------------------
    float getValue(Variable v) const { return *values[v]; }
    int getVariableIndex(Variable v) const { return variables[v]; }
    const CRectangle& getTotalArea() const { return totalArea; }
    const CRectangle& getClipArea() const { return clipArea; }
    bool getIsVisible() const { return visible; }
    bool getIsCumulativelyVisible() const { return cumulativeVisible; }
    bool getIsScrollable() const { return scrollable; }
    bool getIsScroller() const { return scroller; }
    CPlacement getPlacement() const { return placement; }
    int getUnclipLevel() const { return unclipLevel; }
    SizeMode getSizeModeX() const { return sizeModeX; }
    SizeMode getSizeModeY() const { return sizeModeY; }
    CViewArea* getParent() const { return parent; }
    CViewArea* getRoot() const { return root; }
    CViewAreaUpdateHandler* getHandler() const { return handler; }
    CExpressionSystem* getExpressionSystem() const { return system; }
    int getChildCount() const { return children.getCount(); }
    CViewArea* getChild(int i) const { return children[i]; }
    int getInlineRowCount() const { return inlineRows.getCount(); }
    const CInlineRow& getInlineRow(int i) const { return inlineRows[i]; }
    bool getIsUpdatePending() const { return updatePending; }

private:
    struct CAxis;
    class CBuilder;

    static double clampMinRatio(double v);
    void assign(Variable v, double value) { system->assignPermanentValue(variables[v], value); }
    void assignExpression(Variable v, const CExpressionSystem::CExpression& e) { system->assignExpression(variables[v], e); }
    void registerVariables();
    bool isArranged() const { return cumulativeVisible && placement != PlacementNone; }
    bool isCounted() const { return cumulativeVisible && placement >= Inline && placement <= Right; }
    bool isInlineChild() const { return cumulativeVisible && placement == Inline; }
    static const CAxis* axisX();
    static const CAxis* axisY();
    const CAxis& flowAxis() const;
    const CAxis& crossAxis() const;

    void addPercentOfAvailable(CBuilder& b, const CAxis& axis, double p) const;
    bool addBalancedShare(CBuilder& b, const CAxis& axis) const;
    void addContentSize(CBuilder& b, const CAxis& axis) const;
    void setSizeManual(const CAxis& axis, double v);
    void setSizePercent(const CAxis& axis, double p);
    void setSizeBalanced(const CAxis& axis);
    void setSizeCompact(const CAxis& axis);
    void setMinSizePercent(const CAxis& axis, double p);
    void setMinSizeBalanced(const CAxis& axis);
    void setMinSizeCompact(const CAxis& axis);
    void assignCompactSize(const CAxis& axis);
    void setAlignment(int32_t& stored, int alignment);
    void setSpread(float& stored, double v);
    void positionDocked(CViewArea* child, const CAxis& axis, bool atEnd, int alignment);

    void computeRectangles(CRectangle& visibleBox, CRectangle& total) const;
    void clipByRoot(CRectangle& rect) const;
    void requeueUnreached(CExpressionSystem::CAreaQueue& queue, int from);

    int32_t alignmentX = 0;
    int32_t alignmentY = 0;
    CArray<CViewArea*, 8 * 8> children;
    // The box still free for the next child: x, y, width, height.
    CExpressionSystem::CExpression remaining[4];
    CExpressionSystem* system = nullptr;
    CRectangle clipArea;
    bool scrollable = false;
    int32_t inlineAlignmentX = 0;
    int32_t inlineAlignmentY = 0;
    CArray<CInlineRow, 48> inlineRows;
    bool compactAutoX = true;
    bool compactAutoY = true;
    bool inlineChildsVertical = false;
    bool newInlineRow = false;
    bool scroller = false;
    bool forceUpdate = false;
    bool updatePending = false;
    bool visible = true;
    bool cumulativeVisible = true;
    CViewArea* matchTarget = nullptr;
    // The areas whose match target this one is: they forget it when it goes.
    CArray<CViewArea*, 8 * 4> matchedBy;
    double minRatioX = DefaultMinRatio;
    double minRatioY = DefaultMinRatio;
    CViewAreaUpdateHandler* handler = nullptr;
    CViewArea* parent = nullptr;
    CPlacement placement = PlacementNone;
    CViewArea* root = nullptr;
    SizeMode sizeModeX = SizeNone;
    SizeMode sizeModeY = SizeNone;
    float spreadBottom = 0;
    float spreadLeft = 0;
    float spreadRight = 0;
    float spreadTop = 0;
    CRectangle totalArea;
    int32_t unclipLevel = 0;
    int32_t variables[VariableCount];
    const float* values[VariableCount];
};

} // namespace tul
