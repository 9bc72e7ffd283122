/*
 * Builds one text label per string of a value list and sets the labels on an arc around the view's
 * centre. initChilds fixes the pixel sizes, finds the list, subscribes to its changes and runs the
 * first build itself. Each later change event rebuilds the whole set, and handleViewAreaUpdate
 * then turns index and count into positions. The label array is shared by both paths and may hold
 * null entries.
 */
#include "UI/Controls/CKnobLabels.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/Layout/CViewArea.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Text/CTextView.h"

#include <cmath>
#include <numbers>

namespace tul {

namespace {

constexpr char ScaleValuesChangeEvent[] = "scale-values-change";
constexpr char ScaleListPath[] = ".scale";
constexpr char LabelTemplate[] = "ui:knob-labels-label";
constexpr char LabelName[] = "label";

constexpr char PlacementAttr[] = "placement";
constexpr char TextAlignmentAttr[] = "text-alignment";
constexpr char TitleAttr[] = "title";
constexpr char WidthAttr[] = "width";
constexpr char HeightAttr[] = "height";
constexpr char OverlayPlacement[] = "overlay";
constexpr char CentreAlignment[] = "center";

// The labels cover 0.7 of a turn, starting 0.15 of a turn clockwise from
// straight left (the lower left).
constexpr double SweepStart = 0.15;
constexpr double SweepLength = 0.7;

} // namespace

CObject* CKnobLabels::create(const CObjectHandlers* handlers) { return createBound<CKnobLabels>(handlers); }

void CKnobLabels::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regEvent(CString(ScaleValuesChangeEvent), &_onScaleValuesChange);
}

double CKnobLabels::labelAngle(int index, int count)
{
    constexpr double pi = std::numbers::pi;
    // A single label stands straight above the centre.
    if (count == 1)
        return pi / 2;
    // The sweep fraction counts clockwise from straight down; taking off a quarter turn makes it
    // count from the left. With three labels the fractions 0.15, 0.5 and 0.85 give -36, 90 and 216
    // degrees.
    return 2 * pi * (SweepStart + SweepLength * index / (count - 1)) - pi / 2;
}

unsigned long CKnobLabels::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    const double scale = uiScale();
    radius = BaseRadius * scale;
    labelWidth = BaseLabelWidth * scale;
    labelHeight = BaseLabelHeight * scale;
    scaleList = dynamic_cast<CValueList*>(findObjectInternal(CString(ScaleListPath)));
    if (!scaleList)
        return TUL_NEW_ERROR(getFullName(), NoScaleValuesText);
    listenObject(scaleList->getFullName(), CString(CValueList::ValuesChangedEvent), CString(ScaleValuesChangeEvent));
    // Needs scaleList and the label sizes set above.
    if (const unsigned long error = onScaleValuesChange())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CKnobLabels::onScaleValuesChange()
{
    for (int i = 0; i < labels.getCount(); ++i)
        if (labels[i])
            labels[i]->releaseBridged();
    const CValueList::CStrings& strings = scaleList->getValues();
    labels.clear();
    // Full length from the start, so a build that fails midway leaves null entries, which the
    // release loop and the layout skip.
    for (int i = 0; i < strings.getCount(); ++i)
        labels.add(nullptr);
    // Sizes at scale 1: the layout multiplies them by the scale.
    const double scale = uiScale();
    for (int i = 0; i < strings.getCount(); ++i) {
        CAttributeMap attrs;
        attrs.insertNode(CString(PlacementAttr))->value.setString(CString(OverlayPlacement));
        attrs.insertNode(CString(TextAlignmentAttr))->value.setString(CString(CentreAlignment));
        attrs.insertNode(CString(TitleAttr))->value.setString(strings[i]);
        // Undoes the layout's scaling: at scale 1.5 the 24 pixels become 16 again.
        attrs.insertNode(CString(WidthAttr))->value.setDouble(labelWidth / scale);
        attrs.insertNode(CString(HeightAttr))->value.setDouble(labelHeight / scale);
        CObject* made = nullptr;
        if (const unsigned long error = createChild(made, CString(LabelTemplate), CString(LabelName), false, &attrs, nullptr))
            return TUL_PASS_ERROR(error, getFullName());
        labels[i] = dynamic_cast<CTextView*>(made);
        if (!labels[i])
            return TUL_NEW_ERROR(getFullName(), FailScaleLabelsText);
    }
    // New labels get their place only in handleViewAreaUpdate.
    getArea()->addToUpdateList();
    return 0;
}

unsigned long CKnobLabels::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CPicture::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    if (!scaleList)
        return 0;
    const int count = labels.getCount();
    for (int i = 0; i < count; ++i) {
        if (!labels[i])
            continue;
        const double angle = labelAngle(i, count);
        CViewArea* labelArea = labels[i]->getArea();
        // Half the label's size comes off so that its centre lies on the circle. In a 100 × 100
        // view at scale 1, the middle of three labels gets left 42 and top 6, the first about 11.3
        // and 66.3.
        labelArea->setOuterBorderLeft(total.width / 2 - labelWidth / 2 - radius * std::cos(angle));
        labelArea->setOuterBorderTop(total.height / 2 - labelHeight / 2 - radius * std::sin(angle));
    }
    return 0;
}

} // namespace tul
