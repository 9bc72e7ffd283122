/*
 * Lays out a tree of nested rectangles by building postfix expressions over variables for
 * position, size, borders and scrolling, held in one expression system that the whole tree shares.
 * Setters assign values or expressions and queue the area or its parent for
 * updateDelayedOperations. That call first lets queued parents rebuild their children's
 * expressions: docked children, then inline rows, use up the box kept in remaining, and overlays
 * follow. Queued areas then turn their variables into rectangles, cut them by their ancestors and
 * report changes to their handlers, which are asked for compact sizes last.
 */
#include "UI/Layout/CViewArea.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CLocalSettings.h"
#include "Core/NumberFormat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tul {

using CExpression = CExpressionSystem::CExpression;
using Token = CExpressionSystem::Token;

namespace {

// Widths or heights below this make a rectangle empty.
constexpr double EmptyExtent = 0.00001;
// Rectangles closer than this are unchanged (the double-precision epsilon).
constexpr double SameValue = DBL_EPSILON;
// A max of n over more values is split into pieces of at most this many, so
// that the evaluation stack (256 values) never overflows: a piece holds its
// values, its count and one value being built, beside the running maximum.
constexpr int MaxOfNPiece = 200;
// Repetitions of the deferred update (the queues refilled by handlers)
// before it gives up, so that handlers that keep changing the layout cannot
// hold the editor in an endless loop.
constexpr int MaxUpdateRounds = 64;

// Outside this range of the user-interface scale, content origins are
// rounded to whole pixels.
constexpr double UnroundedScaleLow = 0.9;
constexpr double UnroundedScaleHigh = 1.1;

constexpr const char* InvalidPlacement = "Invalid placement %i, parent view does not support scrolling";
constexpr const char* TraceLine = "handleViewAreaUpdate \"%s\" Total=%s Clip=%s";
constexpr const char* LayoutNotSettled =
    "@tulstr_CViewArea_doUpdateDelayedOperations_NotSettled The layout did not settle after %1 passes.";

// One thin side is enough, and a negative width or height counts as empty too, so cutBy and
// spreadOut leave such rectangles alone.
bool isEmpty(const CRectangle& r) { return r.width < EmptyExtent || r.height < EmptyExtent; }

// The part of r inside bounds (both non-empty).
CRectangle intersect(const CRectangle& r, const CRectangle& bounds)
{
    // Both edges are clamped into bounds, so rectangles that do not meet give a zero extent
    // instead of a negative one. With r from 0 to 10 and bounds from 20 to 30, left and right both
    // become 20.
    const double boundsRight = bounds.x + bounds.width;
    const double boundsBottom = bounds.y + bounds.height;
    const double left = std::min(std::max(r.x, bounds.x), boundsRight);
    const double top = std::min(std::max(r.y, bounds.y), boundsBottom);
    const double right = std::min(std::max(r.x + r.width, bounds.x), boundsRight);
    const double bottom = std::min(std::max(r.y + r.height, bounds.y), boundsBottom);
    return CRectangle{left, top, right - left, bottom - top};
}

// Cuts r by bounds: an empty r stays as it is, empty bounds leave zeros.
void cutBy(CRectangle& r, const CRectangle& bounds)
{
    if (isEmpty(r))
        return;
    r = isEmpty(bounds) ? CRectangle{} : intersect(r, bounds);
}

bool sameRectangle(const CRectangle& a, const CRectangle& b)
{
    // A NaN in either rectangle fails the comparison, so the pair counts as changed.
    return std::fabs(a.x - b.x) <= SameValue && std::fabs(a.y - b.y) <= SameValue &&
           std::fabs(a.width - b.width) <= SameValue && std::fabs(a.height - b.height) <= SameValue;
}

// Grows a non-empty rectangle by the spread on each side.
void spreadOut(CRectangle& r, float left, float top, float right, float bottom)
{
    if (isEmpty(r))
        return;
    // The origin moves by the near spread and the size grows by both, which moves the far edge by
    // the far spread: x 10, width 100 with spreads 2 and 3 gives x 8, width 105, so the right edge
    // goes from 110 to 113.
    r.x -= left;
    r.y -= top;
    r.width += float(left + right);
    r.height += float(top + bottom);
}

bool roundsOrigins()
{
    // Asked while expressions are built, so the answer stays in them until the area is rearranged
    // again. A scale of 1.0 gives no rounding, 1.25 does.
    return LocalSettings.uiScale < UnroundedScaleLow || LocalSettings.uiScale > UnroundedScaleHigh;
}

} // namespace

// Handler ---------------------------------------------------------------------

void CViewAreaUpdateHandler::setTrace(bool on, const CString& name)
{
    isTrace = on;
    traceName = name;
}

unsigned long CViewAreaUpdateHandler::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    // The clip is traced as "no" when it cuts nothing off the total.
    if (isTrace) {
        const CString totalText(total);
        const CString clipText = sameRectangle(total, clip) ? CString("no") : CString(clip);
        echoMessage(CString::EmptyString, TraceLine, traceName.getChars(), totalText.getChars(), clipText.getChars());
    }
    // Zero means success; updateSingleArea passes a nonzero result up and the update pass stops
    // there.
    return 0;
}

// The two axes ---------------------------------------------------------------

// The variables and fields of one axis, so that one piece of code serves
// both; the arrangement of columns swaps the axes.
struct CViewArea::CAxis {
    // Also the place in the array remaining: the origin of the free box is at index, its size at 2
    // + index.
    int index; // 0 for x, 1 for y
    // "Before" is left or top, "after" is right or bottom. axisX and axisY fill the fields by
    // position, so a change of order here has to be made in both of them.
    Variable position, size, innerBefore, innerAfter, outerBefore, outerAfter, compact, minimum, region, regionSize,
        available, offset, ratio, scrollerSize;
    CPlacement dockStart, dockEnd;
    // Pointers to members, applied with ->* to the area itself or to a child, whichever the caller
    // is arranging.
    int32_t CViewArea::*alignment;
    int32_t CViewArea::*inlineAlignment;
    SizeMode CViewArea::*sizeMode;
    double CViewArea::*minRatio;
};

// Inline children follow one another along the flow axis, and their rows are stacked along the
// cross axis.
const CViewArea::CAxis& CViewArea::flowAxis() const { return inlineChildsVertical ? *axisY() : *axisX(); }
const CViewArea::CAxis& CViewArea::crossAxis() const { return inlineChildsVertical ? *axisX() : *axisY(); }

// Builds one expression; constants are interned in the system's pool.
class CViewArea::CBuilder {
public:
    // Elements are added in postfix order, operands before their operator: a, b, Subtract means a
    // - b. A finished expression has to leave exactly one value.
    explicit CBuilder(CExpressionSystem& system) : system(system) {}

