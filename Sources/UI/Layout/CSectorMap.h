#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CLinearBitmapDC.h"
#include "UI/Resources/CRectangle.h"

#include <cstdint>

namespace tul {

// A window's client area as a grid of sectors of SectorSize × SectorSize
// pixels. Each sector lists the views that overlap it by z order and holds
// the composed picture that the window blits and a snapshot of its static
// layers. The map answers hit tests, records which sectors need redrawing
// after views change, move, appear or disappear, and rebuilds itself when
// the window is resized.
//
// Sector index = row × columns + column. A rectangle is empty when its width
// or height is below 1e-5. A view is static in a sector when it is not
// dynamic and, walking the sector's visible views from the lowest z order up
// (each list in its order), it comes before any dynamic one.
//
// The map owns its sectors, never the views. Main thread only; nothing
// locks.
class CSectorMap : public CCheckedObject {
public:
    static constexpr int SectorSize = 128;
    static constexpr int SectorShift = 7;
    // A grid larger than this is refused (a window of about 8192 × 8192
    // pixels): every sector holds two bitmaps of 64 KiB.
    static constexpr int MaxSectorCount = 4096;

    // What the map reads of a view, and nothing else: the view layers
    // answer it. The clip rectangle, read for every view a hit test passes,
    // is read in place through a pointer that the view points at its
    // area's clip rectangle; the rest through virtual calls.
    class CMappedView {
    public:
        // Of the view's layout area: its clip rectangle in window
        // coordinates (empty until the view names it).
        const CRectangle& getClipArea() const { return *mappedClip; }
        // Higher values lie on top.
        virtual int32_t getZOrder() const = 0;
        virtual bool getIsDynamic() const = 0;
        virtual bool getIsDecorative() const = 0;
        // Whether the view's hint text is not empty.
        virtual bool getHasHint() const = 0;
        virtual CMappedView* getParentView() const = 0;
        // The view named by "redirect-get-view-at", or null.
        virtual CMappedView* getRedirectView() const = 0;
        // A root view of its own (a pop-up's) is not listed with its parent.
        virtual bool getIsRootView() const = 0;
        // Whether the view's area and all its ancestors are visible.
        virtual bool getIsCumulativelyVisible() const = 0;
        // The child objects in order; null for a child that is not a view.
        virtual int getChildViewCount() const = 0;
        virtual CMappedView* getChildView(int index) const = 0;

    protected:
        ~CMappedView() = default;
        // Set before the view is listed; the rectangle must live as long as
        // the view is listed.
        void setMappedClipArea(const CRectangle* clip) { mappedClip = clip ? clip : &NoClipArea; }

    private:
        static constexpr CRectangle NoClipArea{};
        const CRectangle* mappedClip = &NoClipArea;
    };

    // A listed view with its clip rectangle at hand, so that a hit test
    // reads one rectangle per view and nothing of the view itself until a
    // rectangle contains the point. Entries are equal when their views are.
    struct CListedView {
        CMappedView* view;
        const CRectangle* clip;
        bool operator==(const CListedView& other) const { return view == other.view; }
    };
    using CViewList = CArray<CListedView, 8 * 16>;

    struct CSectorStruct : CCheckedObject {
        // The composed image, blitted at (column × 128, row × 128).
        CLinearBitmapDC picture;
        // The union of the areas to repaint since the last render, window
        // coordinates, not clipped to the sector.
        CRectangle dirty;
        bool snapshotValid = false;
        // The image up to, not including, the first dynamic view.
        CLinearBitmap snapshot;
        // z order → views in the order they were added.
        CMap<int32_t, CViewList> zLists;
        // Filled and emptied by the window's renderer.
        CArray<CMappedView*, 8 * 8> renderList;
    };

    CSectorMap() = default;
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;
    ~CSectorMap();

    // The inclusive range of sectors the rectangle touches; first 0, last
    // -1 when it is empty or the grid is.
    void convertAreaToSectorRange(const CRectangle& rect, int& firstColumn, int& lastColumn, int& firstRow,
                                  int& lastRow) const;
    // The view that receives a point in window coordinates, or null.
    CMappedView* getViewAt(double x, double y, bool hintOnly) const;
    // Marks the sectors under the rectangle for repainting because the view
    // changed there; invalidates the snapshots where the view is static.
    void updateSectors(const CRectangle& rect, CMappedView* view);
    // Adds the view (when it overlaps the sector) and its descendants that
    // are not root views to one sector.
    void populateSector(int column, int row, CMappedView* view);
    // Moves a listed view from its old clip rectangle to its new one.
    void moveView(CMappedView* view, const CRectangle& oldRect, const CRectangle& newRect);
    // Removes a view listed with the given clip rectangle.
    void deleteView(CMappedView* view, const CRectangle& rect);
    // Rebuilds the grid for a new client size, keeping the sectors that
    // stay (with their lists, pictures and dirty rectangles).
    [[nodiscard]] unsigned long resize(CMappedView* rootView, double width, double height);
    // Invalidates the snapshots under the rectangle and marks those sectors.
    void clearSnapshot(const CRectangle& rect);
    bool getIsViewStatic(int sectorIndex, const CMappedView* view) const;

    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    int getSectorCount() const { return sectors.getCount(); }
    CSectorStruct* getSector(int index) const { return sectors[index]; }
    bool getIsResizing() const { return resizing; }
    // Sectors to re-render, each once, in marking order; the renderer
    // empties it after each frame.
    CArray<int, 32>& getDirtySectors() { return dirtySectors; }
    // Sectors composed and not yet repainted by the platform.
    CArray<int, 32>& getRenderedSectors() { return renderedSectors; }

private:
    enum class CSnapshot { Keep, Invalidate };

    template <typename Visit>
    void forEachSector(const CRectangle& rect, Visit visit);
    void markDirty(int index, const CRectangle& rect, CSnapshot snapshot);
    void removeFromSector(int index, CMappedView* view, const CRectangle& rect);
    // getIsViewStatic; evenIfHidden: as if the view itself were visible.
    bool isStaticAt(int sectorIndex, const CMappedView* view, bool evenIfHidden) const;
    bool isInRange(const CRectangle& rect, int column, int row) const;
    static void deleteSector(CSectorStruct* sector);
    // Dirty and rendered indices of the old grid, moved to the new one;
    // sectors that are gone drop out.
    void remapIndices(CArray<int, 32>& list, int oldColumns, int oldRows) const;

    CArray<int, 32> renderedSectors;
    bool resizing = false;
    int32_t columns = 0;
    int32_t rows = 0;
    CArray<CSectorStruct*, 8 * 8> sectors;
    CArray<int, 32> dirtySectors;
};

} // namespace tul
