/*
 * Implements the view class on top of the placement, state and control-event layers. Its init
 * gathers shared data, colours and clip regions, initAttrs refreshes the compact size, and
 * initChilds on the root runs the pending layout before it tells the window that the content is
 * ready. A view either owns its colour table or borrows another view's, and only the root loads a
 * palette. Layout callbacks keep the clip regions and the root's sector map in step with the area,
 * while the resource handlers swap pointers and ask for a redraw.
 */
#include "UI/CView.h"

#include "Core/CConsole.h"
#include "Core/CObjectMessages.h"
#include "Core/CPtrKeeper.h"
#include "UI/CWindow.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewColors.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

namespace tul {

namespace {

constexpr char AttrBrushSet[] = "brush-set";
constexpr char AttrColor[] = "color";
constexpr char AttrImageSet[] = "image-set";
constexpr char AttrImageSetRange[] = "image-set-range";
constexpr char AttrIsGradientAnimated[] = "is-gradient-animated";
constexpr char AttrPalette[] = "palette";
constexpr char AttrIsDebugInvertArea[] = "is-debug-invert-area";
constexpr char AttrIsAutoRatio[] = "is-auto-ratio";
constexpr char AttrRedirectGetViewAt[] = "redirect-get-view-at";
constexpr char AttrSharedColor[] = "shared-color";
constexpr char AttrIsWindowDraggable[] = "is-window-draggable";
constexpr char AttrColorSlots[] = "color-slots";
constexpr char PathScrollerBarH[] = ".scroller-h.bar";
constexpr char PathScrollerBarV[] = ".scroller-v.bar";
constexpr char EventContentReady[] = "content-ready";
constexpr char EventRender[] = "render";
constexpr char EventGradientTimer[] = "gradient-timer";
constexpr char CommandWindowCreate[] = "window-create";
constexpr char CommandWindowDestroy[] = "window-destroy";
constexpr char PalettePrefix[] = "pal.";
// From the root of the tree.
constexpr char WindowSharedDataPath[] = "ui.window-shared-data";
constexpr char PanelColor[] = "Panel";
constexpr char EmptySlotName[] = ".";

constexpr char MsgNoSharedColor[] = "@tulstr_CView_init_NoSharedColor Unable to find shared color.";
constexpr char MsgNoRootView[] = "@tulstr_CView_init_NoRootView Unable to find root view.";
constexpr char MsgNoSectorMap[] = "@tulstr_CView_init_NoSectorMap Unable to find sector map.";
constexpr char MsgNoPaletteObj[] = "@tulstr_CView_updatePalette_NoPaletteObj Unable to find palette object '%1'.";
constexpr char MsgNoPalette[] = "@tulstr_CView_updatePalette_NoPalette Unable to find palette in palette object '%1'.";

// Sector size of the window's drawing.
constexpr int SectorSize = 128;
// The render-time phase of the gradient: 20/π per second, a period of π²/10 s.
constexpr double GradientRate = 20.0 / std::numbers::pi;
// The brush nearest to this line width draws the view's lines.
constexpr double LineBrushWidth = 1.0;

} // namespace

CObject* CView::create(const CObjectHandlers* handlers) { return createBound<CView>(handlers); }

void CView::registerHandlers(CObjectHandlers& handlers)
{
    // The base layers register first. Attributes that init reads but that get no handler here,
    // such as shared-color, color-slots and is-auto-ratio, take effect through init alone, so a
    // later change to them does not reach the view from this table.
    CViewBaseCtlEvents::registerHandlers(handlers);
    handlers.regAttr(CString(AttrBrushSet), &_attrBrushSet);
    handlers.regAttr(CString(AttrColor), &_attrColor);
    handlers.regAttr(CString(AttrImageSet), &_attrImageSet);
    handlers.regAttr(CString(AttrImageSetRange), &_attrImageSetRange);
    handlers.regAttr(CString(AttrIsGradientAnimated), &_attrIsGradientAnimated);
    handlers.regAttr(CString(AttrPalette), &_attrPalette);
    handlers.regEvent(CString("close-window"), &_onCloseWindow);
    handlers.regEvent(CString(EventGradientTimer), &_onGradientTimer);
    handlers.regEvent(CString("popup-closed"), &_onPopupClosed);
    handlers.regEvent(CString("popup-result"), &_onPopupResult);
    handlers.regEvent(CString("popup-toggle"), &_onPopupToggle);
}

// Strings are released by their members; the regions last first.
CView::~CView()
{
    // Region 0 is the parent of the regions added after it, so going backwards deletes the
    // children before the parent they point to.
    for (int i = clipRegions.getCount() - 1; i >= 0; --i)
        delete clipRegions[i];
}

CSectorMap::CMappedView* CView::getRedirectView() const { return redirectGetViewAt; }

// Initialisation and release --------------------------------------------------

unsigned long CView::init()
{
    // Zero means success; a non-zero code goes up together with this view's full name. The base
    // call must come first because it fills the base state that is read further down.
    if (const unsigned long error = CViewBaseCtlEvents::init())
        return TUL_PASS_ERROR(error, getFullName());
    isDebugInvertArea = readOptionalBool(AttrIsDebugInvertArea, false);
    isAutoRatio = readOptionalBool(AttrIsAutoRatio, false);
    if (!readOptionalString(AttrRedirectGetViewAt).isEmpty()) {
        cptr<CView*> redirect;
        if (const unsigned long error = findObjectByAttr(redirect, CString(AttrRedirectGetViewAt), false))
            return TUL_PASS_ERROR(error, getFullName());
        redirectGetViewAt = redirect.get();
    }
    cptr<CWindowSharedData*> shared;
    if (const unsigned long error = findObjectChecked(shared, CString(WindowSharedDataPath)))
        return TUL_PASS_ERROR(error, getFullName());
    windowSharedData = shared.get();
    // The view keeps plain pointers to bitmaps obtained from the shared data and does not delete
    // them in its own release code.
    for (int i = 0; i < 3; ++i)
        scratchBitmaps[i] = windowSharedData->getScratchBitmap(i);
    sectorRect.width = SectorSize;
    sectorRect.height = SectorSize;
    stateImageSetRange = getBaseState().imageSetRange;
    // The colour table has to exist before updatePalette below, which dereferences it without a
    // check.
    if (const unsigned long error = initColors())
        return TUL_PASS_ERROR(error, getFullName());
    rootCView = dynamic_cast<CView*>(rootView);
    if (!rootCView)
        return TUL_NEW_ERROR(getFullName(), MsgNoRootView);
    // A view with a parent needs that parent to be a CView. Without a parent it is the root, which
    // loads the palette and reads whether the window can be dragged, with true as the default.
    if (parentView) {
        parentCView = dynamic_cast<CView*>(getParent());
        if (!parentCView)
            return TUL_NEW_ERROR(getFullName(), MsgNoSectorMap);
    } else {
        if (const unsigned long error = updatePalette())
            return TUL_PASS_ERROR(error, getFullName());
        windowDraggable = readOptionalBool(AttrIsWindowDraggable, true);
        parentCView = nullptr;
    }
    // The order fixes the indices: the first call creates region 0 for the clip area, the second
    // the view's own region, so ownClipRegion becomes 1 on a fresh view. Later regions get higher
    // numbers, and handleViewAreaUpdate relies on this layout.
    addClipRegion();
    ownClipRegion = addClipRegion();
    // A borrowed table is already set up by its owner; going on would overwrite the owner's base
    // colour, state and slots.
    if (colorsShared)
        return 0;
    // The root passes its own table as the root colours; other views pass the root view's table,
    // which is why the root must have run initColors before them.
    colors->setRootColors(parentView ? rootCView->colors : colors);
    // This is the starting base colour; attrColor replaces it with the value of the color
    // attribute.
    colors->setBaseColorName(CString(PanelColor));
    colors->selectColorState(getBaseState().colorState);
    applyColorSlots();
    return 0;
}

// A sharing view takes the table of the view it names; that view must have
// initialised before, or there would be no table to share.
unsigned long CView::initColors()
{
    const CString sharedPath = readOptionalString(AttrSharedColor);
    // The root ignores shared-color and always gets a table of its own, because updatePalette
    // writes the palette into it and the other views refer to it.
    if (parentView && !sharedPath.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObjectInternal(sharedPath));
        if (!owner || !owner->colors)
            return TUL_NEW_ERROR(getFullName(), MsgNoSharedColor);
        // Only the pointer is copied. The flag keeps performRelease from deleting the table, which
        // stays usable only until the owning view is released.
        colors = owner->colors;
        colorsShared = true;
        return 0;
    }
    colors = new CViewColors;
    return 0;
}