    CBuilder& var(const CViewArea* area, Variable v)
    {
        // On an area that does not scroll, variables from PlainVariableCount on have InvalidIndex,
        // so callers test scrollable before they add an offset, ratio or scroller size.
        expression.addVariable(area->variables[v]);
        return *this;
    }
    CBuilder& op(Token token)
    {
        expression.addElement(token);
        return *this;
    }
    CBuilder& constant(double v)
    {
        expression.addConstant(system.internConstant(v));
        return *this;
    }
    CBuilder& append(const CExpression& other)
    {
        expression.append(other);
        return *this;
    }
    // The child's size along the axis with both outer borders.
    CBuilder& outerSize(const CViewArea* child, const CAxis& axis)
    {
        // Leaves one value, for example 100 with borders 5 and 7 gives 112. Callers rely on this
        // when they follow it with a single Add, Subtract or Max.
        return var(child, axis.size).var(child, axis.outerBefore).op(Token::Add).var(child, axis.outerAfter).op(Token::Add);
    }
    // The largest of count values (count ≥ 1), each pushed by push(i): one
    // max of n, or pieces of MaxOfNPiece joined by max.
    template <typename Push>
    CBuilder& maxOf(int count, Push push)
    {
        // For 450 values this emits pieces of 200, 200 and 50. The first leaves its maximum on the
        // stack, and each later piece is reduced to one value above it and joined by Max. A count
        // of 0 would emit nothing and leave the expression without a value.
        for (int start = 0; start < count; start += MaxOfNPiece) {
            const int n = std::min(MaxOfNPiece, count - start);
            for (int i = start; i < start + n; ++i)
                push(i);
            // The count goes on top of the values it covers, as the operand that tells MaxOfN how
            // many to take.
            constant(n).op(Token::MaxOfN);
            if (start > 0)
                op(Token::Max);
        }
        return *this;
    }
    // k × (rest) added to what is built, k from an alignment: none below 0,
    // a half at 0, all above 0.
    CBuilder& alignedShare(int alignment, const CExpression& rest)
    {
        // With a rest of 40, a negative alignment adds nothing, 0 adds 20 and a positive one adds
        // 40. Add needs a left operand, so something must have been built before the call.
        if (alignment < 0)
            return *this;
        append(rest);
        if (alignment == 0)
            op(Token::Half);
        return op(Token::Add);
    }

    // Open to callers because the variables of inline rows are not in an area's variables table,
    // so var cannot add them.
    CExpression expression;

private:
    CExpressionSystem& system;
};

const CViewArea::CAxis* CViewArea::axisX()
{
    // One object serves the whole program, which lets assignCompactSize tell the axes apart by
    // address.
    static const CAxis axis{0,           VarX,        VarWidth,     VarInnerLeft, VarInnerRight,
                            VarOuterLeft, VarOuterRight, VarCompactX, VarMinX,      VarRegionX,
                            VarRegionW,  VarAvailW,   VarOffsetX,   VarRatioX,    VarScrollerX,
                            Left,        Right,       &CViewArea::alignmentX, &CViewArea::inlineAlignmentX,
                            &CViewArea::sizeModeX, &CViewArea::minRatioX};
    return &axis;
}

const CViewArea::CAxis* CViewArea::axisY()
{
    static const CAxis axis{1,           VarY,        VarHeight,    VarInnerTop,  VarInnerBottom,
                            VarOuterTop, VarOuterBottom, VarCompactY, VarMinY,    VarRegionY,
                            VarRegionH,  VarAvailH,   VarOffsetY,   VarRatioY,    VarScrollerY,
                            Top,         Bottom,      &CViewArea::alignmentY, &CViewArea::inlineAlignmentY,
                            &CViewArea::sizeModeY, &CViewArea::minRatioY};
    return &axis;
}

// Lifecycle -------------------------------------------------------------------

CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable)
    : scrollable(scrollable), handler(handler), parent(parent)
{
    // A child uses its parent's system and root, so expressions can refer to variables of other
    // areas in the tree. The parent is queued because its children's expressions now have to
    // include the new area.
    if (parent) {
        system = parent->system;
        root = parent->root;
        parent->children.add(this);
        system->rearrangeObject(parent);
        // Inherited so that areas inside a scroller are clipped like it. The flag is copied once,
        // here; a later setPlacement changes it on that area alone, not on children that already
        // exist.
        scroller = parent->scroller;
        cumulativeVisible = parent->cumulativeVisible;
    } else {
        placement = Full;
        root = this;
        system = new CExpressionSystem;
    }
    // Has to come before the first values are assigned, as it gives the variables their indices in
    // the system.
    registerVariables();
    // The ratio divides the visible size when the content box is worked out, so it starts at 1 or
    // more, where the content is no larger than the visible box.
    if (scrollable) {
        assign(VarRatioX, std::max(1.0, minRatioX));
        assign(VarRatioY, std::max(1.0, minRatioY));
    }
}

void CViewArea::registerVariables()
{
    // Static because values keeps pointers to it after this function returns. Unregistered
    // variables of a plain area then read as 0.
    static constexpr float Zero = 0.0f;
    const int count = scrollable ? int(VariableCount) : PlainVariableCount;
    for (int v = 0; v < VariableCount; ++v) {
        if (v < count) {
            variables[v] = system->registerVariable(this, values[v]);
        } else {
            variables[v] = CExpressionSystem::InvalidIndex;
            values[v] = &Zero;
        }
    }
}

CViewArea::~CViewArea()
{
    // Both directions of the match links are undone, this area's own target and the areas that
    // match it, so that neither side keeps a pointer to a destroyed area.
    setMatchTarget(nullptr);
    for (int i = 0; i < matchedBy.getCount(); ++i)
        matchedBy[i]->matchTarget = nullptr;
    // The queues hold plain pointers, which the next deferred update would otherwise follow.
    system->removeFromQueues(this);
    if (parent) {
        parent->children.removeFirst(this);
        system->rearrangeObject(parent);
    }
    clearInlineRowVars();
    for (int v = 0; v < VariableCount; ++v)
        system->unregisterVariable(variables[v]);
    // The root owns the system, and this comes last because the steps above still use it.
    // Descendants call the same system in their own destructors, so they have to be destroyed
    // before the root.
    if (root == this)
        delete system;
}

// Permanent values -----------------------------------------------------------

double CViewArea::clampMinRatio(double v)
{
    if (v > 1.0)
        return 1.0;
    // Zero and negative ratios end at DefaultMinRatio, and so does a NaN, which fails both
    // comparisons.
    return v >= DefaultMinRatio ? v : DefaultMinRatio;
}

void CViewArea::setMinSizeXManual(double v) { assign(VarMinX, std::max(v, 0.0)); }
void CViewArea::setMinSizeYManual(double v) { assign(VarMinY, std::max(v, 0.0)); }

