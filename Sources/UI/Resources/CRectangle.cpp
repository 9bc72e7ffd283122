/*
 * Formats a rectangle as debug text, for example "(1.00 2.00; 30.00 x 40.00)".
 */
#include "UI/Resources/CRectangle.h"

#include "Core/NumberFormat.h"

namespace tul {

CRectangle::operator CString() const
{
    return CString("(") + ftos(x, 2) + " " + ftos(y, 2) + "; " + ftos(width, 2) + " x " + ftos(height, 2) + ")";
}

} // namespace tul
