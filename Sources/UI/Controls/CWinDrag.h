#pragma once

#include "UI/Controls/CFrame.h"
#include "UI/Windows/CDragInfo.h"

namespace tul {

class CWindow;

// "ui:window-drag": a frame by which its window is moved with the pointer.
// A press (when the root view's "is-window-draggable" allows it) takes the
// window's actual position, every move while dragging sets the window's
// "x" and "y" to it plus the pointer's movement since the press, and the
// release or a cancel ends the drag and keeps the window on the screen
// ("constrain-window"). The window is always the view's own window, the
// one its root view names, so an inner window-drag view moves it too.
// "mouse-press", "mouse-move" and "mouse-release" run the view's commands
// with the event's parameters.
//
// The preset panel derives from it. Main thread only.
class CWinDrag : public CFrame {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseCancel() override;

    bool getIsDragEnabled() const { return isDragEnabled; }
    bool getIsDragging() const { return isDragging; }

private:
    // Stops following the pointer and brings the window back onto the
    // screen when it moved it.
    [[nodiscard]] unsigned long endDrag();

    CDragInfo dragInfo;
    bool isDragEnabled = false;
    bool isDragging = false;
    double startX = 0.0;
    double startY = 0.0;
    // Not owned; set while a drag lasts.
    CWindow* window = nullptr;
};

} // namespace tul