void CViewArea::setCompactSizeX(double v)
{
    // Turning the automatic size off keeps the next rearrangeChilds from replacing this value with
    // one computed from the children.
    compactAutoX = false;
    assign(VarCompactX, std::max(v, 0.0));
}

void CViewArea::setCompactSizeY(double v)
{
    compactAutoY = false;
    assign(VarCompactY, std::max(v, 0.0));
}

void CViewArea::setVirtualOffsetX(double v)
{
    // On a plain area the offset has no registered variable, so the call does nothing; the same
    // holds for the ratio and scroller setters below.
    if (scrollable)
        assign(VarOffsetX, v);
}

void CViewArea::setVirtualOffsetY(double v)
{
    if (scrollable)
        assign(VarOffsetY, v);
}

void CViewArea::setVirtualRatioX(double v)
{
    // The floor limits how far the content can outgrow the view. With minRatioX at 0.1, a visible
    // width of 200 allows a content width of at most 2000.
    if (scrollable)
        assign(VarRatioX, std::max(v, minRatioX));
}

void CViewArea::setVirtualRatioY(double v)
{
    if (scrollable)
        assign(VarRatioY, std::max(v, minRatioY));
}

void CViewArea::setScrollerSizeX(double v)
{
    if (scrollable)
        assign(VarScrollerX, v);
}

void CViewArea::setScrollerSizeY(double v)
{
    if (scrollable)
        assign(VarScrollerY, v);
}

// Size expressions -------------------------------------------------------------

void CViewArea::setSizeManual(const CAxis& axis, double v)
{
    CBuilder b(*system);
    // The minimum goes in as a variable, not as its present value, so raising it later enlarges
    // the area without another call here. For v = 80 and a minimum of 100 the size is 100.
    b.constant(std::max(v, 0.0)).var(this, axis.minimum).op(Token::Max).op(Token::Round);
    assignExpression(axis.size, b.expression);
    // The mode is kept beside the expression because the parent's arrangement reads it: to group
    // docked children and to choose those that count in its compact size.
    this->*axis.sizeMode = SizeManual;
}

// available × p - outer before - outer after, p clamped to 0 … 1.
void CViewArea::addPercentOfAvailable(CBuilder& b, const CAxis& axis, double p) const
{
    // The borders come off after the multiplication, so it is the outer size that fills the share:
    // 400 available at 0.25 with borders of 10 and 10 gives a size of 80 and an outer size of 100.
    b.var(this, axis.available).constant(std::clamp(p, 0.0, 1.0)).op(Token::Multiply);
    b.var(this, axis.outerBefore).op(Token::Subtract).var(this, axis.outerAfter).op(Token::Subtract);
}

// An equal share of the available size among the parent's counted children
// (all of it for a count near 0) less the outer borders; nothing on the root.
bool CViewArea::addBalancedShare(CBuilder& b, const CAxis& axis) const
{
    if (!parent)
        return false;
    // The third operand of GuardedDivide is the result used for a count near 0. With 300
    // available, three counted children and borders of 5 and 5, the size is 300 / 3 - 10 = 90.
    b.var(this, axis.available).var(parent, VarChildCount).var(this, axis.available).op(Token::GuardedDivide);
    b.var(this, axis.outerBefore).op(Token::Subtract).var(this, axis.outerAfter).op(Token::Subtract);
    return true;
}

// The compact size with the inner borders and, when scrolling, the gutter.
void CViewArea::addContentSize(CBuilder& b, const CAxis& axis) const
{
    // A compact size of 120 with inner borders of 8 and 8 gives 136, and a scroller size of 12
    // makes it 148.
    b.var(this, axis.compact).var(this, axis.innerBefore).op(Token::Add).var(this, axis.innerAfter).op(Token::Add);
    if (scrollable)
        b.var(this, axis.scrollerSize).op(Token::Add);
}

void CViewArea::setSizePercent(const CAxis& axis, double p)
{
    CBuilder b(*system);
    addPercentOfAvailable(b, axis, p);
    // The percentage size stays unrounded, unlike the manual, balanced and compact ones.
    b.var(this, axis.minimum).op(Token::Max);
    assignExpression(axis.size, b.expression);
    this->*axis.sizeMode = SizePercent;
}

void CViewArea::setSizeBalanced(const CAxis& axis)
{
    CBuilder b(*system);
    // On the root no share was pushed. The Max below needs two operands, so a 0 stands in and the
    // minimum decides the size.
    if (!addBalancedShare(b, axis))
        b.constant(0.0);
    b.var(this, axis.minimum).op(Token::Max).op(Token::Round);
    assignExpression(axis.size, b.expression);
    this->*axis.sizeMode = SizeBalanced;
}

void CViewArea::setSizeCompact(const CAxis& axis)
{
    CBuilder b(*system);
    addContentSize(b, axis);
    b.var(this, axis.minimum).op(Token::Max).op(Token::Round);
    assignExpression(axis.size, b.expression);
    this->*axis.sizeMode = SizeCompact;
}

void CViewArea::setMinSizePercent(const CAxis& axis, double p)
{
    // The minimum is an expression of its own that the size expressions refer to, so setting it
    // leaves the size mode as it is.
    CBuilder b(*system);
    addPercentOfAvailable(b, axis, p);
    assignExpression(axis.minimum, b.expression);
}

void CViewArea::setMinSizeBalanced(const CAxis& axis)
{
    CBuilder b(*system);
    addBalancedShare(b, axis);
    assignExpression(axis.minimum, b.expression);
}

void CViewArea::setMinSizeCompact(const CAxis& axis)
{
    CBuilder b(*system);
    addContentSize(b, axis);
    assignExpression(axis.minimum, b.expression);
}

void CViewArea::setSizeXManual(double v) { setSizeManual(*axisX(), v); }
void CViewArea::setSizeYManual(double v) { setSizeManual(*axisY(), v); }
void CViewArea::setSizeXPercent(double p) { setSizePercent(*axisX(), p); }
void CViewArea::setSizeYPercent(double p) { setSizePercent(*axisY(), p); }
void CViewArea::setSizeXBalanced() { setSizeBalanced(*axisX()); }
void CViewArea::setSizeYBalanced() { setSizeBalanced(*axisY()); }
void CViewArea::setSizeXCompact() { setSizeCompact(*axisX()); }
void CViewArea::setSizeYCompact() { setSizeCompact(*axisY()); }
void CViewArea::setMinSizeXPercent(double p) { setMinSizePercent(*axisX(), p); }
void CViewArea::setMinSizeYPercent(double p) { setMinSizePercent(*axisY(), p); }
void CViewArea::setMinSizeXBalanced() { setMinSizeBalanced(*axisX()); }
void CViewArea::setMinSizeYBalanced() { setMinSizeBalanced(*axisY()); }
void CViewArea::setMinSizeXCompact() { setMinSizeCompact(*axisX()); }
void CViewArea::setMinSizeYCompact() { setMinSizeCompact(*axisY()); }

