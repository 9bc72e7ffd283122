#pragma once

// The standard controls in headless windows: fixture descriptions loaded
// below "ui" (main windows whose content lies at (100, 80) on the
// screen), the palette "Controls" and small image sets whose
// pictures are plain rectangles, so that what a control draws can be
// computed by hand, and injected pointer input at points of views.

#include "../RenderTestSupport.h"
#include "../Resources/ImageTestSupport.h"
#include "../Resources/PaletteTestSupport.h"

#include "UI/Resources/CImageSetObject.h"

namespace tul::test {

// Where the fixtures' main windows show their content.
inline constexpr double ContentX = 100;
inline constexpr double ContentY = 80;

// Colours of "pal.Controls", each solid at every shade.
inline constexpr uint32_t Black = 0x000000;
inline constexpr uint32_t FrameColour = 0xC82828;
inline constexpr uint32_t WhiteColour = 0xFFFFFF;

// "pal.Controls" and the image sets "is.ctl-frame", "is.ctl-open-frame" and
// "is.ctl-picture" in the shared tree, made once per process:
//   palette: Default (7,7,7), Disabled (90,90,90), DisabledText (60,60,60),
//            Frame, White
//   ctl-frame: range "" from 1; frame images 0 to 7 (numbers 1 to 8) as
//            rectangles of width × height: 0 bottom edge 1 × 3, 1 left edge
//            3 × 1, 2 right edge 2 × 1, 3 top edge 1 × 2, 4 bottom-left 8 ×
//            3, 5 bottom-right 6 × 3, 6 top-left 8 × 2, 7 top-right 6 × 2
//   ctl-open-frame: the same without the left corners (4 and 6)
//   ctl-picture: range "" from 0 with image 0 a rectangle of 7 × 3; range
//            "Tick" from 2 with image 2 one of 3 × 1
inline void ensureControlResources()
{
    if (CObject::SharedObject->findObjectInternal(CString("shared::is.ctl-frame")))
        return;
    CPaletteStream palette;
    palette.colours = {{"Default", solid(7, 7, 7)},
                       {"Disabled", solid(90, 90, 90)},
                       {"DisabledText", solid(60, 60, 60)},
                       {"Frame", solid(FrameColour >> 16, (FrameColour >> 8) & 0xFF, FrameColour & 0xFF)},
                       {"White", solid(255, 255, 255)}};
    static_cast<void>(embedResource("Controls.pal", palette.bytes()));
    ASSERT_NE(testResourceObject<CPaletteObject>(sharedGroup("pal"), "palette", "Controls", "Controls.pal"), nullptr);

    const std::pair<int, int> frameSizes[8] = {{1, 3}, {3, 1}, {2, 1}, {1, 2}, {8, 3}, {6, 3}, {8, 2}, {6, 2}};
    CImageSetBytes frame, open;
    frame.ranges = open.ranges = {{"", {1, 8}}};
    for (int image = 0; image < 8; ++image) {
        const auto [width, height] = frameSizes[image];
        frame.images.push_back({image + 1, {rectRecord(width, height)}});
        if (image != 4 && image != 6)
            open.images.push_back({image + 1, {rectRecord(width, height)}});
    }
    CImageSetBytes picture;
    picture.ranges = {{"", {0, 0}}, {"Tick", {2, 2}}};
    picture.images = {{0, {rectRecord(7, 3)}}, {2, {rectRecord(3, 1)}}};
    static const Bytes frameBytes = frame.bytes();
    static const Bytes openBytes = open.bytes();
    static const Bytes pictureBytes = picture.bytes();
    for (const auto& [name, bytes] : {std::pair{"ctl-frame", &frameBytes},
                                      {"ctl-open-frame", &openBytes},
                                      {"ctl-picture", &pictureBytes}}) {
        const std::string file = std::string(name) + ".is";
        static_cast<void>(embedResource(file, *bytes));
        ASSERT_NE(testResourceObject<CImageSetObject>(sharedGroup("is"), "imageset", name, file.c_str()), nullptr);
    }
}

class CControlWindowTest : public CWindowTreeTest {
protected:
    void load(const char* description)
    {
        registerRenderTestClasses();
        ensureControlResources();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString(description), false)), "");
        pump();
    }
    template <class T>
    T* control(const std::string& path) const
    {
        auto* found = dynamic_cast<T*>(view(path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // The window rendered, then the red, green and blue of a pixel of its
    // content.
    uint32_t rgbAt(int x, int y) const
    {
        EXPECT_EQ(errorMessage(mainWindow()->render()), "");
        pump();
        const CPictureView shown = shownPicture(*mainWindow());
        const uint8_t* pixel = shown.pixels + y * shown.stride + x * 4;
        return uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
    }
    // The screen point of a point of a view (view pixels).
    static CPoint onScreen(const CView* target, double x, double y)
    {
        const CRectangle& total = target->getArea()->getTotalArea();
        return {ContentX + total.x + x, ContentY + total.y + y};
    }
    static void moveTo(const CPoint& point)
    {
        CWindowSystem::get().injectMouseMove(point.x, point.y);
        pump();
    }
    static void pressAt(const CPoint& point, uint16_t button = 1)
    {
        CWindowSystem::get().injectMouseMove(point.x, point.y);
        CWindowSystem::get().injectMouseDown(point.x, point.y, button, 1);
        pump();
    }
    static void releaseAt(const CPoint& point, uint16_t button = 1)
    {
        CWindowSystem::get().injectMouseUp(point.x, point.y, button);
        pump();
    }
};

} // namespace tul::test
