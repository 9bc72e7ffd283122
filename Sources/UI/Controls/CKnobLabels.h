#pragma once

#include "Core/CArray.h"
#include "UI/Controls/CPicture.h"

namespace tul {

class CTextView;
class CValueList;

// "ui:knob-labels": the scale of a knob, a picture (its background) with one
// text label per string of its value list ".scale", spread clockwise over
// 0.7 of a turn on a circle around the view's centre: the first at the
// lower left, the middle one above the centre, the last at the lower right.
// The labels are children made from the template "ui:knob-labels-label";
// every change of the list's strings replaces them (the old ones are
// released after the current event). Whether they show is the knob's
// business: it sets the view state "show" while the pointer is over it.
//
// Radius 38, labels 16 × 12, all multiplied by the ui scale as it is when
// initChilds runs. Main thread only.
class CKnobLabels : public CPicture {
public:
    static constexpr char NoScaleValuesText[] =
        "@tulstr_CKnobLabels_initChilds_NoScaleValues Unable to locate scale values.";
    static constexpr char FailScaleLabelsText[] =
        "@tulstr_CKnobLabels_initChilds_FailScaleLabels Unable to create scale labels.";
    // At scale 1: the distance of each label's centre from the view's
    // centre, and a label's size.
    static constexpr double BaseRadius = 38.0;
    static constexpr double BaseLabelWidth = 16.0;
    static constexpr double BaseLabelHeight = 12.0;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_THUNK(CKnobLabels, ScaleValuesChange)

    // Sizes at the ui scale, the scale list, the subscription to its
    // changes and the first labels.
    [[nodiscard]] unsigned long initChilds() override;
    // Places the labels on their circle.
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    // Rebuilds the labels from the scale list's strings.
    [[nodiscard]] virtual unsigned long onScaleValuesChange();

    // The angle of label i of count on the screen (radians, 0 pointing left,
    // growing clockwise), before the label is placed at (W/2 - R cos a,
    // H/2 - R sin a).
    static double labelAngle(int index, int count);

    int getLabelCount() const { return labels.getCount(); }
    CTextView* getLabel(int index) const { return labels[index]; }
    double getRadius() const { return radius; }
    double getLabelWidth() const { return labelWidth; }
    double getLabelHeight() const { return labelHeight; }

private:
    // Not owned: the labels are children of the view; an entry may be null.
    CArray<CTextView*, 32> labels;
    double radius = 0.0;
    double labelWidth = 0.0;
    double labelHeight = 0.0;
    // Not owned.
    CValueList* scaleList = nullptr;
};

} // namespace tul