// Other setters ------------------------------------------------------------------

void CViewArea::setSpread(float& stored, double v)
{
    // Spreads are plain fields, not variables, so no expression reacts to them and the area has to
    // be queued by hand. computeRectangles applies them; the positions of the children do not
    // depend on them.
    stored = float(v);
    system->updateObject(this);
}

void CViewArea::setSpreadLeft(double v) { setSpread(spreadLeft, v); }
void CViewArea::setSpreadRight(double v) { setSpread(spreadRight, v); }
void CViewArea::setSpreadTop(double v) { setSpread(spreadTop, v); }
void CViewArea::setSpreadBottom(double v) { setSpread(spreadBottom, v); }

void CViewArea::setUnclipLevel(int level)
{
    // -1 clips by the root alone, 0 starts clipping at the parent, and a positive level skips that
    // many ancestors first. forceUpdate makes the next update report even if the rectangles come
    // out the same.
    unclipLevel = level;
    forceUpdate = true;
    system->updateObject(this);
}

void CViewArea::setAlignment(int32_t& stored, int alignment)
{
    if (stored == alignment)
        return;
    // Alignment is built into the position expressions that the parent assigns, so it is the
    // parent that has to be rearranged.
    stored = alignment;
    if (parent)
        system->rearrangeObject(parent);
}

void CViewArea::setAlignmentX(int alignment) { setAlignment(alignmentX, alignment); }
void CViewArea::setAlignmentY(int alignment) { setAlignment(alignmentY, alignment); }

void CViewArea::setInlineAlignmentX(int alignment)
{
    // This one places the area's own rows of inline children, so the area itself is queued, not
    // its parent.
    inlineAlignmentX = alignment;
    system->rearrangeObject(this);
}

void CViewArea::setInlineAlignmentY(int alignment)
{
    inlineAlignmentY = alignment;
    system->rearrangeObject(this);
}

void CViewArea::setNewInlineRow(bool on)
{
    newInlineRow = on;
    if (parent)
        system->rearrangeObject(parent);
}

void CViewArea::setInlineChildsVertical(bool on)
{
    inlineChildsVertical = on;
    system->rearrangeObject(this);
}

void CViewArea::setPlacement(CPlacement newPlacement)
{
    if (!parent)
        return;
    placement = newPlacement;
    // The range test relies on the scroller placements being neighbours in the enumeration.
    if (placement >= ScrollerH && placement <= ScrollerP) {
        scroller = true;
        // rearrangeOverlays places scrollers with the parent's scroller size, a variable that a
        // parent without scrolling does not register. Falling back to Inline keeps such a child
        // out of that branch.
        if (!parent->scrollable) {
            echoMessage(handler ? handler->getTraceName() : CString::EmptyString, InvalidPlacement, int(placement));
            placement = Inline;
        }
    }
    system->rearrangeObject(parent);
}

void CViewArea::setMatchTarget(CViewArea* target)
{
    // The old target forgets this area before the pointer is replaced, so that matchedBy lists
    // exactly the areas whose matchTarget points here.
    if (matchTarget)
        matchTarget->matchedBy.removeFirst(this);
    matchTarget = target;
    if (target)
        target->matchedBy.add(this);
}

void CViewArea::setVisibility(bool isVisible)
{
    if (!parent)
        return;
    // The area's own wish is stored even while its parent is hidden. Nothing else changes then,
    // and updateCumulativeVisibility takes the wish up when the parent is shown.
    visible = isVisible;
    const bool cumulative = isVisible && parent->cumulativeVisible;
    if (cumulative == cumulativeVisible)
        return;
    // Set before the loop, because the children read their parent's value.
    cumulativeVisible = cumulative;
    for (int i = 0; i < children.getCount(); ++i)
        children[i]->updateCumulativeVisibility();
    system->rearrangeObject(parent);
}

void CViewArea::updateCumulativeVisibility()
{
    // The walk stops at an area whose result does not change, since what lies below depends on
    // that result. A child hidden by its own wish stays hidden when its parent appears, and its
    // subtree is not visited.
    const bool cumulative = visible && (!parent || parent->cumulativeVisible);
    if (cumulative == cumulativeVisible)
        return;
    cumulativeVisible = cumulative;
    for (int i = 0; i < children.getCount(); ++i)
        children[i]->updateCumulativeVisibility();
    if (parent)
        system->rearrangeObject(parent);
}

void CViewArea::assignChildCount()
{
    int count = 0;
    for (int i = 0; i < children.getCount(); ++i)
        count += children[i]->isCounted() ? 1 : 0;
    // addBalancedShare of the children divides by this variable, so their shares follow it without
    // new expressions.
    assign(VarChildCount, count);
}

// Arrangement ---------------------------------------------------------------------

void CViewArea::rearrangeChilds()
{
    // The order matters. The rows come first because the compact sizes and the inline step read
    // them. The free box is then set up, docked children cut their sides off it, and the inline
    // rows use what is left.
    fillInlineRowVars();
    if (compactAutoX)
        assignCompactSizeX();
    if (compactAutoY)
        assignCompactSizeY();
    assignChildCount();
    calculateTotalAvailableArea(true);
    rearrangeClear();
    rearrangeNonInlines();
    rearrangeInlines();
    // The free box is used up by now. It is built anew without the inner borders, since overlays
    // may cover them.
    calculateTotalAvailableArea(false);
    rearrangeOverlays();
}

void CViewArea::clearInlineRowVars()
{
    for (int i = 0; i < inlineRows.getCount(); ++i) {
        system->unregisterVariable(inlineRows[i].lengthVariable);
        system->unregisterVariable(inlineRows[i].thicknessVariable);
    }
    inlineRows.clear();
}

void CViewArea::fillInlineRowVars()
{
    clearInlineRowVars();
    // Rows break only before a marked inline child, even an invisible one.
    bool rowBreak = true;
    int first = -1;
    int last = -1;
    for (int i = 0; i < children.getCount(); ++i) {
        const CViewArea* child = children[i];
        // Tested before the child is skipped for not being shown: in a, b, c with b marked but
        // hidden, c still starts a new row.
        if (child->newInlineRow && child->placement == Inline)
            rowBreak = true;
        if (!child->isInlineChild())
            continue;
        if (rowBreak) {
            if (first >= 0)
                fillInlineSingleRowVars(first, last);
            first = i;
            rowBreak = false;
        }
        // A row is stored as a range of indices that can also hold docked or hidden children, so
        // users of first and last have to test isInlineChild again.
        last = i;
    }
    if (first >= 0)
        fillInlineSingleRowVars(first, last);
}