// Splits the slot text at '|' and stores the pieces by position. A lone dot holds a place but
// stores an empty name: "A|.|B" sets slot 0 to A, slot 1 to empty and slot 2 to B. Empty text
// leaves the slot list as it was.
void CView::applyColorSlots()
{
    const CString text = readOptionalString(AttrColorSlots);
    if (text.isEmpty())
        return;
    CStructArray<CString, 32> pieces;
    text.split(pieces, '|', true);
    for (int i = 0; i < pieces.getCount(); ++i)
        colors->setSlotListEntry(i, pieces[i].isWord(EmptySlotName) ? CString::EmptyString : pieces[i]);
}

unsigned long CView::initAttrs()
{
    if (const unsigned long error = CObject::initAttrs())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CView::initChilds()
{
    if (const unsigned long error = CViewBaseState::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // A bar that is not found, or is not a CView, leaves a null pointer and raises no error here.
    if (isScrollable) {
        scrollerBarH = dynamic_cast<CView*>(findObjectInternal(CString(PathScrollerBarH)));
        scrollerBarV = dynamic_cast<CView*>(findObjectInternal(CString(PathScrollerBarV)));
    }
    // Only the root goes on. Its pending layout runs before the window gets content-ready, so the
    // handlers of that event see the updated area, and the create command comes last. An absent
    // window is skipped without an error.
    if (parentView)
        return 0;
    if (const unsigned long error = runDelayedLayout())
        return TUL_PASS_ERROR(error, getFullName());
    if (CObject* window = findObjectInternal(getWindowPath()))
        if (const unsigned long error = window->runEvent(CString(EventContentReady)))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandWindowCreate)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CView::releaseBridges()
{
    // The destroy command runs before the base class releases the bridges. A parentless view that
    // has no rootView yet skips it.
    if (!parentView && rootView == this)
        if (const unsigned long error = runCommand(CString(CommandWindowDestroy)))
        {
            // The release goes on; the failure is only reported.
            errorInfo(error)->echoLines();
            static_cast<void>(isError(error));
        }
    CObject::releaseBridges();
}

void CView::performRelease()
{
    // Only the owner deletes the table. Clearing the pointer in both cases means a repeated call
    // deletes nothing twice.
    if (!colorsShared)
        delete colors;
    colors = nullptr;
    // The sector map is told to drop this view before the base release runs, since it would
    // otherwise keep a pointer to a view on its way out. The tests allow for a release after an
    // incomplete start, when the root, map or area may not be set.
    if (rootView && rootView->getSectorMap() && area)
        rootView->getSectorMap()->deleteView(this, area->getClipArea());
    CObject::performRelease();
}

// The pending layout work of the view's area; an error gains the placement
// layer's location line first, as the area belongs to that layer.
unsigned long CView::runDelayedLayout()
{
    if (const unsigned long error = area->updateDelayedOperations())
        return createErrorCode(error, CString("UI/CViewBasePlacement"), __LINE__, getFullName(), CString::EmptyString);
    return 0;
}

// Returns the host window that the CWindow was created under, not its platform window. An empty
// path, a missing object or one of another type gives 0.
WindowRef CView::getBaseWindow() const
{
    const CString path = getWindowPath();
    if (path.isEmpty())
        return 0;
    const auto* window = dynamic_cast<const CWindow*>(findObjectInternal(path));
    return window ? window->getHostWindow() : 0;
}

// Layout callbacks ------------------------------------------------------------

unsigned long CView::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    // The count test keeps the indices in range when the regions have not been added yet. Region 0
    // takes the clip area and is updated first because the others have it as parent; the own
    // region takes the total area. Extra regions keep the rectangle last requested for them and
    // are merely updated again.
    if (clipRegions.getCount() > ownClipRegion) {
        clipRegions[0]->requestedRectangle = clip;
        clipRegions[0]->doUpdate();
        clipRegions[ownClipRegion]->requestedRectangle = total;
        clipRegions[ownClipRegion]->doUpdate();
        for (int i = ownClipRegion + 1; i < clipRegions.getCount(); ++i)
            clipRegions[i]->doUpdate();
    }
    // The map needs both the old and the new clip area to move the view, so lastClipArea may be
    // overwritten only after this call.
    if (rootView && rootView->getSectorMap())
        rootView->getSectorMap()->moveView(this, lastClipArea, clip);
    lastClipArea = clip;
    lastTotalArea = total;
    return 0;
}

unsigned long CView::handleVisibilityUpdate()
{
    if (const unsigned long error = runDelayedLayout())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

bool CView::getIsPrepareDraw(int frame)
{
    // Runs prepareDraw at most once per frame number and repeats its answer. With prepareFrame at
    // 4, a call for frame 5 prepares, a second call for 5 returns the stored result, and frame 6
    // prepares again. The number is stored before the call, so a nested request for the same frame
    // gets the previous result and does not recurse.
    if (frame > prepareFrame) {
        prepareFrame = frame;
        prepared = prepareDraw();
    }
    return prepared;
}

// Clip regions ----------------------------------------------------------------

int CView::addClipRegion()
{
    // The view owns the new region until its destructor. Regions are appended, so the returned
    // index stays valid for changeClipRegion and clearClipRegion.
    auto* region = new CViewClipRegion;
    if (clipRegions.getCount() > 0)
        region->parentRegion = clipRegions[0];
    clipRegions.add(region);
    return clipRegions.getCount() - 1;
}

void CView::changeClipRegion(int index, const CRectangle& rectangle)
{
    // Indices up to ownClipRegion belong to the layout callback and are ignored here, as are those
    // past the end.
    if (index <= ownClipRegion || index >= clipRegions.getCount())
        return;
    // The rectangle comes in relative to the view and is stored in the coordinates of the total
    // area: with that area at (100, 50), an offset of (10, 5) becomes (110, 55), while width and
    // height stay the same.
    const CRectangle& total = area->getTotalArea();
    clipRegions[index]->requestedRectangle = CRectangle{total.x + rectangle.x, total.y + rectangle.y, rectangle.width,
                                                        rectangle.height};
    clipRegions[index]->doUpdate();
}

void CView::clearClipRegion(int index)
{
    if (index <= ownClipRegion || index >= clipRegions.getCount())
        return;
    // Resets the request to a default rectangle but keeps the region in the list, so the index can
    // be used again and the later indices do not shift.
    clipRegions[index]->requestedRectangle = CRectangle{};
    clipRegions[index]->doUpdate();
}

// Resources -------------------------------------------------------------------

unsigned long CView::attrImageSet()
{
    cptr<CImageSetObject*> object;
    if (const unsigned long error = findObjectByAttr(object, CString(AttrImageSet), false))
        return TUL_PASS_ERROR(error, getFullName());
    // When the lookup succeeds without an object, the image set is cleared, so the view stops
    // using the former one.
    imageSet = object.get() ? object->getImageSet() : nullptr;
    redrawAll();
    return 0;
}

unsigned long CView::attrImageSetRange()
{
    imageSetRange = getStringAttribute(CString(AttrImageSetRange), CString::EmptyString);
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    redrawAll();
    return 0;
}

unsigned long CView::attrBrushSet()
{
    cptr<CBrushSetObject*> object;
    if (const unsigned long error = findObjectByAttr(object, CString(AttrBrushSet), false))
        return TUL_PASS_ERROR(error, getFullName());
    brushSet = object.get() ? object->getBrushSet() : nullptr;
    // The line brush points into the brush set, so it is cleared before the search; otherwise an
    // empty or missing set would leave a pointer to a brush of the former set.
    lineBrush = nullptr;
    // The brush nearest to the line width; the first of equally near ones.
    double bestDistance = 99999.0;
    for (int i = 0; brushSet && i < brushSet->getBrushCount(); ++i) {
        const double distance = std::fabs(brushSet->getBrush(i)->getLineWidth() - LineBrushWidth);
        // The strict comparison keeps the earlier brush on a tie: widths 0.5, 1.5 and 2.0 lie 0.5,
        // 0.5 and 1.0 away from 1.0, so the first is chosen.
        if (distance < bestDistance) {
            bestDistance = distance;
            lineBrush = brushSet->getBrush(i);
        }
    }
    redrawAll();
    return 0;
}

unsigned long CView::attrColor()
{
    // The table belongs to another view, so this view's color attribute must not rename its base
    // colour.
    if (colorsShared)
        return 0;
    colors->setBaseColorName(getStringAttribute(CString(AttrColor), CString::EmptyString));
    redrawAll();
    return 0;
}

unsigned long CView::attrPalette()
{
    if (parentView)
        return 0;
    if (const unsigned long error = updatePalette())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Looks the palette object up by a path made of the shared prefix, "pal." and the attribute's
// value, so the value "x" ends the path in "pal.x". A missing object and an object without a
// palette are separate errors, and both leave the current palette in place.
unsigned long CView::updatePalette()
{
    if (parentView)
        return 0;
    const CString name = getStringAttribute(CString(AttrPalette), CString::EmptyString);
    auto* object =
        dynamic_cast<CPaletteObject*>(findObjectInternal(CString(ObjectTexts::SharedPrefix) + PalettePrefix + name));
    if (!object)
        return TUL_NEW_ERROR(getFullName(), MsgNoPaletteObj, name);
    if (!object->getPalette())
        return TUL_NEW_ERROR(getFullName(), MsgNoPalette, name);
    // The table is touched only when the palette pointer differs, yet the redraw is requested in
    // both cases.
    if (colors->getPalette() != object->getPalette())
        colors->setPalette(object->getPalette());
    redrawAll();
    return 0;
}

// Gradient animation ----------------------------------------------------------

unsigned long CView::attrIsGradientAnimated()
{
    const bool animated = getBoolAttribute(CString(AttrIsGradientAnimated), false);
    // An unchanged value stops here, which avoids a second listener and a second pass over the
    // children.
    if (animated == gradientAnimated)
        return 0;
    gradientAnimated = animated;
    if (animated) {
        // The start time is the zero point of the phase, so the gradient begins at position 0.
        // Switching off does not remove the listener here; onGradientTimer does that at its next
        // call, after it has reset the position.
        gradientStart = CViewBaseState::Time;
        listenObject(getWindowPath(), CString(EventRender), CString(EventGradientTimer));
    }
    // Hands the value to direct children that are CViews and skips other objects; the first
    // failure ends the loop, leaving later children unchanged.
    for (int i = 0; i < getChildCount(); ++i)
        if (dynamic_cast<CView*>(getChild(i)))
            if (const unsigned long error =
                    getChild(i)->setAttribute(CString(AttrIsGradientAnimated), animated ? 1 : 0, true))
                return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CView::onGradientTimer()
{
    if (gradientAnimated) {
        // Maps the sine from -1..1 to 0..1. The shift by π/2 starts it at its lowest point: 0
        // seconds gives 0, about 0.25 seconds gives 0.5, and about 0.49 seconds gives 1 before it
        // falls back.
        const double phase =
            (std::sin((CViewBaseState::Time - gradientStart) * GradientRate - std::numbers::pi / 2) + 1.0) * 0.5;
        // Skips the write when the position is already there, for instance because another view
        // sharing this table has just set the same phase.
        if (std::fabs(colors->getRangePosition() - phase) > DBL_EPSILON)
            colors->setRangePosition(phase);
    } else {
        if (std::fabs(colors->getRangePosition()) > DBL_EPSILON)
            colors->setRangePosition(0.0);
        // The last call after switching off: the position is back at 0, the listener goes, and the
        // redraw below shows the resting colours.
        unlistenObject(getWindowPath(), CString(EventRender));
    }
    redrawAll();
    return 0;
}

// Pop-ups: their behaviour belongs to the pop-up windows.
unsigned long CView::onCloseWindow() { return 0; }
unsigned long CView::onPopupClosed() { return 0; }
unsigned long CView::onPopupToggle(CAttributeMap&) { return 0; }
unsigned long CView::onPopupResult(CAttributeMap&) { return 0; }

// Tree dump -------------------------------------------------------------------

unsigned long CView::debugObjects(CObject* object, int level)
{
    // Four spaces per level, so level 2 indents by 8; zero or negative levels get none, which
    // keeps the size_t conversion from wrapping.
    const std::string indent(level > 0 ? size_t(level) * 4 : 0, ' ');
    const CAttributeMap& attributes = object->getAttributes();
    for (const auto* node = attributes.firstNode(); node; node = attributes.nextNode(node)) {
        // The name, and the full name that the attribute store mirrors, are
        // not part of the dump.
        if (node->key.isWord(ObjectTexts::NameAttr) || node->key.isWord(ObjectTexts::FullNameAttr))
            continue;
        const CString value = object->getStringAttribute(node->key, CString::EmptyString);
        echoMessage(getFullName(), "%s%s=\"%s\"", indent.c_str(), node->key.convertToASCII().getChars(),
                    value.convertToASCII().getChars());
    }
    // Prints children depth first, each child's attributes and descendants between its opening and
    // closing tag. The object passed in by the first caller has its attributes printed but not its
    // own tag.
    for (int i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        // The converted tag is kept in a named variable because its characters are needed again
        // after the recursion, for the closing line.
        const CString tag = child->getTag().convertToASCII();
        echoMessage(getFullName(), "%s<%s>    ", indent.c_str(), tag.getChars());
        if (const unsigned long error = debugObjects(child, level + 1))
            return TUL_PASS_ERROR(error, getFullName());
        echoMessage(getFullName(), "%s</%s>    ", indent.c_str(), tag.getChars());
    }
    return 0;
}

} // namespace tul
