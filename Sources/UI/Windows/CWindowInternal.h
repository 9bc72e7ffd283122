#pragma once

// What the window object's source files share: its error location, names and helpers.

#include "Core/CErrorCodeInfo.h"
#include "Core/CObject.h"

#include <cstdint>

namespace tul::WindowInternal {

// Location of every error raised or passed by the window object, whichever
// of its source files holds the code.
inline constexpr char SourceName[] = "UI/CWindow";

// Attributes of the window object.
inline constexpr char XAttr[] = "x";
inline constexpr char YAttr[] = "y";
// Attributes of the root view.
inline constexpr char WindowAttr[] = "window";
inline constexpr char OpenerAttr[] = "opener";

// Platform rectangles hold 16-bit coordinates.
inline int cut16(double value) { return int16_t(int(value)); }

// The string of an event parameter; empty when missing or not a string.
inline CString stringParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    const CString* value = node ? node->value.getString() : nullptr;
    return value ? *value : CString::EmptyString;
}

} // namespace tul::WindowInternal

#define TUL_WINDOW_NEW_ERROR(context, ...) TUL_NEW_ERROR_AT(::tul::WindowInternal::SourceName, context, __VA_ARGS__)
#define TUL_WINDOW_PASS_ERROR(code, context) TUL_PASS_ERROR_AT(::tul::WindowInternal::SourceName, code, context)
