// Rendering: the render pass, the dirty sectors drawn into their bitmaps, and the paint that blits them.

#include "UI/Windows/CWindow.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CSystem.h"
#include "Platform/Events/CEventQueue.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowInternal.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr char RenderEvent[] = "render";

} // namespace

// One pass goes from the render event through collecting, preparing and drawing the dirty sectors
// to asking the platform to repaint them. The blit to the screen happens later, in onPaint. An
// error before the drawing ends the pass with both sector lists uncleared.
unsigned long CWindow::render()
{
    // Raised before anything else, because prepareSector hands this number to the views to tell
    // one pass from the next.
    ++renderPassNumber;
    // Runs ahead of renderCalcUpdates, so redraws that a handler queues can still be drawn in this
    // pass.
    if (const unsigned long error = sendEvent(CString(RenderEvent), false))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (!compositing && mainWindow && embedded)
        if (const unsigned long error = pollPointer())
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    CViewBaseState::Time = CEventQueue::getMainQueue().getTimers().getAbsoluteTime();
    CHIDInfo& pointer = sharedData->getHIDInfo();
    pointer.eventX = pointer.x;
    pointer.eventY = pointer.y;
    // Leaves before the lists are read, so dirty sectors wait for a pass after the resize.
    if (sectorMap->getIsResizing())
        return 0;
    // A reference, not a copy: renderSector adds to this same list below. If it already holds
    // sectors on entry, the redraw queue is left for a later pass.
    CArray<int, 32>& invalidateList = sectorMap->getRenderedSectors();
    if (invalidateList.isEmpty())
        if (const unsigned long error = renderCalcUpdates())
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // Every dirty sector gets its view list before the first one is drawn, so the choice of views
    // is settled before any drawing code runs.
    CArray<int, 32>& renderList = sectorMap->getDirtySectors();
    for (int i = 0; i < renderList.getCount(); ++i)
        prepareSector(renderList[i]);
    for (int i = 0; i < renderList.getCount(); ++i)
        renderSector(renderList[i]);
    // The flag drops before the call, so a request raised while the bounds are applied is kept for
    // the next pass.
    if (!embedded && boundsUpdate) {
        boundsUpdate = false;
        applyBounds(false);
    }
    // By now the list also holds the sectors drawn just above.
    for (int i = 0; i < invalidateList.getCount(); ++i)
        invalidateSector(invalidateList[i]);
    invalidateList.clear();
    renderList.clear();
    return 0;
}

// Turns queued area redraws into dirty sectors. Delayed operations must run first, since they can
// still change areas and queue redraws. The queue is taken only after they succeed, so an error
// leaves nothing to release.
unsigned long CWindow::renderCalcUpdates()
{
    CViewArea* rootArea = rootView->getArea();
    if (unsigned long error = rootArea->updateDelayedOperations()) {
        error = createErrorCode(error, CString("UI/CViewBasePlacement"), __LINE__, rootView->getFullName(),
                                CString::EmptyString);
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    }
    CExpressionSystem* system = rootArea->getExpressionSystem();
    CExpressionSystem::CAreaQueue* redrawList = system->takeQueue(CExpressionSystem::RedrawQueue);
    if (!redrawList)
        return 0;
    for (int i = 0; i < redrawList->getCount(); ++i) {
        // Null entries and areas whose handler is not a placement are passed over.
        auto* area = static_cast<CViewArea*>((*redrawList)[i]);
        auto* view = area ? dynamic_cast<CViewBasePlacement*>(area->getHandler()) : nullptr;
        if (!view)
            continue;
        // Separate dirty rectangles are used only when no full redraw was asked for: two small
        // rectangles mark just the sectors under them. Otherwise the whole clip area is marked.
        if (!view->getIsRedrawAll() && view->getDirtyRectCount() > 0) {
            for (int r = 0; r < view->getDirtyRectCount(); ++r)
                sectorMap->updateSectors(view->getDirtyRect(r), view);
        } else {
            sectorMap->updateSectors(area->getClipArea(), view);
        }
        // Must follow the reading of the rectangles, which the next pass would otherwise mark
        // again.
        view->clearRedrawRequests();
    }
    system->releaseTaken(redrawList);
    return 0;
}

// Builds the draw list in the order of the z lists, and renderSector draws in that order, so later
// views land on top.
void CWindow::prepareSector(int index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSectorMap::CSectorStruct* sector = sectorMap->getSector(index);
    sector->renderList.clear();
    for (auto* node = sector->zLists.firstNode(); node; node = sector->zLists.nextNode(node)) {
        const CSectorMap::CViewList& list = node->value;
        for (int i = 0; i < list.getCount(); ++i) {
            auto* view = dynamic_cast<CView*>(list[i].view);
            // The order of the tests matters: only visible views are asked about this pass number.
            if (view && view->getIsCumulativelyVisible() && view->getIsPrepareDraw(renderPassNumber))
                sector->renderList.add(list[i].view);
        }
    }
}

