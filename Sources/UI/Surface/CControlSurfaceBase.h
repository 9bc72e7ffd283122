#pragma once

#include "Core/CMap.h"
#include "UI/ParamUI/CSubDouble.h"
#include "UI/ParamUI/CUIParamGroupUndo.h"
#include "UI/Surface/CControlSurfaceStructs.h"
#include "UI/Windows/CDragInfo.h"

namespace tul {

class CAudioInterfaceClient;
class CGlobalSettings;
class CRuler;
class CTimer;
class CValueList;

// The model layer of the control surface: groups of points bound to UI
// parameters (through the group objects, "ui:control-surface-group"), the
// intake of parameter values into points, the queue of point changes sent
// back to the parameters, the exported read-outs, and hit testing, hover,
// selection and the active point over the draw points, segments and slider
// bars that the drawing layer lays out.
//
// The active point is never set directly: it is requested through the
// group's "ui-param-sel" and taken when the value comes back. Editing never
// writes a parameter itself: it moves points and marks them pending, and
// sendGroupUpdates writes what is pending.
//
// Main thread of the editor only; nothing locks.
class CControlSurfaceBase : public CControlSurfaceStructs {
public:
    using CValueMap = CMap<CUIParam*, CMap<int, CSubDouble>>;

    static constexpr char NoUIParamCountText[] =
        "@tulstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not defined.";

    ~CControlSurfaceBase() override;

    // Construction ----------------------------------------------------------
    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initChilds() override;

    // Groups: their index never changes; names need not be unique.
    int addGroup(const CString& name);
    void setGroupIsVisible(int group, bool value);
    void setGroupIsEditable(int group, bool value);
    void setGroupIsDragSegments(int group, bool value);
    void setGroupIsVertical(int group, bool value);
    void setGroupIsSorted(int group, bool value);
    void setGroupColorSwatch(int group, CColorSwatch* swatch);
    void setGroupMinMaxX(int group, CMinMax* range);
    void setGroupMinMaxY(int group, CMinMax* range);
    // The first group of that exact name, or -1.
    void setGroupLinkedGroup(int group, const CString& name);
    // The current parameter group of the group's x, y or xy parameter; -1.
    int getAudioGroup(int group) const;
    // The number drawn beside a point, 0 for none.
    int getPointNumber(const CCSPointIndex& index) const;
    [[nodiscard]] unsigned long getPointCount(int group, int& count, int& maxCount, int audioGroup);
    // Null unless the index is valid.
    CCSPointStruct* getPointStruct(const CCSPointIndex& index);
    bool isValid(const CCSPointIndex& index) const;

    // Drawing order: ascending, or along the main axis for a sorted group.
    void reorderGroupPoints(int group);

    // Parameter intake -----------------------------------------------------
    void activateParam(int group, CUIParam* param);
    void deactivateParam(int group, CUIParam* param);
    // Between a point coordinate and its parameter's automation value
    // through the axis's range object; the value itself without one, or
    // when the bounds cannot be mapped.
    double applyMinMax(bool isY, int group, double value, bool toParam);
    [[nodiscard]] unsigned long updateParamState(int group, CUIParam* param, int first, int count);
    void updateGroupPointsFromParams(int group);
    [[nodiscard]] unsigned long setGroupPointCount(int group, int count);
    void setGroupPoints(int group, const CPointList& list);
    void updateGroupPoint(const CCSPointIndex& index);
    void updateGroup(int group);
    void updateTempPointAudioGroups();
    [[nodiscard]] unsigned long updateEditableGroup();

    // Parameter output -----------------------------------------------------
    [[nodiscard]] unsigned long sendGroupUpdates();
    void sendGroupUpdatesSinglePoint(int group, int point, CValueMap& values, CMap<int, bool>& groupsToSort);
    void calcWeakUpdates();

    // Read-outs ------------------------------------------------------------
    [[nodiscard]] unsigned long updateExportedReadouts();
    [[nodiscard]] unsigned long updateCurrentGraphPointAttr(bool force);

