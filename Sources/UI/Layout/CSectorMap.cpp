/*
 * Keeps, for a grid of square sectors, which views lie in which sector and what has to be redrawn
 * there. Changes arrive as rectangles; convertAreaToSectorRange turns them into a range of
 * sectors, and markDirty widens the dirty rectangle, drops the snapshot where asked and queues the
 * index in dirtySectors for the renderer. Hit tests read the lists of a single sector from the top
 * down. A view's sectors are found again from a rectangle, so moveView and deleteView must be
 * given the one it was listed under. Resizing builds the new grid beside the old one and swaps it
 * in once nothing can fail any more.
 */
#include "UI/Layout/CSectorMap.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

#include <cmath>
#include <cstring>

namespace tul {

namespace {

constexpr double EmptyExtent = 1e-5;

constexpr const char* GridTooLarge =
    "@tulstr_CSectorMap_resize_TooLarge A window of %1 x %2 pixels needs more than %3 sectors.";

// One thin side is enough, and negative extents count as empty too.
bool isEmpty(const CRectangle& r) { return r.width < EmptyExtent || r.height < EmptyExtent; }

// Halves away from zero; a value beyond the range of int (or NaN) becomes
// the limit that keeps it outside any grid.
int roundToInt(double v)
{
    // Written as a negation so that NaN, which fails every comparison, is caught here too. Both
    // limits fit an int, which keeps the cast below defined.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    // Exact, and cheaper than a call of lround on every hit test: the
    // difference from the truncation is computed without rounding.
    int whole = int(v);
    // For example 2.5 truncates to 2 with a difference of 0.5 and becomes 3; -2.5 truncates to -2
    // and becomes -3.
    if (v - whole >= 0.5)
        ++whole;
    else if (whole - v >= 0.5)
        --whole;
    return whole;
}

// A grid coordinate from a pixel: raised to 0, shifted, lowered to the last.
int toCell(int pixel, int cells)
{
    // With 3 cells, pixel 300 gives 300 >> 7 = 2, while pixel 500 gives 3 and is lowered to 2. The
    // caller must rule out 0 cells, which would yield -1.
    const int cell = (pixel < 0 ? 0 : pixel) >> CSectorMap::SectorShift;
    return cell >= cells ? cells - 1 : cell;
}

} // namespace

CSectorMap::~CSectorMap()
{
    for (int i = 0; i < sectors.getCount(); ++i)
        deleteSector(sectors[i]);
}

void CSectorMap::deleteSector(CSectorStruct* sector) { delete sector; }

void CSectorMap::convertAreaToSectorRange(const CRectangle& rect, int& firstColumn, int& lastColumn, int& firstRow,
                                          int& lastRow) const
{
    // This preset range makes loops over it run zero times and isInRange answer false, so callers
    // need no test for emptiness.
    firstColumn = firstRow = 0;
    lastColumn = lastRow = -1;
    if (isEmpty(rect) || columns == 0 || rows == 0)
        return;
    firstColumn = toCell(roundToInt(rect.x), columns);
    // The last pixel covered is one before the right edge: x 0 with width 128 ends at pixel 127,
    // in column 0, and does not spill into column 1. Because toCell clamps, a rectangle beyond the
    // grid maps to the sectors at its edge.
    lastColumn = toCell(roundToInt(rect.x + rect.width - 1), columns);
    firstRow = toCell(roundToInt(rect.y), rows);
    lastRow = toCell(roundToInt(rect.y + rect.height - 1), rows);
}

bool CSectorMap::isInRange(const CRectangle& rect, int column, int row) const
{
    int firstColumn, lastColumn, firstRow, lastRow;
    convertAreaToSectorRange(rect, firstColumn, lastColumn, firstRow, lastRow);
    return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
}

// Visits the sectors of the rectangle's range column by column and, within
// a column, row by row.
template <typename Visit>
void CSectorMap::forEachSector(const CRectangle& rect, Visit visit)
{
    int firstColumn, lastColumn, firstRow, lastRow;
    convertAreaToSectorRange(rect, firstColumn, lastColumn, firstRow, lastRow);
    for (int column = firstColumn; column <= lastColumn; ++column)
        for (int row = firstRow; row <= lastRow; ++row)
            visit(row * columns + column, column, row);
}

// An empty rect leaves an existing dirty area as it is, yet the sector is still queued; callers
// use this to request a new snapshot without naming an area.
void CSectorMap::markDirty(int index, const CRectangle& rect, CSnapshot snapshot)
{
    CSectorStruct* sector = sectors[index];
    CRectangle& dirty = sector->dirty;
    if (isEmpty(dirty)) {
        dirty = rect;
    } else if (!isEmpty(rect)) {
        // The far edges are taken before x and y are overwritten, as they depend on the old
        // origin. Merging x 10, width 20 with x 50, width 10 gives right 60, x 10 and width 50.
        const double right = std::fmax(dirty.x + dirty.width, rect.x + rect.width);
        const double bottom = std::fmax(dirty.y + dirty.height, rect.y + rect.height);
        dirty.x = std::fmin(dirty.x, rect.x);
        dirty.y = std::fmin(dirty.y, rect.y);
        dirty.width = right - dirty.x;
        dirty.height = bottom - dirty.y;
    }
    if (snapshot == CSnapshot::Invalidate)
        sector->snapshotValid = false;
    dirtySectors.addUnique(index);
}

bool CSectorMap::getIsViewStatic(int sectorIndex, const CMappedView* view) const
{
    return isStaticAt(sectorIndex, view, false);
}

// Walks the lists from the lowest z order until it meets the view or a visible dynamic one,
// whichever comes first. With static A below dynamic B below static C, A is static and C is not. A
// view that isn't listed in the sector gives false.
bool CSectorMap::isStaticAt(int sectorIndex, const CMappedView* view, bool evenIfHidden) const
{
    if (!view || view->getIsDynamic() || sectorIndex < 0 || sectorIndex >= sectors.getCount())
        return false;
    const auto& zLists = sectors[sectorIndex]->zLists;
    for (auto* node = zLists.firstNode(); node; node = zLists.nextNode(node)) {
        const CViewList& list = node->value;
        for (int i = 0; i < list.getCount(); ++i) {
            const CMappedView* listed = list[i].view;
            // Tested before visibility, so a view that has just been hidden is still found at its
            // place in the order.
            if (listed == view && evenIfHidden)
                return true;
            if (!listed->getIsCumulativelyVisible())
                continue;
            if (listed == view)
                return true;
            if (listed->getIsDynamic())
                return false;
        }
    }
    return false;
}

CSectorMap::CMappedView* CSectorMap::getViewAt(double x, double y, bool hintOnly) const
{
    const int px = roundToInt(x);
    const int py = roundToInt(y);
    // Rejected rather than clamped: a point outside the grid hits nothing, unlike a rectangle,
    // which is moved to the edge sectors.
    if (px < 0 || py < 0)
        return nullptr;
    const int column = px >> SectorShift;
    const int row = py >> SectorShift;
    if (column >= columns || row >= rows)
        return nullptr;
    const auto& zLists = sectors[row * columns + column]->zLists;
    CMappedView* hit = nullptr;
    // Runs backwards through z orders and through each list, so among views of equal z order the
    // one added last wins.
    for (auto* node = zLists.lastNode(); node && !hit; node = zLists.prevNode(node)) {
        const CViewList& list = node->value;
        for (int i = list.getCount() - 1; i >= 0; --i) {
            // The containment first: it rules out most views.
            CMappedView* view = list[i].view;
            const CRectangle& clip = *list[i].clip;
            // The right and bottom edges are exclusive, so a point on the border shared by two
            // adjacent views belongs to just one of them.
            if (x >= clip.x && y >= clip.y && x < clip.x + clip.width && y < clip.y + clip.height &&
                view->getIsCumulativelyVisible() && !view->getIsDecorative()) {
                hit = view;
                break;
            }
        }
    }
    // Climbs from the topmost view to its nearest ancestor with a hint; without one the result is
    // null, and views lying beneath the hit are not tried.
    if (hit && hintOnly)
        while (hit && !hit->getHasHint())
            hit = hit->getParentView();
    if (!hit)
        return nullptr;
    // Followed a single step, after the hint search: the target's own redirect and hint are not
    // consulted.
    CMappedView* redirect = hit->getRedirectView();
    return redirect ? redirect : hit;
}

void CSectorMap::updateSectors(const CRectangle& rect, CMappedView* view)
{
    forEachSector(rect, [&](int index, int, int) {
        // Decided per sector, since the same view can be static in one sector and lie above a
        // dynamic view in the next.
        markDirty(index, rect, getIsViewStatic(index, view) ? CSnapshot::Invalidate : CSnapshot::Keep);
    });
}

void CSectorMap::clearSnapshot(const CRectangle& rect)
{
    forEachSector(rect, [&](int index, int, int) { markDirty(index, CRectangle{}, CSnapshot::Invalidate); });
}

void CSectorMap::populateSector(int column, int row, CMappedView* view)
{
    // Adds without looking for duplicates, so the view must not be listed in this sector yet;
    // resize calls this for newly created sectors.
    if (isInRange(view->getClipArea(), column, row))
        sectors[row * columns + column]->zLists.insertNode(view->getZOrder())->value.add({view, &view->getClipArea()});
    // Children are visited even when the parent misses the sector, as each is tested by its own
    // clip rectangle.
    for (int i = 0; i < view->getChildViewCount(); ++i) {
        CMappedView* child = view->getChildView(i);
        if (child && !child->getIsRootView())
            populateSector(column, row, child);
    }
}

// One sector's part of deleteView: a static view makes the whole sector
// recompose, a dynamic one only its rectangle.
void CSectorMap::removeFromSector(int index, CMappedView* view, const CRectangle& rect)
{
    // The view must still report the z order it was listed under, because no other list is
    // searched.
    auto* node = sectors[index]->zLists.findNode(view->getZOrder());
    if (!node)
        return;
    // A view leaving a sector because it was just hidden was drawn into the
    // snapshot while visible: as a static view it must leave the snapshot
    // too, or the restore would bring its pixels back. A dynamic view
    // leaving changes which static views the snapshot must hold (those
    // above it join them).
    if (isStaticAt(index, view, true))
        markDirty(index, CRectangle{}, CSnapshot::Invalidate);
    else
        markDirty(index, rect, view->getIsDynamic() ? CSnapshot::Invalidate : CSnapshot::Keep);
    // Comes after the static test, which has to find the view in these lists. The null clip does
    // no harm, as entries compare by view alone.
    node->value.removeFirst({view, nullptr});
}

void CSectorMap::deleteView(CMappedView* view, const CRectangle& rect)
{
    forEachSector(rect, [&](int index, int, int) { removeFromSector(index, view, rect); });
}

void CSectorMap::moveView(CMappedView* view, const CRectangle& oldRect, const CRectangle& newRect)
{
    // Repaints what the view uncovers. The new rectangle is used below for the lists and is not
    // added to a dirty area here.
    forEachSector(oldRect, [&](int index, int, int) { markDirty(index, oldRect, CSnapshot::Keep); });
    int oldFirstColumn, oldLastColumn, oldFirstRow, oldLastRow;
    convertAreaToSectorRange(oldRect, oldFirstColumn, oldLastColumn, oldFirstRow, oldLastRow);
    int newFirstColumn, newLastColumn, newFirstRow, newLastRow;
    convertAreaToSectorRange(newRect, newFirstColumn, newLastColumn, newFirstRow, newLastRow);
    // Within the same sectors the lists stay valid, since entries point at the clip rectangle
    // instead of copying it. Moving a 50 pixel wide view from x 10 to x 20, for instance, stays in
    // column 0.
    if (oldFirstColumn == newFirstColumn && oldLastColumn == newLastColumn && oldFirstRow == newFirstRow &&
        oldLastRow == newLastRow)
        return;
    const auto inOld = [&](int column, int row) {
        return column >= oldFirstColumn && column <= oldLastColumn && row >= oldFirstRow && row <= oldLastRow;
    };
    const auto inNew = [&](int column, int row) {
        return column >= newFirstColumn && column <= newLastColumn && row >= newFirstRow && row <= newLastRow;
    };
    // A dynamic view entering a sector ends the snapshot there, which may
    // hold static views that now lie above it.
    forEachSector(newRect, [&](int index, int column, int row) {
        if (inOld(column, row))
            return;
        sectors[index]->zLists.insertNode(view->getZOrder())->value.addUnique({view, &view->getClipArea()});
        if (view->getIsDynamic())
            markDirty(index, CRectangle{}, CSnapshot::Invalidate);
    });
    forEachSector(oldRect, [&](int index, int column, int row) {
        if (!inNew(column, row))
            removeFromSector(index, view, oldRect);
    });
}

// Expects columns and rows to hold the new size already, and oldColumns to be above 0. Going from
// 4 to 5 columns, index 6 is column 2, row 1 and becomes 1 × 5 + 2 = 7.
void CSectorMap::remapIndices(CArray<int, 32>& list, int oldColumns, int oldRows) const
{
    CArray<int, 32> moved;
    for (int i = 0; i < list.getCount(); ++i) {
        const int column = list[i] % oldColumns;
        const int row = list[i] / oldColumns;
        if (row < oldRows && column < columns && row < rows)
            moved.add(row * columns + column);
    }
    list = moved;
}

unsigned long CSectorMap::resize(CMappedView* rootView, double width, double height)
{
    const int widthPixels = roundToInt(width);
    const int heightPixels = roundToInt(height);
    // A width of 300 gives 2 + 1 = 3 columns, and so does exactly 256. The result is at least 1,
    // so a grid that has been sized is never empty.
    const int newColumns = (widthPixels < 0 ? 0 : widthPixels >> SectorShift) + 1;
    const int newRows = (heightPixels < 0 ? 0 : heightPixels >> SectorShift) + 1;
    if (newColumns == columns && newRows == rows)
        return 0;
    if (long(newColumns) * newRows > MaxSectorCount)
        return TUL_NEW_ERROR(CString::EmptyString, GridTooLarge, itos(widthPixels), itos(heightPixels), itos(MaxSectorCount));

    resizing = true;
    const int oldColumns = columns;
    const int oldRows = rows;
    CArray<CSectorStruct*, 8 * 8> grid;
    grid.setItemCount(newColumns * newRows);
    CArray<int, 32> created;
    for (int row = 0; row < newRows; ++row) {
        for (int column = 0; column < newColumns; ++column) {
            const int index = row * newColumns + column;
            if (column < oldColumns && row < oldRows) {
                // The pointer now stands in both grids, which is why the failure path deletes just
                // the indices in created.
                grid[index] = sectors[row * oldColumns + column];
                grid[index]->snapshotValid = false;
                continue;
            }
            auto* sector = new CSectorStruct;
            grid[index] = sector;
            // Recorded before the bitmaps are allocated, so that a sector whose own allocation
            // fails is freed with the others.
            created.add(index);
            const unsigned long pictureError = sector->picture.resize(SectorSize, SectorSize);
            if (const unsigned long error = pictureError ? pictureError : sector->snapshot.resize(SectorSize, SectorSize)) {
                // The old grid stays as it was.
                for (int i = 0; i < created.getCount(); ++i)
                    deleteSector(grid[created[i]]);
                // Has to be reset on this exit as well, or getIsResizing would stay true.
                resizing = false;
                return TUL_PASS_ERROR(error, CString::EmptyString);
            }
            // A bitmap's new pixels are whatever the allocator held; a new
            // sector starts black, so that what no view draws over is the
            // same in every window.
            std::memset(sector->picture.getPixels(), 0,
                        size_t(sector->picture.getStride()) * size_t(sector->picture.getHeight()));
        }
    }
    // Must precede the swap, which drops the last pointers to these sectors. On the first resize
    // the list is empty, so the loop never divides by the old column count of 0.
    for (int i = 0; i < sectors.getCount(); ++i)
        if (i % oldColumns >= newColumns || i / oldColumns >= newRows)
            deleteSector(sectors[i]);
    sectors = grid;
    columns = newColumns;
    rows = newRows;
    // On the first resize there are no old indices, and remapIndices would divide by zero.
    if (oldColumns > 0) {
        remapIndices(dirtySectors, oldColumns, oldRows);
        remapIndices(renderedSectors, oldColumns, oldRows);
    }
    // Waits until columns and rows are updated, because populateSector and markDirty work on the
    // new grid's indices.
    for (int i = 0; i < created.getCount(); ++i) {
        const int index = created[i];
        if (rootView)
            populateSector(index % columns, index / columns, rootView);
        markDirty(index, CRectangle{}, CSnapshot::Invalidate);
    }
    resizing = false;
    return 0;
}

} // namespace tul
