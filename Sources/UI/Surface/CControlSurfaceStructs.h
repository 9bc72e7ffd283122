#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CString.h"
#include "UI/Views/CView.h"

namespace tul {

struct CColor;
class CColorSwatch;
class CMinMax;
class CUIParam;

// The plain records of the control surface and its two segment distances;
// the first layer of the surface's class chain, which adds nothing to the
// view.
//
// Coordinates of points are normalised: x from 0 (left) to 1 (right), y
// from 0 (bottom) to 1 (top), bandwidth 0 to 1.
class CControlSurfaceStructs : public CView {
public:
    // A pointer nearer than this (pixels) to a segment hits it.
    static constexpr double MaxDistToSegment = 4.0;
    // A pointer nearer than this (pixels) to either end of a segment does not
    // hit the segment, so that the end point's own hit wins.
    static constexpr double MinDistToSegmentVertex = 12.0;
    // The tolerance of every comparison of doubles of the surface.
    static constexpr double Epsilon = 2.220446049250313e-16;

    // A point: its group's index and its index within the group; {-1, -1}
    // is no point.
    struct CCSPointIndex {
        int group = -1;
        int point = -1;
        bool operator==(const CCSPointIndex&) const = default;
        // Neither part is -1.
        bool isSet() const { return group != -1 && point != -1; }
    };
    using CPointIndexList = CInitArray<CCSPointIndex, 32>;
    static bool contains(const CPointIndexList& list, const CCSPointIndex& index)
    {
        for (int i = 0; i < list.getCount(); ++i)
            if (list[i] == index)
                return true;
        return false;
    }
    // Limits a normalised value: the minimum with 1 first, then the maximum
    // with 0.
    static double limit01(double value) { return value < 1.0 ? (value > 0.0 ? value : 0.0) : 1.0; }

    struct CCSPointStruct {
        double bw = 0.0;
        // Index into the group's colour swatch.
        int color = 0;
        // Image kind: 0 "point", 3 "anchor".
        int kind = 0;
        bool isEraseable = true;
        bool isFixedX = false;
        bool isFixedY = false;
        double x = 0.0;
        double y = 0.0;
    };
    using CPointList = CInitArray<CCSPointStruct, 32>;

    // One group of points with its bindings; owned by the surface, never
    // removed, its index fixed for the surface's life. The pointers refer to
    // objects of the tree.
    struct CCSGroupStruct {
        CColorSwatch* colorSwatch = nullptr;
        // What each point the storage creates starts as.
        CCSPointStruct pointTemplate;
        // Full name of the value list the point pop-up offers.
        CString filterModeListName;
        bool isInactive = false;
        bool isDragSegments = false;
        bool isEditable = false;
        bool isSorted = false;
        bool isVertical = false;
        bool isVisible = true;
        int linkedGroup = -1;
        double minDistance = -1.0;
        CMinMax* minMaxX = nullptr;
        CMinMax* minMaxY = nullptr;
        CMinMax* minMaxYAlt = nullptr;
        CString name;
        int pointCount = 0;
        // Point indexes in drawing order (sorted along the main axis when
        // isSorted).
        CArray<int> drawOrder;
        CUIParam* uiParamCount = nullptr;
        CUIParam* uiParamXY = nullptr;
        CUIParam* uiParamX = nullptr;
        CUIParam* uiParamY = nullptr;
        CUIParam* uiParamBw = nullptr;
        CUIParam* uiParamDyn = nullptr;
        CUIParam* uiParamFilterMode = nullptr;
        CUIParam* uiParamPrevFilterMode = nullptr;
        CUIParam* uiParamSel = nullptr;
        CUIParam* uiParamReset = nullptr;
        // May hold more entries than pointCount.
        CPointList points;

        // Point index, the storage first grown to index + 1 entries with
        // copies of pointTemplate; index is not tested against pointCount.
        CCSPointStruct& getPoint(int index);
    };

    // A point as laid out for drawing and hit testing.
    struct CCSDrawPoint {
        // Centre, view pixels.
        CPoint pos;
        CString colorName;
        // Window pixels.
        int pixelX = 0;
        int pixelY = 0;
        int imageIndex = 0;
        CCSPointIndex index;
        // View pixels.
        CRectangle hitRect;
    };

    using CLinePoints = CBuffer<CPoint, 32, int, CBufferDefaultAllocator>;
    // A line between two neighbouring points of a group.
    struct CCSSegmentStruct {
        const CColor* color = nullptr;
        CCSPointIndex start;
        CCSPointIndex end;
        // The two ends, window pixels.
        CLinePoints linePoints;
    };

    // An entry of "add-band-auto-types": the filter type of a new band whose
    // rounded x display value lies in from..to.
    struct CCSAutoTypeStruct {
        int type = 0;
        int from = 0;
        int to = 0;
    };

    // A pending relative move of a point (deltas of automation values).
    struct CCSPointMoveStruct {
        double dx = 0.0;
        double dy = 0.0;
        bool isXChanged = false;
        bool isYChanged = false;
        CCSPointIndex index;
    };

    // The state of a draw point when the weak updates last compared it.
    struct CCSWeakUpdateStruct {
        double x = 0.0;
        double y = 0.0;
        CCSPointIndex index;
        bool isHovered = false;
        bool isSelected = false;
    };

    // How a slider bar is drawn: the image base (100 vertical, 200
    // horizontal), the far and near end caps (window pixels) and the bar's
    // own clip region (0 until created; kept once made).
    struct CCSSliderImage {
        int imageBase = 0;
        int farEndX = 0;
        int farEndY = 0;
        int clipRegion = 0;
        int nearEndX = 0;
        int nearEndY = 0;
    };
    // One slider bar: its drawing, its knob's pixel position (window
    // pixels), its hit rectangle (view pixels) and its point.
    struct CCSSliderBar {
        CCSSliderImage image;
        CPointInt pixel;
        CRectangle hitRect;
        CCSPointIndex index;
    };

protected:
    CControlSurfaceStructs() = default;
};

} // namespace tul