void CViewArea::fillInlineSingleRowVars(int first, int last)
{
    CInlineRow row;
    row.first = first;
    row.last = last;
    // Registered before the row is added to the list, so that the stored copy holds the indices
    // that clearInlineRowVars gives back.
    row.lengthVariable = system->registerVariable(this, row.length);
    row.thicknessVariable = system->registerVariable(this, row.thickness);
    inlineRows.add(row);

    const CAxis& flow = flowAxis();
    const CAxis& cross = crossAxis();
    CArray<CViewArea*, 8 * 8> members;
    for (int i = first; i <= last; ++i)
        if (children[i]->isInlineChild())
            members.add(children[i]);

    CBuilder length(*system);
    for (int i = 0; i < members.getCount(); ++i) {
        // Adding after every child keeps the stack shallow however long the row is. Outer sizes of
        // 50, 30 and 20 along the flow give a length of 100.
        length.outerSize(members[i], flow);
        if (i > 0)
            length.op(Token::Add);
    }
    system->assignExpression(row.lengthVariable, length.expression);

    CBuilder thickness(*system);
    // The child at first is inline, so there is at least one member, as maxOf requires. Outer
    // sizes of 20, 35 and 25 across the flow give a thickness of 35.
    thickness.maxOf(members.getCount(), [&](int i) { thickness.outerSize(members[i], cross); });
    system->assignExpression(row.thicknessVariable, thickness.expression);
}

bool CViewArea::calculateInlineRowsSize(CExpression& expression)
{
    CBuilder b(*system);
    // Without rows the expression is a constant 0, so that a caller can append it and go on with
    // Add or Subtract; the return value tells the two cases apart.
    if (inlineRows.isEmpty()) {
        b.constant(0.0);
    } else {
        for (int i = 0; i < inlineRows.getCount(); ++i) {
            b.expression.addVariable(inlineRows[i].thicknessVariable);
            if (i > 0)
                b.op(Token::Add);
        }
    }
    expression = b.expression;
    return !inlineRows.isEmpty();
}

bool CViewArea::calculateInlineRowMaxLength(CExpression& expression)
{
    CBuilder b(*system);
    if (inlineRows.isEmpty())
        b.constant(0.0);
    else
        b.maxOf(inlineRows.getCount(), [&](int i) { b.expression.addVariable(inlineRows[i].lengthVariable); });
    expression = b.expression;
    return !inlineRows.isEmpty();
}

void CViewArea::assignCompactSizeX() { assignCompactSize(*axisX()); }
void CViewArea::assignCompactSizeY() { assignCompactSize(*axisY()); }

void CViewArea::assignCompactSize(const CAxis& axis)
{
    if (children.isEmpty()) {
        assign(axis.compact, 0.0);
        return;
    }
    // The rows: along the flow their largest length, across it the sum of
    // their thicknesses.
    CBuilder b(*system);
    CExpression rows;
    // The address comparison works because axisX and axisY return the same objects on each call.
    const bool hasRows =
        &axis == &flowAxis() ? calculateInlineRowMaxLength(rows) : calculateInlineRowsSize(rows);
    b.append(rows);
    const CViewArea* lastDocked = nullptr;
    // With no rows, nothing inline follows the docked children, so the last of them needs room
    // beside the earlier ones on both axes.
    if (!hasRows)
        for (int i = 0; i < children.getCount(); ++i)
            if (children[i]->cumulativeVisible && children[i]->placement >= Full && children[i]->placement <= Right)
                lastDocked = children[i];
    // Children docked across the axis (and full ones) add up along it; so
    // does the last docked child when there are no rows.
    CArray<const CViewArea*, 8 * 8> stacked;
    for (int i = 0; i < children.getCount(); ++i) {
        const CViewArea* child = children[i];
        if (!child->cumulativeVisible)
            continue;
        const bool across = child->placement == axis.dockStart || child->placement == axis.dockEnd;
        // Take a left child of 100 × 50, then a top child of 80 × 20, and no rows. Across x the
        // left one counts as docked there and the top one as the last, 180 in sum. On y the sum is
        // 20, but the left child's 50 wins below. One test joins the cases, so a child is added
        // once.
        if (across || child->placement == Full || child == lastDocked)
            b.outerSize(child, axis).op(Token::Add);
        const CAxis& other = axis.index == 0 ? *axisY() : *axisX();
        const bool along = child->placement == other.dockStart || child->placement == other.dockEnd;
        const SizeMode mode = child->*axis.sizeMode;
        if (along && mode != SizePercent && mode != SizeBalanced)
            stacked.add(child);
    }
    // The compact size is the largest of that sum and the docked children
    // along the axis whose size does not depend on the available one.
    CBuilder compact(*system);
    const CExpression sum = b.expression;
    // Entry 0 is the sum, so the count is at least 1 even when stacked is empty.
    compact.maxOf(1 + stacked.getCount(), [&](int i) {
        if (i == 0)
            compact.append(sum);
        else
            compact.outerSize(stacked[i - 1], axis);
    });
    assignExpression(axis.compact, compact.expression);
}

void CViewArea::calculateTotalAvailableArea(bool withInnerBorder)
{
    const bool round = roundsOrigins();
    for (const CAxis* axis : {axisX(), axisY()}) {
        CBuilder position(*system);
        CBuilder size(*system);
        position.var(this, axis->position);
        size.var(this, axis->size);
        if (scrollable) {
            // The content box is the visible box divided by the ratio,
            // shifted by the offset times the content size.
            size.var(this, axis->scrollerSize).op(Token::Subtract).var(this, axis->ratio).op(Token::Divide);
            // With position 10, size 212, scroller size 12, ratio 0.5 and offset 0.25, the content
            // size is (212 - 12) / 0.5 = 400 and its origin 10 - 0.25 × 400 = -90. The size is
            // appended here, before the inner borders come off below, because the offset is a
            // share of the full content size.
            position.var(this, axis->offset).append(size.expression).op(Token::Multiply).op(Token::Subtract);
        }
        if (withInnerBorder) {
            position.var(this, axis->innerBefore).op(Token::Add);
            size.var(this, axis->innerBefore).op(Token::Subtract).var(this, axis->innerAfter).op(Token::Subtract);
        }
        if (round)
            position.op(Token::Round);
        remaining[axis->index] = position.expression;
        remaining[2 + axis->index] = size.expression;
    }
}

void CViewArea::rearrangeClear()
{
    // Old formulas must not outlive a change of placement or visibility, and some refer to row
    // variables that fillInlineRowVars has already unregistered. Sizes and minimums are left out,
    // since they belong to the setters.
    static constexpr Variable Cleared[] = {VarX, VarY, VarRegionX, VarRegionY, VarRegionW, VarRegionH, VarAvailW, VarAvailH};
    for (int i = 0; i < children.getCount(); ++i) {
        CViewArea* child = children[i];
        for (Variable v : Cleared)
            system->clearExpression(child->variables[v]);
        // Hidden children are queued as well, so that updateSingleArea can report empty rectangles
        // to their handlers.
        system->updateObject(child);
    }
}

