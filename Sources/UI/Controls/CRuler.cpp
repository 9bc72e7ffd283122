/*
 * Lays a scale of ticks and titles along one edge of another view. Changes of the range, the
 * steps, the label size, the titles or the ruled view's area queue an area update, and
 * handleViewAreaUpdate then does the whole computation. It has calcPositions turn the value range
 * into offsets, updateTickPoints turn those into clipped pixel points, and updateLabels place a
 * pool of label children, before it announces the hairlines. draw and getLineCoords read the
 * tickPoints left by that update. Inside calcPositions the fixed positions come first, because the
 * stepped ones must keep their distance from them.
 */
#include "UI/Controls/CRuler.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "UI/ParamUI/CValueList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tul {

namespace {

constexpr char IsHairlineInwardAttr[] = "is-hairline-inward";
constexpr char IsLabelsLinearAttr[] = "is-labels-linear";
constexpr char IsShowHairlinesAttr[] = "is-show-hairlines";
constexpr char IsShowLabelsAttr[] = "is-show-labels";
constexpr char IsWaveformAttr[] = "is-waveform";
constexpr char LabelFormatAttr[] = "label-format";
constexpr char LabelFontHeightAttr[] = "label-font-height";
constexpr char LabelShiftAttr[] = "label-shift";
constexpr char LabelSizeAttr[] = "label-size";
constexpr char LabelTagAttr[] = "label-tag";
constexpr char RulerSizeAttr[] = "ruler-size";
constexpr char StepMajorAttr[] = "step-major";
constexpr char StepMinorAttr[] = "step-minor";
constexpr char RuledViewAttr[] = "ruled-view";
constexpr char MinMaxAttr[] = "min-max";
constexpr char TitlesAttr[] = "titles";
constexpr char TabGroupAttr[] = "tab-group";

// Of the min-max object.
constexpr char IsLogAttr[] = "is-log";
constexpr char ScalePowerAttr[] = "scale-power";
constexpr char MinAttr[] = "min";
constexpr char MaxAttr[] = "max";

// Of each label.
constexpr char ElementAttr[] = "element";
constexpr char OpacityAttr[] = "opacity";
constexpr char TitleAttr[] = "title";
constexpr char TextAlignmentVAttr[] = "text-alignment-v";
constexpr char LabelName[] = "label";
constexpr char NewLabelTitle[] = "?";
constexpr char CentreKeyword[] = "center";

constexpr char MinMaxUpdateEvent[] = "min-max-update";
constexpr char RuledViewUpdateHandler[] = "ruled-view-update";
constexpr char ViewAreaUpdateEvent[] = "view-area-update";
constexpr char ValuesChangedEvent[] = "values-changed";
constexpr char TitlesUpdateHandler[] = "titles-update";
constexpr char HairlinesUpdateEvent[] = "hairlines-update";

constexpr char MsgFailLabel[] = "@tulstr_CRuler_update_FailLabel Unable to create a label.";
constexpr char LogCandidateBound[] = "Ruler scale stopped after %d candidates of the step %g";
constexpr char LogLinearLog[] = "Ruler range %g to %g is not positive: computed as linear";
constexpr char LogUnusableFormat[] = "Ruler label-format '%s' does not take one number: titles are empty";

// The patterns by which the label format prints no decimals.
constexpr char DecimalPattern[] = "*.*";
constexpr char NoDecimalsPattern[] = "*.0f";

constexpr double Epsilon = DBL_EPSILON;
// Distances in pixels between ticks, and between ticks and the fixed ones.
constexpr double MinTickGap = 2.0;
constexpr double MinFixedGap = 3.0;
// A title of logarithmic values above this reads in thousands.
constexpr double ThousandsFrom = 999.9;
constexpr double Thousandth = 0.001;
constexpr char ThousandsSuffix[] = "k";
// Beyond any distance of a search.
constexpr double NearestStart = 9999.0;
constexpr double SpelledStart = 999.0;
// What a text that spells no number stands for.
constexpr double NoNumber = -999.0;

// The logarithmic candidates: k × 10000 for k = 100 down to 1, then k × d
// for d = 1000, 100, 10, 1 and k = 9 down to 1, ending before 1 × 1.
constexpr int LogTopDecade = 10000;
constexpr int LogTopCount = 100;
constexpr int LogDecadeCount = 9;

// The values are part of the image index that tickImage computes, so their order has to match the
// order of the images.
enum CSide : int { SideTop = 0, SideBottom = 1, SideLeft = 2, SideRight = 3 };

// The whole-pixel value of a position, halves away from zero.
int32_t pixel(double value) { return int32_t(std::lround(value)); }

// The number a title spells: an optional "-", decimal digits, then
// optionally "." or "," and decimal digits to the end (a separator at the
// end is a fraction of 0); NoNumber for any other text.
double spelledNumber(const CString& text)
{
    int i = 0;
    const int length = text.getLength();
    const bool negative = length > 0 && text.getCharAt(0) == '-';
    if (negative)
        ++i;
    uint64_t whole = 0;
    for (; i < length && text.getCharAt(i) >= '0' && text.getCharAt(i) <= '9'; ++i)
        whole = whole * 10 + uint64_t(text.getCharAt(i) - '0');
    uint64_t fraction = 0;
    double divisor = 1.0;
    if (i < length && (text.getCharAt(i) == '.' || text.getCharAt(i) == ',')) {
        for (++i; i < length && text.getCharAt(i) >= '0' && text.getCharAt(i) <= '9'; ++i) {
            fraction = fraction * 10 + uint64_t(text.getCharAt(i) - '0');
            divisor *= 10.0;
        }
    }
    if (i < length)
        return NoNumber;
    // For "-3,25" whole is 3, fraction 25 and divisor 100, which gives -3.25.
    const double number = double(whole) + double(fraction) / divisor;
    return negative ? -number : number;
}

} // namespace

