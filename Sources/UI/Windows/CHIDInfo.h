#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace tul {

// What the program tells when it has moved the cursor itself (the drag
// records, so that their next delta starts where the cursor now is).
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    virtual ~CHIDInfoUpdateHandler() = default;
    virtual void handleMouseMove() = 0;
};

// The pointer and modifier state of the windows of one editor, kept in its
// window shared data. Positions are global screen pixels; eventX and eventY
// are the position of the pointer event being handled (equal to x and y
// whenever a handler runs). Main thread only.
struct CHIDInfo {
    double x = 0.0;
    double y = 0.0;
    double eventX = 0.0;
    double eventY = 0.0;
    bool isAlt = false;  // Option
    bool isCtrl = false; // Command
    bool isCursorVisible = true;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    // Not owned; each at most once.
    CArray<CHIDInfoUpdateHandler*, 8 * sizeof(CHIDInfoUpdateHandler*)> updateHandlers;

    // Reads the modifiers and buttons from the window system, and the
    // pointer's position when readPointer; copies the position into
    // eventX, eventY when both are true.
    void updateFromCurrentState(bool readPointer, bool copyToEvent);
};

} // namespace tul