    // Hit testing, hover and selection (x, y view pixels) -------------------
    int getNearestDrawPoint(double x, double y, bool editableOnly) const;
    static double getDistancePointToSegment(const CPoint& p, const CPoint& a, const CPoint& b, CPoint* out);
    int getNearestSegment(double x, double y, bool editableOnly) const;
    CCSSegmentStruct* getEditableSegmentAt(double x, double y, CPoint& out);
    const CCSPointIndex& getEditablePointAt(double x, double y) const;
    bool findSelectedPointsAt(double x, double y) const;
    [[nodiscard]] unsigned long selectPointAt(double x, double y, bool toggle, bool editableOnly);
    void selectPoint(const CCSPointIndex& index);
    [[nodiscard]] unsigned long selectNextActivePoint(int direction);
    void validateSelectedPoints();
    void requestActivePoint(const CCSPointIndex& index, bool clearRequested);
    [[nodiscard]] unsigned long updateActivePoint(const CCSPointIndex& index);
    void hoverAt(double x, double y);
    void resetGroupPoint(const CCSPointIndex& index);
    void resetSliderAt(double x, double y, bool alsoLinked);
    bool getDragElementCoords(CPoint& out) const;
    [[nodiscard]] unsigned long showPopupForPointAt(double x, double y);

    // Filled by the upper layers: scrolling a point into view and laying
    // the surface out.
    virtual void scrollToPointStart() {}
    [[nodiscard]] virtual unsigned long updateControlSurface() { return 0; }

    // Point editing (holds, insertion, deletion, filter types) and sorting
    // of simple-XY points belong to the editing layer still to come.
    void sortSimpleXYPoints(int, bool, int) {}

    // Read by tests and the upper layers.
    int getGroupCount() const { return groups.getCount(); }
    CCSGroupStruct& getGroup(int group) { return groups[group]; }
    const CCSGroupStruct& getGroup(int group) const { return groups[group]; }
    const CCSPointIndex& getActivePoint() const { return activePoint; }
    const CCSPointIndex& getHoverPoint() const { return hoverPoint; }
    const CCSPointIndex& getHoverSliderBar() const { return hoverSliderBar; }
    const CCSPointIndex& getRequestedActivePoint() const { return requestedActivePoint; }
    const CPointIndexList& getSelectedPoints() const { return selectedPoints; }
    const CPointIndexList& getHoverPoints() const { return hoverPoints; }
    int getSelectedSegment() const { return selectedSegment; }
    int getEditableGroup() const { return editableGroup; }
    int getCurrentAudioGroup() const { return currentAudioGroup; }
    bool getIsMouseOutside() const { return isMouseOutside; }
    bool getIsSliderMode() const { return isSliderMode; }
    const CRectangle& getActualArea() const { return actualArea; }
    int getDrawPointCount() const { return drawPoints.getCount(); }
    const CCSDrawPoint& getDrawPoint(int i) const { return drawPoints[i]; }
    int getSegmentCount() const { return segments.getCount(); }
    const CCSSegmentStruct& getSegment(int i) const { return segments[i]; }
    int getSliderBarCount() const { return sliderBarCount; }
    const CCSSliderBar& getSliderBar(int i) const { return sliderBars[i]; }
    const CStructArray<CCSAutoTypeStruct>& getAutoTypes() const { return autoTypes; }
    const CArray<CRuler*>& getRulers() const { return rulers; }
    const CArray<int>& getTempPointAudioGroups() const { return tempPointAudioGroups; }
    const CMap<int, bool>& getPendingGroups() const { return pendingGroups; }
    const CMap<int, CMap<int, bool>>& getPendingPoints() const { return pendingPoints; }
    CInitArray<CCSPointMoveStruct, 32>& getPendingMoves() { return pendingMoves; }
    CTimer* getAutoScrollTimer() const { return autoScrollTimer; }
    bool getIsLayoutDirty() const { return isLayoutDirty; }
    bool getIsCurPosDirty() const { return isCurPosDirty; }
    // What the gestures still to come set.
    void setTempPoints(const CCSPointIndex& point, const CMap<int, CCSPointIndex>& points)
    {
        tempPoint = point;
        tempPoints = points;
    }

protected:
    CControlSurfaceBase() = default;

    // The pixel layout's row of slider bar i: the full width (full height
    // for a vertical group) through its hit rectangle.
    CRectangle sliderRow(int bar) const;
    // Marks the view for the deferred layout pass.
    void queueLayout();
    // The first of the group's x, y and xy parameters that is bound.
    static CUIParam* firstCoordinateParam(const CCSGroupStruct& group);
    // The values a range object maps 0..1 to (exponent, log flag, bounds).
    static double mapThroughRange(const CMinMax* range, double value);