CRectangleInt CWindow::restoredPart(int index) const
{
    const CSectorMap::CSectorStruct* sector = sectorMap->getSector(index);
    const int columns = sectorMap->getColumns();
    const int left = (index % columns) * CSectorMap::SectorSize;
    const int top = (index / columns) * CSectorMap::SectorSize;
    // Every pixel the dirty rectangle touches: [floor(x), ceil(x + w)) on
    // each axis, so that a partly covered last pixel is restored too.
    const CRectangle& dirty = sector->dirty;
    const int x0 = std::clamp(int(std::floor(dirty.x)) - left, 0, CSectorMap::SectorSize);
    const int y0 = std::clamp(int(std::floor(dirty.y)) - top, 0, CSectorMap::SectorSize);
    const int x1 = std::clamp(int(std::ceil(dirty.x + dirty.width)) - left, 0, CSectorMap::SectorSize);
    const int y1 = std::clamp(int(std::ceil(dirty.y + dirty.height)) - top, 0, CSectorMap::SectorSize);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// Draws static views once into a snapshot and reuses it. Take static A, dynamic B, static C.
// Without a snapshot, A is drawn, the snapshot is taken, then B and C are drawn. With one, A is
// skipped and B and C are drawn over the restored pixels.
void CWindow::renderSector(int index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSectorMap::CSectorStruct* sector = sectorMap->getSector(index);
    if (sector->renderList.isEmpty())
        return;
    // Stays the whole sector when there is no snapshot to restore from.
    CRectangleInt part{0, 0, CSectorMap::SectorSize, CSectorMap::SectorSize};
    // While restored, the snapshot supplies the static views' pixels.
    bool restored = false;
    if (sector->snapshotValid) {
        part = restoredPart(index);
        if (part.width > 0 && part.height > 0)
            sector->picture.copyFromArea(sector->snapshot, part);
        restored = true;
    }
    for (int i = 0; i < sector->renderList.getCount(); ++i) {
        CSectorMap::CMappedView* mapped = sector->renderList[i];
        if (!mapped->getIsDynamic()) {
            if (restored)
                continue;
        } else {
            // Static views above a dynamic one are missing from the snapshot, so from here on
            // everything is drawn.
            restored = false;
            // The snapshot holds exactly the static views below the first
            // dynamic one.
            if (!sector->snapshotValid) {
                // Has to happen before the dynamic view draws, or its pixels would be frozen into
                // the snapshot.
                sector->snapshot.copyFrom(sector->picture);
                sector->snapshotValid = true;
            }
        }
        if (auto* view = dynamic_cast<CView*>(mapped))
            view->drawAll(&sector->picture, index, part);
    }
    // Reached without a snapshot only if no dynamic view was drawn, so the picture is purely
    // static.
    if (!sector->snapshotValid) {
        sector->snapshot.copyFrom(sector->picture);
        sector->snapshotValid = true;
    }
    sector->dirty = CRectangle{};
    sector->renderList.clear();
    sectorMap->getRenderedSectors().add(index);
}

void CWindow::invalidateSector(int index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    const int columns = sectorMap->getColumns();
    const int left = (index % columns) * CSectorMap::SectorSize;
    const int top = (index / columns) * CSectorMap::SectorSize;
    // Kept unique, so several passes before one paint still blit the sector once.
    paintList.addUnique(index);
    CWindowSystem& windows = CWindowSystem::get();
    if (compositing) {
        // The control takes the rectangle in its own coordinates; the window call below needs the
        // control's offset added.
        static_cast<void>(windows.setControlNeedsDisplayInRect(
            contentControl, {left, top, left + CSectorMap::SectorSize, top + CSectorMap::SectorSize}));
        return;
    }
    CWindowRect control;
    static_cast<void>(windows.getControlBounds(contentControl, control));
    static_cast<void>(windows.invalidateWindowRect(
        platformWindow, {left + control.left, top + control.top, left + control.left + CSectorMap::SectorSize,
                         top + control.top + CSectorMap::SectorSize}));
}

unsigned long CWindow::onPaint(CAttributeMap&)
{
    // Nothing to blit into outside a paint.
    if (sectorMap->getIsResizing() || !drawingContext)
        return 0;
    const int columns = sectorMap->getColumns();
    // No listed sectors means the paint was not prompted by a pass, so the whole map is blitted.
    if (paintList.isEmpty()) {
        for (int column = 0; column < columns; ++column)
            for (int row = 0; row < sectorMap->getRows(); ++row)
                sectorMap->getSector(row * columns + column)
                    ->picture.blit(drawingContext, column * CSectorMap::SectorSize, row * CSectorMap::SectorSize);
        return 0;
    }
    for (int i = 0; i < paintList.getCount(); ++i) {
        const int index = paintList[i];
        // The map may have changed since the index was listed, so it is checked again.
        if (index >= 0 && index < sectorMap->getSectorCount())
            sectorMap->getSector(index)->picture.blit(drawingContext, (index % columns) * CSectorMap::SectorSize,
                                                      (index / columns) * CSectorMap::SectorSize);
    }
    paintList.clear();
    return 0;
}

// Chooses between the two callers of render: onRenderTimer stands down when this holds and
// handleRefresh when it does not, so one window is never driven by both.
bool CWindow::isRefreshedByHost() const
{
    return globalSettings->builtinRefresh && mainWindow && pluginWindow;
}

unsigned long CWindow::onRenderTimer()
{
    if (isRefreshedByHost())
        return 0;
    if (const unsigned long error = render())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

// Returns nothing to its caller, so an error is logged here instead of passed on.
void CWindow::handleRefresh()
{
    if (!isRefreshedByHost())
        return;
    if (unsigned long error = render()) {
        error = TUL_WINDOW_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
}

} // namespace tul
