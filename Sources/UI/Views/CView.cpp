/*
 * Implements the basic view of the window's tree: its resources and colours, its layout
 * rectangles, its drawing, its pop-ups and its dealings with the pointer. Layout changes arrive in
 * handleViewAreaUpdate, which refreshes the clip regions; drawing later intersects those regions
 * with the sector being drawn. drawAll stores the sector, the target bitmap and the part to draw
 * in members that the draw helpers read, so the helpers work only during a drawAll call. A view
 * relies on the root, and on a view whose colours it shares, having initialised before it. Errors
 * are returned as codes, with zero for success.
 */
#include "UI/Views/CView.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"
#include "Core/CObjectMessages.h"
#include "Core/CPtrKeeper.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewColors.h"

#include <algorithm>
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
// updatePalette puts this between the shared prefix and the palette's name, so the path for the
// default palette ends in pal.Default.
constexpr char PalettePrefix[] = "pal.";
constexpr char DefaultPalette[] = "Default";
// From the root of the tree.
constexpr char WindowSharedDataPath[] = "ui.window-shared-data";
constexpr char PanelColor[] = "Panel";
// Stands for a slot without a colour name in the color-slots text; applyColorSlots turns it into
// an empty string.
constexpr char EmptySlotName[] = ".";

constexpr char MsgNoSharedColor[] = "@tulstr_CView_init_NoSharedColor Unable to find shared color.";
constexpr char MsgNoRootView[] = "@tulstr_CView_init_NoRootView Unable to find root view.";
constexpr char MsgNoSectorMap[] = "@tulstr_CView_init_NoSectorMap Unable to find sector map.";
// The palette name handed to TUL_NEW_ERROR takes the place of %1.
constexpr char MsgNoPaletteObj[] = "@tulstr_CView_updatePalette_NoPaletteObj Unable to find palette object '%1'.";
constexpr char MsgNoPalette[] = "@tulstr_CView_updatePalette_NoPalette Unable to find palette in palette object '%1'.";
constexpr char MsgUnknownPalette[] =
    "@tulstr_CView_updatePalette_UnknownPalette No palette object '%1': the palette 'Default' is used.";

constexpr char AttrOffsetX[] = "offset-x";
constexpr char AttrOffsetY[] = "offset-y";
constexpr char AttrRatioX[] = "ratio-x";
constexpr char AttrRatioY[] = "ratio-y";
constexpr char EventUpdateWindowBounds[] = "update-window-bounds";
constexpr char EventViewAreaUpdate[] = "view-area-update";
constexpr char EventUpdateScroller[] = "update-scroller";
constexpr char EventMouseWheel[] = "mouse-wheel";
constexpr char EventMouseMove[] = "mouse-move";
constexpr char EventUpdateWindowOrigin[] = "update-window-origin";
constexpr char EventCloseWindow[] = "close-window";
constexpr char EventPopupChanged[] = "popup-changed";
constexpr char EventPopupClose[] = "popup-close";
constexpr char EventPopupResult[] = "popup-result";
constexpr char AttrActualX[] = "actual-x";
constexpr char AttrActualY[] = "actual-y";
constexpr char AttrOpener[] = "opener";
constexpr char AttrWindowX[] = "window-x";
constexpr char AttrWindowY[] = "window-y";
constexpr char AttrConstrainY[] = "constrain-y";
constexpr char AttrPopupWidth[] = "popup-width";
constexpr char AttrIsPopupWindow[] = "is-popup-window";
constexpr char AttrWindowPath[] = "window";
constexpr char AttrPopupResultTarget[] = "popup-result-target";
constexpr char ParamPopupTag[] = "popup-tag";
constexpr char ParamAlwaysCreate[] = "is-popup-toggle-always-create";
constexpr char ParamManualCoords[] = "is-manual-coords";
constexpr char ParamSameWidth[] = "is-same-width";
constexpr char ParamShiftX[] = "shift-x";
constexpr char ParamShiftY[] = "shift-y";
constexpr char ParamWidthModif[] = "width-modif";
constexpr char ParamPopup[] = "popup";
constexpr char ParamSource[] = "source";
constexpr char ParamX[] = "x";
constexpr char ParamY[] = "y";
constexpr char CompactKeyword[] = "compact";
constexpr char PopupNamePrefix[] = "popup-";
constexpr char LogPopupResultLoop[] = "Infinite loop caused by popup-result-target";
// What a toggle reads for itself and does not hand to the pop-up.
constexpr const char* PopupOwnParams[] = {"is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag",
                                          "width-modif"};
constexpr const char* PointerFlags[] = {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"};
// A pointer this near outside a rectangle still counts as over it.
constexpr double CursorTolerance = 0.01;

// Errors of the window's events that pointer operations only report.
void logAndDrop(unsigned long error)
{
    // Zero is success, so callers can pass the result of a call straight in without testing it.
    if (!error)
        return;
    errorInfo(error)->echoLines();
    static_cast<void>(isError(error));
}

// A ratio this near to 1 is 1: the scroller has nothing to scroll.
constexpr double FullRatio = 0.99;

// Whether two rectangles are equal to within the double epsilon.
bool sameRectangle(const CRectangle& a, const CRectangle& b)
{
    // The bound is absolute. From 2 upwards neighbouring doubles already lie farther apart than
    // DBL_EPSILON, so for usual coordinates this amounts to exact equality, and the smallest real
    // move counts as a change.
    return std::fabs(a.x - b.x) <= DBL_EPSILON && std::fabs(a.y - b.y) <= DBL_EPSILON &&
           std::fabs(a.width - b.width) <= DBL_EPSILON && std::fabs(a.height - b.height) <= DBL_EPSILON;
}

// The visible fraction of a content extent; below a pixel of content, all.
double autoRatio(double visible, double content)
{
    // 300 visible of 400 gives 0.75. 398 of 400 gives 0.995, which is above FullRatio and becomes
    // 1. Content smaller than the view gives more than 1 and is clamped.
    const double ratio = std::clamp(content >= 1.0 ? visible / content : 1.0, 0.0, 1.0);
    return ratio > FullRatio ? 1.0 : ratio;
}

constexpr char LogWrongSlotIndex[] = "WRONG SLOT INDEX %i";
constexpr char LogAlignedClip0[] = "getAlignedImageCoords CLIP 0";

// A view whose visible part is this thin, or this transparent, is not drawn.
constexpr double MinDrawnLength = 0.1;
constexpr double MinDrawnOpacity = 0.001;
// From here on a view is drawn straight into the sector, not faded.
constexpr double FullOpacity = 0.999;
// A morph's first appearance is drawn below this progress, its second above
// the other bound.
constexpr double MorphDrawFrom = 0.99;
// Between the two bounds both appearances are drawn. At progress 0.005 only the first is, with
// weight 0.995, which saves drawing a second one that could hardly be seen.
constexpr double MorphDrawTo = 0.01;
// The debug inversion flips the colour bytes and a quarter of the filler.
constexpr unsigned char InvertMask = 255;
constexpr unsigned char InvertMaskFiller = 64;

// Sector size of the window's drawing.
constexpr int SectorSize = 128;
// The render-time phase of the gradient: 20/π per second, a period of π²/10 s.
constexpr double GradientRate = 20.0 / std::numbers::pi;
// The brush nearest to this line width draws the view's lines.
constexpr double LineBrushWidth = 1.0;

} // namespace

