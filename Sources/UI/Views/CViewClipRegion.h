#pragma once

#include "Core/CArray.h"
#include "UI/Resources/CRectangle.h"

#include <cstdint>

namespace tul {

// A rectangle of a view that drawing is confined to, kept cut into the
// 128-by-128-pixel sectors in which the window renders, so that drawing a
// sector needs one lookup in place of an intersection. Every region after a
// view's first is clipped by the first. Owned by its view; main thread only.
class CViewClipRegion {
public:
    static constexpr int SectorShift = 7;
    static constexpr int SectorSize = 1 << SectorShift;
    // Lengths below this are empty.
    static constexpr double MinLength = 0.00001;

    // Recomputes the rectangle, the sector block and the parts from the
    // requested rectangle and the parent region.
    void doUpdate();

    // The part inside sector (column, row), relative to the sector's corner;
    // null when the region is empty or does not cover that sector.
    const CRectangleInt* getSectorPart(int column, int row) const;
    bool getIsEmpty() const { return sectorColumns == 0; }

    CViewClipRegion* parentRegion = nullptr;
    CRectangle rectangle;
    int32_t sectorColumns = 0;
    int32_t sectorRows = 0;
    int32_t firstSectorColumn = 0;
    int32_t firstSectorRow = 0;
    CStructArray<CRectangleInt, 2 * sizeof(CRectangleInt)> sectorParts;
    CRectangle requestedRectangle;
};

} // namespace tul
