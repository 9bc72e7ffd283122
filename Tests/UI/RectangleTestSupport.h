#pragma once

// Comparing rectangles of the layout, whose values come from floats.

#include "UI/Resources/CRectangle.h"

#include <gtest/gtest.h>

#include <string>

namespace tul::test {

inline void expectRect(const CRectangle& r, double x, double y, double width, double height, const std::string& what = "")
{
    constexpr double Tolerance = 1e-4; // the layout variables are floats
    EXPECT_NEAR(r.x, x, Tolerance) << what;
    EXPECT_NEAR(r.y, y, Tolerance) << what;
    EXPECT_NEAR(r.width, width, Tolerance) << what;
    EXPECT_NEAR(r.height, height, Tolerance) << what;
}

} // namespace tul::test
