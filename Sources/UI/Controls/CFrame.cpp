/*
 * Draws a resizable frame from nine cells, or a plain filled rectangle when borders are off. An
 * area change only sets a flag; the next prepareDraw computes the cells, then the image positions
 * inside them, and draw uses the stored results. The clip regions made in init carry the cell
 * rectangles from one step to the next, so the layout needs them to exist first.
 */
#include "UI/Controls/CFrame.h"

#include "Core/CErrorCodeInfo.h"

#include <algorithm>

namespace tul {

namespace {

constexpr char HasBordersAttr[] = "has-borders";
constexpr char IsFixedFrameAttr[] = "is-fixed-frame";

// The image whose first layer gives the fill colour: the bottom-right
// corner of a frame image set.
constexpr int FillImage = 5;
constexpr int CentreCell = 4;
// A length at or below this is no area.
constexpr double MinLength = 0.1;

// Alignment codes of CView::getAlignedImageCoords.
constexpr int AlignStart = -1;
constexpr int AlignEnd = 1;

} // namespace

// Entries are in row order, while cell numbers run down the columns. The top-right corner (column
// 2, row 0) is entry 2 here, image 7, but cell 6; cellImage does the translation.
const int CFrame::BorderIndices[9] = {
    6, 3, 7,  // top: top-left corner, top edge, top-right corner
    1, -1, 2, // middle: left edge, centre, right edge
    4, 0, 5,  // bottom: bottom-left corner, bottom edge, bottom-right corner
};

CObject* CFrame::create(const CObjectHandlers* handlers) { return createBound<CFrame>(handlers); }

unsigned long CFrame::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    hasBorders = getBoolAttribute(CString(HasBordersAttr), false);
    isFixedFrame = getBoolAttribute(CString(IsFixedFrameAttr), false);
    // Without borders the regions stay at -1, and the layout code that would use them is not
    // reached from prepareDraw.
    if (hasBorders)
        for (int& region : clipRegions)
            region = addClipRegion();
    return 0;
}

unsigned long CFrame::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    areasDirty = true;
    return 0;
}

void CFrame::updateFrameAreas()
{
    // Cleared first so that the early return for a tiny area leaves the frame undrawn; the clip
    // regions then still hold the previous layout.
    hasParts = false;
    const CRectangle& total = getArea()->getTotalArea();
    const CRectangle& clip = getArea()->getClipArea();
    const CRectangle& frame = isFixedFrame ? clip : total;
    const double w = frame.width;
    const double h = frame.height;
    if (w < MinLength || h < MinLength)
        return;

    double width[8] = {}, height[8] = {};
    // Only the corner images, 4 to 7, are measured; the edge images take their thickness from the
    // corners beside them. The arrays are indexed by image number.
    for (const int image : {6, 5, 7, 4})
        getFirstLayerSize(image, true, width[image], height[image]);
    // Each side is as thick as the larger of its two corners, so neither is cut unless the frame
    // is too small.
    double left = std::max(width[4], width[6]);
    double right = std::max(width[7], width[5]);
    double top = std::max(height[6], height[7]);
    double bottom = std::max(height[4], height[5]);
    // The excess is split evenly, not in proportion to the two sizes.
    if (left + right > w) {
        // With corners 12 and 8 wide in a width of 16 the excess is 2, giving 10 and 6 and a
        // middle column of 0, which is then left empty.
        const double excess = (left + right - w) / 2;
        left -= excess;
        right -= excess;
    }
    if (top + bottom > h) {
        const double excess = (top + bottom - h) / 2;
        top -= excess;
        bottom -= excess;
    }
    const double xs[3] = {0, left, w - right};
    const double widths[3] = {left, w - left - right, right};
    const double ys[3] = {0, top, h - bottom};
    const double heights[3] = {top, h - top - bottom, bottom};
    // Cells are laid out from 0; a fixed frame is moved to where the clip area begins inside the
    // total area.
    const double shiftX = isFixedFrame ? clip.x - total.x : 0.0;
    const double shiftY = isFixedFrame ? clip.y - total.y : 0.0;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            CRectangle cell;
            // A cell too thin in either direction keeps its default rectangle and is only shifted.
            if (widths[column] > MinLength && heights[row] > MinLength)
                cell = {xs[column], ys[row], widths[column], heights[row]};
            cell.x += shiftX;
            cell.y += shiftY;
            changeClipRegion(clipRegions[column * 3 + row], cell);
            // The top-left cell decides for the whole frame: if it is empty, draw leaves out the
            // centre and edges too.
            if (column == 0 && row == 0)
                hasParts = cell.width > 0 && cell.height > 0;
        }
}

void CFrame::updateFrameCoords()
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            const int cell = column * 3 + row;
            if (cell == CentreCell)
                continue;
            // The third and fourth arguments push right-column images to the right side and
            // bottom-row images to the bottom, so a corner larger than its cell loses its inner
            // part, not its outer edge.
            getAlignedImageCoords(cellImage(column, row), true, column == 2 ? AlignEnd : AlignStart,
                                  row == 2 ? AlignEnd : AlignStart, clipRegions[cell], imageCoords[cell]);
        }
}

bool CFrame::prepareDraw()
{
    const CColor* colour = nullptr;
    int shade = 0;
    getFirstLayerColor(FillImage, true, colour, shade);
    if (!hasBorders)
        return colour != nullptr;
    if (areasDirty) {
        areasDirty = false;
        // The areas must come first, because updateFrameCoords aligns the images inside the clip
        // regions set there.
        updateFrameAreas();
        updateFrameCoords();
    }
    return hasParts;
}

void CFrame::draw()
{
    const CColor* colour = nullptr;
    int shade = 0;
    getFirstLayerColor(FillImage, true, colour, shade);
    if (!hasBorders) {
        if (colour)
            drawFilledRect(getOwnClipRegion(), colour, shade);
        return;
    }
    if (!hasParts)
        return;
    if (colour)
        drawFilledRect(clipRegions[CentreCell], colour, shade);
    // Corners once; the top and bottom edges repeat across, the side edges
    // down, each clipped to its own cell.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            const int cell = column * 3 + row;
            if (cell == CentreCell)
                continue;
            drawImage(cellImage(column, row), true, imageCoords[cell], clipRegions[cell], 1.0, column == 1,
                      row == 1);
        }
}

} // namespace tul
