#pragma once

// Views that draw for the rendering tests: fill views (one colour, and a
// spot of another) and buttons that show their state in one colour each, a
// plain picture to draw what they should show, and their registration.

#include "PictureTestSupport.h"
#include "WindowTestSupport.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tul::test {

// Fills its clip with one colour ("fill", 0xRRGGBB) and, when set, a spot
// (a clip region of its own) with another; counts its draws and its
// prepareDraw calls.
class CFillView : public CView {
public:
    unsigned long init() override
    {
        if (const unsigned long error = CView::init())
            return error;
        colour = uint32_t(readOptionalInt("fill", 0));
        return 0;
    }
    void draw() override
    {
        ++draws;
        CRectangleInt clip;
        if (getSectorClip(getOwnClipRegion(), clip))
            fill(clip, colour);
        if (spotRegion >= 0 && getSectorClip(spotRegion, clip))
            fill(clip, SpotColour);
    }
    // A region beyond the own one keeps its window rectangle: the spot
    // follows the view as controls make theirs follow.
    unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override
    {
        if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
            return error;
        if (spotRegion >= 0)
            changeClipRegion(spotRegion, spot);
        return 0;
    }
    bool prepareDraw() override
    {
        ++prepares;
        return true;
    }
    void setColour(uint32_t value)
    {
        colour = value;
        redrawAll();
    }
    // The spot at r (relative to the view); the old and the new place are
    // redrawn.
    void setSpot(const CRectangle& r)
    {
        if (spotRegion < 0)
            spotRegion = addClipRegion();
        else
            redrawArea(spot);
        spot = r;
        changeClipRegion(spotRegion, r);
        redrawArea(r);
    }

    static constexpr uint32_t SpotColour = 0xF0F0F0;
    uint32_t colour = 0;
    int spotRegion = -1;
    CRectangle spot;
    int draws = 0;
    int prepares = 0;

private:
    void fill(const CRectangleInt& clip, uint32_t rgb)
    {
        CLinearBitmap* bitmap = getTargetBitmap();
        for (int y = clip.y; y < clip.y + clip.height; ++y)
            for (int x = clip.x; x < clip.x + clip.width; ++x) {
                uint8_t* pixel = bitmap->getPixels() + y * bitmap->getStride() + x * 4;
                pixel[1] = uint8_t(rgb >> 16);
                pixel[2] = uint8_t(rgb >> 8);
                pixel[3] = uint8_t(rgb);
            }
    }
};

// A button filling its clip with the colour of its state: normal, hover
// (between "mouse-enter" and "mouse-exit") or pushed (from "mouse-press" to
// its release or cancel). A button with "opens" loads that description below
// itself when it is released.
class CButtonView : public CFillView {
public:
    static constexpr uint32_t Normal = 0x3050A0;
    static constexpr uint32_t Hover = 0x50A0F0;
    static constexpr uint32_t Pushed = 0xF0A030;

    unsigned long init() override
    {
        if (const unsigned long error = CFillView::init())
            return error;
        colour = Normal;
        return 0;
    }
    unsigned long onMouseEnter() override { return show(pushed, true); }
    unsigned long onMouseExit() override { return show(pushed, false); }
    unsigned long onMousePress(CAttributeMap&) override { return show(true, hover); }
    unsigned long onMouseCancel() override { return show(false, hover); }
    unsigned long onMouseRelease(CAttributeMap&) override
    {
        if (const unsigned long error = show(false, hover))
            return error;
        const CString opens = readOptionalString("opens");
        return opens.isEmpty() ? 0 : loadXMLData(opens, false);
    }

private:
    unsigned long show(bool isPushed, bool isHover)
    {
        pushed = isPushed;
        hover = isHover;
        setColour(pushed ? Pushed : hover ? Hover : Normal);
        return 0;
    }
    bool pushed = false;
    bool hover = false;
};

inline constexpr char FillViewTag[] = "test:fill-view";
inline constexpr char ButtonViewTag[] = "test:button-view";

inline void registerRenderTestClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(FillViewTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({FillViewTag, &CObject::createBound<CFillView>, &CView::registerHandlers},
                                       *tables),
              0u);
    ASSERT_EQ(CObject::registerCreator({ButtonViewTag, &CObject::createBound<CButtonView>, &CView::registerHandlers},
                                       *tables),
              0u);
}

// The total rectangle of views in their window, grown by margin pixels on
// each side and widened to whole pixels.
inline CRectangleInt around(std::initializer_list<const CView*> views, int margin)
{
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const CView* view : views) {
        const CRectangle& total = view->getArea()->getTotalArea();
        left = std::min(left, total.x);
        top = std::min(top, total.y);
        right = std::max(right, total.x + total.width);
        bottom = std::max(bottom, total.y + total.height);
    }
    const int x = int(std::floor(left)) - margin;
    const int y = int(std::floor(top)) - margin;
    return {x, y, int(std::ceil(right)) + margin - x, int(std::ceil(bottom)) + margin - y};
}

inline CPictureView cut(const CPictureView& picture, const CRectangleInt& r)
{
    return cropOf(picture, r.x, r.y, r.width, r.height);
}

// A picture of width × height in the bitmap layout.
struct CViewsPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    CPictureView view() const { return {pixels.data(), width, height, width * 4}; }
    void fill(int left, int top, int right, int bottom, uint32_t rgb)
    {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, width);
        bottom = std::min(bottom, height);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                uint8_t* pixel = pixels.data() + (size_t(y) * width + x) * 4;
                pixel[1] = uint8_t(rgb >> 16);
                pixel[2] = uint8_t(rgb >> 8);
                pixel[3] = uint8_t(rgb);
            }
    }
};

// The window's next render pass, then what the screen shows against the
// picture expected.
inline ::testing::AssertionResult rendersAs(CWindow& window, const std::string& name, const CViewsPicture& expected)
{
    if (const unsigned long error = window.render())
        return ::testing::AssertionFailure() << errorMessage(error);
    CEventQueue::getMainQueue().pump();
    return samePictures(name, shownPicture(window), expected.view());
}

} // namespace tul::test