// The derived quantities of one computation: D = P1 − P0, f = 0.5 on a
// waveform scale (the maximum at both ends), L = f × D measured from P0,
// and the base B from which the offsets pos(v) count (0 to |L|), so that a
// value lies at B + pos(v) = P0 + L × (1 − n(v)).
struct CRuler::CScale {
    double vmin = 0.0;
    double vmax = 1.0;
    bool logarithmic = false;
    double power = 1.0;
    double p0 = 0.0;
    double p1 = 0.0;
    double f = 1.0;
    double d = 0.0;
    double length = 0.0;
    double base = 0.0;
    double labelSize = 0.0;

    // The normalised value, 0 at the minimum.
    double normalised(double v) const
    {
        // The minimum gives exactly 0, without the rounding of the formulas below.
        if (v == vmin)
            return 0.0;
        double n = 0.0;
        if (logarithmic) {
            // In a range of 20 to 20000 the value 200 gives ln 10 / ln 1000, a third of the way.
            // The value 0 gives minus infinity, which with power 1 puts pos(0) at infinity, so the
            // distance tests against zero in addSteppedPass do not block anything on a logarithmic
            // scale.
            n = std::fabs(vmin) > Epsilon ? (std::log(v) - std::log(vmin)) / std::log(vmax / vmin) : 0.0;
        } else {
            if (v == vmax)
                return 1.0;
            n = vmax != vmin ? (v - vmin) / (vmax - vmin) : 0.0;
        }
        // std::pow of a negative base and a fractional exponent is not a number, so a value below
        // the minimum is held at 0. With power 1 it keeps its negative result and lies beyond the
        // minimum's end.
        if (std::fabs(power - 1.0) > Epsilon)
            n = n < 0.0 ? 0.0 : std::pow(n, power);
        return n;
    }
    // A quarter of the range, with f = 1: from P0 = 0 to P1 = 200 it gives 200 × 0.75 = 150,
    // counted from the top; from P0 = 400 to P1 = 0 it gives -400 × -0.25 = 100, counted from the
    // left.
    double pos(double v) const { return p1 > p0 ? f * d * (1.0 - normalised(v)) : f * d * -normalised(v); }
};

CObject* CRuler::create(const CObjectHandlers* handlers) { return createBound<CRuler>(handlers); }

void CRuler::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(LabelSizeAttr), &_attrLabelSize);
    handlers.regAttr(CString(StepMajorAttr), &_attrStepMajor);
    handlers.regAttr(CString(StepMinorAttr), &_attrStepMinor);
    handlers.regEvent(CString(MinMaxUpdateEvent), &_onMinMaxUpdate);
    handlers.regEvent(CString(RuledViewUpdateHandler), &_onRuledViewUpdate);
    handlers.regEvent(CString(TitlesUpdateHandler), &_onTitlesUpdate);
}

// Initialisation ------------------------------------------------------------