    CCSPointIndex activePoint;
    CRectangle actualArea;
    CStructArray<CCSAutoTypeStruct> autoTypes;
    CPoint popupPos;
    int popupGroup = -1;
    CPoint scrollStart;
    CTimer* autoScrollTimer = nullptr;
    double controlPointsAlpha = 0.0;
    int currentAudioGroup = 0;
    CDragInfo dragInfo;
    int dragElement = -1;
    bool isDragSegment = false;
    CArray<CPoint> dragStartPositions;
    CStructArray<CCSDrawPoint> drawPoints;
    CStructArray<CCSWeakUpdateStruct> weakUpdates;
    int editableGroup = -1;
    // Never changed: the argument that requests no point.
    static constexpr CCSPointIndex noPoint{};
    CPoint rightPressPos;
    CGlobalSettings* globalSettings = nullptr;
    CStructArray<CCSGroupStruct> groups;
    CArray<CView*> hairlineViews;
    CCSPointIndex hoverPoint;
    CPointIndexList hoverPoints;
    CCSPointIndex hoverSliderBar;
    CAudioInterfaceClient* interfaceClient = nullptr;
    bool isBandwidthMode = false;
    bool isDblClickDone = false;
    bool isDblClickAddPoint = false;
    bool isDragMoved = false;
    bool isExportX = false;
    bool isExportY = false;
    bool isExportBw = false;
    bool isFreehandDrawing = false;
    bool isFreehandModeAllowed = false;
    bool isGainShown = false;
    bool isMouseOutside = true;
    bool isSelectionAreaPending = false;
    bool isSelectionAreaEnabled = false;
    bool isSimpleXYParamMode = false;
    bool isSliderMode = false;
    bool isUseMargins = false;
    CInitArray<CCSPointMoveStruct, 32> pendingMoves;
    CColorSwatch* colorSwatch = nullptr;
    int maxPointNumberShown = 0;
    int maxPointNumberShownGroups = 0;
    bool isScrollingToPoint = false;
    bool isCurPosDirty = false;
    bool isPressWithoutArea = false;
    bool isLayoutDirty = false;
    CUIParamGroupUndo groupUndo;
    CArray<CView*> pointNumViews;
    // A growable list: entries beyond sliderBarCount keep their clip region
    // for the next layout.
    CStructArray<CCSSliderBar> sliderBars;
    int sliderBarCount = 0;
    bool isVerticalLayout = false;
    CArray<CRuler*> rulers;
    CCSPointIndex requestedActivePoint;
    CView* scrollerBaseViewX = nullptr;
    CView* scrollerBaseViewY = nullptr;
    CStructArray<CCSSegmentStruct> segments;
    CPointIndexList selectedPoints;
    CMap<int, CPointIndexList> savedSelections;
    CPointIndexList pressSelection;
    int selectedSegment = -1;
    CRectangle selectArea;
    int selectAreaClip = 0;
    CPointInt selectAreaImageCoords[4];
    CPoint pressPos;
    double tempPointBw = 0.0;
    int tempPointFilterMode = -1;
    CArray<int> tempPointAudioGroups;
    CValueList* tempPointAudioGroupList = nullptr;
    CMap<int, CCSPointIndex> tempPoints;
    CCSPointIndex tempPoint;
    CMap<int, bool> pendingGroups;
    CMap<int, CMap<int, bool>> pendingPoints;
    CTimer* unholdTimer = nullptr;
    CTimer* updateTimer = nullptr;
    bool isSelectionAtPress = false;

private:
    void parseAutoTypes();
    [[nodiscard]] unsigned long findScrollerBaseView(const char* attr, CView*& out);
    // Part of updateParamState: the selection kept per audio group.
    void switchAudioGroup(int audioGroup);
    // Part of updateParamState: one element of a coordinate parameter.
    void takeCoordinate(int group, CCSPointStruct& point, bool isY, double value);
    // The "curpos-x", "curpos-note", "curpos-detone" texts.
    [[nodiscard]] unsigned long exportX(const CCSPointStruct* point, double px);
    [[nodiscard]] unsigned long exportY(const CCSPointStruct* point, double py, double& y);
    [[nodiscard]] unsigned long exportBw(const CCSPointStruct* point);
    [[nodiscard]] unsigned long exportAlignment(double y);
    [[nodiscard]] unsigned long setExportedString(const char* name, const CString& value);
};

} // namespace tul