// x (or y) = round(region + outer before + k × (region size - outer size)),
// the outer size rounded first for a child docked at the end.
void CViewArea::positionDocked(CViewArea* child, const CAxis& axis, bool atEnd, int alignment)
{
    // For a region of 200 at 0 and a child of 50 with borders of 5 and 5, the rest is 200 - 60 =
    // 140. The child lands at 5 at the start, at 75 when centred and at 145 at the end, where 145
    // + 50 + 5 reaches 200.
    CBuilder rest(*system);
    rest.var(child, axis.regionSize).outerSize(child, axis);
    if (atEnd)
        rest.op(Token::Round);
    rest.op(Token::Subtract);
    CBuilder b(*system);
    b.var(child, axis.region).var(child, axis.outerBefore).op(Token::Add);
    b.alignedShare(atEnd ? 1 : alignment, rest.expression);
    b.op(Token::Round);
    child->assignExpression(axis.position, b.expression);
}

void CViewArea::rearrangeNonInlines()
{
    struct CGroupKey {
        bool leftOrRight = false;
        bool topOrBottom = false;
        SizeMode modeX = SizeNone;
        SizeMode modeY = SizeNone;
        bool operator==(const CGroupKey&) const = default;
    };
    // The default key has neither direction set while a docked child has one, so the first docked
    // child cannot match it and takes its available size from the free box.
    CGroupKey group;
    CExpression available[2] = {remaining[2], remaining[3]};
    for (int i = 0; i < children.getCount(); ++i) {
        CViewArea* c = children[i];
        if (!c->cumulativeVisible || c->placement < Full || c->placement > Right)
            continue;
        // Consecutive children docked on the same axis with equal size
        // modes share one available size.
        const bool full = c->placement == Full;
        const CGroupKey key{c->placement == Left || c->placement == Right, c->placement == Top || c->placement == Bottom,
                            c->sizeModeX, c->sizeModeY};
        // Sharing is what makes balanced sizes come out equal. Three left children without borders
        // in a width of 300 each get 300 / 3 = 100, although the region shrinks to 200 and 100;
        // measured by the region, the second would get 200 / 3. A full child takes the current
        // free box but does not become the key.
        if (full || !(key == group)) {
            available[0] = remaining[2];
            available[1] = remaining[3];
            if (!full)
                group = key;
        }
        c->assignExpression(VarRegionX, remaining[0]);
        c->assignExpression(VarRegionY, remaining[1]);
        c->assignExpression(VarRegionW, remaining[2]);
        c->assignExpression(VarRegionH, remaining[3]);
        c->assignExpression(VarAvailW, available[0]);
        c->assignExpression(VarAvailH, available[1]);

        // Consume the child's side of the remaining box.
        for (const CAxis* axis : {axisX(), axisY()}) {
            const bool atStart = c->placement == axis->dockStart;
            const bool atEnd = c->placement == axis->dockEnd;
            CBuilder position(*system);
            // The free box is restated through this child's region variables instead of nesting
            // the former expression, so expressions stay short with many children. With x 0 and
            // width 300, a left child of outer width 60 leaves x 60 and width 240, a right one x 0
            // and width 240.
            position.var(c, axis->region);
            if (atStart)
                position.outerSize(c, *axis).op(Token::Add);
            CBuilder size(*system);
            size.var(c, axis->regionSize);
            if (atStart || atEnd)
                size.outerSize(c, *axis).op(Token::Subtract);
            remaining[axis->index] = position.expression;
            remaining[2 + axis->index] = size.expression;
        }
        // Position: flush at the docked edge, else by the alignment.
        for (const CAxis* axis : {axisX(), axisY()}) {
            const bool atStart = c->placement == axis->dockStart;
            const bool atEnd = c->placement == axis->dockEnd;
            // On its docking axis the child's own alignment is ignored; it counts on the other
            // axis, and on both for a full child.
            positionDocked(c, *axis, atEnd, atStart ? -1 : c->*axis->alignment);
        }
    }
}

void CViewArea::rearrangeInlineRowOffset()
{
    const CAxis& cross = crossAxis();
    const int alignment = this->*cross.inlineAlignment;
    // The rows already begin at the start of the free box, so there is nothing to shift.
    if (alignment < 0)
        return;
    CExpression rowsSize;
    calculateInlineRowsSize(rowsSize);
    CBuilder rest(*system);
    // With 300 free across the flow and rows of 100 in sum, the rest is 200: centred rows move by
    // 100, rows aligned to the end by 200.
    rest.append(remaining[2 + cross.index]).append(rowsSize).op(Token::Subtract);
    if (alignment == 0)
        rest.op(Token::Half).op(Token::Round);
    CBuilder b(*system);
    b.append(remaining[cross.index]).append(rest.expression).op(Token::Add);
    remaining[cross.index] = b.expression;
}

void CViewArea::rearrangeInlines()
{
    if (inlineRows.isEmpty())
        return;
    const CAxis& flow = flowAxis();
    const CAxis& cross = crossAxis();
    rearrangeInlineRowOffset();
    // Copied before the rows cut the free box down, so children in later rows measure percentages
    // and shares against the same size as those in the first.
    const CExpression available[2] = {remaining[2], remaining[3]};
    for (int r = 0; r < inlineRows.getCount(); ++r) {
        const CInlineRow& row = inlineRows[r];
        // The cursor is where the next child's outer border begins. In a free width of 300, a row
        // of length 100 starts at 0, 100 or 200, depending on the inline alignment.
        CBuilder cursor(*system);
        cursor.append(remaining[flow.index]);
        CBuilder rest(*system);
        rest.append(remaining[2 + flow.index]);
        rest.expression.addVariable(row.lengthVariable);
        rest.op(Token::Subtract);
        cursor.alignedShare(this->*flow.inlineAlignment, rest.expression);
        const CViewArea* lastChild = nullptr;
        for (int i = row.first; i <= row.last; ++i) {
            CViewArea* c = children[i];
            if (!c->isInlineChild())
                continue;
            c->assignExpression(VarRegionX, remaining[0]);
            c->assignExpression(VarRegionY, remaining[1]);
            c->assignExpression(VarRegionW, remaining[2]);
            c->assignExpression(VarRegionH, remaining[3]);
            c->assignExpression(VarAvailW, available[0]);
            c->assignExpression(VarAvailH, available[1]);

            CBuilder along(*system);
            along.append(cursor.expression).var(c, flow.outerBefore).op(Token::Add).op(Token::Round);
            c->assignExpression(flow.position, along.expression);

            // The child's own alignment places it within the thickness of its row: a thickness of
            // 40 and an outer size of 30 leave 10, of which a centred child is moved by 5.
            CBuilder share(*system);
            share.expression.addVariable(row.thicknessVariable);
            share.outerSize(c, cross).op(Token::Subtract);
            CBuilder across(*system);
            across.var(c, cross.region).var(c, cross.outerBefore).op(Token::Add);
            across.alignedShare(c->*cross.alignment, share.expression).op(Token::Round);
            c->assignExpression(cross.position, across.expression);

            // Started again from the child's own position variable, which is already rounded, so
            // the next child follows the place really used and the expression does not grow along
            // the row.
            cursor.expression.clear();
            cursor.var(c, flow.position).var(c, flow.size).op(Token::Add).var(c, flow.outerAfter).op(Token::Add);
            lastChild = c;
        }
        if (!lastChild)
            continue;
        // The next row starts below this one.
        CBuilder next(*system);
        // The row's children were given the same region, so the last one's variables stand for the
        // free box before this row. From y 0 and height 300, a thickness of 40 leaves y 40 and
        // height 260.
        next.var(lastChild, cross.region);
        next.expression.addVariable(row.thicknessVariable);
        next.op(Token::Add);
        CBuilder left(*system);
        left.var(lastChild, cross.regionSize);
        left.expression.addVariable(row.thicknessVariable);
        left.op(Token::Subtract);
        remaining[cross.index] = next.expression;
        remaining[2 + cross.index] = left.expression;
    }
}

