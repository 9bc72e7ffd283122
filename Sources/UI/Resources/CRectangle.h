#pragma once

#include "Core/CString.h"

#include <cstdint>

namespace tul {

// Rectangles and points of the editor. View and layout rectangles are in the
// coordinates of the window's content: x to the right, y downward.

// Four doubles: the corner (x, y), the width and the height.
struct CRectangle {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The debug text: "(x y; width x height)", each with two decimals.
    explicit operator CString() const;
};

// A pixel area: columns x to x + width - 1 of rows y to y + height - 1. A
// width or height of 0 or less covers nothing.
struct CRectangleInt {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct CPoint {
    double x = 0;
    double y = 0;
};

struct CPointInt {
    int32_t x = 0;
    int32_t y = 0;
};

} // namespace tul
