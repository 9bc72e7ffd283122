/*
 * Refreshes the shared pointer record from the window system: modifiers and buttons at every call,
 * the position only on request.
 */
#include "UI/Windows/CHIDInfo.h"

#include "Platform/Windows/CWindowSystem.h"

namespace tul {

void CHIDInfo::updateFromCurrentState(bool readPointer, bool copyToEvent)
{
    const CWindowSystem& windows = CWindowSystem::get();
    if (readPointer)
        windows.getGlobalMouse(x, y);
    const uint32_t modifiers = windows.getCurrentKeyModifiers();
    const uint32_t buttons = windows.getCurrentButtonState();
    isAlt = modifiers & WindowCodes::OptionKey;
    isCtrl = modifiers & WindowCodes::CmdKey;
    isShift = modifiers & WindowCodes::ShiftKey;
    // Bit 0 is the left button and bit 1 the right, so a state of 3 sets both.
    isButtonL = buttons & 1;
    isButtonR = buttons & 2;
    if (readPointer && copyToEvent) {
        eventX = x;
        eventY = y;
    }
}

} // namespace tul