void CViewArea::rearrangeOverlays()
{
    for (int i = 0; i < children.getCount(); ++i) {
        CViewArea* c = children[i];
        // Relies on the enumeration listing the docked and inline placements before Overlay.
        if (!c->cumulativeVisible || c->placement < Overlay)
            continue;
        if (c->placement == Match) {
            // The root's box as region; the target's rectangle as its own.
            for (const CAxis* axis : {axisX(), axisY()}) {
                CBuilder region(*system);
                region.var(root, axis->position);
                c->assignExpression(axis->region, region.expression);
                CBuilder size(*system);
                size.var(root, axis->size);
                c->assignExpression(axis->regionSize, size.expression);
                c->assignExpression(axis->available, size.expression);
                // Without a target the position stays cleared by rearrangeClear, and the size
                // keeps what the setters gave it.
                if (!c->matchTarget)
                    continue;
                CBuilder position(*system);
                position.var(c->matchTarget, axis->position);
                c->assignExpression(axis->position, position.expression);
                CBuilder extent(*system);
                extent.var(c->matchTarget, axis->size);
                // Replaces the size expression of the setters, so a matching area follows its
                // target's size whatever its own size mode.
                c->assignExpression(axis->size, extent.expression);
            }
            continue;
        }
        for (const CAxis* axis : {axisX(), axisY()}) {
            CBuilder region(*system);
            CBuilder size(*system);
            switch (c->placement) {
            case Overlay:
                region.append(remaining[axis->index]);
                size.append(remaining[2 + axis->index]);
                break;
            case WindowOverlay:
                region.var(root, axis->position);
                size.var(root, axis->size);
                break;
            default: {
                // Scrollers: the area's box less the gutter of the other
                // scroller.
                region.var(this, axis->position);
                size.var(this, axis->size);
                const bool lessGutter = (c->placement == ScrollerH && axis->index == 0) ||
                                        (c->placement == ScrollerV && axis->index == 1);
                // Each scroller stops short of the gutter the other one occupies. In a box 212
                // wide with a scroller size of 12 on x, the horizontal scroller gets 200.
                // setPlacement admits scrollers only under a scrolling parent, so the variable is
                // registered.
                if (lessGutter)
                    size.var(this, axis->scrollerSize).op(Token::Subtract);
                break;
            }
            }
            c->assignExpression(axis->region, region.expression);
            c->assignExpression(axis->regionSize, size.expression);
            c->assignExpression(axis->available, size.expression);

            CBuilder position(*system);
            position.var(c, axis->region);
            if (c->placement == Overlay || c->placement == WindowOverlay) {
                position.var(c, axis->outerBefore).op(Token::Add);
            } else {
                // Scrollers sit at the far edge of their region on the axis
                // across them, the corner on both.
                const bool atFarEdge = c->placement == ScrollerP || (c->placement == ScrollerH && axis->index == 1) ||
                                       (c->placement == ScrollerV && axis->index == 0);
                // Region plus region size minus the child's own size, without outer borders: a
                // corner of 12 × 12 in a box of 212 × 112 at 0, 0 sits at 200, 100.
                if (atFarEdge)
                    position.var(c, axis->regionSize).op(Token::Add).var(c, axis->size).op(Token::Subtract);
            }
            c->assignExpression(axis->position, position.expression);
        }
    }
}

// Deferred update --------------------------------------------------------------

