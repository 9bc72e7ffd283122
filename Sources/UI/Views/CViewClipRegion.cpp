/*
 * Clips a requested rectangle to its parent region and cuts the result into per-sector pieces
 * stored row by row. doUpdate does all the computing; getSectorPart only indexes the stored table,
 * so it reflects the last doUpdate. The parent's already clipped rectangle is read, so a parent
 * must be updated before its children.
 */
#include "UI/Views/CViewClipRegion.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {
double clampTo(double value, double low, double high) { return std::min(std::max(value, low), high); }
} // namespace

void CViewClipRegion::doUpdate()
{
    rectangle = requestedRectangle;
    if (parentRegion && rectangle.width >= MinLength && rectangle.height >= MinLength) {
        const CRectangle& p = parentRegion->rectangle;
        if (p.width < MinLength || p.height < MinLength) {
            rectangle = CRectangle{};
        } else {
            // Clamping both edges keeps the size from going negative: a rectangle wholly outside
            // the parent collapses to zero length on its border and counts as empty below.
            const double left = clampTo(rectangle.x, p.x, p.x + p.width);
            const double right = clampTo(rectangle.x + rectangle.width, p.x, p.x + p.width);
            const double top = clampTo(rectangle.y, p.y, p.y + p.height);
            const double bottom = clampTo(rectangle.y + rectangle.height, p.y, p.y + p.height);
            rectangle = CRectangle{left, top, right - left, bottom - top};
        }
    }
    // A zero sectorColumns alone marks the region empty; the other fields keep their old values.
    if (rectangle.width < MinLength || rectangle.height < MinLength) {
        sectorColumns = 0;
        return;
    }
    const int32_t left = int32_t(std::lround(rectangle.x));
    const int32_t top = int32_t(std::lround(rectangle.y));
    const int32_t right = int32_t(std::lround(rectangle.x + rectangle.width));
    const int32_t bottom = int32_t(std::lround(rectangle.y + rectangle.height));
    firstSectorColumn = std::max(left, 0) >> SectorShift;
    firstSectorRow = std::max(top, 0) >> SectorShift;
    // Pixels 100 to 300 span columns 0 to 2, with parts 28, 128 and 44 wide. A right edge exactly
    // on a boundary, such as 128, adds a column of zero-width parts.
    sectorColumns = (std::max(right, 0) >> SectorShift) - firstSectorColumn + 1;
    sectorRows = (std::max(bottom, 0) >> SectorShift) - firstSectorRow + 1;
    sectorParts.setItemCount(sectorColumns * sectorRows);
    for (int r = 0; r < sectorRows; ++r)
        for (int c = 0; c < sectorColumns; ++c) {
            const int32_t sectorX = (firstSectorColumn + c) * SectorSize;
            const int32_t sectorY = (firstSectorRow + r) * SectorSize;
            const int32_t x0 = std::clamp(std::max(left, sectorX), sectorX, sectorX + SectorSize);
            const int32_t x1 = std::clamp(std::min(right, sectorX + SectorSize), sectorX, sectorX + SectorSize);
            const int32_t y0 = std::clamp(std::max(top, sectorY), sectorY, sectorY + SectorSize);
            const int32_t y1 = std::clamp(std::min(bottom, sectorY + SectorSize), sectorY, sectorY + SectorSize);
            sectorParts[r * sectorColumns + c] =
                CRectangleInt{x0 - sectorX, y0 - sectorY, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
        }
}

const CRectangleInt* CViewClipRegion::getSectorPart(int column, int row) const
{
    if (sectorColumns == 0 || column < firstSectorColumn || row < firstSectorRow ||
        column >= firstSectorColumn + sectorColumns || row >= firstSectorRow + sectorRows)
        return nullptr;
    // Points into sectorParts, which the next doUpdate rewrites.
    return &sectorParts[(row - firstSectorRow) * sectorColumns + (column - firstSectorColumn)];
}

} // namespace tul