unsigned long CRuler::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    maxPosition = minPosition = 0.0;
    externalRange = false;
    hairlinesInward = getBoolAttribute(CString(IsHairlineInwardAttr), false);
    labelsLinear = getBoolAttribute(CString(IsLabelsLinearAttr), false);
    showHairlines = getBoolAttribute(CString(IsShowHairlinesAttr), false);
    showLabels = getBoolAttribute(CString(IsShowLabelsAttr), false);
    waveform = getBoolAttribute(CString(IsWaveformAttr), false);
    logarithmic = false;
    vertical = true;
    labelFormat = getStringAttribute(CString(LabelFormatAttr));
    labelFontHeight = getDoubleAttribute(CString(LabelFontHeightAttr), 0.0);
    labelShift = getDoubleAttribute(CString(LabelShiftAttr), 0.0);
    // Kept in scaled whole pixels, unlike rulerSize and labelShift, which are multiplied by the UI
    // scale where they are used. attrLabelSize has to compute it the same way, or its comparison
    // would report changes that are none.
    labelSize = std::round(getDoubleAttribute(CString(LabelSizeAttr), 0.0) * uiScale());
    labelTag = getStringAttribute(CString(LabelTagAttr));
    rulerSize = getDoubleAttribute(CString(RulerSizeAttr), 0.0);
    scalePower = 1.0;
    minorStep = 3.0;
    majorStep = 6.0;
    valueMin = 0.0;
    valueMax = 1.0;
    // "%.0f" and a format without a point print whole numbers, "%.1f" does not. The result decides
    // whether calcPositions removes repeated titles.
    integerFormat = !labelFormat.doPatternMatch(CString(DecimalPattern), 0, 0) ||
                    labelFormat.doPatternMatch(CString(NoDecimalsPattern), 0, 0);
    CString probe;
    // One trial with 0 decides whether the format is used: convertValueToTitle returns an empty
    // title if it failed, and relies on it without a further test if it succeeded.
    labelFormatUsable = formatDouble(labelFormat, 0.0, probe);
    if (!labelFormatUsable && !labelFormat.isEmpty())
        echoMessage(getFullName(), LogUnusableFormat, labelFormat.convertToASCII().getChars());
    return 0;
}

