/*
 * Composes a small screen from four windows, captures it, checks single pixels by hand, then
 * writes it as a PNG and compares what is read back. The windows get their colours while still
 * hidden and are shown afterwards, the later ones lying over the earlier. The screen list belongs
 * to the shared window system, so it is saved first and put back at the end.
 */
#include "../PictureTestSupport.h"
#include "PngPicture.h"
#include "Platform/Windows/CWindowSystem.h"
#include "../UITestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tul;

namespace {

// Fills a window's framebuffer with one colour through an image.
void fill(WindowRef window, uint8_t red, uint8_t green, uint8_t blue)
{
    CGraphicsContext* context = CWindowSystem::get().getWindowContext(window);
    // The vector starts zeroed and byte 0 of each pixel is left so; red, green and blue follow in
    // bytes 1 to 3.
    std::vector<uint8_t> pixels(size_t(context->getWidth()) * context->getHeight() * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i + 1] = red;
        pixels[i + 2] = green;
        pixels[i + 3] = blue;
    }
    CPlatformImage* image =
        CPlatformImage::create(pixels.data(), context->getWidth(), context->getHeight(), context->getStride());
    context->drawImage(image, 0, 0);
    CPlatformImage::release(image);
}

TEST(CScreenPicture, TheScreenWithItsWindowsInZOrderReadsBackPixelIdentical)
{
    CWindowSystem& windows = CWindowSystem::get();
    const std::vector<CWindowRect> screens = windows.getScreens();
    windows.setScreens({{0, 0, 64, 48}});
    WindowRef back = 0, front = 0, hidden = 0, half = 0;
    ASSERT_EQ(windows.createNewWindow(WindowCodes::UtilityWindowClass, 0, {4, 4, 40, 30}, back), 0);
    ASSERT_EQ(windows.createNewWindow(WindowCodes::UtilityWindowClass, 0, {20, 10, 60, 40}, front), 0);
    ASSERT_EQ(windows.createNewWindow(WindowCodes::UtilityWindowClass, 0, {0, 0, 64, 48}, hidden), 0);
    // Left, top, right, bottom: it reaches to 70 on a screen 64 wide, so the capture has to cut
    // it. It ends at row 8, above the front window's row 10, and so lies over black.
    ASSERT_EQ(windows.createNewWindow(WindowCodes::UtilityWindowClass, 0, {50, 0, 70, 8}, half), 0);
    fill(back, 200, 0, 0);
    fill(front, 0, 0, 200);
    fill(hidden, 255, 255, 255);
    fill(half, 0, 255, 0);
    for (WindowRef window : {back, front, half})
        ASSERT_EQ(windows.showWindow(window), 0);
    ASSERT_EQ(windows.setWindowAlpha(half, 0.5f), 0);

    const png::CPicture screen = png::captureScreen();
    ASSERT_EQ(screen.width, 64);
    ASSERT_EQ(screen.height, 48);
    // Four bytes a pixel, row by row: (5, 5) starts at (5 x 64 + 5) x 4 = 1300.
    const auto at = [&](int x, int y) { return screen.pixels.data() + (size_t(y) * 64 + x) * 4; };
    EXPECT_EQ(at(5, 5)[1], 200) << "the back window where nothing covers it";
    EXPECT_EQ(at(25, 15)[3], 200) << "the front window over the back one";
    EXPECT_EQ(at(1, 1)[1], 0) << "black without a window: the hidden one is not drawn";
    // 255 x 0.5 over black is 127.5, which becomes 128.
    EXPECT_EQ(at(55, 2)[2], 128) << "half the green of a window with alpha 0.5, rounded";

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quellan-screen-test.png";
    std::string error;
    ASSERT_TRUE(png::writeScreenPng(file.string(), error)) << error;
    png::CPicture read;
    ASSERT_TRUE(png::readPng(file.string(), read, error)) << error;
    std::filesystem::remove(file);
    EXPECT_TRUE(test::samePictures("screen", test::viewOf(read), test::viewOf(screen)));

    for (WindowRef window : {back, front, hidden, half})
        ASSERT_EQ(windows.disposeWindow(window), 0);
    windows.setScreens(screens);
}

} // namespace
