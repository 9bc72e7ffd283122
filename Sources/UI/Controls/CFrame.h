#pragma once

#include "UI/Views/CView.h"

namespace tul {

// "ui:frame": a rectangle of any size drawn from the view's image set as a
// frame, four corner images, four edge images tiled along their sides and
// a centre filled with the colour of image 5; or, without borders, one
// rectangle filled with that colour. Image numbers count from the start of
// the current image-set range, so a state that switches the range switches
// the whole frame.
//
// The nine cells are numbered column × 3 + row (column 0 left, row 0 top;
// cell 4 the centre); each has a clip region of its own. Their rectangles
// and the images' positions are computed at the first rendering after a
// change of the view's area, not when the image set, its range or a state
// changes.
//
// Buttons and window-drag views derive from it. Main thread only.
class CFrame : public CView {
public:
    // The image of each cell, read by row, then column (-1: none, the
    // centre).
    static const int BorderIndices[9];

    static CObject* create(const CObjectHandlers* handlers);

    // Reads "has-borders" and "is-fixed-frame"; with borders adds the nine
    // cells' clip regions.
    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    // Whether there is anything to draw: without borders a colour for the
    // fill, with borders a top-left cell (recomputed first when the area
    // changed).
    bool prepareDraw() override;
    void draw() override;

    // The cells' rectangles from the view's total (or, on a fixed frame,
    // clip) size and the corner images' sizes.
    virtual void updateFrameAreas();
    // Each border image aligned in its cell: at the cell's left, or its
    // right in column 2; at its top, or its bottom in row 2.
    virtual void updateFrameCoords();

    bool getHasBorders() const { return hasBorders; }
    bool getHasParts() const { return hasParts; }
    // The cell's clip region (-1 without borders) and where its image is
    // drawn (window pixels).
    int getCellClipRegion(int cell) const { return hasBorders ? clipRegions[cell] : -1; }
    const CPointInt& getCellImageCoords(int cell) const { return imageCoords[cell]; }

protected:
    static int cellImage(int column, int row) { return BorderIndices[row * 3 + column]; }

private:
    int clipRegions[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    CPointInt imageCoords[9];
    bool hasBorders = true;
    bool isFixedFrame = false;
    bool hasParts = false;
    bool areasDirty = true;
};

} // namespace tul
