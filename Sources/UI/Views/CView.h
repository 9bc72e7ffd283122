#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Views/CViewBase.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Views/CViewClipRegion.h"
#include "UI/Resources/CRectangle.h"

namespace tul {

class CBrush;
struct CColor;
class CImage;
class CImageLayer;
class CBrushSet;
class CImageSet;
class CLinearBitmap;
class CViewColors;
class CWaveform;
class CWindowSharedData;

// The base class of every visible element of the editor ("ui:view" makes a
// plain one, a container and layout box that draws nothing): drawing,
// resources (image set, brush set, palette, colours), clip regions, pop-ups,
// scroller links and the window links.
class CView : public CViewBase {
public:
    CView() = default;
    ~CView() override;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initAttrs() override;
    [[nodiscard]] unsigned long initChilds() override;
    void releaseBridges() override;
    void performRelease() override;

    [[nodiscard]] virtual unsigned long attrBrushSet();
    [[nodiscard]] virtual unsigned long attrColor();
    [[nodiscard]] virtual unsigned long attrImageSet();
    [[nodiscard]] virtual unsigned long attrImageSetRange();
    [[nodiscard]] virtual unsigned long attrIsGradientAnimated();
    [[nodiscard]] virtual unsigned long attrPalette();
    [[nodiscard]] virtual unsigned long onCloseWindow();
    [[nodiscard]] virtual unsigned long onGradientTimer();
    [[nodiscard]] virtual unsigned long onPopupClosed();
    [[nodiscard]] virtual unsigned long onPopupToggle(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPopupResult(CAttributeMap& params);
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    // Draws the view into the current sector; nothing for a plain view.
    virtual void draw() {}
    // Whether the view is to be drawn in this frame.
    virtual bool prepareDraw() { return true; }

    TUL_ATTR_THUNK(CView, BrushSet)
    TUL_ATTR_THUNK(CView, Color)
    TUL_ATTR_THUNK(CView, ImageSet)
    TUL_ATTR_THUNK(CView, ImageSetRange)
    TUL_ATTR_THUNK(CView, IsGradientAnimated)
    TUL_ATTR_THUNK(CView, Palette)
    TUL_EVENT_THUNK(CView, CloseWindow)
    TUL_EVENT_THUNK(CView, GradientTimer)
    TUL_EVENT_THUNK(CView, PopupClosed)
    TUL_EVENT_PARAMS_THUNK(CView, PopupResult)
    TUL_EVENT_PARAMS_THUNK(CView, PopupToggle)

    [[nodiscard]] unsigned long handleVisibilityUpdate() override;

    // Pointer ----------------------------------------------------------------
    // The pointer state of the view's editor.
    CHIDInfo& getHIDInfo() const;
    // Hides or shows the cursor; the platform is asked only on a change.
    void showCursor(bool show);
    // The pointer relative to the view's clip (clip) or total rectangle;
    // true when it lies over it (within 0.01 pixel). (-1, -1) and false
    // while the view's window is not created.
    bool getCursorCoords(CPoint& point, bool clip);
    // Moves the pointer to a global point (nothing for a negative
    // coordinate), tells the pointer-move handlers, warps the cursor and,
    // unless quiet, lets the window handle it as a pointer move.
    void moveCursor(const CPoint& point, bool quiet);
    // The same with a point relative to the view's total rectangle.
    void moveCursorInView(const CPoint& point, bool quiet);
    // Whether the view's window accepts events (true without a window).
    bool processEvents(int count);
    // Whether the view's window is dispatching a platform event now; false
    // without a window object.
    bool isProcessingEvents() const;

    // Asks the scroller bars to recompute their thumbs ("update-scroller" to
    // the view's listeners).
    [[nodiscard]] unsigned long redrawScrollers();
    // Passes a wheel event on to the vertical scroller bar, when there is one.
    [[nodiscard]] unsigned long resendWheelEventToScroller(CAttributeMap& params);
    // A ruler that follows the view asks for "view-area-update" after every
    // change of its area.
    void setAreaUpdatesSent(bool sent) { areaUpdatesSent = sent; }

    // Drawing ------------------------------------------------------------
    // Draws the view alone (not its children) into the part area
    // (sector-local) of sector `sector` of bitmap: faded through a scratch
    // bitmap below full opacity, cross-faded while a morph runs. Nothing for
    // a view under 0.1 pixel wide or high or under 0.001 opacity. Called by
    // the window's sector rendering.
    void drawAll(CLinearBitmap* bitmap, int sector, const CRectangleInt& area);

    // The drawing operations, for draw() only. Positions are window
    // coordinates; every operation clips to one clip region as it lies in
    // the sector and to the area being drawn, and fades by the cumulative
    // draw opacity. A region index outside the list draws nothing.
    // image, useRange: the image number, plus the first index of the
    // current range (the state's range when set, else "image-set-range").
    void drawImage(int image, bool useRange, const CPointInt& position, int clipRegion, double opacity, bool tileX,
                   bool tileY);
    void drawImageLayer(const CImageLayer* layer, const CPointInt& position, int clipRegion, const CColor* colour,
                        double opacity, bool disabledText);
    void drawFilledRect(int clipRegion, const CColor* colour, int shade);
    void drawInvertedRect(int clipRegion);
    // Through the line brush, clipped to the own region. oneColumnEach: the
    // points stand one per pixel column, so only those that can reach the
    // clip are drawn.
    void drawPolyLine(const CBuffer<CPoint, 32, int, CBufferDefaultAllocator>& points, double opacity,
                      const CColor* colour, int shade, bool oneColumnEach);
    void drawPolyLineFast(const CBuffer<CPoint, 32, int, CBufferDefaultAllocator>& points, const CColor* colour,
                          int shade, double opacity, bool oneColumnEach);

    // A level history (CLinearBitmap::drawWaveform) in rect, window
    // coordinates, with the line brush and the draw opacity, clipped to the
    // own region; nothing without a line brush.
    void drawWaveform(const CRectangle& rect, CWaveform& waveform, const CColor* colour, int shade,
                      const CColor* gridColour, int gridShade, bool bars, double time);

    // Image queries. Alignment codes: 0 centres, 1 right or bottom, any
    // other left or top. position is left as it is for an unusable image.
    void getAlignedImageCoords(int image, bool useRange, int alignH, int alignV, int clipRegion,
                               CPointInt& position);
    void getFirstLayerSize(int image, bool useRange, double& width, double& height);
    void getFirstLayerColor(int image, bool useRange, const CColor*& colour, int& shade);

    // The part of the clip region in the current sector, cut to the area
    // being drawn; false when nothing of it is to be drawn.
    bool getSectorClip(int clipRegion, CRectangleInt& clip) const;
    CLinearBitmap* getTargetBitmap() const { return targetBitmap; }
    const CRectangleInt& getSectorRect() const { return sectorRect; }
    const CRectangleInt& getDrawnArea() const { return drawnArea; }
    bool getIsDisabledWhileDrawing() const { return disabledWhileDrawing; }

    // Asks prepareDraw once per newer frame and caches the answer.
    bool getIsPrepareDraw(int frame);

    // Binds the palette named by "palette" to a root view's colour table;
    // a name that no palette object has binds "Default", logged.
    [[nodiscard]] unsigned long updatePalette();

    // Clip regions: indices are stable; 0 and 1 follow the layout.
    int addClipRegion();
    // rectangle is relative to the view's total rectangle; regions 0 and 1
    // are left alone.
    void changeClipRegion(int index, const CRectangle& rectangle);
    void clearClipRegion(int index);
    int getClipRegionCount() const { return clipRegions.getCount(); }
    const CViewClipRegion& getClipRegion(int index) const { return *clipRegions[index]; }
    int getOwnClipRegion() const { return ownClipRegion; }

    // Writes the object and everything below it to the log as indented,
    // tag-shaped text, each line ending with this view's full name.
    [[nodiscard]] unsigned long debugObjects(CObject* object, int level);

    // The host window under the view's window (the window named by the root
    // view's "window"), or 0 when that names nothing or no window.
    WindowRef getBaseWindow() const;

    CWindowSharedData* getWindowSharedData() const { return windowSharedData; }
    CLinearBitmap* getScratchBitmap(int index) const { return scratchBitmaps[index]; }
    CViewColors* getColors() const { return colors; }
    bool getIsColorsShared() const { return colorsShared; }
    CImageSet* getImageSet() const { return imageSet; }
    const CString& getImageSetRange() const { return imageSetRange; }
    const CString& getStateImageSetRange() const { return stateImageSetRange; }
    CBrushSet* getBrushSet() const { return brushSet; }
    // The pop-up the view opened with "popup-toggle" while it is still
    // there; null otherwise.
    CObject* getOpenPopup() const { return openPopup.isEmpty() ? nullptr : findObjectInternal(openPopup); }
    CBrush* getLineBrush() const { return lineBrush; }
    bool getIsGradientAnimated() const { return gradientAnimated; }
    CView* getParentCView() const { return parentCView; }
    CView* getRootCView() const { return rootCView; }
    CView* getRedirect() const { return redirectGetViewAt; }
    CMappedView* getRedirectView() const override;
    bool getIsWindowDraggable() const { return windowDraggable; }
    bool getIsAutoRatio() const { return isAutoRatio; }
    bool getIsDebugInvertArea() const { return isDebugInvertArea; }
    CView* getScrollerBarH() const { return scrollerBarH; }
    CView* getScrollerBarV() const { return scrollerBarV; }

protected:
    // Makes a set the view owns (not through "image-set") its image set;
    // the view keeps it until its owner replaces or deletes it.
    void setOwnImageSet(CImageSet* set)
    {
        imageSet = set;
        redrawAll();
    }

private:
    [[nodiscard]] unsigned long initColors();
    void applyColorSlots();
    [[nodiscard]] unsigned long runDelayedLayout();
    // The object named by the root view's "window"; null when none.
    CObject* findWindowObject() const;
    void placePopup(CObject::CAttributeMap& attrs, const CObject::CAttributeMap& params, double windowX,
                    double windowY) const;
    void drawState(const CMorphState& state);
    CImage* findUsableImage(int image, bool useRange) const;
    const CColor* layerColor(const CImageLayer* layer);
    void drawTiled(const CImage* image, const CPointInt& position, const CRectangleInt& clip, double opacity,
                   bool tileX, bool tileY);
    // The points of a one-column-each line that can reach the clip, given
    // the margin m of the line's width: first index and count; false for
    // none.
    bool columnRange(const CBuffer<CPoint, 32, int, CBufferDefaultAllocator>& points, const CRectangleInt& clip,
                     int margin, int& first, int& count) const;
    void updateClipRegions(const CRectangle& total, const CRectangle& clip);
    [[nodiscard]] unsigned long updateAutoRatios(const CRectangle& clip);

    bool isDebugInvertArea = false;
    int ownClipRegion = 0;
    CWindowSharedData* windowSharedData = nullptr;
    CBrushSet* brushSet = nullptr;
    CLinearBitmap* targetBitmap = nullptr;
    CArray<CViewClipRegion*, 4 * sizeof(CViewClipRegion*)> clipRegions;
    CViewColors* colors = nullptr;
    int sectorColumn = 0;
    int sectorRow = 0;
    CRectangleInt sectorRect;
    CRectangleInt drawnArea;
    CBrush* lineBrush = nullptr;
    double gradientStart = 0.0;
    CImageSet* imageSet = nullptr;
    CString stateImageSetRange;
    CString imageSetRange;
    bool isAutoRatio = false;
    bool colorsShared = false;
    bool disabledWhileDrawing = false;
    bool gradientAnimated = false;
    bool popupOpen = false;
    bool prepared = false;
    bool areaUpdatesSent = false;
    bool windowDraggable = false;
    CRectangle lastClipArea;
    CRectangle lastTotalArea;
    CView* parentCView = nullptr;
    CString openPopup;
    CView* redirectGetViewAt = nullptr;
    CView* rootCView = nullptr;
    CView* scrollerBarH = nullptr;
    CView* scrollerBarV = nullptr;
    CLinearBitmap* scratchBitmaps[3] = {};
};

} // namespace tul