unsigned long CViewArea::updateDelayedOperations()
{
    if (const unsigned long error = doUpdateDelayedOperations())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

void CViewArea::requeueUnreached(CExpressionSystem::CAreaQueue& queue, int from)
{
    for (int i = from; i < queue.getCount(); ++i) {
        auto* area = static_cast<CViewArea*>(queue[i]);
        // A flag already off means the area had its update, either in its turn or early as a
        // parent in clipAreaByParent. The flag marks areas waiting in the queue being worked on,
        // so it is taken off those that go back to the system's queue.
        if (area && area->updatePending) {
            area->updatePending = false;
            system->updateObject(area);
        }
    }
}

unsigned long CViewArea::doUpdateDelayedOperations()
{
    using Queue = CExpressionSystem::CAreaQueue;
    for (int round = 0; round < MaxUpdateRounds; ++round) {
        // Rearranging comes first because it assigns new expressions and queues the children it
        // touches, which the update step of the same round then handles.
        if (Queue* queue = system->takeQueue(CExpressionSystem::RearrangeQueue)) {
            for (int i = 0; i < queue->getCount(); ++i)
                if (auto* area = static_cast<CViewArea*>((*queue)[i]))
                    area->rearrangeChilds();
            system->releaseTaken(queue);
        }
        if (Queue* queue = system->takeQueue(CExpressionSystem::UpdateQueue)) {
            // The whole queue is flagged before the first update, so that clipAreaByParent can see
            // that a parent is still waiting and update it before its rectangles are used.
            for (int i = 0; i < queue->getCount(); ++i)
                if (auto* area = static_cast<CViewArea*>((*queue)[i]))
                    area->updatePending = true;
            for (int i = 0; i < queue->getCount(); ++i) {
                auto* area = static_cast<CViewArea*>((*queue)[i]);
                // Entries can be null, and an area updated early on behalf of a child has lost its
                // flag; neither needs a turn.
                if (!area || !area->updatePending)
                    continue;
                if (const unsigned long error = updateSingleArea(area)) {
                    // The areas not reached keep their turn for the next pass.
                    area->updatePending = false;
                    requeueUnreached(*queue, i + 1);
                    system->releaseTaken(queue);
                    return TUL_PASS_ERROR(error, CString::EmptyString);
                }
            }
            system->releaseTaken(queue);
            // Updates queued by the handlers go first, in a new round that begins with rearranging
            // again. Compact sizes are asked for only in a round that leaves no update waiting.
            if (system->hasQueued(CExpressionSystem::UpdateQueue))
                continue;
        }
        if (Queue* queue = system->takeQueue(CExpressionSystem::CompactQueue)) {
            for (int i = 0; i < queue->getCount(); ++i) {
                auto* area = static_cast<CViewArea*>((*queue)[i]);
                if (!area || !area->handler)
                    continue;
                if (const unsigned long error = area->handler->updateCompactSize()) {
                    // The areas after the failing one return to the queue; the failing one does
                    // not.
                    for (int j = i + 1; j < queue->getCount(); ++j)
                        system->compactObject((*queue)[j]);
                    system->releaseTaken(queue);
                    return TUL_PASS_ERROR(error, CString::EmptyString);
                }
            }
            system->releaseTaken(queue);
            // New compact sizes can change the layout, so another round follows. Success is
            // returned from a round that finds no compact requests.
            continue;
        }
        return 0;
    }
    return TUL_NEW_ERROR(CString::EmptyString, LayoutNotSettled, itos(MaxUpdateRounds));
}

void CViewArea::computeRectangles(CRectangle& visibleBox, CRectangle& total) const
{
    double width = getValue(VarWidth);
    double height = getValue(VarHeight);
    if (scrollable) {
        width -= getValue(VarScrollerX);
        height -= getValue(VarScrollerY);
    }
    visibleBox = CRectangle{getValue(VarX), getValue(VarY), width, height};
    // The same arithmetic as the expressions in calculateTotalAvailableArea, so the two have to
    // change together. This side does not round the origin or take off the inner borders.
    if (scrollable) {
        const double contentWidth = width / getValue(VarRatioX);
        const double contentHeight = height / getValue(VarRatioY);
        total = CRectangle{getValue(VarX) - getValue(VarOffsetX) * contentWidth,
                           getValue(VarY) - getValue(VarOffsetY) * contentHeight, contentWidth, contentHeight};
    } else {
        total = visibleBox;
    }
    // Spreads go on last, so they keep their size whatever the ratio, and an empty rectangle stays
    // empty.
    spreadOut(visibleBox, spreadLeft, spreadTop, spreadRight, spreadBottom);
    spreadOut(total, spreadLeft, spreadTop, spreadRight, spreadBottom);
}

void CViewArea::clipByRoot(CRectangle& rect) const { cutBy(rect, root->clipArea); }

unsigned long CViewArea::updateSingleArea(CViewArea* area)
{
    if (!area->cumulativeVisible) {
        // Forgetting the old rectangle makes the comparison below fail once the area is shown with
        // a nonzero one, so its handler hears of it. While hidden, nothing is compared and the
        // handler is called on each update.
        area->totalArea = CRectangle{};
        area->updatePending = false;
        if (!area->handler)
            return 0;
        if (const unsigned long error = area->handler->handleViewAreaUpdate(CRectangle{}, CRectangle{}))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }
    CRectangle clip;
    CRectangle total;
    area->computeRectangles(clip, total);
    if (area->unclipLevel != -1) {
        if (const unsigned long error = area->clipAreaByParent(clip, area->unclipLevel))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    } else {
        area->clipByRoot(clip);
    }
    if (sameRectangle(clip, area->clipArea) && sameRectangle(total, area->totalArea) && !area->forceUpdate) {
        area->updatePending = false;
        return 0;
    }
    // Stored before the handler runs, so a handler that reads this area, or queues more work,
    // finds the new rectangles.
    area->clipArea = clip;
    area->totalArea = total;
    area->forceUpdate = false;
    if (area->handler)
        if (const unsigned long error = area->handler->handleViewAreaUpdate(total, clip))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    // Reached without a handler too, but not after a handler's error. The system is the same one
    // for this area and its parent.
    system->redrawObject(area);
    area->updatePending = false;
    return 0;
}

unsigned long CViewArea::clipAreaByParent(CRectangle& rect, int level)
{
    // Nothing but the root clips a window overlay.
    if (placement == WindowOverlay) {
        // Since the walk upwards calls this function on one ancestor after another, a window
        // overlay higher up ends it as well, and its contents are not cut by the areas around it.
        clipByRoot(rect);
        return 0;
    }
    if (!parent)
        return 0;
    // The parent's rectangles are read below and must be current. Its own update can do the same
    // for its parent, so waiting ancestors are finished from the top down, and the loop in
    // doUpdateDelayedOperations then passes over them.
    if (parent->updatePending)
        if (const unsigned long error = updateSingleArea(parent))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    // With level 1 the parent is skipped, and clipping begins at the grandparent, where the level
    // has dropped to 0; further ancestors get negative levels and clip too.
    if (level <= 0) {
        CRectangle content = parent->totalArea;
        // Overlays are laid out over the box without inner borders, so those borders must not cut
        // them.
        if (placement != Overlay) {
            const float innerLeft = parent->getValue(VarInnerLeft);
            const float innerTop = parent->getValue(VarInnerTop);
            content.x += innerLeft;
            content.y += innerTop;
            content.width -= innerLeft + double(parent->getValue(VarInnerRight));
            content.height -= innerTop + double(parent->getValue(VarInnerBottom));
        }
        CRectangle frame = parent->clipArea;
        // The parent's clipArea leaves the gutters out, as computeRectangles subtracts the
        // scroller sizes: 200 of a box of 212, widened here to 212 again. The content box is not
        // applied, because it moves with scrolling and the scrollers do not.
        if (scroller && parent->scrollable) {
            // Scrollers reach into the parent's gutters.
            frame.width += parent->getValue(VarScrollerX);
            frame.height += parent->getValue(VarScrollerY);
        } else {
            cutBy(rect, content);
        }
        cutBy(rect, frame);
    }
    // The walk goes on although the parent's clipArea was cut already, because that was done by
    // the parent's own unclip level, which may have skipped some ancestors.
    if (const unsigned long error = parent->clipAreaByParent(rect, level - 1))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

void CViewArea::addToUpdateList()
{
    // Without this, an area whose rectangles have not changed would be dropped by the comparison
    // in updateSingleArea, and neither its handler nor the redraw would be reached. The flag is
    // cleared there once the area is visible.
    forceUpdate = true;
    system->updateObject(this);
}

} // namespace tul