unsigned long CRuler::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CObject*> range;
    if (const unsigned long error = findObjectByAttr(range, CString(MinMaxAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    minMax = range.get();
    if (minMax) {
        // The kind of scale and its power are read at this point, while onMinMaxUpdate rereads
        // just the two ends of the range.
        logarithmic = minMax->getBoolAttribute(CString(IsLogAttr), false);
        scalePower = minMax->getDoubleAttribute(CString(ScalePowerAttr), 1.0);
        listenObject(minMax->getFullName(), CString(MinMaxUpdateEvent), CString(MinMaxUpdateEvent));
        // Called directly for the first values; the event registered above brings the later ones.
        if (const unsigned long error = onMinMaxUpdate())
            return TUL_PASS_ERROR(error, getFullName());
    }
    cptr<CValueList*> list;
    if (const unsigned long error = findObjectByAttr(list, CString(TitlesAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    titles = list.get();
    if (titles)
        listenObject(titles->getFullName(), CString(ValuesChangedEvent), CString(TitlesUpdateHandler));
    return 0;
}

// Changes -------------------------------------------------------------------------

namespace {

// Stores a value that moved by more than the double epsilon; tells whether
// it did.
bool storeChanged(double& stored, double value)
{
    // Setting an attribute to the value it already has queues no area update.
    if (std::fabs(value - stored) <= Epsilon)
        return false;
    stored = value;
    return true;
}

} // namespace

unsigned long CRuler::attrStepMajor()
{
    if (storeChanged(majorStep, getDoubleAttribute(CString(StepMajorAttr), 0.0)))
        getArea()->addToUpdateList();
    return 0;
}

unsigned long CRuler::attrStepMinor()
{
    if (storeChanged(minorStep, getDoubleAttribute(CString(StepMinorAttr), 0.0)))
        getArea()->addToUpdateList();
    return 0;
}

unsigned long CRuler::attrLabelSize()
{
    if (storeChanged(labelSize, std::round(getDoubleAttribute(CString(LabelSizeAttr), 0.0) * uiScale())))
        getArea()->addToUpdateList();
    return 0;
}

unsigned long CRuler::onMinMaxUpdate()
{
    if (minMax) {
        valueMin = minMax->getDoubleAttribute(CString(MinAttr), 0.0);
        valueMax = minMax->getDoubleAttribute(CString(MaxAttr), 0.0);
    }
    getArea()->addToUpdateList();
    return 0;
}

unsigned long CRuler::onRuledViewUpdate()
{
    getArea()->addToUpdateList();
    return 0;
}

unsigned long CRuler::onTitlesUpdate()
{
    getArea()->addToUpdateList();
    return 0;
}

void CRuler::updateRuledView()
{
    // Looked up during area updates, again at each one until the view is found. From then on the
    // pointer is kept, so the listener below is registered once.
    if (ruledView)
        return;
    cptr<CView*> found;
    if (unsigned long error = findObjectByAttr(found, CString(RuledViewAttr), false)) {
        CSystem::echoErrorCodeInfo(error);
        return;
    }
    ruledView = found.get();
    if (!ruledView)
        return;
    ruledView->setAreaUpdatesSent(true);
    listenObject(ruledView->getFullName(), CString(ViewAreaUpdateEvent), CString(RuledViewUpdateHandler));
}

// The area update ------------------------------------------------------------------

unsigned long CRuler::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    updateRuledView();
    // Without a ruled view there is no axis to measure, and the ticks and labels stay as they
    // were.
    if (!ruledView)
        return 0;
    const double scale = uiScale();
    const CViewArea::CPlacement placement = getArea()->getPlacement();
    // Set before the computation, since makeLabel, updateLabels and getLineCoords read the member.
    vertical = placement == CViewArea::Left || placement == CViewArea::Right;
    if (vertical)
        getArea()->setSizeXManual(scale * rulerSize);
    else
        getArea()->setSizeYManual(scale * rulerSize);
    const CRectangle& ruledTotal = ruledView->getArea()->getTotalArea();
    const CRectangle& ruledClip = ruledView->getArea()->getClipArea();
    // The maximum sits at the top or at the right: a view 200 high has it at 0 and the minimum at
    // 200, one 400 wide has them at 400 and 0. Both count from the view's own origin, which is
    // added later. An external range keeps the two positions it has.
    if (!externalRange) {
        maxPosition = vertical ? 0.0 : ruledTotal.width;
        minPosition = vertical ? ruledTotal.height : 0.0;
    }
    // Along the axis the total rectangle counts, across it the clip.
    const CRectangle frame = vertical ? CRectangle{ruledClip.x, ruledTotal.y, ruledClip.width, ruledTotal.height}
                                      : CRectangle{ruledTotal.x, ruledClip.y, ruledTotal.width, ruledClip.height};
    CPositions positions;
    CTitles computed;
    calcPositions(vertical, positions, computed);
    updateTickPoints(positions, frame, ruledClip);
    // Cleared after the computation instead of skipping it: the ticks are still needed, and
    // updateLabels hides the labels that have no computed title.
    if (!showLabels)
        computed.clear();
    if (const unsigned long error = updateLabels(computed, positions, frame, ruledClip))
        return TUL_PASS_ERROR(error, getFullName());
    // Sent once tickPoints is rebuilt, so that a receiver that asks getLineCoords gets the new
    // ticks.
    if (const unsigned long error = sendEvent(CString(HairlinesUpdateEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CRuler::updateTickPoints(const CPositions& positions, const CRectangle& frame, const CRectangle& ruledClip)
{
    tickPoints.removeAll();
    const CViewArea::CPlacement placement = getArea()->getPlacement();
    // One of the two is the edge on which the ticks sit, the other the origin from which the
    // offsets count: for Right, rx is the frame's right edge and ry its top.
    const double rx = std::round(placement == CViewArea::Right ? frame.x + frame.width : frame.x);
    const double ry = std::round(placement == CViewArea::Bottom ? frame.y + frame.height : frame.y);
    for (const auto* level = positions.firstNode(); level; level = positions.nextNode(level))
        for (int i = 0; i < level->value.getCount(); ++i) {
            const double q = level->value[i];
            CPointInt point;
            if (placement == CViewArea::Left || placement == CViewArea::Right) {
                const int32_t c0 = pixel(ruledClip.y);
                const int32_t c1 = pixel(ruledClip.y + ruledClip.height);
                const int32_t y = pixel(q + ry);
                // A tick up to one pixel outside the clip is kept, and the upper end is pulled
                // inside: with a clip from 100 to 300, y = 98 is dropped and y = 99 becomes 101.
                if (y < c0 - 1 || y > c1 + 1)
                    continue;
                point = {pixel(rx), std::max(y, c0 + 1)};
            } else if (placement == CViewArea::Top || placement == CViewArea::Bottom) {
                const int32_t c0 = pixel(ruledClip.x);
                const int32_t c1 = pixel(ruledClip.x + ruledClip.width);
                const int32_t x = pixel(q + rx);
                // The same tolerance, but here the right end is pulled inside: with a clip from
                // 100 to 300, x = 301 becomes 299.
                if (x < c0 - 1 || x > c1 + 1)
                    continue;
                point = {std::min(x, c1 - 1), pixel(ry)};
            }
            tickPoints.insertNode(level->key)->value.add(point);
        }
}

unsigned long CRuler::makeLabel(int index)
{
    CAttributeMap attrs;
    attrs.insertNode(CString(ElementAttr))->value.setInt(index);
    // A new label is transparent until updateLabels has given it its size and place.
    attrs.insertNode(CString(OpacityAttr))->value.setInt(0);
    attrs.insertNode(CString(TitleAttr))->value.setString(CString(NewLabelTitle));
    attrs.insertNode(CString(TabGroupAttr))->value.setString(getStringAttribute(CString(TabGroupAttr)));
    if (vertical)
        attrs.insertNode(CString(TextAlignmentVAttr))->value.setString(CString(CentreKeyword));
    CObject* made = nullptr;
    if (const unsigned long error = createChild(made, labelTag, CString(LabelName), false, &attrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    auto* label = dynamic_cast<CView*>(made);
    if (!label) {
        // The child was created, though of the wrong type, so it is released before the error is
        // returned.
        made->release();
        return TUL_NEW_ERROR(getFullName(), MsgFailLabel);
    }
    // Only a label that exists gets an entry.
    labels.add(label);
    // Grows together with labels, because updateLabels uses one index for both.
    labelTitles.add(CString::EmptyString);
    return 0;
}

unsigned long CRuler::updateLabels(const CTitles& computed, const CPositions& positions, const CRectangle& frame,
                                   const CRectangle& ruledClip)
{
    // Labels are hidden and kept for reuse: with 8 made and 5 titles now, labels 5 to 7 turn
    // transparent.
    for (int i = computed.getCount(); i < labels.getCount(); ++i)
        labels[i]->setOpacity(0.0);
    while (labels.getCount() < computed.getCount())
        if (const unsigned long error = makeLabel(labels.getCount()))
            return TUL_PASS_ERROR(error, getFullName());

    const double scale = uiScale();
    const CViewArea::CPlacement placement = getArea()->getPlacement();
    const CRectangle& own = getArea()->getTotalArea();
    const double rx = std::round(frame.x);
    const double ry = std::round(frame.y);
    for (int i = 0; i < computed.getCount(); ++i) {
        const double d = computed[i].first;
        // The title moves to the tick nearest to its computed position, on whichever level, so
        // that text and tick line up. With no ticks at all, as for "is-labels-linear", it stays at
        // d.
        double nearest = d;
        double bestDistance = NearestStart;
        for (const auto* level = positions.firstNode(); level; level = positions.nextNode(level))
            for (int k = 0; k < level->value.getCount(); ++k)
                if (std::fabs(level->value[k] - d) < bestDistance) {
                    bestDistance = std::fabs(level->value[k] - d);
                    nearest = level->value[k];
                }
        double lx = rx, ly = ry;
        bool hidden = false;
        if (placement == CViewArea::Top || placement == CViewArea::Bottom) {
            lx = std::round(nearest) + rx;
            // Decided on the label's centre, before half its size is taken off, so a label at the
            // edge may reach beyond the clip.
            hidden = lx < ruledClip.x - 1 || lx > ruledClip.x + ruledClip.width + 1;
            lx -= 0.5 * labelSize;
            ly = placement == CViewArea::Top ? ry - scale * labelFontHeight - scale * labelShift
                                             : ry + scale * labelShift + frame.height;
        } else if (placement == CViewArea::Left || placement == CViewArea::Right) {
            ly = std::round(nearest) + ry;
            hidden = ly < ruledClip.y - 1 || ly > ruledClip.y + ruledClip.height + 1;
            ly -= scale + 0.5 * labelSize;
            lx = placement == CViewArea::Left ? rx - scale * rulerSize - scale * labelShift
                                              : rx + scale * labelShift + frame.width;
        }
        CView* label = labels[i];
        if (hidden) {
            label->setOpacity(0.0);
            // labelTitles is left alone here, so a title that changed while its label was hidden
            // is still seen as different when the label comes back.
            continue;
        }
        if (!(computed[i].second == labelTitles[i])) {
            labelTitles[i] = computed[i].second;
            if (const unsigned long error = label->setAttribute(CString(TitleAttr), computed[i].second, true))
                return TUL_PASS_ERROR(error, getFullName());
        }
        CViewArea* area = label->getArea();
        area->setSizeXManual(vertical ? scale * rulerSize : labelSize);
        area->setSizeYManual(vertical ? labelSize : scale * rulerSize);
        // lx and ly are in the coordinates of the area rectangles, while the borders count from
        // the ruler's own corner.
        area->setOuterBorderLeft(lx - own.x);
        area->setOuterBorderTop(ly - own.y);
        label->setOpacity(1.0);
    }
    return 0;
}

// Drawing ------------------------------------------------------------------------

int CRuler::tickImage(int level) const
{
    int side = SideTop;
    switch (getArea()->getPlacement()) {
    case CViewArea::Bottom:
        side = SideBottom;
        break;
    case CViewArea::Left:
        side = SideLeft;
        break;
    case CViewArea::Right:
        side = SideRight;
        break;
    default:
        break;
    }
    // There are eight images for a level: four sides, each inward and then outward. Level 1 at the
    // left, outward, gives (1 × 4 + 2) × 2 + 1 = 13.
    return (level * 4 + side) * 2 + (hairlinesInward ? 0 : 1);
}

void CRuler::draw()
{
    for (const auto* level = tickPoints.firstNode(); level; level = tickPoints.nextNode(level))
        for (int i = 0; i < level->value.getCount(); ++i)
            drawImage(tickImage(level->key), true, level->value[i], getOwnClipRegion(), 1.0, false, false);
}

// Switching the hairlines off stops just the drawing; tickPoints is filled regardless, for
// getLineCoords.
bool CRuler::prepareDraw() { return showHairlines && tickPoints.getCount() > 0; }

void CRuler::getLineCoords(CArray<double, 32>& out) const
{
    out.clear();
    const double d = minPosition - maxPosition;
    // An axis shorter than a pixel gives no lines, which also keeps the divisions below away from
    // 0.
    if (std::fabs(d) < 1.0)
        return;
    double offset = 0.0;
    if (!externalRange && ruledView)
        offset = vertical ? ruledView->getArea()->getTotalArea().y : ruledView->getArea()->getTotalArea().x;
    for (const auto* level = tickPoints.firstNode(); level; level = tickPoints.nextNode(level))
        for (int i = 0; i < level->value.getCount(); ++i) {
            const double c = vertical ? level->value[i].y : level->value[i].x;
            // The results are fractions from the top or left end. With the maximum at 0 and the
            // minimum at 200, a tick at 50 gives 0.25; with them at 400 and 0, a tick at 100 gives
            // 100 / 400 = 0.25. Ticks that updateTickPoints clipped away are missing here.
            out.add(d > 0 ? (c - offset - maxPosition) / d : (c - offset - minPosition) / std::fabs(d));
        }
}

// The scale ------------------------------------------------------------------------

CString CRuler::convertValueToTitle(double value) const
{
    if (titles) {
        const auto& strings = titles->getValues();
        const int count = strings.getCount();
        const double t = std::fabs(valueMax - valueMin) <= Epsilon ? 0.0 : (value - valueMin) / (valueMax - valueMin);
        // Spreads the range evenly over the list: with 5 titles on a range of 0 to 1, the value
        // 0.3 gives round(4 × 0.3) = 1. A value outside the range takes the first or the last
        // title.
        const long index = t < 0.0 ? 0 : std::lround((count - 1) * std::min(t, 1.0));
        return index < count ? strings[int(index)] : CString::EmptyString;
    }
    CString suffix;
    // With "%.1f" the value 12500 reads "12.5k"; on a linear scale it is printed in full.
    if (logarithmic && value > ThousandsFrom) {
        value *= Thousandth;
        suffix = CString(ThousandsSuffix);
    }
    CString text;
    if (!labelFormatUsable)
        return text;
    static_cast<void>(formatDouble(labelFormat, value, text));
    // A small negative value such as -0.2 prints as "-0" when the format has no decimals.
    if (text.isWord("-0"))
        text = CString("0");
    text.append(suffix);
    return text;
}

void CRuler::calcPositions(bool isVertical, CPositions& positions, CTitles& computed) const
{
    positions.removeAll();
    computed.clear();
    CScale scale;
    scale.vmin = valueMin;
    scale.vmax = valueMax;
    scale.power = scalePower;
    scale.p0 = maxPosition;
    scale.p1 = minPosition;
    scale.labelSize = labelSize;
    // Logarithms of a range that is not positive are of no use.
    scale.logarithmic = logarithmic && valueMin > 0.0 && valueMax / valueMin > 0.0;
    if (logarithmic && !scale.logarithmic)
        echoMessage(getFullName(), LogLinearLog, valueMin, valueMax);
    scale.d = scale.p1 - scale.p0;
    scale.f = waveform ? 0.5 : 1.0;
    scale.length = scale.f * scale.d;
    // On a horizontal axis the length is negative, which makes the base the minimum's end. From P0
    // = 400 to P1 = 0 the length is -400 and the base 0; on a waveform scale they are -200 and
    // 200, the middle of the view.
    scale.base = scale.length < 0 ? scale.p0 + scale.length : scale.p0;
    const double p0 = scale.p0, length = scale.length;

    // An axis without length has room for one title, that of the maximum, and gets no ticks.
    if (std::fabs(length) <= Epsilon) {
        computed.add({p0 + length, convertValueToTitle(valueMax)});
        return;
    }
    if (labelsLinear) {
        const int count = titles ? titles->getValues().getCount() : 0;
        for (int i = 0; i < count; ++i) {
            // Spaces the titles evenly, whatever the scale: five of them over a length of 200 lie
            // 0, 50, 100, 150 and 200 from p0. No ticks are added on this path.
            const double g = count == 1 ? 0.0 : double(i) / (count - 1);
            computed.add({p0 + g * length, convertValueToTitle(valueMin + (valueMax - valueMin) * g)});
        }
        return;
    }

    // The fixed positions: the ends (the maximum at both on a waveform
    // scale) and, on a linear scale, the zero line inside the range.
    CArray<double, 32> values;
    // On a linear scale the fixed lines have level 2 to themselves; on a logarithmic one all ticks
    // share level 0.
    const int fixedLevel = scale.logarithmic ? 0 : 2;
    auto addFixed = [&](double position, double value, bool titled) {
        positions.insertNode(fixedLevel)->value.add(position);
        if (titled) {
            // values runs parallel to computed, index by index, because removeDuplicateTitles
            // looks up the value behind each title.
            values.add(value);
            computed.add({position, convertValueToTitle(value)});
        }
    };
    addFixed(p0, valueMax, true);
    if (waveform)
        addFixed(scale.p1, valueMax, true);
    addFixed(p0 + length, valueMin, true);
    if (!scale.logarithmic) {
        const double zero = scale.base + scale.pos(0.0);
        // The comparisons are strict, as a zero at either end is already covered by the fixed
        // position of that end.
        if (zero > std::min(p0, p0 + length) && zero < std::max(p0, p0 + length)) {
            positions.insertNode(2)->value.add(zero);
            values.add(0.0);
            computed.add({zero, convertValueToTitle(0.0)});
            if (waveform)
                positions.insertNode(2)->value.add(p0 + scale.p1 - zero);
        }
    }
    const int fixedCount = computed.getCount();
    // A minor step of 0 turns off the major and the logarithmic positions too; the fixed ones
    // remain.
    if (std::fabs(minorStep) <= Epsilon)
        return;

    // The major pass goes first, since the minor one drops ticks and titles that come too close to
    // those already placed.
    addSteppedPass(scale, 0, isVertical, positions, computed, values);
    addSteppedPass(scale, 1, isVertical, positions, computed, values);
    // Has to run before the mirroring below, which adds to computed but not to values and so ends
    // their match by index.
    if (integerFormat)
        removeDuplicateTitles(fixedCount, computed, values);
    if (waveform) {
        const int count = computed.getCount();
        // Mirrors about the middle of the axis: between 0 and 200 a title at 50 appears at 150 as
        // well. count is taken beforehand, so the loop does not mirror its own additions.
        for (int j = fixedCount; j < count; ++j)
            computed.add({p0 + scale.p1 - computed[j].first, computed[j].second});
    }
}

void CRuler::addSteppedPass(const CScale& scale, int pass, bool isVertical, CPositions& positions, CTitles& computed,
                            CArray<double, 32>& values) const
{
    const double step = pass == 0 ? majorStep : minorStep;
    const double vmin = scale.vmin, vmax = scale.vmax, labelGap = scale.labelSize;
    const double posZero = scale.pos(0.0), posMin = scale.pos(vmin), posMax = scale.pos(vmax);
    // Offsets inside the range lie between 0 and |L|, so a start at 2L keeps the first candidate
    // from being measured against a neighbour it does not have.
    double lastTick = 2 * scale.length;
    double lastLabel = 2 * scale.length;
    const int level = scale.logarithmic ? 0 : pass == 0 ? 1 : 0;

    auto test = [&](double v) {
        // The ends and zero are left to the fixed positions.
        if (std::fabs(v - vmin) <= Epsilon || std::fabs(v - vmax) <= Epsilon || std::fabs(v) <= Epsilon)
            return;
        const double q = scale.pos(v);
        const double placed = scale.base + q;
        if (std::fabs(lastTick - q) > MinTickGap && std::fabs(posZero - q) > MinFixedGap &&
            std::fabs(posMin - q) > MinFixedGap && std::fabs(posMax - q) > MinFixedGap) {
            bool dropped = false;
            // One pixel is added to the major position, so the zone is not symmetric: a major tick
            // at 100 drops the minor ones between 99 and 103.
            if (pass == 1)
                if (const auto* major = positions.findNode(1))
                    for (int i = 0; i < major->value.getCount() && !dropped; ++i)
                        dropped = std::fabs(major->value[i] + 1 - placed) < MinTickGap;
            // The linear walk can hand over one value below the minimum before it stops, such as
            // -12 for a minimum of -10 and a step of 3. Its tick would lie past the minimum's end.
            if (isVertical && placed > scale.p0 + scale.length)
                dropped = true;
            if (!dropped) {
                positions.insertNode(level)->value.add(placed);
                if (waveform)
                    positions.insertNode(level)->value.add(scale.p0 + scale.p1 - placed);
                lastTick = q;
            }
        }
        // Tick and title are decided separately, so a candidate may get one without the other.
        // With a label size of 50, a range of 0 to 100 over 200 pixels and a step of 25, the
        // values 75 and 25 lie just 50 from an end and get no title, while 50 gets one.
        if (std::fabs(lastLabel - q) <= labelGap || std::fabs(posMin - q) <= labelGap ||
            std::fabs(posMax - q) <= labelGap || std::fabs(posZero - q) <= labelGap)
            return;
        // lastLabel knows this pass alone, so a minor title is also measured against those placed
        // earlier.
        if (pass == 1)
            for (int i = 0; i < computed.getCount(); ++i)
                if (std::fabs(computed[i].first - placed) < labelGap)
                    return;
        // The logarithmic walk starts at 1000000 whatever the range is, so values outside it do
        // arrive here; they get no title.
        if (v < vmin || v > vmax)
            return;
        values.add(v);
        computed.add({placed, convertValueToTitle(v)});
        lastLabel = q;
    };

    if (scale.logarithmic) {
        bool wasAbove = false;
        bool crossed = false;
        for (int decade = LogTopDecade; decade >= 1; decade /= 10)
            for (int k = decade == LogTopDecade ? LogTopCount : LogDecadeCount; k >= 1; --k) {
                if (decade == 1 && k == 1)
                    return;
                const double v = double(k) * decade;
                // At the one crossing below the maximum, a candidate within a
                // label of it is skipped.
                const bool skip = !crossed && wasAbove && v < vmax &&
                                  std::fabs(posMax - scale.pos(v)) <= labelGap;
                // With a maximum of 22000 the walk goes from 30000 to 20000, and 20000 is the
                // crossing: it loses both tick and title if it lies within a label of the maximum.
                // With a maximum of exactly 20000 the candidate before 10000 is not above it, so
                // nothing counts as a crossing.
                if (!crossed && wasAbove && v < vmax)
                    crossed = true;
                wasAbove = v > vmax;
                if (!skip)
                    test(v);
            }
        return;
    }
    // A step that cannot walk down to the minimum gives no stepped tick.
    if (!std::isfinite(step) || step <= Epsilon)
        return;
    // Starts above the maximum, because the loop subtracts before it tests. For a maximum of 10
    // and a step of 3, v starts at 15, 12 is passed over as too high, and 9, 6 and 3 are tested.
    double v = (std::round(vmax / step) + 1) * step + step;
    for (int candidates = 0;;) {
        do {
            if (std::fabs(v - vmin) <= Epsilon || v < vmin)
                return;
            v -= step;
            // Ends the walk when the step is tiny against the range, or so small that v - step
            // rounds back to v. What was placed until then stays.
            if (++candidates > MaxLinearCandidates) {
                echoMessage(getFullName(), LogCandidateBound, MaxLinearCandidates, step);
                return;
            }
        } while (!(v <= vmax));
        test(v);
    }
}

void CRuler::removeDuplicateTitles(int fixedCount, CTitles& computed, CArray<double, 32>& values) const
{
    CTitles kept;
    CArray<double, 32> keptValues;
    // The fixed titles are kept even if they repeat each other, and stay in front at their old
    // indices.
    for (int i = 0; i < fixedCount; ++i) {
        kept.add(computed[i]);
        keptValues.add(values[i]);
    }
    for (int i = fixedCount; i < computed.getCount(); ++i) {
        const CString text = computed[i].second;
        if (text.isEmpty())
            continue;
        bool isFixed = false;
        // A stepped title that reads like a fixed one gives way to it.
        for (int j = 0; j < fixedCount && !isFixed; ++j)
            isFixed = computed[j].second == text;
        if (isFixed)
            continue;
        // Among equal titles the one whose value is nearest to the number it spells stays: 3.3,
        // 3.0 and 2.7 all print "3", and 3.0 is kept. For a text such as "3k" no value from 0 up
        // comes nearer to NoNumber than SpelledStart, so the first one stays.
        const double number = spelledNumber(text);
        int best = i;
        double bestDistance = SpelledStart;
        for (int j = 0; j < computed.getCount(); ++j)
            if (computed[j].second == text && std::fabs(values[j] - number) < bestDistance) {
                bestDistance = std::fabs(values[j] - number);
                best = j;
            }
        kept.add(computed[best]);
        keptValues.add(values[best]);
        // Blanks the whole group, so that the outer loop passes over its remaining members.
        for (int j = 0; j < computed.getCount(); ++j)
            if (computed[j].second == text)
                computed[j].second = CString::EmptyString;
    }
    computed = kept;
    values = keptValues;
}

} // namespace tul