// registerUIClasses hands this function to the class list for the tag ui:view.
CObject* CView::create(const CObjectHandlers* handlers) { return createBound<CView>(handlers); }

// The base handlers come first and the view adds its own. Attributes that init reads but that are
// not bound here, such as is-auto-ratio, shared-color, color-slots and is-window-draggable, take
// effect at initialisation; changing them later triggers nothing through this list.
void CView::registerHandlers(CObjectHandlers& handlers)
{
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
    // The regions after the first hold a pointer to region 0 as their parent. Deleting from the
    // end means that no region outlives the parent it points to.
    for (int i = clipRegions.getCount() - 1; i >= 0; --i)
        delete clipRegions[i];
}

// Null unless init found a view for redirect-get-view-at.
CSectorMap::CMappedView* CView::getRedirectView() const { return redirectGetViewAt; }

// Initialisation and release --------------------------------------------------

unsigned long CView::init()
{
    // The base initialises first, since the steps below use rootView, parentView and the
    // attributes. A failure stops here and gains this view's full name on its way up.
    if (const unsigned long error = CViewBaseCtlEvents::init())
        return TUL_PASS_ERROR(error, getFullName());
    isDebugInvertArea = readOptionalBool(AttrIsDebugInvertArea, false);
    isAutoRatio = readOptionalBool(AttrIsAutoRatio, false);
    // The lookup is made only when the attribute holds text, so a view without a redirect does not
    // fail on an empty path.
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
    // These bitmaps are borrowed from the window's shared data and never deleted here. drawAll
    // uses number 0 for a faded view and numbers 1 and 2 for the two appearances of a morph.
    for (int i = 0; i < 3; ++i)
        scratchBitmaps[i] = windowSharedData->getScratchBitmap(i);
    sectorRect.width = SectorSize;
    sectorRect.height = SectorSize;
    stateImageSetRange = getBaseState().imageSetRange;
    // The colours come before everything that calls into them: updatePalette for the root, and the
    // root colours, base colour and slots at the end of this method.
    if (const unsigned long error = initColors())
        return TUL_PASS_ERROR(error, getFullName());
    rootCView = dynamic_cast<CView*>(rootView);
    if (!rootCView)
        return TUL_NEW_ERROR(getFullName(), MsgNoRootView);
    if (parentView) {
        parentCView = dynamic_cast<CView*>(getParent());
        if (!parentCView)
            return TUL_NEW_ERROR(getFullName(), MsgNoSectorMap);
    } else {
        // The root alone loads a palette and must succeed at it, or it does not initialise.
        // updatePalette returns at once in a view that has a parent.
        if (const unsigned long error = updatePalette())
            return TUL_PASS_ERROR(error, getFullName());
        windowDraggable = readOptionalBool(AttrIsWindowDraggable, true);
        parentCView = nullptr;
    }
    // The order of these two calls fixes the indices. Starting from an empty list, region 0
    // becomes the clipped rectangle and region 1 the view's own; regions added later get 2 and up,
    // and only those can be moved with changeClipRegion.
    addClipRegion();
    ownClipRegion = addClipRegion();
    // A borrowed table has been set up by its owner. Setting the base colour or the slots here
    // would change how the owner looks.
    if (colorsShared)
        return 0;
    // The root is its own source of root colours; the views below it are given the root's table,
    // which therefore has to exist by now.
    colors->setRootColors(parentView ? rootCView->colors : colors);
    colors->setBaseColorName(CString(PanelColor));
    colors->selectColorState(getBaseState().colorState);
    applyColorSlots();
    return 0;
}

// A sharing view takes the table of the view it names; that view must have
// initialised before, or there would be no table to share.
unsigned long CView::initColors()
{
    // A root ignores shared-color and makes a table of its own, because updatePalette sets the
    // window's palette on it.
    const CString sharedPath = readOptionalString(AttrSharedColor);
    if (parentView && !sharedPath.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObjectInternal(sharedPath));
        if (!owner || !owner->colors)
            return TUL_NEW_ERROR(getFullName(), MsgNoSharedColor);
        colors = owner->colors;
        colorsShared = true;
        return 0;
    }
    // This table belongs to the view. performRelease deletes it, and leaves a shared one to its
    // owner.
    colors = new CViewColors;
    return 0;
}

// Splits the color-slots text at the bars and enters the pieces by position. For "A|.|B" slot 0
// gets A, slot 1 an empty name and slot 2 gets B, so the dot keeps later names in their places. An
// empty text leaves the table as it is.
void CView::applyColorSlots()
{
    const CString text = readOptionalString(AttrColorSlots);
    if (text.isEmpty())
        return;
    CStructArray<CString, 32> pieces;
    text.split(pieces, '|', true);
    for (int i = 0; i < pieces.getCount(); ++i) {
        const CString& name = pieces[i].isWord(EmptySlotName) ? CString::EmptyString : pieces[i];
        // Pieces beyond the table's bound are dropped and reported once.
        if (!colors->setSlotListEntry(i, name)) {
            echoMessage(getFullName(), LogWrongSlotIndex, i);
            return;
        }
    }
}

