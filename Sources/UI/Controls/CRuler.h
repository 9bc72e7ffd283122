#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "UI/Views/CView.h"

namespace tul {

class CValueList;

// "ui:ruler": marks one axis of another view, its ruled view ("ruled-view",
// found at the first area update since it may come later in the
// description). Along the ruled view's edge it draws tick marks, each an
// image of its image set, and it can show value labels, child views made
// from "label-tag". Ticks and labels follow the value range of a min-max
// object ("min-max": "min", "max", "is-log", "scale-power", changes sent as
// "min-max-update"), 0 to 1 without one, on a linear or a logarithmic
// scale, or the fixed titles of a value list ("titles"). Every change (its
// own or the ruled view's area, the range, the titles, a step or the label
// size) adds the ruler's area to the window's update list, and the area
// update recomputes.
//
// Tick levels: on a linear scale 0 the minor steps, 1 the major steps, 2
// the range ends and the zero line; on a logarithmic scale every tick is
// at level 0. The image of a tick is (level × 4 + side) × 2 + (inward ? 0 :
// 1) of the current range, side 0 top, 1 bottom, 2 left, 3 right.
//
// Positions along the axis are pixels of the ruled view's total rectangle:
// the maximum lies at maxPosition, the minimum at minPosition (values grow
// to the right and upwards) unless an owner sets both and externalRange.
//
// Labels are made once per index, reused, and hidden (opacity 0) when fewer
// are needed. Main thread only.
class CRuler : public CView {
public:
    // One title: its position along the axis and its text.
    using CTitle = CPair<double, CString>;
    using CPositions = CMap<int, CArray<double, 32>>;
    using CTitles = CStructArray<CTitle, 32>;

    // A linear pass of the scale stops after this many candidate values:
    // more than any ruler has pixels, so a step too small to give visible
    // ticks costs bounded time.
    static constexpr int MaxLinearCandidates = 100000;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CRuler, LabelSize)
    TUL_ATTR_THUNK(CRuler, StepMajor)
    TUL_ATTR_THUNK(CRuler, StepMinor)
    TUL_EVENT_THUNK(CRuler, MinMaxUpdate)
    TUL_EVENT_THUNK(CRuler, RuledViewUpdate)
    TUL_EVENT_THUNK(CRuler, TitlesUpdate)

    [[nodiscard]] unsigned long init() override;
    // Finds the min-max object and the titles list and listens to them.
    [[nodiscard]] unsigned long initChilds() override;
    // Recomputes the tick points and places the labels.
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;
    // Only with hairlines shown and at least one tick.
    bool prepareDraw() override;

    [[nodiscard]] virtual unsigned long attrLabelSize();
    [[nodiscard]] virtual unsigned long attrStepMajor();
    [[nodiscard]] virtual unsigned long attrStepMinor();
    [[nodiscard]] virtual unsigned long onMinMaxUpdate();
    [[nodiscard]] virtual unsigned long onRuledViewUpdate();
    [[nodiscard]] virtual unsigned long onTitlesUpdate();

    // The tick positions by level and the titles of the current settings,
    // range and positions; both emptied first.
    void calcPositions(bool isVertical, CPositions& positions, CTitles& titles) const;
    // The title of a value: the titles list's string nearest to its place
    // in the range, else the value in "label-format" ("k" and a thousandth
    // above 999.9 on a logarithmic scale). Empty for an unusable format.
    CString convertValueToTitle(double value) const;
    // The tick points as fractions of the ruled view (0 its left or top
    // edge, 1 its right or bottom one); nothing while the pixel range is
    // under a pixel.
    void getLineCoords(CArray<double, 32>& out) const;
    // The tick image of a level on this ruler's side.
    int tickImage(int level) const;

    const CMap<int, CInitArray<CPointInt, 32>>& getTickPoints() const { return tickPoints; }
    int getLabelCount() const { return labels.getCount(); }
    CView* getLabel(int index) const { return labels[index]; }
    CView* getRuledView() const { return ruledView; }
    double getValueMin() const { return valueMin; }
    double getValueMax() const { return valueMax; }
    bool getIsLogarithmic() const { return logarithmic; }
    bool getIsIntegerFormat() const { return integerFormat; }

    // Set by an owner that supplies the pixel range itself.
    double maxPosition = 0.0;
    double minPosition = 0.0;
    bool externalRange = false;
    bool vertical = true;

private:
    // The derived quantities of one computation (see the source).
    struct CScale;

    // Finds the ruled view once; a failure is logged.
    void updateRuledView();
    void updateTickPoints(const CPositions& positions, const CRectangle& frame, const CRectangle& ruledClip);
    [[nodiscard]] unsigned long updateLabels(const CTitles& titles, const CPositions& positions,
                                             const CRectangle& frame, const CRectangle& ruledClip);
    [[nodiscard]] unsigned long makeLabel(int index);
    void addSteppedPass(const CScale& scale, int pass, bool isVertical, CPositions& positions, CTitles& titles,
                        CArray<double, 32>& values) const;
    void removeDuplicateTitles(int fixedCount, CTitles& titles, CArray<double, 32>& values) const;

    CMap<int, CInitArray<CPointInt, 32>> tickPoints;
    bool hairlinesInward = false;
    bool integerFormat = false;
    bool labelsLinear = false;
    bool logarithmic = false;
    bool showHairlines = false;
    bool showLabels = false;
    bool waveform = false;
    // Whether "label-format" holds one conversion of a double.
    bool labelFormatUsable = false;
    double labelFontHeight = 0.0;
    CString labelFormat;
    // Children, not owned.
    CArray<CView*, 8 * sizeof(CView*)> labels;
    double labelShift = 0.0;
    double labelSize = 0.0;
    CString labelTag;
    CStructArray<CString, 32> labelTitles;
    // Not owned.
    CObject* minMax = nullptr;
    CView* ruledView = nullptr;
    double rulerSize = 0.0;
    double scalePower = 1.0;
    double minorStep = 3.0;
    double majorStep = 6.0;
    CValueList* titles = nullptr;
    double valueMin = 0.0;
    double valueMax = 1.0;
};

} // namespace tul
