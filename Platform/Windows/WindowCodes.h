#pragma once

#include "Platform/Events/CPlatformEvent.h"

#include <cstdint>

// The numbers of the window system's calls: statuses, window classes and
// attributes, event classes, kinds and parameters, modifier bits. They keep
// the values the window code was written against.
namespace tul::WindowCodes {

// Statuses.
inline constexpr int32_t NoErr = 0;
inline constexpr int32_t ParamErr = -50;
inline constexpr int32_t MemFullErr = -108;
inline constexpr int32_t InvalidWindowRefErr = -5600;
inline constexpr int32_t InvalidWindowGroupErr = -5616;
inline constexpr int32_t EventParameterNotFoundErr = -9870;
inline constexpr int32_t EventNotHandledErr = -9874;
inline constexpr int32_t EventHandlerNotFoundErr = -9876;
inline constexpr int32_t UnknownControlErr = -30584;
inline constexpr int32_t UserCanceledErr = -128;

// Window classes.
inline constexpr uint32_t FloatingWindowClass = 5;
inline constexpr uint32_t DocumentWindowClass = 6;
inline constexpr uint32_t UtilityWindowClass = 8;
inline constexpr uint32_t PlainWindowClass = 13;

// Window attributes (bits).
inline constexpr uint32_t NoTitleBarAttribute = 1u << 9;
inline constexpr uint32_t CompositingAttribute = 1u << 19;
inline constexpr uint32_t StandardHandlerAttribute = 1u << 25;

// Window regions of getWindowBounds and setWindowBounds.
inline constexpr uint32_t StructureRegion = 32;
inline constexpr uint32_t ContentRegion = 33;
// Height of the title bar that a window without NoTitleBarAttribute has
// above its content.
inline constexpr int TitleBarHeight = 22;

// Modalities.
inline constexpr uint32_t ModalityNone = 0;
inline constexpr uint32_t ModalitySystem = 1;
inline constexpr uint32_t ModalityAppModal = 2;
inline constexpr uint32_t ModalityWindowModal = 3;

// Window group attributes (bits).
inline constexpr uint32_t GroupAttrLayerTogether = 4;

// Key modifiers (bits of the "kmod" parameter and of the modifier query).
inline constexpr uint32_t CmdKey = 1u << 8;
inline constexpr uint32_t ShiftKey = 1u << 9;
inline constexpr uint32_t OptionKey = 1u << 11;
inline constexpr uint32_t ControlKey = 1u << 12;

// Mouse buttons ("mbtn") and the bits of the button-state query (button n
// is bit n - 1).
inline constexpr uint16_t PrimaryButton = 1;
inline constexpr uint16_t SecondaryButton = 2;
inline constexpr uint16_t TertiaryButton = 3;
// Wheel axes ("mwax").
inline constexpr uint16_t WheelAxisX = 0;
inline constexpr uint16_t WheelAxisY = 1;

// Theme cursors.
inline constexpr int ArrowCursor = 0;

// Passed to setUserFocusWindow: let the window system choose the focus
// window (the front-most shown window).
inline constexpr uint64_t AutomaticFocus = ~uint64_t(0);

// Event classes.
inline constexpr uint32_t ClassWindow = fourCharCode("wind");
inline constexpr uint32_t ClassMouse = fourCharCode("mous");
inline constexpr uint32_t ClassControl = fourCharCode("cntl");
inline constexpr uint32_t ClassKeyboard = fourCharCode("keyb");

// Window kinds.
inline constexpr uint32_t WindowUpdate = 1;
inline constexpr uint32_t WindowDrawContent = 2;
inline constexpr uint32_t WindowActivated = 5;
inline constexpr uint32_t WindowDeactivated = 6;
inline constexpr uint32_t WindowShown = 24;
inline constexpr uint32_t WindowClose = 72;
inline constexpr uint32_t WindowFocusAcquired = 200;
inline constexpr uint32_t WindowFocusRelinquish = 201;
// Mouse kinds.
inline constexpr uint32_t MouseDown = 1;
inline constexpr uint32_t MouseUp = 2;
inline constexpr uint32_t MouseMoved = 5;
inline constexpr uint32_t MouseDragged = 6;
inline constexpr uint32_t MouseWheelMoved = 10;
// Control kinds.
inline constexpr uint32_t ControlDraw = 4;
inline constexpr uint32_t ControlTrackingAreaExited = 24;
// Keyboard kinds.
inline constexpr uint32_t RawKeyDown = 1;
inline constexpr uint32_t RawKeyRepeat = 2;
inline constexpr uint32_t RawKeyUp = 3;

// Event parameters and their types.
inline constexpr uint32_t ParamMouseLocation = fourCharCode("mloc"); // CEventPoint
inline constexpr uint32_t ParamKeyModifiers = fourCharCode("kmod");  // uint32_t
inline constexpr uint32_t ParamMouseButton = fourCharCode("mbtn");   // uint16_t
inline constexpr uint32_t ParamClickCount = fourCharCode("ccnt");    // uint32_t
inline constexpr uint32_t ParamWheelDelta = fourCharCode("mwdl");    // int32_t
inline constexpr uint32_t ParamWheelAxis = fourCharCode("mwax");     // uint16_t
inline constexpr uint32_t ParamKeyUnicodes = fourCharCode("kuni");   // std::u16string
inline constexpr uint32_t ParamKeyCode = fourCharCode("kcod");       // uint32_t
inline constexpr uint32_t ParamTrackingArea = fourCharCode("ctra");  // uint64_t, the area's id
inline constexpr uint32_t ParamContext = fourCharCode("cntx");       // void*, a CGraphicsContext

} // namespace tul::WindowCodes