unsigned long CView::initAttrs()
{
    if (const unsigned long error = CObject::initAttrs())
        return TUL_PASS_ERROR(error, getFullName());
    // The compact size is worked out after the attributes have been read, because values such as
    // image-set-range influence it.
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The base call comes first, so that the children are there when the scroller bars are looked up.
// The root then finishes in a fixed order: pending layout, content-ready to the window, and last
// the window-create command. In this way the window hears of its content with the layout already
// settled.
unsigned long CView::initChilds()
{
    if (const unsigned long error = CViewBaseState::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    if (isScrollable) {
        scrollerBarH = dynamic_cast<CView*>(findObjectInternal(CString(PathScrollerBarH)));
        // No bar, or an object that is not a CView, leaves null here, and
        // resendWheelEventToScroller then ignores the wheel.
        scrollerBarV = dynamic_cast<CView*>(findObjectInternal(CString(PathScrollerBarV)));
    }
    if (parentView)
        return 0;
    if (const unsigned long error = runDelayedLayout())
        return TUL_PASS_ERROR(error, getFullName());
    // A root without a window object skips the event; the window-create command runs all the same.
    if (CObject* window = findObjectInternal(getWindowPath()))
        if (const unsigned long error = window->runEvent(CString(EventContentReady)))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandWindowCreate)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The counterpart of window-create in initChilds. The command runs before the base releases its
// bridges, so it can still make use of them.
void CView::releaseBridges()
{
    // The release goes on; a failure is only reported.
    if (!parentView && rootView == this)
        logAndDrop(runCommand(CString(CommandWindowDestroy)));
    CObject::releaseBridges();
}

// Gives back the colour table if the view owns it, then takes the view out of the root's sector
// map, and only then lets the base release it. Were the map to keep the view, later drawing or a
// pointer lookup could reach a released object.
void CView::performRelease()
{
    if (!colorsShared)
        delete colors;
    colors = nullptr;
    // Root, map and area are each tested, because a release can also follow an initialisation that
    // stopped early. The clip area is passed along with the view, as it tells where in the map the
    // view is entered.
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

// The host window behind the CWindow at the window path, or 0 when the path is empty, leads
// nowhere or names an object of another kind.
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
    // total is the view's whole rectangle and clip the part of it left visible. The base handles
    // both first, and the steps below then bring regions, sector map, window, listeners and
    // scrollers into line with them.
    if (const unsigned long error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    updateClipRegions(total, clip);
    // lastClipArea must still hold the previous rectangle here, since the map needs the old place
    // as well as the new one. The comparison below needs the old values too: after the two
    // assignments it would come out false every time.
    if (rootView && rootView->getSectorMap())
        rootView->getSectorMap()->moveView(this, lastClipArea, clip);
    const bool changed = !sameRectangle(clip, lastClipArea) || !sameRectangle(total, lastTotalArea);
    lastClipArea = clip;
    lastTotalArea = total;
    // The root tells its window on each update, whether or not a rectangle has changed.
    if (!parentView)
        if (CObject* window = dynamic_cast<CWindow*>(findObjectInternal(getWindowPath())))
            if (const unsigned long error = window->runEvent(CString(EventUpdateWindowBounds)))
                return TUL_PASS_ERROR(error, getFullName());
    // Listeners are spared updates that left both rectangles as they were.
    if (changed && areaUpdatesSent)
        if (const unsigned long error = sendEvent(CString(EventViewAreaUpdate), false))
            return TUL_PASS_ERROR(error, getFullName());
    if (!isScrollable)
        return 0;
    // The ratios are stored before the scrollers are told to update, so that they find the new
    // values.
    if (isAutoRatio)
        if (const unsigned long error = updateAutoRatios(clip))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = redrawScrollers())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Region 0 follows the clip rectangle, the own region the total rectangle;
// the later ones keep their rectangles and follow region 0's clipping.
void CView::updateClipRegions(const CRectangle& total, const CRectangle& clip)
{
    // Covers an update that arrives before init has added the two fixed regions.
    if (clipRegions.getCount() <= ownClipRegion)
        return;
    clipRegions[0]->requestedRectangle = clip;
    // Region 0 is updated before the others because it is their parent. In the reverse order they
    // would be clipped to its previous rectangle.
    clipRegions[0]->doUpdate();
    clipRegions[ownClipRegion]->requestedRectangle = total;
    clipRegions[ownClipRegion]->doUpdate();
    for (int i = ownClipRegion + 1; i < clipRegions.getCount(); ++i)
        clipRegions[i]->doUpdate();
}

// The ratios are the visible fraction of the content; an offset past the
// rest of the content is pulled back.
unsigned long CView::updateAutoRatios(const CRectangle& clip)
{
    const double contentWidth = area->getValue(CViewArea::VarCompactX);
    const double contentHeight = area->getValue(CViewArea::VarCompactY);
    const double ratioX = autoRatio(clip.width, contentWidth);
    const double ratioY = autoRatio(clip.height, contentHeight);
    const double offsetX = getDoubleAttribute(CString(AttrOffsetX), 0.0);
    const double offsetY = getDoubleAttribute(CString(AttrOffsetY), 0.0);
    if (const unsigned long error = setAttribute(CString(AttrRatioX), ratioX, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setAttribute(CString(AttrRatioY), ratioY, true))
        return TUL_PASS_ERROR(error, getFullName());
    // With a ratio of 0.75 the offset may reach 0.25, so an offset of 0.4 is pulled back to 0.25.
    // With a ratio of 1 nothing is left to scroll and a positive offset returns to 0.
    if (offsetX > 1.0 - ratioX)
        if (const unsigned long error = setAttribute(CString(AttrOffsetX), 1.0 - ratioX, true))
            return TUL_PASS_ERROR(error, getFullName());
    if (offsetY > 1.0 - ratioY)
        if (const unsigned long error = setAttribute(CString(AttrOffsetY), 1.0 - ratioY, true))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// A view shown under the resting pointer becomes the hover view at once.
unsigned long CView::handleVisibilityUpdate()
{
    // Pending layout is done first, so that the lookup under the pointer tests current rectangles.
    if (const unsigned long error = runDelayedLayout())
        return TUL_PASS_ERROR(error, getFullName());
    const CHIDInfo& pointer = getHIDInfo();
    if (windowSharedData->getViewAt(pointer.x, pointer.y, false) == this)
        if (const unsigned long error = windowSharedData->setHoverView(this))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Scrollers -------------------------------------------------------------------

unsigned long CView::redrawScrollers()
{
    // Listening scrollers react to this event; handleViewAreaUpdate sends it for scrollable views
    // after each layout update.
    if (const unsigned long error = sendEvent(CString(EventUpdateScroller), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Hands a wheel event to the vertical bar and never to the horizontal one. Without a vertical bar
// the event is dropped, which is not an error.
unsigned long CView::resendWheelEventToScroller(CAttributeMap& params)
{
    if (!scrollerBarV)
        return 0;
    if (const unsigned long error = scrollerBarV->runEvent(CString(EventMouseWheel), params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Runs prepareDraw at most once for a frame number and keeps its answer, so asking again in the
// same frame costs nothing and cannot give a different result. Frame numbers have to grow: an
// equal or smaller one gets the stored answer.
bool CView::getIsPrepareDraw(int frame)
{
    if (frame > prepareFrame) {
        prepareFrame = frame;
        prepared = prepareDraw();
    }
    return prepared;
}

// Drawing ---------------------------------------------------------------------

void CView::drawAll(CLinearBitmap* bitmap, int sector, const CRectangleInt& part)
{
    // The part to draw is given in pixels of the sector, not of the window. A view too small or
    // too transparent to be seen returns before the drawing members are touched.
    const CRectangle& clip = area->getClipArea();
    if (clip.width <= MinDrawnLength || clip.height <= MinDrawnLength || cumulativeOpacity < MinDrawnOpacity)
        return;
    // Without a map, or with no columns, a sector number cannot be turned into a column and a row,
    // and the division below would be by zero.
    const int columns = rootView->getSectorMap() ? rootView->getSectorMap()->getColumns() : 0;
    if (columns <= 0)
        return;
    targetBitmap = bitmap;
    // With 10 columns, sector 23 is column 3 of row 2, and its top left corner lies at 384, 256 in
    // the window's drawing.
    sectorColumn = sector % columns;
    sectorRow = sector / columns;
    sectorRect.x = sectorColumn * SectorSize;
    sectorRect.y = sectorRow * SectorSize;
    drawnArea = part;
    // A translucent view is drawn at full strength onto a copy of the background, and the last
    // step blends that copy back with the cumulative opacity. Overlapping pieces of the view so
    // fade as one picture instead of showing through each other.
    const bool faded = cumulativeOpacity < FullOpacity;
    if (faded) {
        scratchBitmaps[0]->copyFromArea(*bitmap, drawnArea);
        targetBitmap = scratchBitmaps[0];
    }
    // Read once for the whole pass, so that the draw helpers agree on the colours to use.
    disabledWhileDrawing = getIsDisabled();
    if (!morphRunning) {
        // findUsableImage prefers this range to the view's own, so it has to match the state about
        // to be drawn. The morph branch sets it before each of its two appearances.
        stateImageSetRange = morph.from.imageSetRange;
        drawState(morph.from);
    } else {
        // Each appearance is drawn over a copy of what lies below and
        // blended back with its weight.
        CLinearBitmap* base = targetBitmap;
        scratchBitmaps[1]->copyFromArea(*base, drawnArea);
        targetBitmap = scratchBitmaps[1];
        stateImageSetRange = morph.from.imageSetRange;
        if (morph.progress < MorphDrawFrom) {
            drawState(morph.from);
            base->mergeFromArea(*scratchBitmaps[1], 1.0 - morph.progress, drawnArea);
        }
        // This copy is taken after the first appearance has been blended in, so the second is
        // drawn over that mix. At progress 0.25 the first goes in with weight 0.75 and the second
        // then with 0.25.
        scratchBitmaps[2]->copyFromArea(*base, drawnArea);
        targetBitmap = scratchBitmaps[2];
        stateImageSetRange = morph.to.imageSetRange;
        if (morph.progress > MorphDrawTo) {
            drawState(morph.to);
            base->mergeFromArea(*scratchBitmaps[2], morph.progress, drawnArea);
        }
        // Back to the bitmap below the morph, so that the debug inversion does not land in a
        // scratch bitmap whose content has already been blended.
        targetBitmap = base;
    }
    if (isDebugInvertArea)
        drawInvertedRect(ownClipRegion);
    if (faded)
        bitmap->mergeFromArea(*scratchBitmaps[0], cumulativeOpacity, drawnArea);
}

// Selects the colours of the state and draws. A shared table keeps the state that its owner
// selected, since selecting another one here would affect the owner too.
void CView::drawState(const CMorphState& state)
{
    if (!colorsShared)
        colors->selectColorState(state.colorState);
    draw();
}

// Intersects a region's part of the current sector with the area being drawn, in pixels of the
// sector. A part from 100 to 128 and an area from 0 to 110 give a clip from 100 to 110. False
// means that nothing is to be drawn, and then the caller must not use clip.
bool CView::getSectorClip(int clipRegion, CRectangleInt& clip) const
{
    if (drawnArea.width == 0 || drawnArea.height == 0 || clipRegion < 0 || clipRegion >= clipRegions.getCount())
        return false;
    const CRectangleInt* part = clipRegions[clipRegion]->getSectorPart(sectorColumn, sectorRow);
    if (!part || part->width == 0 || part->height == 0)
        return false;
    const int32_t areaRight = drawnArea.x + drawnArea.width;
    const int32_t areaBottom = drawnArea.y + drawnArea.height;
    // Both edges are clamped to the same area. A part lying wholly outside it, such as 120 to 128
    // against 0 to 110, ends with both edges at 110 and a width of 0, which the final test
    // rejects.
    const int32_t left = std::clamp(part->x, drawnArea.x, areaRight);
    const int32_t right = std::clamp(part->x + part->width, drawnArea.x, areaRight);
    const int32_t top = std::clamp(part->y, drawnArea.y, areaBottom);
    const int32_t bottom = std::clamp(part->y + part->height, drawnArea.y, areaBottom);
    clip = CRectangleInt{left, top, right - left, bottom - top};
    return clip.width > 0 && clip.height > 0;
}

// With useRange the number counts from the start of a named range: image 2 in a range that starts
// at 10 is image 12. An image without layers counts as absent, so callers may use layer 0 of the
// result without a check.
CImage* CView::findUsableImage(int image, bool useRange) const
{
    if (!imageSet)
        return nullptr;
    int number = image;
    if (useRange)
        number += imageSet->getRangeStartIndex(stateImageSetRange.isEmpty() ? imageSetRange : stateImageSetRange);
    CImage* found = imageSet->getImage(number);
    return found && found->getLayerCount() > 0 ? found : nullptr;
}

// The colour of an image layer: the slot table's entry for its slot in the
// current state, or the disabled colour.
const CColor* CView::layerColor(const CImageLayer* layer)
{
    // The table is brought up to date before the slot table or the disabled colour is read from
    // it.
    colors->update();
    if (disabledWhileDrawing)
        return colors->getDisabledColor();
    const int slot = layer->getColorSlot();
    // The slot table holds one block of slots for each state. With 4 slots in a block, slot 1 in
    // state 2 is entry 1 + 4 * 2 = 9. The wide type keeps the product from overflowing before the
    // range check.
    const long long index = (long long)slot + (long long)colors->getSlotListCount() * colors->getCurrentState();
    const auto& table = colors->getSlotTable();
    if (index < 0 || index >= table.getCount()) {
        // A slot outside the table is logged and drawn in the palette's default colour, or in
        // NoColor when there is no palette, so the image still appears.
        echoMessage(CString::EmptyString, LogWrongSlotIndex, slot);
        return colors->getPalette() ? colors->getPalette()->getDefaultColor() : &CViewColors::NoColor;
    }
    return table[int(index)];
}

// Draws the layers from 0 upwards, later ones over earlier ones. position counts from the origin
// of the window's drawing, and subtracting the sector's origin turns it into the sector's own
// pixels. The same image is thus drawn in every sector it touches, each time cut to that sector's
// clip.
void CView::drawImage(int image, bool useRange, const CPointInt& position, int clipRegion, double opacity, bool tileX,
                      bool tileY)
{
    const CImage* found = findUsableImage(image, useRange);
    CRectangleInt clip;
    if (!found || !getSectorClip(clipRegion, clip))
        return;
    // cumulativeOpacity is left out here, as drawAll applies it to the finished view; including it
    // would fade the view twice.
    const double weight = opacity * cumulativeDrawOpacity;
    if (tileX || tileY) {
        drawTiled(found, position, clip, weight, tileX, tileY);
        return;
    }
    for (int i = 0; i < found->getLayerCount(); ++i) {
        const CImageLayer* layer = found->getLayer(i);
        targetBitmap->drawImageLayer(layer, position.x - sectorRect.x, position.y - sectorRect.y, clip,
                                     layerColor(layer), weight);
    }
}

namespace {

// The starts of the tiles along one axis that can reach the sector: from the
// last start at or before the sector's edge, through the anchor, and on
// while a tile starts inside the sector.
struct CTileRun {
    int32_t first = 0;
    int32_t last = 0;
    // An axis that is not tiled keeps 1. Its first and last are equal, so the loop in drawTiled
    // runs once and ends; a step of 0 would never leave it.
    int32_t step = 1;
};

// Works on one axis; size must be positive when tiled is set, as it is divided by, and drawTiled
// checks this beforehand.
CTileRun tileRun(int32_t anchor, int32_t sectorStart, int32_t size, bool tiled)
{
    if (!tiled)
        return {anchor, anchor, 1};
    // For size 50 and a sector starting at 128, an anchor at 10 moves up by two tiles to 110. An
    // anchor at 300 moves back by four, rounded up, to 100. Either way the first tile starts at or
    // before the sector's edge, so no gap is left there.
    int32_t first = anchor;
    if (anchor < sectorStart)
        first = anchor + ((sectorStart - anchor) / size) * size;
    else
        first = anchor - ((anchor - sectorStart + size - 1) / size) * size;
    const int32_t through = std::max(anchor < sectorStart ? first : anchor, sectorStart + SectorSize - 1);
    return {first, through, size};
}

} // namespace

// All layers step by the frame size of layer 0, so they stay in register from tile to tile. An
// empty frame returns early, because tileRun would divide by zero and the loops would not advance.
void CView::drawTiled(const CImage* image, const CPointInt& position, const CRectangleInt& clip, double opacity,
                      bool tileX, bool tileY)
{
    const CImageLayer* first = image->getLayer(0);
    const int32_t tileWidth = first->getFrameWidth();
    const int32_t tileHeight = first->getFrameHeight();
    if (tileWidth <= 0 || tileHeight <= 0)
        return;
    const CTileRun columns = tileRun(position.x, sectorRect.x, tileWidth, tileX);
    const CTileRun rows = tileRun(position.y, sectorRect.y, tileHeight, tileY);
    for (int i = 0; i < image->getLayerCount(); ++i) {
        const CImageLayer* layer = image->getLayer(i);
        const CColor* colour = layerColor(layer);
        for (int32_t y = rows.first; y <= rows.last; y += rows.step)
            for (int32_t x = columns.first; x <= columns.last; x += columns.step)
                targetBitmap->drawImageLayer(layer, x - sectorRect.x, y - sectorRect.y, clip, colour, opacity);
    }
}

// Draws one layer in a colour chosen by the caller rather than by layerColor. In a disabled view
// that colour is replaced by the disabled one, or by its text variant when disabledText is set.
void CView::drawImageLayer(const CImageLayer* layer, const CPointInt& position, int clipRegion, const CColor* colour,
                           double opacity, bool disabledText)
{
    CRectangleInt clip;
    if (!getSectorClip(clipRegion, clip))
        return;
    if (disabledWhileDrawing) {
        colors->update();
        colour = disabledText ? colors->getDisabledTextColor() : colors->getDisabledColor();
    }
    targetBitmap->drawImageLayer(layer, position.x - sectorRect.x, position.y - sectorRect.y, clip, colour,
                                 opacity * cumulativeDrawOpacity);
}

// Fills the region itself. To fill some other rectangle, a caller adds a region with
// addClipRegion, places it with changeClipRegion and passes its index.
void CView::drawFilledRect(int clipRegion, const CColor* colour, int shade)
{
    CRectangleInt clip;
    if (!getSectorClip(clipRegion, clip))
        return;
    if (disabledWhileDrawing) {
        colors->update();
        colour = colors->getDisabledColor();
    }
    targetBitmap->drawFilledRect(clip, colour, shade, cumulativeDrawOpacity);
}

// drawAll calls this after the view's own drawing, so it inverts the finished picture within the
// region, before any fade is blended.
void CView::drawInvertedRect(int clipRegion)
{
    CRectangleInt clip;
    if (!getSectorClip(clipRegion, clip))
        return;
    targetBitmap->drawInvertedRect(clip, InvertMask, InvertMask, InvertMask, InvertMaskFiller, cumulativeDrawOpacity);
}

// Finds the points that can touch the clip when they lie one column apart, point i in column x0 +
// i. points must not be empty. With x0 = 100, 500 points, a sector at 256, a clip from 0 to 128
// and a margin of 2, the columns run from 254 up to but not including 387, so first is 154 and
// count is 133.
bool CView::columnRange(const CBuffer<CPoint, 32, int, CBufferDefaultAllocator>& points, const CRectangleInt& clip,
                        int margin, int& first, int& count) const
{
    const long long x0 = (long long)std::floor(points[0].x);
    const long long left = (long long)clip.x + sectorRect.x - margin;
    const long long right = (long long)clip.x + clip.width + sectorRect.x + 1 + margin;
    // The curve begins to the right of the sector.
    if (right <= x0)
        return false;
    const long long start = std::max(0LL, left - x0);
    // The curve ends to the left of the sector.
    if (start >= points.getSize())
        return false;
    long long remaining = points.getSize() - start;
    if (x0 + start + remaining > right)
        remaining = right - x0 - start;
    first = int(start);
    count = int(remaining);
    return count > 0;
}

// Draws nothing without a brush, which attrBrushSet chooses. oneColumnEach is the caller's promise
// that neighbouring points are one column apart; with it, points far from the sector are skipped.
// For other points it must be false, or the wrong ones would be left out.
void CView::drawPolyLine(const CBuffer<CPoint, 32, int, CBufferDefaultAllocator>& points, double opacity,
                         const CColor* colour, int shade, bool oneColumnEach)
{
    CRectangleInt clip;
    if (!lineBrush || points.getSize() == 0 || !getSectorClip(ownClipRegion, clip))
        return;
    int first = 0;
    int count = points.getSize();
    if (oneColumnEach) {
        // The brush reaches half its width beyond a point, and one more column takes in the
        // segment that crosses the edge. A brush of width 3 gives ceil(1.5) + 1 = 3 columns; with
        // fewer, lines could break at sector borders.
        const int margin = int(std::ceil(0.5 * lineBrush->getLineWidth())) + 1;
        if (!columnRange(points, clip, margin, first, count))
            return;
    }
    targetBitmap->drawPolyLine(points.getData() + first, count, -sectorRect.x, -sectorRect.y, lineBrush, clip, colour,
                               shade, opacity * cumulativeDrawOpacity);
}

// Does without a brush and therefore works when no brush set is given. For the same reason it asks
// columnRange for no margin.
void CView::drawPolyLineFast(const CBuffer<CPoint, 32, int, CBufferDefaultAllocator>& points, const CColor* colour,
                             int shade, double opacity, bool oneColumnEach)
{
    CRectangleInt clip;
    if (points.getSize() == 0 || !getSectorClip(ownClipRegion, clip))
        return;
    int first = 0;
    int count = points.getSize();
    if (oneColumnEach && !columnRange(points, clip, 0, first, count))
        return;
    targetBitmap->drawPolyLineFast(points.getData() + first, count, -sectorRect.x, -sectorRect.y, clip, colour, shade,
                                   opacity * cumulativeDrawOpacity);
}

// Like the line helpers, this uses the colours as passed, even in a disabled view; a caller that
// wants the disabled look has to pass the colour for it. It also needs the brush from
// attrBrushSet.
void CView::drawWaveform(const CRectangle& rect, CWaveform& waveform, const CColor* colour, int shade,
                         const CColor* gridColour, int gridShade, bool bars, double time)
{
    CRectangleInt clip;
    if (!lineBrush || !getSectorClip(ownClipRegion, clip))
        return;
    targetBitmap->drawWaveform(rect, waveform, -sectorRect.x, -sectorRect.y, clip, colour, shade,
                               cumulativeDrawOpacity, gridColour, gridShade, bars, time, lineBrush);
}

// Image queries ---------------------------------------------------------------

void CView::getAlignedImageCoords(int image, bool useRange, int alignH, int alignV, int clipRegion,
                                  CPointInt& position)
{
    // Region 0 is the visible part of the view, so aligning within it would shift the image as
    // soon as the view is partly hidden. The call is logged, but the position is still computed.
    if (clipRegion == 0)
        echoMessage(getFullName(), "%s", LogAlignedClip0);
    const CImage* found = findUsableImage(image, useRange);
    // The caller's position stays unchanged here, so it should hold a usable value before the
    // call.
    if (!found || clipRegion < 0 || clipRegion >= clipRegions.getCount())
        return;
    const CRectangle& r = clipRegions[clipRegion]->requestedRectangle;
    const CImageLayer* layer = found->getLayer(0);
    // Alignment 0 centres, 1 moves to the far end, and other values stay at the start. For a start
    // of 10, an extent of 100 and a size of 20 that gives 50, 90 and 10.
    const auto aligned = [](double start, double extent, double size, int alignment) {
        return alignment == 0 ? start + (extent - size) * 0.5 : alignment == 1 ? start + extent - size : start;
    };
    position.x = int32_t(std::lround(aligned(r.x, r.width, layer->getFrameWidth(), alignH)));
    position.y = int32_t(std::lround(aligned(r.y, r.height, layer->getFrameHeight(), alignV)));
}

// Layer 0 stands for the image as a whole; with no usable image both sizes are 0.
void CView::getFirstLayerSize(int image, bool useRange, double& width, double& height)
{
    const CImage* found = findUsableImage(image, useRange);
    width = found ? found->getLayer(0)->getFrameWidth() : 0.0;
    height = found ? found->getLayer(0)->getFrameHeight() : 0.0;
}

// Gives null and 0 when there is no usable image, so callers must test the colour. Unlike
// layerColor, it does not switch to the disabled colour.
void CView::getFirstLayerColor(int image, bool useRange, const CColor*& colour, int& shade)
{
    const CImage* found = findUsableImage(image, useRange);
    colour = found ? colors->getColor(found->getLayer(0)->getColorSlot()) : nullptr;
    shade = found ? found->getLayer(0)->getPixelIntensity() : 0;
}

// Clip regions ----------------------------------------------------------------

int CView::addClipRegion()
{
    // The first region has no parent, and the later ones hang on region 0. Regions are deleted
    // only in the destructor, so a returned index keeps its meaning.
    auto* region = new CViewClipRegion;
    if (clipRegions.getCount() > 0)
        region->parentRegion = clipRegions[0];
    clipRegions.add(region);
    return clipRegions.getCount() - 1;
}

// The rectangle counts from the view's top left corner: x = 5 in a view at 200 is stored as 205.
// Region 0 and the own region are refused because the layout sets them. Since the stored value is
// absolute and a later layout update keeps it, the caller has to set it again after the view has
// moved.
void CView::changeClipRegion(int index, const CRectangle& rectangle)
{
    if (index <= ownClipRegion || index >= clipRegions.getCount())
        return;
    const CRectangle& total = area->getTotalArea();
    clipRegions[index]->requestedRectangle = CRectangle{total.x + rectangle.x, total.y + rectangle.y, rectangle.width,
                                                        rectangle.height};
    clipRegions[index]->doUpdate();
}

// Leaves the region empty, so that nothing is drawn through it, while its index stays reserved for
// a later changeClipRegion.
void CView::clearClipRegion(int index)
{
    if (index <= ownClipRegion || index >= clipRegions.getCount())
        return;
    clipRegions[index]->requestedRectangle = CRectangle{};
    clipRegions[index]->doUpdate();
}

// Resources -------------------------------------------------------------------

unsigned long CView::attrImageSet()
{
    cptr<CImageSetObject*> object;
    if (const unsigned long error = findObjectByAttr(object, CString(AttrImageSet), false))
        return TUL_PASS_ERROR(error, getFullName());
    // Without an object the set becomes null, and findUsableImage then returns no image instead of
    // one from the previous set.
    imageSet = object.get() ? object->getImageSet() : nullptr;
    redrawAll();
    return 0;
}

unsigned long CView::attrImageSetRange()
{
    imageSetRange = getStringAttribute(CString(AttrImageSetRange), CString::EmptyString);
    // Another range selects other images, whose size can change the compact size, so this comes
    // before the redraw.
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
    // Cleared before the search: with no set, or an empty one, it stays null instead of pointing
    // into the previous set.
    lineBrush = nullptr;
    // The brush nearest to the line width; the first of equally near ones.
    double bestDistance = 99999.0;
    for (int i = 0; brushSet && i < brushSet->getBrushCount(); ++i) {
        const double distance = std::fabs(brushSet->getBrush(i)->getLineWidth() - LineBrushWidth);
        // With widths 0.5 and 1.5 both are 0.5 away from the wanted 1; the strict comparison keeps
        // the one met first.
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
    // The base colour of a shared table is its owner's to set.
    if (colorsShared)
        return 0;
    colors->setBaseColorName(getStringAttribute(CString(AttrColor), CString::EmptyString));
    redrawAll();
    return 0;
}

// Below the root the attribute has no effect, since one palette, kept by the root, serves the
// window.
unsigned long CView::attrPalette()
{
    if (parentView)
        return 0;
    if (const unsigned long error = updatePalette())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CView::updatePalette()
{
    if (parentView)
        return 0;
    // The lookup gives null both for an unknown name and for an object that is not a palette, so
    // the fallback below covers the two cases alike.
    const auto findPalette = [this](const CString& name) {
        return dynamic_cast<CPaletteObject*>(
            findObjectInternal(CString(ObjectTexts::SharedPrefix) + PalettePrefix + name));
    };
    CString name = getStringAttribute(CString(AttrPalette), CString::EmptyString);
    auto* object = findPalette(name);
    // The name comes from the stored colour scheme, which may name no
    // palette (a typo, an empty text, a scheme of a later version): the
    // window opens in the default palette rather than not at all, and the
    // stored scheme stays as it is. Logged when the view falls back, not at
    // each later update that finds the default in place.
    if (!object) {
        auto* fallback = findPalette(CString(DefaultPalette));
        if (!fallback)
            return TUL_NEW_ERROR(getFullName(), MsgNoPaletteObj, name);
        if (colors->getPalette() != fallback->getPalette())
            logAndDrop(TUL_NEW_ERROR(getFullName(), MsgUnknownPalette, name));
        object = fallback;
        name = CString(DefaultPalette);
    }
    // This can also strike the fallback, in which case the message names Default, as name was
    // replaced above.
    if (!object->getPalette())
        return TUL_NEW_ERROR(getFullName(), MsgNoPalette, name);
    // A palette already in place is not set again; the redraw follows in either case.
    if (colors->getPalette() != object->getPalette())
        colors->setPalette(object->getPalette());
    redrawAll();
    return 0;
}

// Gradient animation ----------------------------------------------------------

unsigned long CView::attrIsGradientAnimated()
{
    const bool animated = getBoolAttribute(CString(AttrIsGradientAnimated), false);
    // An unchanged value ends here, which also keeps it from being passed down the tree a second
    // time.
    if (animated == gradientAnimated)
        return 0;
    gradientAnimated = animated;
    if (animated) {
        gradientStart = CViewBaseState::Time;
        // Switching the animation off does not remove this listener. onGradientTimer does so at
        // the next render, because it first has to bring the range back to 0.
        listenObject(getWindowPath(), CString(EventRender), CString(EventGradientTimer));
    }
    // Setting the attribute runs this same handler in the child, which carries the state down the
    // tree. A child that is not a CView is skipped, and with it whatever lies below it.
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
        // At the start the sine is taken at -π/2 and gives -1, so the phase begins at 0. Half a
        // period later, after about 0.49 s, it reaches 1, and then it returns. Without the shift
        // the colours would jump to the middle of their range.
        const double phase =
            (std::sin((CViewBaseState::Time - gradientStart) * GradientRate - std::numbers::pi / 2) + 1.0) * 0.5;
        if (std::fabs(colors->getRangePosition() - phase) > DBL_EPSILON)
            colors->setRangePosition(phase);
    } else {
        // The first render after the animation has ended puts the range back to its start and
        // drops the listener, so this branch normally runs once for each stop.
        if (std::fabs(colors->getRangePosition()) > DBL_EPSILON)
            colors->setRangePosition(0.0);
        unlistenObject(getWindowPath(), CString(EventRender));
    }
    redrawAll();
    return 0;
}

// Pop-ups ---------------------------------------------------------------------

namespace {

// Reads of an event's parameters that neither insert nor log: absent or
// unconvertible values count as false, 0 or empty.
bool paramBool(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    return node && node->value.getBool(false);
}

double paramDouble(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getDouble(0.0) : 0.0;
}

CString paramString(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    // A value without text gives null here and so counts as empty, just like an absent parameter.
    const CString* text = node ? node->value.getString() : nullptr;
    return text ? *text : CString::EmptyString;
}

} // namespace

// Null when nothing is found at the window path; the callers treat that as nothing to do.
CObject* CView::findWindowObject() const { return findObjectInternal(getWindowPath()); }

// The first toggle opens a pop-up; the next one closes it and stops, unless
// is-popup-toggle-always-create asks for a new one at once. If the remembered window is gone
// because it was closed by other means, the toggle goes straight on to open a pop-up.
unsigned long CView::onPopupToggle(CAttributeMap& params)
{
    if (!openPopup.isEmpty()) {
        CObject* open = findObjectInternal(openPopup);
        // Forgotten before the close is sent, so that events arising from the close find no open
        // pop-up in this view and do not close it again.
        openPopup = CString::EmptyString;
        popupOpen = false;
        if (open) {
            if (const unsigned long error = open->runEvent(CString(EventCloseWindow)))
                return TUL_PASS_ERROR(error, getFullName());
            if (!paramBool(params, ParamAlwaysCreate))
                return 0;
        }
    }
    // Without a popup-tag the event can close a pop-up but not open one.
    const CString tag = paramString(params, ParamPopupTag);
    if (tag.isEmpty())
        return 0;
    CObject* window = findWindowObject();
    if (!window)
        return 0;
    // What remains of the parameters becomes the pop-up's attributes. The removal works on a copy,
    // because placePopup still reads shift-x, is-manual-coords and others from params.
    CAttributeMap attrs = params;
    for (const char* key : PopupOwnParams)
        attrs.deleteKey(CString(key));
    attrs.insertNode(CString(AttrOpener))->value.setString(getFullName());
    placePopup(attrs, params, window->getDoubleAttribute(CString(AttrActualX), 0.0),
               window->getDoubleAttribute(CString(AttrActualY), 0.0));
    // Gives names such as popup-7. The number comes from the window's shared data, so views that
    // share the data do not draw the same name from counters of their own.
    CString name(PopupNamePrefix);
    name.append(itos(windowSharedData->takePopupNumber()));
    CObject* popup = nullptr;
    if (const unsigned long error = createChild(popup, tag, name, true, &attrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    // Only an object that declares itself a pop-up window is announced to the window with
    // popup-changed; another kind is created but not counted as open.
    popupOpen = popup->getBoolAttribute(CString(AttrIsPopupWindow), false);
    if (popupOpen) {
        CAttributeMap changed;
        changed.insertNode(CString(AttrOpener))->value.setString(getFullName());
        changed.insertNode(CString(ParamPopup))->value.setString(popup->getFullName());
        if (const unsigned long error = window->runEvent(CString(EventPopupChanged), changed))
            return TUL_PASS_ERROR(error, getFullName());
        popupOpen = true;
    }
    // Stores the path of the pop-up's window, not of the pop-up itself, since that window is what
    // the next toggle sends close-window to.
    openPopup = popup->getStringAttribute(CString(AttrWindowPath), CString::EmptyString);
    return 0;
}

// Below the view (its bottom edge less nothing, plus the shifts), or at the
// window's position plus the shifts; a view in the lower half of its root
// also gives the position for the pop-up's bottom edge.
void CView::placePopup(CAttributeMap& attrs, const CAttributeMap& params, double windowX, double windowY) const
{
    const double scale = uiScale();
    // Shifts are given in unscaled units and multiplied here, so they keep their proportion at
    // each interface scale.
    const double shiftX = paramDouble(params, ParamShiftX) * scale;
    const double shiftY = paramDouble(params, ParamShiftY) * scale;
    const CRectangle& total = area->getTotalArea();
    if (paramBool(params, ParamManualCoords)) {
        attrs.insertNode(CString(AttrWindowX))->value.setDouble(windowX + shiftX);
        attrs.insertNode(CString(AttrWindowY))->value.setDouble(windowY + shiftY);
    } else {
        // For a window at 100, 50 and a view at 20, 30 of size 80 by 24, with a shift-y of 4 at
        // scale 1, the pop-up goes to x = 120 and y = 50 + 30 + 24 + 4 = 108.
        attrs.insertNode(CString(AttrWindowX))->value.setDouble(windowX + total.x + shiftX);
        attrs.insertNode(CString(AttrWindowY))->value.setDouble(windowY + total.y + total.height + shiftY);
        // The view's middle is compared with the middle of the root. In the example above, a root
        // 60 high makes it 42 against 30, so constrain-y is set to 50 + 30 - 8 = 72, which is
        // above the view.
        if (total.y + 0.5 * total.height > 0.5 * rootView->getArea()->getTotalArea().height)
            attrs.insertNode(CString(AttrConstrainY))->value.setDouble(windowY + total.y - 2.0 * shiftY);
    }
    CAttribute& width = attrs.insertNode(CString(AttrPopupWidth))->value;
    // The width is handed over unscaled. A view 160 wide at scale 2 with a width-modif of 10 gives
    // (160 + 20) / 2 = 90. Otherwise the keyword leaves the width to the pop-up's content.
    if (paramBool(params, ParamSameWidth))
        width.setDouble((total.width + paramDouble(params, ParamWidthModif) * scale) / scale);
    else
        width.setString(CString(CompactKeyword));
}

// Takes a pop-up's result: the view's own popup-result command runs first, then the target gets
// the result, and last the window is told to close the pop-up. A result whose source is this view
// has come back from its own forwarding and is dropped with a log line.
unsigned long CView::onPopupResult(CAttributeMap& params)
{
    if (const auto* source = params.findNode(CString(ParamSource)))
        if (source->value.getString() && *source->value.getString() == getFullName()) {
            echoMessage(getFullName(), "%s", LogPopupResultLoop);
            return 0;
        }
    if (const unsigned long error = runCommand(CString(EventPopupResult), &params))
        return TUL_PASS_ERROR(error, getFullName());
    // An empty target is the view itself, which so forwards the result to
    // itself once and stops there.
    const CString targetPath = readOptionalString(AttrPopupResultTarget);
    CObject* target = targetPath.isEmpty() ? this : findObjectInternal(targetPath);
    if (target) {
        // The source is entered in a copy, so the caller's parameters keep the sender they arrived
        // with.
        CAttributeMap forwarded = params;
        forwarded.insertNode(CString(ParamSource))->value.setString(getFullName());
        if (const unsigned long error = target->runEvent(CString(EventPopupResult), forwarded))
            return TUL_PASS_ERROR(error, getFullName());
    }
    if (CObject* window = findWindowObject())
        if (const unsigned long error = window->runEvent(CString(EventPopupClose)))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Passes the event on to the view's window; without one there is nothing to close.
unsigned long CView::onCloseWindow()
{
    if (CObject* window = findWindowObject())
        if (const unsigned long error = window->runEvent(CString(EventCloseWindow)))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Buttons override it.
unsigned long CView::onPopupClosed() { return 0; }

// Pointer -----------------------------------------------------------------------

CHIDInfo& CView::getHIDInfo() const { return windowSharedData->getHIDInfo(); }

// The state is kept in the pointer data and the system is called only on a change. Two hides in a
// row so reach the system once, and a single show brings the cursor back.
void CView::showCursor(bool show)
{
    CHIDInfo& pointer = getHIDInfo();
    if (pointer.isCursorVisible == show)
        return;
    pointer.isCursorVisible = show;
    if (show)
        CWindowSystem::get().showCursor();
    else
        CWindowSystem::get().hideCursor();
}

// Gives the pointer's place relative to the view and tells whether it lies over it, measured
// against the visible part when clip is set. The point is filled in even when the answer is false.
// Without a created window it is -1, -1.
bool CView::getCursorCoords(CPoint& point, bool clip)
{
    auto* window = dynamic_cast<CWindow*>(findWindowObject());
    if (!window || !window->isCreated()) {
        point = CPoint{-1.0, -1.0};
        return false;
    }
    // The window may have moved since the last call, so its origin is refreshed before it is used.
    // If that fails, the error is logged and the stored origin serves.
    logAndDrop(window->updateWindowOrigin());
    const CRectangle& reference = clip ? area->getClipArea() : area->getTotalArea();
    const CHIDInfo& pointer = getHIDInfo();
    // A pointer at 500, a window content at 300 and a view at 150 give 50.
    point.x = pointer.x - window->getContentOriginX() - reference.x;
    point.y = pointer.y - window->getContentOriginY() - reference.y;
    return point.x > -CursorTolerance && point.y > -CursorTolerance && point.x < reference.width + CursorTolerance &&
           point.y < reference.height + CursorTolerance;
}

// Takes screen coordinates and ignores negative ones, among them the -1, -1 that getCursorCoords
// gives without a window. The pointer data and its handlers are updated before the system cursor
// moves, so code that reads the data sees the new place at once. quiet leaves out the mouse-move
// event to the window.
void CView::moveCursor(const CPoint& point, bool quiet)
{
    if (point.x < 0 || point.y < 0)
        return;
    CHIDInfo& pointer = getHIDInfo();
    pointer.x = pointer.eventX = point.x;
    pointer.y = pointer.eventY = point.y;
    for (int i = 0; i < pointer.updateHandlers.getCount(); ++i)
        pointer.updateHandlers[i]->handleMouseMove();
    // The platform takes single-precision coordinates.
    const double x = float(point.x);
    const double y = float(point.y);
    CWindowSystem::get().warpCursor(x, y);
    if (quiet)
        return;
    CObject* window = findWindowObject();
    if (!window)
        return;
    CAttributeMap params;
    params.insertNode(CString(ParamX))->value.setDouble(x);
    params.insertNode(CString(ParamY))->value.setDouble(y);
    // A synthetic move carries no button or modifier.
    for (const char* flag : PointerFlags)
        params.insertNode(CString(flag))->value.setInt(0);
    logAndDrop(window->runEvent(CString(EventMouseMove), params));
}

// The reverse of getCursorCoords: adds the view's and the window's origin to a point within the
// view. The window is asked to update its origin first, so that actual-x and actual-y are current
// when they are read.
void CView::moveCursorInView(const CPoint& point, bool quiet)
{
    CObject* window = findWindowObject();
    if (!window)
        return;
    logAndDrop(window->runEvent(CString(EventUpdateWindowOrigin)));
    const CRectangle& total = area->getTotalArea();
    moveCursor(CPoint{total.x + point.x + window->getDoubleAttribute(CString(AttrActualX), 0.0),
                      total.y + point.y + window->getDoubleAttribute(CString(AttrActualY), 0.0)},
               quiet);
}

// Without a window there are no events to process, and the answer is true.
bool CView::processEvents(int count)
{
    const auto* window = dynamic_cast<const CWindow*>(findWindowObject());
    return window ? window->processEvents(count) : true;
}

// False without a window, so a caller can test it at any time.
bool CView::isProcessingEvents() const
{
    const auto* window = dynamic_cast<const CWindow*>(findWindowObject());
    return window && window->isProcessingEvents();
}

// Tree dump -------------------------------------------------------------------

unsigned long CView::debugObjects(CObject* object, int level)
{
    // Four spaces for each level, 8 for level 2. A negative level counts as none, since its
    // conversion to size_t would ask for an enormous string.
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
    // The children are printed between their opening and closing lines by recursion. The object
    // passed in contributes only its attributes and children, so the tag of the one the dump
    // starts from does not appear.
    for (int i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        const CString tag = child->getTag().convertToASCII();
        echoMessage(getFullName(), "%s<%s>    ", indent.c_str(), tag.getChars());
        if (const unsigned long error = debugObjects(child, level + 1))
            return TUL_PASS_ERROR(error, getFullName());
        echoMessage(getFullName(), "%s</%s>    ", indent.c_str(), tag.getChars());
    }
    return 0;
}

} // namespace tul
