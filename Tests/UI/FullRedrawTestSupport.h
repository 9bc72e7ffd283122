#pragma once

// A window renders right when the pixels it shows after any sequence of
// partial redraws are those of a full redraw of the same state: every
// snapshot dropped and every view drawn again.

#include "PictureTestSupport.h"

#include "Core/CErrorCodeInfo.h"
#include "Platform/Events/CEventQueue.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindow.h"

#include <string>

namespace tul::test {

// The pixels of the window's content control, as its platform window shows
// them.
inline png::CPicture contentPicture(const CWindow* window)
{
    CWindowSystem& system = CWindowSystem::get();
    const CGraphicsContext* context = system.getWindowContext(window->getPlatformWindow());
    CWindowRect control, content;
    EXPECT_EQ(system.getControlGlobalBounds(window->getContentControl(), control), 0);
    EXPECT_EQ(system.getWindowBounds(window->getPlatformWindow(), WindowCodes::ContentRegion, content), 0);
    png::CPicture picture{control.getWidth(), control.getHeight(), {}};
    if (!context)
        return picture;
    for (int row = 0; row < picture.height; ++row) {
        const uint8_t* from = context->getPixels() + (control.top - content.top + row) * context->getStride() +
                              (control.left - content.left) * 4;
        picture.pixels.insert(picture.pixels.end(), from, from + picture.width * 4);
    }
    return picture;
}

// Compares what the window shows now with a full redraw of it, which it then
// shows; on a mismatch both pictures are saved under name.
inline ::testing::AssertionResult equalsAFullRedraw(CWindow* window, const std::string& name)
{
    const png::CPicture incremental = contentPicture(window);
    CView* root = window->getRootView();
    root->redrawAll();
    root->redrawAllChilds();
    double width = 0, height = 0;
    window->getWindowSize(width, height);
    window->getSectorMap()->clearSnapshot({0, 0, width, height});
    if (const unsigned long error = window->render()) {
        isError(error);
        return ::testing::AssertionFailure() << name << ": the full redraw failed";
    }
    CEventQueue::getMainQueue().pump();
    const png::CPicture full = contentPicture(window);
    return samePictures(name + "-incremental", viewOf(incremental), viewOf(full));
}

} // namespace tul::test
