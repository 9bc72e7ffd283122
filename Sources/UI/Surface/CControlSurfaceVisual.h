#pragma once

#include "UI/Surface/CControlSurfaceEvents.h"

namespace tul {

// The drawing layer of the control surface: fits the graph area into the
// view (with margins for the point images), lays the groups out as draw
// points, segments and slider bars, feeds the rulers and one hairline view
// per slider bar, places the point-number labels, and paints everything
// with images of the view's image set and colours of its palette.
//
// Points are placed to half a pixel by one of four pre-rendered variants of
// their image; a slider's body is one long image clipped between its end
// caps by the bar's own clip region, made once.
//
// Main thread of the editor only.
class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;
    bool prepareDraw() override;
    [[nodiscard]] unsigned long updateControlSurface() override;

    [[nodiscard]] unsigned long updateActualArea();
    void updateRulers();
    [[nodiscard]] unsigned long updateHairlines();

    int getHairlineViewCount() const { return hairlineViews.getCount(); }
    CView* getHairlineView(int i) const { return hairlineViews[i]; }
    int getPointNumViewCount() const { return pointNumViews.getCount(); }
    CView* getPointNumView(int i) const { return pointNumViews[i]; }

protected:
    CControlSurfaceVisual() = default;

private:
    // The image of a point of the group: the slider base in slider mode,
    // kind × 10 in graph mode.
    int pointImage(const CCSGroupStruct& group, const CCSPointStruct& point) const;
    [[nodiscard]] unsigned long layOutGroup(int group, const CPoint& origin);
    void layOutSliderBar(int group, int point, const CCSDrawPoint& drawPoint, int imageBase);
    [[nodiscard]] unsigned long updatePointNumbers();
    [[nodiscard]] unsigned long addHairlineView(int bar);
    void removeHairlineRulers(CView* view);
    void paintSliderBars();
    void paintPoints();
    void paintSelection();
};

} // namespace tul
